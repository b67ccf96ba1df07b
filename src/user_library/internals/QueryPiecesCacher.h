#pragma once

#include "data_pieces/DataPiecesCacher.h"
#include "fundamentals/AbortSignal.h"
#include "user_library/internals/QueryPiece.h"

#include <QObject>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_set>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// The query-piece cacher as the scheduler connects to it: each group that caching made of a
// collection leaves through the signal of its meaning, on the cacher thread.
class QueryPiecesCacherInterface : public QObject, public data_pieces::DataPiecesCacher<QueryPiecesCollection> {
    Q_OBJECT

public:
    ~QueryPiecesCacherInterface() override;

    void onCachingSkipped(QueryPiecesCollection collection) override;
    void onCacheUpdated(QueryPiecesCollection collection) override;
    void onCacheUpToDate(QueryPiecesCollection collection) override;

signals:
    void cacheUpdated(tolvan::user_library::internals::QueryPiecesCollection& collection);
    void cacheUpToDate(tolvan::user_library::internals::QueryPiecesCollection& collection);
    void cachingSkipped(tolvan::user_library::internals::QueryPiecesCollection& collection);
};

// Stores the query pieces the backend answered in the query cache of the main database, so that
// later requests can be answered from it, and tells for every piece whether its stored copy changed,
// was already equal or is not kept. Works on the cacher thread only, with that thread's session;
// shutdown() may come from any thread.
class QueryPiecesCacher : public QueryPiecesCacherInterface {
    Q_OBJECT

public:
    using CachingPredicate = std::function<bool(const std::type_index&)>;

    // Writes one piece at a time and remembers which pieces changed the cache and which it does not
    // keep. Throws what the database throws.
    class PiecesVisitor : public QueryPieceVisitorInterface {
    public:
        explicit PiecesVisitor(sql_fundamentals::DatabaseSession& session);
        ~PiecesVisitor() override;

        // Move the pieces of the respective set out of the collection.
        QueryPiecesCollection extractCacheUpdated(QueryPiecesCollection& collection);
        QueryPiecesCollection extractCacheSkipped(QueryPiecesCollection& collection);

        // Marks a piece as not kept without visiting it.
        void markSkipped(const QueryPiece& piece) { m_cacheSkipped.insert(&piece); }

        void visit(NewsQueryPiece& piece) override;
        void visit(RecentlyPopularQueryPiece& piece) override;
        void visit(ScoreboardQueryPiece& piece) override;
        void visit(StoreLocaleQueryPiece& piece) override;
        void visit(UnknownQueryPiece& piece) override;

    private:
        QueryPiecesCollection extractMarked(QueryPiecesCollection& collection,
                                            const std::unordered_set<const QueryPiece*>& marked);

        sql_fundamentals::DatabaseSession& m_session;
        std::unordered_set<const QueryPiece*> m_cacheUpdated;
        std::unordered_set<const QueryPiece*> m_cacheSkipped;
    };

    QueryPiecesCacher(sql_fundamentals::DatabaseSession& session, CachingPredicate shouldCache);
    ~QueryPiecesCacher() override;

    bool shouldCachePuller(const std::type_index& puller) override;
    // Returns the pieces whose caching was skipped, those that updated the cache and the rest (up to
    // date, failed or not visited after shutdown), in this order. When the write lock cannot be
    // taken or the writes cannot be committed, every piece is returned as skipped: the pages still
    // get what was pulled for them.
    CacheResult cache(QueryPiecesCollection collection) override;
    void shutdown() override;

private:
    void cachePiece(std::unique_ptr<QueryPiece>& piece, PiecesVisitor& visitor);

    sql_fundamentals::DatabaseSession& m_session;
    CachingPredicate m_shouldCache;
    fundamentals::AbortSignal m_abortSignal;
};

// The caching predicate of the query scheduler: only what the backend answered is kept; the answers
// of the cache and of local state are never written back.
bool isQueryPiecesPullerResultForCaching(const std::type_index& puller);

}  // namespace tolvan::user_library::internals
