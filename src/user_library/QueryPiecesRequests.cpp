/*
 * Parses a page's JSON arguments into a request and turns Poco's errors into TracedError, so that
 * callers need not know the JSON library.
 */
#include "user_library/QueryPiecesRequests.h"

#include "error_handling/TracedError.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <utility>

namespace tolvan::user_library {

QueryPiecesPullRequest createQueryPiecesPullRequest(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    QueryPiecesPullRequest request;
    try {
        if (arguments.isNull()) {
            throw Poco::NullPointerException("no arguments");
        }
        // get() yields an empty value for a missing key, and convert() then throws, as it does for
        // a number out of range such as -1.
        request.requestId = arguments->get("requestId").convert<Poco::UInt32>();
        request.queryName = arguments->get("query").convert<std::string>();
        // getObject() gives null both for a missing key and for a value that is not an object. An
        // empty object passes and leaves the request without parameters.
        const Poco::JSON::Object::Ptr parameters = arguments->getObject("queryParams");
        if (parameters.isNull()) {
            throw error_handling::TracedError("'GetCached'/'Fetch' JSON did not contain property: 'queryParams'");
        }
        for (const auto& [name, value] : *parameters) {
            request.queryParameters.insert_or_assign(name, value);
        }
    } catch (const Poco::Exception& error) {
        throw error_handling::TracedError(
            fmt::format("'GetCached'/'Fetch' JSON malformed: {}: {}.", error.name(), error.message()));
    }
    return request;
}

}  // namespace tolvan::user_library
