#pragma once

#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPiecesPullerEnvironment.h"
#include "user_library/internals/QueryPiecesPullerTypes.h"

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// Answers the news, recently popular games and scoreboards queries from the query cache of the main
// database: 200 with the stored text and the date it was stored, 404 dated now when nothing
// matches (scoreboards only for the signed-in user). Other query pieces are left as they came.
class CachedQueryPiecesPuller final : public QueryPiecesPuller, public QueryPieceVisitor {
public:
    CachedQueryPiecesPuller(const fundamentals::AbortSignal& abortSignal, sql_fundamentals::DatabaseSession& session,
                            QueryPiecesPullerEnvironmentInterface& environment);
    ~CachedQueryPiecesPuller() override;

    void getDataFor(QueryPiecesCollection& collection, QueryPiecesPullerListener& listener) override;

    void visit(NewsQueryPiece& piece) override;
    void visit(RecentlyPopularQueryPiece& piece) override;
    void visit(ScoreboardQueryPiece& piece) override;
    using QueryPieceVisitor::visit;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    sql_fundamentals::DatabaseSession& m_session;
    QueryPiecesPullerEnvironmentInterface& m_environment;
};

// Answers the store-locale query from the locale the client knows now: 200 with it, 500 while there
// is none; dated now either way. Other query pieces are left as they came.
class LocalQueryPiecesPuller final : public QueryPiecesPuller, public QueryPieceVisitor {
public:
    LocalQueryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                           QueryPiecesPullerEnvironmentInterface& environment);
    ~LocalQueryPiecesPuller() override;

    void getDataFor(QueryPiecesCollection& collection, QueryPiecesPullerListener& listener) override;

    void visit(StoreLocaleQueryPiece& piece) override;
    using QueryPieceVisitor::visit;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    QueryPiecesPullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
