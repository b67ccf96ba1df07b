/*
 * Turns query piece requests and finished pieces into actions that a visitor can tell apart.
 * execute() calls visit() with the concrete type, so overload resolution picks the handler. The
 * request actions clone by copying their request, while the sending action is the sole owner of
 * its piece.
 */
#include "user_library/QueryPiecesActions.h"

#include "communication/ActionVisitor.h"
#include "error_handling/TracedError.h"
#include "user_library/internals/QueryPiece.h"

#include <utility>

namespace tolvan::user_library {

GetCachedQueryPiecesAction::GetCachedQueryPiecesAction(QueryPiecesPullRequest request) : m_request(std::move(request))
{
}

void GetCachedQueryPiecesAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> GetCachedQueryPiecesAction::clone() const
{
    return std::make_unique<GetCachedQueryPiecesAction>(m_request);
}

FetchQueryPiecesAction::FetchQueryPiecesAction(QueryPiecesPullRequest request) : m_request(std::move(request)) {}

void FetchQueryPiecesAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> FetchQueryPiecesAction::clone() const
{
    return std::make_unique<FetchQueryPiecesAction>(m_request);
}

SendQueryPiecesAction::SendQueryPiecesAction(std::unique_ptr<internals::QueryPiece> piece) : m_piece(std::move(piece))
{
    // The check reads the member because the parameter is already empty after the move. piece()
    // relies on it, as it dereferences without a test.
    if (!m_piece) {
        throw error_handling::TracedError("Cannot send a null query piece");
    }
}

// Defined here, where QueryPiece is complete, because destroying the unique_ptr needs the full
// type.
SendQueryPiecesAction::~SendQueryPiecesAction() = default;

void SendQueryPiecesAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> SendQueryPiecesAction::clone() const
{
    throw error_handling::TracedError("Can't clone SendQueryPiecesAction");
}

}  // namespace tolvan::user_library
