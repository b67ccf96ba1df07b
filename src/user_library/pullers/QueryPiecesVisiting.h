#pragma once

#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPiecesPullerTypes.h"

#include <typeindex>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library::internals {

// Lets every piece of the collection accept the visitor, in collection order until the signal is
// raised, then reports the whole collection as the given puller. A piece whose visit throws gets
// the status 500 and is still answered, so that one broken query never costs the page the others.
void visitAndReportQueryPieces(QueryPiecesCollection& collection, const fundamentals::AbortSignal& abortSignal,
                               QueryPieceVisitorInterface& visitor, QueryPiecesPullerListener& listener,
                               const std::type_index& puller);

}  // namespace tolvan::user_library::internals
