#pragma once

#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPiecesPullerEnvironment.h"
#include "user_library/internals/QueryPiecesPullerTypes.h"

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library::internals {

// Answers the news, recently popular games and scoreboards queries from the backend. Each request
// blocks its puller thread until it is answered or the abort signal stops it; every piece it
// visits gets the date of the attempt and a status (200, 401 without a user, 404 when the request
// failed, 500 for any other failure). Other query pieces are left as they came.
class BackendQueryPiecesPuller final : public QueryPiecesPuller, public QueryPieceVisitor {
public:
    BackendQueryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                             QueryPiecesPullerEnvironmentInterface& environment);
    ~BackendQueryPiecesPuller() override;

    void getDataFor(QueryPiecesCollection& collection, QueryPiecesPullerListener& listener) override;

    void visit(NewsQueryPiece& piece) override;
    void visit(RecentlyPopularQueryPiece& piece) override;
    void visit(ScoreboardQueryPiece& piece) override;
    using QueryPieceVisitor::visit;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    QueryPiecesPullerEnvironmentInterface& m_environment;
};

// Whether a scoreboard period may go into the scoreboards path: 1 to 32 of letters, digits, '_'
// and '-'. The period comes from a page; anything else could step out of the path.
bool isValidScoreboardPeriod(const std::string& period);

}  // namespace tolvan::user_library::internals
