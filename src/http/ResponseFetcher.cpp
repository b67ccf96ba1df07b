#include "http/ResponseFetcher.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "http/RequestSender.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"
#include "json/JsonError.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <memory>
#include <set>
#include <utility>

namespace tolvan::http {
namespace {

using service_library::Logger;
using synchronous_request::RetryPolicy;

std::string fetcherErrorText(const QString& path, const std::string& second)
{
    return fmt::format("Failed performing request '{}'. Error: {}.", path.toStdString(), second);
}

void throwUnlessSuccess(const HttpRequest& request, const HttpResponse& response)
{
    if (!response.isSuccess()) {
        throw ResponseFetcherError(request.path, response.statusCode);
    }
}

}  // namespace

ResponseFetcherError::ResponseFetcherError(const QString& path, const fundamentals::Optional<HttpStatusCode>& status)
    : TracedError(fetcherErrorText(
          path, status ? fmt::format("{:c}", *status)
                       : std::string("no answer came (the service could not be reached; the log names the "
                                     "connection's error)")))
{
}

ResponseFetcherError::ResponseFetcherError(const QString& path, const std::string& message)
    : TracedError(fetcherErrorText(path, message))
{
}

ResponseFetcherError::ResponseFetcherError(const QString& path, const std::string& message, const std::exception& cause)
    : TracedError(fetcherErrorText(path, message), cause)
{
}

ResponseFetcher::ResponseFetcher(AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort)
    : m_sender(sender), m_abort(abort)
{
}

ResponseFetcher::~ResponseFetcher() = default;

HttpResponse ResponseFetcher::fetchResponse(HttpRequest& request, RetryPolicy policy)
{
    HttpResponse response;
    const synchronous_request::RequestState state =
        synchronous_request::makeRequest(m_sender, request, response, policy, m_abort, fundamentals::stdChronoClock);
    return checkedResponse(request, state, std::move(response));
}

HttpResponse ResponseFetcher::fetchResponse(synchronous_request::RequestSentAhead& ahead, HttpRequest& request,
                                            RetryPolicy policy)
{
    HttpResponse response;
    const synchronous_request::RequestState state = synchronous_request::makeRequest(
        ahead, m_sender, request, response, policy, m_abort, fundamentals::stdChronoClock);
    return checkedResponse(request, state, std::move(response));
}

HttpResponse ResponseFetcher::checkedResponse(const HttpRequest& request, synchronous_request::RequestState state,
                                              HttpResponse response) const
{
    if (m_abort) {
        return HttpResponse();
    }
    if (state != synchronous_request::RequestState::Ready) {
        // A request the stop refused or cut was never answered for the stop's sake, not the
        // service's.
        if (m_sender.hasAbortedAllRequests()) {
            throw ResponseFetcherError(request.path, "not answered: the client stops and takes no request any more");
        }
        throw ResponseFetcherError(request.path, response.statusCode);
    }
    return response;
}

void ResponseFetcher::fetchAndParsePaginatedResponse(const PageRequestMaker& makePageRequest,
                                                     const std::function<bool(const Poco::JSON::Object&)>& parseItem)
{
    fundamentals::Optional<std::string> pageToken;
    std::set<std::string> visited;
    while (!m_abort) {
        HttpRequest request = makePageRequest(pageToken);
        const HttpResponse response = fetchResponse(request, RetryPolicy::ManyAttempts);
        if (m_abort) {
            return;
        }
        throwUnlessSuccess(request, response);
        Poco::JSON::Object::Ptr page;
        if (!json::JsonSerializer::readFromBuffer(page, response.content) || page.isNull()) {
            throw ResponseFetcherError(request.path, "Failed to deserialize response.");
        }
        const Poco::JSON::Array::Ptr items = page->getArray("items");
        if (items.isNull() || items->size() == 0) {
            return;
        }
        for (std::size_t index = 0; index < items->size(); ++index) {
            if (m_abort) {
                return;
            }
            bool goOn = true;
            try {
                const Poco::JSON::Object::Ptr item = items->getObject(static_cast<unsigned>(index));
                if (item.isNull()) {
                    throw Poco::InvalidArgumentException("The item is not an object.");
                }
                goOn = parseItem(*item);
            } catch (const Poco::Exception& error) {
                throw ResponseFetcherError(request.path, "Failed to parse individual response item.", error);
            }
            if (!goOn) {
                return;
            }
        }
        if (!page->has("next_page_token")) {
            return;
        }
        if (page->has("page_token")) {
            visited.insert(page->getValue<std::string>("page_token"));
        }
        pageToken = page->getValue<std::string>("next_page_token");
        if (visited.contains(*pageToken)) {
            const std::string logUrl = fmt::format("{:uo}", request);
            Logger::Error("Loop detected - next_page_token ({}) has already been visited within this request {}. "
                          "Breaking the loop.",
                          *pageToken, logUrl);
            problem_reporter::legacy::ProblemReporter::Instance().pageTokenLoopDetected(logUrl);
            return;
        }
    }
}

void ResponseFetcher::fetchAndParseNumberedPaginatedResponse(const PageRequestMaker& makePageRequest,
                                                             const std::function<bool(const json::Object&)>& parseItem,
                                                             std::string_view itemsKey, std::string_view pageCountKey)
{
    std::uint64_t page = 0;
    std::uint64_t pageCount = 1;
    // The page after the one being read, already on its way: the service serves it while this one
    // is parsed, and the pages are still asked for in their order, one after the other.
    std::unique_ptr<synchronous_request::RequestSentAhead> ahead;
    const auto sendNextPage = [&] {
        if (page + 1 < pageCount) {
            ahead = std::make_unique<synchronous_request::RequestSentAhead>(
                m_sender, makePageRequest(std::to_string(page + 1)), fundamentals::stdChronoClock);
        } else {
            ahead.reset();
        }
    };
    while (!m_abort) {
        HttpRequest request = ahead != nullptr ? ahead->request()
                                               : makePageRequest(page == 0 ? fundamentals::Optional<std::string>()
                                                                           : std::to_string(page));
        const HttpResponse response = ahead != nullptr ? fetchResponse(*ahead, request, RetryPolicy::ManyAttempts)
                                                       : fetchResponse(request, RetryPolicy::ManyAttempts);
        if (m_abort) {
            return;
        }
        throwUnlessSuccess(request, response);
        // The count is known from the second page on. Should this page end the call (unreadable,
        // no items, a failed item), the next one is aborted with the call.
        if (page > 0) {
            sendNextPage();
        }
        const fundamentals::Optional<json::Object> object = json::Object::fromBytes(response.content);
        if (!object.hasValue()) {
            throw ResponseFetcherError(request.path, "Failed to deserialize response.");
        }
        if (page == 0) {
            pageCount =
                object->get<fundamentals::Optional<std::uint64_t>>(std::string(pageCountKey), "Object").valueOr(1);
        }
        const Poco::Dynamic::Var itemsValue = object->underlying().get(std::string(itemsKey));
        if (itemsValue.isEmpty()) {
            return;
        }
        const Poco::JSON::Array::Ptr items = object->underlying().getArray(std::string(itemsKey));
        if (items.isNull()) {
            throw json::JsonError(fmt::format("JSON Field '{}' is not an array (or does not exist). Object: {}",
                                              itemsKey, object->stringify()));
        }
        if (items->size() == 0) {
            return;
        }
        if (page == 0) {
            sendNextPage();
        }
        for (std::size_t index = 0; index < items->size(); ++index) {
            Poco::JSON::Object::Ptr element = items->getObject(static_cast<unsigned>(index));
            if (element.isNull()) {
                throw json::JsonError("Cannot convert an array element to an object. Array");
            }
            if (m_abort) {
                return;
            }
            bool goOn = true;
            try {
                // Each element is read once and the page is dropped after: its members are moved
                // out instead of copied.
                goOn = parseItem(json::Object::fromPoco(std::move(*element)));
            } catch (const std::exception& error) {
                throw ResponseFetcherError(request.path, "Failed to parse individual response item.", error);
            }
            if (!goOn) {
                return;
            }
        }
        ++page;
        if (page >= pageCount) {
            return;
        }
    }
}

}  // namespace tolvan::http
