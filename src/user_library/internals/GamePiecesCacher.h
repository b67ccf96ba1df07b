#pragma once

#include "data_pieces/DataPiecesCacher.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "user_library/internals/GamePiece.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesCollection.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// The game-piece cacher as the scheduler connects to it: each group that caching made of a
// collection leaves through the signal of its meaning, on the cacher thread.
class GamePiecesCacherInterface : public QObject, public data_pieces::DataPiecesCacher<GamePiecesCollection> {
    Q_OBJECT

public:
    ~GamePiecesCacherInterface() override;

    void onCachingSkipped(GamePiecesCollection collection) override;
    void onCacheUpdated(GamePiecesCollection collection) override;
    void onCacheUpToDate(GamePiecesCollection collection) override;

signals:
    void cacheUpdated(tolvan::user_library::internals::GamePiecesCollection& collection);
    void cacheUpToDate(tolvan::user_library::internals::GamePiecesCollection& collection);
    void cachingSkipped(tolvan::user_library::internals::GamePiecesCollection& collection);
};

// Stores what the cached pullers filled in the main database (the piece cache and the tables of
// the library, the games database, play times and web cache) and tells for every piece whether its
// cached copy changed, was already equal or is not kept. Works on the cacher thread only, with that
// thread's session; shutdown() may come from any thread.
class GamePiecesCacher : public GamePiecesCacherInterface {
    Q_OBJECT

public:
    using CachingPredicate = std::function<bool(const std::type_index&)>;

    // Writes the rows of one piece at a time and remembers which pieces changed the cache and which
    // it does not keep. Throws what the database throws.
    class PiecesVisitor : public GamePieceVisitorInterface {
    public:
        PiecesVisitor(sql_fundamentals::DatabaseSession& session,
                      fundamentals::Optional<PullerEnvironmentInterface&> environment);
        ~PiecesVisitor() override;

        // Move the pieces of the respective set out of the collection.
        GamePiecesCollection extractCacheUpdated(GamePiecesCollection& collection);
        GamePiecesCollection extractCacheSkipped(GamePiecesCollection& collection);

        // Writes the records of the visited releases without pictures; called once the write lock is
        // held, so that they join the transaction of the other pieces (on their own, each release
        // cost two commits). A release whose records cannot be written is logged, and its piece
        // goes on as it would after a failed visit.
        void writeEmptyImages();

        // Marks a piece as not kept without visiting it.
        void markSkipped(const GamePiece& piece) { m_cacheSkipped.insert(&piece); }
        bool isCacheUpdated(const GamePiece& piece) const { return m_cacheUpdated.count(&piece) != 0; }

        void visit(AchievementsRankGamePiece& piece) override;
        void visit(AddedToLibraryDatesGamePiece& piece) override;
        void visit(AllGameReleasesGamePiece& piece) override;
        void visit(AvailableFeaturesGamePiece& piece) override;
        void visit(AvailableOperationsGamePiece& piece) override;
        void visit(ChangelogGamePiece& piece) override;
        void visit(CurrentGameSessionGamePiece& piece) override;
        void visit(CurrentVersionGamePiece& piece) override;
        void visit(DelayedUpdateGamePiece& piece) override;
        void visit(DiskSizeGamePiece& piece) override;
        void visit(DlcsGamePiece& piece) override;
        void visit(ErrorsGamePiece& piece) override;
        void visit(FeatureSettingsGamePiece& piece) override;
        void visit(FriendsOwningGamePiece& piece) override;
        void visit(GoodiesGamePiece& piece) override;
        void visit(ImagesGamePiece& piece) override;
        void visit(InstallationDateGamePiece& piece) override;
        void visit(IsDlcGamePiece& piece) override;
        void visit(IsVisibleInLibraryGamePiece& piece) override;
        void visit(LocalizationsGamePiece& piece) override;
        void visit(LocalStateGamePiece& piece) override;
        void visit(MediaGamePiece& piece) override;
        void visit(MetaGamePiece& piece) override;
        void visit(MyAchievementsCountGamePiece& piece) override;
        void visit(MyAchievementsGamePiece& piece) override;
        void visit(MyFriendsActivityGamePiece& piece) override;
        void visit(MyIsHiddenGamePiece& piece) override;
        void visit(MyLastPlayedDateGamePiece& piece) override;
        void visit(MyPlayTimeGamePiece& piece) override;
        void visit(MyRatingGamePiece& piece) override;
        void visit(MyTagsGamePiece& piece) override;
        void visit(OriginalGameLinkGamePiece& piece) override;
        void visit(OriginalImagesGamePiece& piece) override;
        void visit(OriginalMetaGamePiece& piece) override;
        void visit(OriginalSortingTitleGamePiece& piece) override;
        void visit(OriginalTitleGamePiece& piece) override;
        void visit(OsCompatibilityGamePiece& piece) override;
        void visit(ParentGamePiece& piece) override;
        void visit(PlatformGamePiece& piece) override;
        void visit(PreferredLocalizationGamePiece& piece) override;
        void visit(PriceGamePiece& piece) override;
        void visit(ProductLinksGamePiece& piece) override;
        void visit(ReviewScoreGamePiece& piece) override;
        void visit(SortingTitleGamePiece& piece) override;
        void visit(StoreFeaturesGamePiece& piece) override;
        void visit(StoreImagesGamePiece& piece) override;
        void visit(StoreMediaGamePiece& piece) override;
        void visit(StoreOsCompatibilityGamePiece& piece) override;
        void visit(StoreProductStateGamePiece& piece) override;
        void visit(StoreTagsGamePiece& piece) override;
        void visit(SubscriptionsGamePiece& piece) override;
        void visit(SummaryGamePiece& piece) override;
        void visit(TitleGamePiece& piece) override;
        void visit(UnknownGamePiece& piece) override;

