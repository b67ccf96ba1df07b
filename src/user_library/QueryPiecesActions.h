#pragma once

#include "communication/Action.h"
#include "user_library/QueryPiecesRequests.h"

#include <memory>

namespace tolvan::user_library {

namespace internals {
class QueryPiece;
}

// A page's request of one query piece, answered from what the client already holds.
class GetCachedQueryPiecesAction final : public communication::Action {
public:
    explicit GetCachedQueryPiecesAction(QueryPiecesPullRequest request);

    const QueryPiecesPullRequest& request() const { return m_request; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    QueryPiecesPullRequest m_request;
};

// A page's request of one query piece, answered from the backend.
class FetchQueryPiecesAction final : public communication::Action {
public:
    explicit FetchQueryPiecesAction(QueryPiecesPullRequest request);

    const QueryPiecesPullRequest& request() const { return m_request; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    QueryPiecesPullRequest m_request;
};

// One finished query piece on its way to the pages. The piece is handed to every monitor by
// reference and never copied: clone() always throws.
class SendQueryPiecesAction final : public communication::Action {
public:
    // Throws TracedError "Cannot send a null query piece" when given none.
    explicit SendQueryPiecesAction(std::unique_ptr<internals::QueryPiece> piece);
    ~SendQueryPiecesAction() override;

    const internals::QueryPiece& piece() const { return *m_piece; }
    void execute(communication::ActionVisitor& visitor) const override;
    // Throws TracedError "Can't clone SendQueryPiecesAction".
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::unique_ptr<internals::QueryPiece> m_piece;
};

}  // namespace tolvan::user_library
