/*
 * Writes a batch of query pieces to the database under one session lock guard and sorts them by
 * what happened to each. cache() walks the collection, cachePiece() hands each filled piece to a
 * visitor, and the visitor's overloads either store it or mark its address as skipped. Once the
 * guard is released, the marked pieces are moved out by address and the remainder forms the third
 * group. The on... handlers pass such a group on as a Qt signal.
 */
#include "user_library/internals/QueryPiecesCacher.h"

#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "user_library/internals/QueryPieceStorage.h"
#include "user_library/pullers/BackendQueryPiecesPuller.h"

#include <exception>
#include <set>
#include <utility>

namespace tolvan::user_library::internals {

QueryPiecesCacherInterface::~QueryPiecesCacherInterface() = default;

void QueryPiecesCacherInterface::onCachingSkipped(QueryPiecesCollection collection)
{
    // The signal carries a mutable reference to this by-value parameter, which is gone on return,
    // so a slot has to take what it needs during the emit.
    emit cachingSkipped(collection);
}

void QueryPiecesCacherInterface::onCacheUpdated(QueryPiecesCollection collection)
{
    emit cacheUpdated(collection);
}

void QueryPiecesCacherInterface::onCacheUpToDate(QueryPiecesCollection collection)
{
    emit cacheUpToDate(collection);
}

QueryPiecesCacher::PiecesVisitor::PiecesVisitor(sql_fundamentals::DatabaseSession& session) : m_session(session) {}

QueryPiecesCacher::PiecesVisitor::~PiecesVisitor() = default;

QueryPiecesCollection QueryPiecesCacher::PiecesVisitor::extractCacheUpdated(QueryPiecesCollection& collection)
{
    return extractMarked(collection, m_cacheUpdated);
}

QueryPiecesCollection QueryPiecesCacher::PiecesVisitor::extractCacheSkipped(QueryPiecesCollection& collection)
{
    return extractMarked(collection, m_cacheSkipped);
}

QueryPiecesCollection
QueryPiecesCacher::PiecesVisitor::extractMarked(QueryPiecesCollection& collection,
                                                const std::unordered_set<const QueryPiece*>& marked)
{
    // Matching is by address. This works because the collection holds its pieces through
    // unique_ptr: moving the pointer leaves the piece where it was when it was marked.
    return collection.extract(
        [&marked](const std::unique_ptr<QueryPiece>& piece) { return marked.count(piece.get()) != 0; });
}

void QueryPiecesCacher::PiecesVisitor::visit(NewsQueryPiece& piece)
{
    // False means the stored text did not change; the piece then stays unmarked and falls into the
    // third group.
    if (storeQueryPieceInDb(m_session, static_cast<const QueryPiece&>(piece))) {
        m_cacheUpdated.insert(&piece);
    }
}

void QueryPiecesCacher::PiecesVisitor::visit(RecentlyPopularQueryPiece& piece)
{
    if (storeQueryPieceInDb(m_session, static_cast<const QueryPiece&>(piece))) {
        m_cacheUpdated.insert(&piece);
    }
}

void QueryPiecesCacher::PiecesVisitor::visit(ScoreboardQueryPiece& piece)
{
    // The cast to UserQueryPiece, unlike the two above, selects the storing overload for pieces
    // that belong to a user.
    if (storeQueryPieceInDb(m_session, static_cast<const UserQueryPiece&>(piece))) {
        m_cacheUpdated.insert(&piece);
    }
}

// The locale is the client's own state of the moment: nothing to keep.
void QueryPiecesCacher::PiecesVisitor::visit(StoreLocaleQueryPiece& piece)
{
    m_cacheSkipped.insert(&piece);
}

void QueryPiecesCacher::PiecesVisitor::visit(UnknownQueryPiece& piece)
{
    m_cacheSkipped.insert(&piece);
}

QueryPiecesCacher::QueryPiecesCacher(sql_fundamentals::DatabaseSession& session, CachingPredicate shouldCache)
    : m_session(session), m_shouldCache(std::move(shouldCache))
{
}

QueryPiecesCacher::~QueryPiecesCacher() = default;

bool QueryPiecesCacher::shouldCachePuller(const std::type_index& puller)
{
    return m_shouldCache(puller);
}

void QueryPiecesCacher::shutdown()
{
    m_abortSignal.signal(fundamentals::AbortReason::ClientShutdown);
}

QueryPiecesCacher::CacheResult QueryPiecesCacher::cache(QueryPiecesCollection collection)
{
    // Declared outside the try block because its marks are read after the guard is released.
    PiecesVisitor visitor(m_session);
    try {
        // Being inside the try block, the guard is destroyed before the handler runs when
        // something throws.
        sql_fundamentals::DatabaseSessionLockGuard guard("QueryPiecesCacher session unlock", m_session);
        collection.foreachPiece(m_abortSignal,
                                [this, &visitor](std::unique_ptr<QueryPiece>& piece) { cachePiece(piece, visitor); });
        // Committing here, not in the guard's destructor, lets a failed commit reach this function.
        guard.release();
    } catch (const std::exception& error) {
        service_library::Logger::Error("Caching of {} query piece(s) failed, all are passed on uncached: {}",
                                       collection.size(), error.what());
        // The visitor's marks are ignored here: a piece marked as updated before the commit failed
        // may not be in the database.
        return {std::move(collection), QueryPiecesCollection(), QueryPiecesCollection()};
    }
    // Both extractions must come before the collection itself is moved into the result. Of five
    // pieces with one skipped and two changed, the groups hold one, two and the two left over.
    QueryPiecesCollection skipped = visitor.extractCacheSkipped(collection);
    QueryPiecesCollection updated = visitor.extractCacheUpdated(collection);
    return {std::move(skipped), std::move(updated), std::move(collection)};
}

void QueryPiecesCacher::cachePiece(std::unique_ptr<QueryPiece>& piece, PiecesVisitor& visitor)
{
    if (!piece->hasValue()) {
        // Only filled pieces reach the cacher; one that is not cannot be stored, but the page that
        // asked for it still gets its answer.
        service_library::Logger::Error("Requested caching of empty query piece of type '{}'.", piece->identifier());
        visitor.markSkipped(*piece);
        return;
    }
    // Catching per piece lets the walk go on to the next one. The failed piece gets no mark, so it
    // is returned in the third group.
    try {
        visitor.process(*piece);
    } catch (const std::exception& error) {
        service_library::Logger::Warning("There was an exception while caching {} query piece. Error: {}",
                                         piece->identifier(), error.what());
    }
}

bool isQueryPiecesPullerResultForCaching(const std::type_index& puller)
{
    // Compares exact types: a class derived from BackendQueryPiecesPuller has a different
    // type_index and would need its own entry.
    static const std::set<std::type_index> cached = {typeid(BackendQueryPiecesPuller)};
    return cached.count(puller) != 0;
}

}  // namespace tolvan::user_library::internals