    private:
        void storeInPieceCache(const UserGamePiece& piece);
        void storeInPieceCache(const GamePiece& piece);
        void markUpdatedWhen(bool changed, const GamePiece& piece);
        GamePiecesCollection extractMarked(GamePiecesCollection& collection,
                                           const std::unordered_set<const GamePiece*>& marked);

        void writeEmptyImagesOf(const ImagesGamePiece& piece);

        sql_fundamentals::DatabaseSession& m_session;
        fundamentals::Optional<PullerEnvironmentInterface&> m_environment;
        // Visited before the write lock, with the downloader's requests: the pieces of releases
        // without pictures, whose records writeEmptyImages() writes.
        std::vector<const ImagesGamePiece*> m_emptyImages;
        std::unordered_set<const GamePiece*> m_cacheUpdated;
        std::unordered_set<const GamePiece*> m_cacheSkipped;
    };

    GamePiecesCacher(sql_fundamentals::DatabaseSession& session, CachingPredicate shouldCache);
    ~GamePiecesCacher() override;

    void setPullerEnvironment(PullerEnvironmentInterface& environment);
    bool shouldCachePuller(const std::type_index& puller) override;
    // Returns the pieces whose caching was skipped, those that updated the cache and the rest (up to
    // date, outdated, failed or not visited after shutdown), in this order. When the write lock
    // cannot be taken or the writes cannot be committed, every piece is returned as skipped.
    CacheResult cache(GamePiecesCollection collection) override;
    // The collections' pieces written in one transaction, each collection's images first and
    // before the write lock as cache() writes them, and each collection's results told apart as
    // cache() gives them. When the transaction fails, every collection is cached again on its own,
    // so that each ends as it would have alone.
    std::vector<CacheResult> cacheInOrder(std::vector<GamePiecesCollection> collections) override;
    void shutdown() override;

private:
    // A visited piece and its entry among the last cached data ids, set once its writes are committed.
    using CachedIdSlots = std::vector<std::pair<const GamePiece*, std::uint64_t*>>;

    void cachePiece(std::unique_ptr<GamePiece>& piece, PiecesVisitor& visitor, CachedIdSlots& idSlots);
    // After the commit: the last cached data ids of the updated pieces, and the collection split
    // into its results.
    static void setCachedIds(const PiecesVisitor& visitor, const CachedIdSlots& idSlots);
    static CacheResult resultOf(PiecesVisitor& visitor, GamePiecesCollection collection, GamePiecesCollection images);
    void cacheAll(GamePiecesCollection& collection, PiecesVisitor& visitor, CachedIdSlots& idSlots);

    sql_fundamentals::DatabaseSession& m_session;
    CachingPredicate m_shouldCache;
    fundamentals::Optional<PullerEnvironmentInterface&> m_environment;
    fundamentals::AbortSignal m_abortSignal;
    std::unordered_map<GamePieceFullId, std::uint64_t> m_lastCachedDataIds;
};

}  // namespace tolvan::user_library::internals
