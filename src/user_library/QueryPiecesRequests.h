#pragma once

#include "data_pieces/DataPieceQuerySource.h"

#include <Poco/Dynamic/Var.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tolvan::user_library {

// A page's request for the answer to one query: its id, the query's name and parameters.
struct QueryPiecesPullRequest {
    std::uint32_t requestId = 0;
    std::string queryName;
    std::unordered_map<std::string, Poco::Dynamic::Var> queryParameters;
    data_pieces::DataPieceQuerySource querySource = data_pieces::DataPieceQuerySource::Unknown;
};

}  // namespace tolvan::user_library
