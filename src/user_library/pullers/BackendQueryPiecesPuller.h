#pragma once

#include "user_library/internals/QueryPiecesPullerTypes.h"
#include "user_library/pullers/UnfilledPiecesPuller.h"

namespace tolvan::user_library::internals {

// Reports every query piece it is given as not filled until its data source is connected.
class BackendQueryPiecesPuller final : public UnfilledPiecesPuller<QueryPiecesPuller> {};

}  // namespace tolvan::user_library::internals
