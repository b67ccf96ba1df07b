#pragma once

#include "data_pieces/DataPieceQuerySource.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/SharedPtr.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library {

// A page's request for the answer to one query: its id, the query's name and parameters.
struct QueryPiecesPullRequest {
    std::uint32_t requestId = 0;
    std::string queryName;
    std::unordered_map<std::string, Poco::Dynamic::Var> queryParameters;
    data_pieces::DataPieceQuerySource querySource = data_pieces::DataPieceQuerySource::Unknown;
};

// The request of a "GetCached" or "Fetch" command's arguments ({"requestId", "query",
// "queryParams"}); the caller sets the query source. A missing or non-object "queryParams" and
// every malformed or missing field throw TracedError.
QueryPiecesPullRequest createQueryPiecesPullRequest(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

}  // namespace tolvan::user_library
