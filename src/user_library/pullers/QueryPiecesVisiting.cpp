/*
 * Runs one visitor over a collection of query pieces and then hands the collection to the listener
 * once, even when some visits failed or the abort signal cut the walk short.
 */
#include "user_library/pullers/QueryPiecesVisiting.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/TypeName.h"
#include "service_library/Logger.h"

#include <exception>
#include <memory>

namespace tolvan::user_library::internals {

void visitAndReportQueryPieces(QueryPiecesCollection& collection, const fundamentals::AbortSignal& abortSignal,
                               QueryPieceVisitorInterface& visitor, QueryPiecesPullerListener& listener,
                               const std::type_index& puller)
{
    collection.foreachPiece(abortSignal, [&visitor, &puller](std::unique_ptr<QueryPiece>& piece) {
        // The try block sits inside the callback, so a throwing visit ends that piece alone and
        // the walk goes on. Errors not derived from std::exception are not caught here.
        try {
            visitor.process(*piece);
        } catch (const std::exception& error) {
            service_library::Logger::Error("{} could not answer the '{}' query piece: {}",
                                           fundamentals::typeName(puller), piece->identifier(),
                                           error_handling::shortErrorMessage(error));
            piece->setResponseStatus(QueryPieceResponseStatus::InternalError);
        }
    });
    listener.onProcessingDone(collection, puller);
}

}  // namespace tolvan::user_library::internals
