/*
 * Two pullers answer query pieces from local sources, one from the query cache in the database and
 * one from the environment's current store locale. Each hands its collection to a shared
 * visit-and-report routine with itself as the visitor, and the matching visit overload sets the
 * value and the response status. The database visits share one order: fill the piece, then derive
 * the status from whether it has a value.
 */
#include "user_library/pullers/CachedQueryPiecesPuller.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "user_library/internals/QueryPieceStorage.h"
#include "user_library/pullers/QueryPiecesVisiting.h"
#include "website_data/StoreLocale.h"

#include <typeindex>
#include <typeinfo>

namespace tolvan::user_library::internals {

namespace {

// Must run after the database read, since only the presence of a value decides the status. A hit
// keeps the date already in the piece, so the age of the cached answer stays visible; only a miss
// is dated now.
void answerCachedQueryPiece(QueryPiece& piece)
{
    if (piece.hasValue()) {
        piece.setResponseStatus(QueryPieceResponseStatus::Ok);
        return;
    }
    piece.setResponseDate(fundamentals::chrono_algorithms::epochNow());
    piece.setResponseStatus(QueryPieceResponseStatus::NotFound);
}

}  // namespace

CachedQueryPiecesPuller::CachedQueryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                 sql_fundamentals::DatabaseSession& session,
                                                 QueryPiecesPullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_session(session), m_environment(environment)
{
}

CachedQueryPiecesPuller::~CachedQueryPiecesPuller() = default;

void CachedQueryPiecesPuller::getDataFor(QueryPiecesCollection& collection, QueryPiecesPullerListener& listener)
{
    visitAndReportQueryPieces(collection, m_abortSignal, *this, listener, std::type_index(typeid(*this)));
}

void CachedQueryPiecesPuller::visit(NewsQueryPiece& piece)
{
    // The cast hands the piece over as a plain query piece, so no user takes part in the lookup;
    // scoreboards below are passed as user pieces instead.
    fillQueryPieceFromDb(m_session, static_cast<QueryPiece&>(piece));
    answerCachedQueryPiece(piece);
}

void CachedQueryPiecesPuller::visit(RecentlyPopularQueryPiece& piece)
{
    fillQueryPieceFromDb(m_session, static_cast<QueryPiece&>(piece));
    answerCachedQueryPiece(piece);
}

void CachedQueryPiecesPuller::visit(ScoreboardQueryPiece& piece)
{
    // The user must be in the piece before the read, because scoreboards are cached per user.
    piece.setUserId(m_environment.userIdProvider()());
    fillQueryPieceFromDb(m_session, static_cast<UserQueryPiece&>(piece));
    answerCachedQueryPiece(piece);
}

LocalQueryPiecesPuller::LocalQueryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                               QueryPiecesPullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

LocalQueryPiecesPuller::~LocalQueryPiecesPuller() = default;

void LocalQueryPiecesPuller::getDataFor(QueryPiecesCollection& collection, QueryPiecesPullerListener& listener)
{
    visitAndReportQueryPieces(collection, m_abortSignal, *this, listener, std::type_index(typeid(*this)));
}

void LocalQueryPiecesPuller::visit(StoreLocaleQueryPiece& piece)
{
    // The date is set before the locale is checked, so the failing path carries it too.
    piece.setResponseDate(fundamentals::chrono_algorithms::epochNow());
    // The provider is asked once and the answer kept, so the locale that is checked is the one
    // that is stored.
    const fundamentals::Optional<website_data::StoreLocale> locale = m_environment.storeLocaleProvider()();
    if (!locale.hasValue()) {
        piece.setResponseStatus(QueryPieceResponseStatus::InternalError);
        return;
    }
    piece.setValue(*locale);
    piece.setResponseStatus(QueryPieceResponseStatus::Ok);
}

}  // namespace tolvan::user_library::internals
