/*
 * Checks the tables that say which puller fills which piece types, whose results are cached, which
 * threads run the pullers and how a piece passes from one to the next. The expected tables are
 * written out here in full, apart from those they check, so a change to a puller's entry needs the
 * same change here. tableTestPath walks a filler list and gives the route as text, which is
 * compared for four lists, with and without external platforms. The last test checks the rule this
 * walk rests on, that the pullers of one level share no type.
 */
#include "user_library/internals/PiecesByPuller.h"

#include "fundamentals/TypeName.h"
#include "user_library/pullers/AchievementStatsPuller.h"
#include "user_library/pullers/AchievementsPuller.h"
#include "user_library/pullers/AvailableOperationsPiecesPuller.h"
#include "user_library/pullers/BackendQueryPiecesPuller.h"
#include "user_library/pullers/CachedPiecesPuller.h"
#include "user_library/pullers/CatalogPuller.h"
#include "user_library/pullers/ExternalPlatformPiecesPuller.h"
#include "user_library/pullers/FriendsOwningPiecesPuller.h"
#include "user_library/pullers/GamePlayPiecesPuller.h"
#include "user_library/pullers/GameReleaseKeyPiecesPuller.h"
#include "user_library/pullers/GameTouchesPuller.h"
#include "user_library/pullers/GamesDbPiecesPullerByRelease.h"
#include "user_library/pullers/GenericGamesPiecesPuller.h"
#include "user_library/pullers/LegacyProductDetailsPuller.h"
#include "user_library/pullers/LibraryPiecesPuller.h"
#include "user_library/pullers/LocalPiecesPuller.h"
#include "user_library/pullers/MyAchievementsPiecesPuller.h"
#include "user_library/pullers/NotOwnedReleasesLibraryPiecesPuller.h"
#include "user_library/pullers/PluginPiecesPuller.h"
#include "user_library/pullers/PricesPuller.h"
#include "user_library/pullers/ProductDetailsPuller.h"
#include "user_library/pullers/RemoteConfigPiecesPuller.h"
#include "user_library/pullers/ReviewPuller.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using PieceIds = std::set<std::string>;

// These ids are used in several places: the GamesDb row takes them as they are, the library and
// cached sets include them, and the path test gives them one common row. An id that takes another
// path cannot simply be added here.
const PieceIds tableTestGamesDbIds = {"allGameReleases",
                                      "dlcs",
                                      "images",
                                      "isDlc",
                                      "isVisibleInLibrary",
                                      "media",
                                      "meta",
                                      "originalGameLink",
                                      "originalImages",
                                      "originalMeta",
                                      "originalSortingTitle",
                                      "originalTitle",
                                      "osCompatibility",
                                      "parent",
                                      "sortingTitle",
                                      "summary",
                                      "title"};
// The whole set of NotOwnedReleasesLibraryPiecesPuller, and the part of the library set that
// GamesDb does not support.
const PieceIds tableTestUserIds = {"myIsHidden", "myRating", "myTags"};
// The whole set of ProductDetailsPuller. CatalogPuller supports the same ids and reviewScore as
// well.
const PieceIds tableTestProductDetailsIds = {"localizations",        "preferredLocalization", "productLinks",
                                             "storeFeatures",        "storeImages",           "storeMedia",
                                             "storeOsCompatibility", "storeProductState",     "storeTags"};

// Merging into a set drops duplicates, so an id named in two groups counts once.
PieceIds tableTestUnion(std::initializer_list<PieceIds> sets)
{
    PieceIds all;
    for (const auto& set : sets) {
        all.insert(set.begin(), set.end());
    }
    return all;
}

// What three tables must say about one puller: the types it supports, the types it synthesizes and
// whether its results are cached.
struct PullerRow {
    std::type_index puller;
    PieceIds supported;
    // Empty means that the puller must have no entry at all in the synthesized table, not an entry
    // with an empty set.
    PieceIds synthesized;
    bool cached;
};

// The table as the pullers' specification lists it, row by row.
std::vector<PullerRow> expectedPullerRows()
{
    // 17 GamesDb ids and 3 user ids make 20 types, shared by the library and plugin rows.
    const PieceIds library = tableTestUnion({tableTestGamesDbIds, tableTestUserIds});
    const PieceIds catalog = tableTestUnion({tableTestProductDetailsIds, {"reviewScore"}});
    // The 20 library types, the 10 catalog types and the 8 named here make 38. availableOperations
    // is not among them although its puller's results are cached, so that type cannot be answered
    // by CachedPiecesPuller.
    const PieceIds cached =
        tableTestUnion({library,
                        catalog,
                        {"changelog", "goodies", "friendsOwning", "myAchievements", "myAchievementsCount",
                         "myFriendsActivity", "myLastPlayedDate", "myPlayTime"}});
    // No type is synthesized in two rows, even where the supported sets overlap. Catalog and
    // ProductDetails share 9 types, for example, and split them 6 to 3; Library and GamesDb divide
    // theirs in the same manner. Keep this split when moving a type from one puller to another.
    return {
        {typeid(GameReleaseKeyPiecesPuller), {"platform"}, {}, false},
        {typeid(CachedPiecesPuller), cached, {}, false},
        {typeid(LocalPiecesPuller),
         {"addedToLibraryDates", "availableFeatures", "currentGameSession", "currentVersion", "delayedUpdate",
          "diskSize", "errors", "featureSettings", "installationDate", "localState", "subscriptions"},
         {},
         false},
        {typeid(AvailableOperationsPiecesPuller), {"availableOperations"}, {}, true},
        {typeid(ExternalPlatformPiecesPuller), {"availableFeatures", "diskSize", "localState"}, {}, false},
        {typeid(MyAchievementsPiecesPuller), {"myAchievements"}, {}, true},
        {typeid(GamePlayPiecesPuller),
         {"myAchievementsCount", "myFriendsActivity", "myPlayTime"},
         {"myPlayTime"},
         true},
        {typeid(LibraryPiecesPuller),
         library,
         {"images", "meta", "myIsHidden", "myRating", "myTags", "sortingTitle", "summary", "title"},
         true},
        {typeid(NotOwnedReleasesLibraryPiecesPuller), tableTestUserIds, {}, false},
        {typeid(GamesDbPiecesPullerByRelease),
         tableTestGamesDbIds,
         {"allGameReleases", "dlcs", "isDlc", "isVisibleInLibrary", "media", "originalGameLink", "originalImages",
          "originalMeta", "originalSortingTitle", "originalTitle", "osCompatibility"},
         true},
        {typeid(GenericGamesPiecesPuller),
         {"availableFeatures", "diskSize", "featureSettings", "localState"},
         {},
         false},
        {typeid(LegacyProductDetailsPuller), {"changelog", "goodies"}, {"changelog", "goodies"}, true},
        {typeid(CatalogPuller),
         catalog,
         {"preferredLocalization", "storeFeatures", "storeMedia", "storeOsCompatibility", "storeProductState",
          "storeTags"},
         true},
        {typeid(ProductDetailsPuller),
         tableTestProductDetailsIds,
         {"localizations", "productLinks", "storeImages"},
         true},
        {typeid(AchievementStatsPuller), {"myAchievementsCount"}, {}, true},
        {typeid(FriendsOwningPiecesPuller), {"friendsOwning"}, {}, true},
        {typeid(AchievementsPuller), {"myAchievements"}, {}, true},
        {typeid(RemoteConfigPiecesPuller),
         {"availableFeatures", "diskSize", "featureSettings", "localState"},
         {},
         false},
        {typeid(PluginPiecesPuller), library, {}, true},
        {typeid(GameTouchesPuller), {"myLastPlayedDate"}, {"myLastPlayedDate"}, true},
        {typeid(PricesPuller), {"price"}, {}, false},
        {typeid(ReviewPuller), {"reviewScore"}, {}, true},
    };
}

TEST(PiecesByPuller, EveryPullerSupportsSynthesizesAndIsCachedAsItsRowSays)
{
    const auto rows = expectedPullerRows();
    // The loop below walks the expected rows only, so a puller added to the real table alone would
    // go unnoticed there. The sizes catch it.
    ASSERT_EQ(rows.size(), 22U);
    EXPECT_EQ(supportedPiecesByPullerType().size(), 22U);
    EXPECT_EQ(synthesizedPiecesByPullerType().size(), 7U);
    std::size_t cachedCount = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(fundamentals::typeName(row.puller));
        // Has to stop the test on failure, because at() on the next line throws for a puller that
        // has no entry.
        ASSERT_EQ(supportedPiecesByPullerType().count(row.puller), 1U);
        EXPECT_EQ(supportedPiecesByPullerType().at(row.puller), row.supported);
        const auto synthesized = synthesizedPiecesByPullerType().find(row.puller);
        if (row.synthesized.empty()) {
            EXPECT_EQ(synthesized, synthesizedPiecesByPullerType().end());
        } else {
            // Also has to stop the test, since the iterator is dereferenced right after.
            ASSERT_NE(synthesized, synthesizedPiecesByPullerType().end());
            // Copied into an ordered set so that the contents are compared whatever the order in
            // the table.
            EXPECT_EQ(PieceIds(synthesized->second.begin(), synthesized->second.end()), row.synthesized);
            // Synthesized pieces always pass through the cacher.
            EXPECT_TRUE(row.cached);
        }
        EXPECT_EQ(isPullerResultForCaching(row.puller), row.cached);
        // Being known and being cached are separate questions: the 8 rows with a false flag must
        // be known as well.
        EXPECT_TRUE(isPullerKnownToCacher(row.puller));
        cachedCount += row.cached ? 1 : 0;
    }
    // 14 of the 22 rows are cached. The count guards the expected rows themselves against a flag
    // changed by mistake.
    EXPECT_EQ(cachedCount, 14U);
}

// Stand for pullers that the game-piece scheduler does not run.
class MultiLibraryPiecesPuller {};
class SingleEntryLibraryPiecesPuller {};

TEST(PiecesByPuller, PullersOutsideTheGameSchedulerAreUnknownToTheCacher)
{
    // Three states are told apart: ReviewPuller is known and cached, PricesPuller is known but not
    // cached, and the pullers in the loop are neither. For those both functions answer false and
    // do not throw.
    EXPECT_TRUE(isPullerResultForCaching(typeid(ReviewPuller)));
    EXPECT_FALSE(isPullerResultForCaching(typeid(PricesPuller)));
    EXPECT_TRUE(isPullerKnownToCacher(typeid(PricesPuller)));
    for (const std::type_index& puller :
         {std::type_index(typeid(BackendQueryPiecesPuller)), std::type_index(typeid(MultiLibraryPiecesPuller)),
          std::type_index(typeid(SingleEntryLibraryPiecesPuller)), std::type_index(typeid(GamePiecesPuller))}) {
        SCOPED_TRACE(fundamentals::typeName(puller));
        EXPECT_FALSE(isPullerResultForCaching(puller));
        EXPECT_FALSE(isPullerKnownToCacher(puller));
    }
}

TEST(PiecesByPuller, TheThreadsAreCreatedInTheirOrderWithTheirNamesAndKinds)
{
    using Kind = PullerThreadKind;
    // One thread as the table must describe it; the position in the list counts too, because the
    // comparison goes by index.
    struct Row {
        std::type_index puller;
        std::string name;
        Kind kind;
        // Not the same as having an entry in the synthesized table. GamePlayPiecesPuller,
        // CatalogPuller and GameTouchesPuller synthesize pieces by that table but are false here,
        // so 4 threads carry the flag against 7 table entries.
        bool synthesizes;
        // True for ExternalPlatformPiecesPuller alone.
        bool needsExternalPlatforms;
    };
    // The names follow no single pattern, so they cannot be built from the type: some end in "
    // thread", some in "Thread", GameTouchesPuller has no ending, and the GamesDb thread is
    // spelled differently from its class.
    const std::vector<Row> expected = {
        {typeid(GameReleaseKeyPiecesPuller), "GameReleaseKeyPiecesPuller thread", Kind::Simple, false, false},
        {typeid(CachedPiecesPuller), "CachedPiecesPuller thread", Kind::Database, false, false},
        {typeid(AvailableOperationsPiecesPuller), "AvailableOperationsPiecesPuller thread", Kind::Database, false,
         false},
        {typeid(LocalPiecesPuller), "LocalPiecesPuller thread", Kind::Database, false, false},
        {typeid(ExternalPlatformPiecesPuller), "ExternalPlatformPiecesPuller thread", Kind::Database, false, true},
        {typeid(MyAchievementsPiecesPuller), "MyAchievementsPiecesPuller thread", Kind::Simple, false, false},
        {typeid(GamePlayPiecesPuller), "GamePlayPiecesPuller thread", Kind::Database, false, false},
        {typeid(LibraryPiecesPuller), "LibraryPiecesPuller thread", Kind::Simple, true, false},
        {typeid(GamesDbPiecesPullerByRelease), "GamesDBPiecesPuller thread", Kind::Database, true, false},
        {typeid(GenericGamesPiecesPuller), "GenericGamesPiecesPuller thread", Kind::Database, false, false},
        {typeid(LegacyProductDetailsPuller), "LegacyProductDetailsPullerThread", Kind::Simple, true, false},
        {typeid(ProductDetailsPuller), "ProductDetailsPullerThread", Kind::Simple, true, false},
        {typeid(CatalogPuller), "CatalogPullerThread", Kind::Simple, false, false},
        {typeid(AchievementStatsPuller), "AchievementStatsPullerThread", Kind::Simple, false, false},
        {typeid(FriendsOwningPiecesPuller), "FriendsOwningPiecesPullerThread", Kind::Database, false, false},
        {typeid(NotOwnedReleasesLibraryPiecesPuller), "NotOwnedReleasesLibraryPiecesPullerThread", Kind::Simple, false,
         false},
        {typeid(AchievementsPuller), "AchievementsPullerThread", Kind::Simple, false, false},
        {typeid(RemoteConfigPiecesPuller), "RemoteConfigPiecesPullerThread", Kind::Database, false, false},
        {typeid(PluginPiecesPuller), "PluginPiecesPullerThread", Kind::Database, false, false},
        {typeid(GameTouchesPuller), "GameTouchesPuller", Kind::Simple, false, false},
        {typeid(PricesPuller), "PricesPullerThread", Kind::Simple, false, false},
        {typeid(ReviewPuller), "ReviewPullerThread", Kind::Simple, false, false},
    };
    const auto& threads = pullerThreadTable();
    // Stops the test when the lengths differ, which keeps the index in the loop within both lists.
    ASSERT_EQ(threads.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].name);
        EXPECT_EQ(threads[index].puller, expected[index].puller);
        EXPECT_EQ(threads[index].threadName, expected[index].name);
        EXPECT_EQ(threads[index].kind, expected[index].kind);
        EXPECT_EQ(threads[index].synthesizes, expected[index].synthesizes);
        EXPECT_EQ(threads[index].needsExternalPlatforms, expected[index].needsExternalPlatforms);
        // Keeps the two tables in step: a puller that gets a thread must also have an entry for
        // its supported types.
        EXPECT_TRUE(supportedPiecesByPullerType().count(threads[index].puller));
    }
}

// The short names the path table uses.
std::string tableTestShortName(const std::type_index& puller)
{
    static const std::map<std::type_index, std::string> names = {
        {typeid(GameReleaseKeyPiecesPuller), "GameReleaseKey"},
        {typeid(CachedPiecesPuller), "Cached"},
        {typeid(LocalPiecesPuller), "Local"},
        {typeid(AvailableOperationsPiecesPuller), "AvailableOperations"},
        {typeid(ExternalPlatformPiecesPuller), "ExternalPlatform"},
        {typeid(MyAchievementsPiecesPuller), "MyAchievements"},
        {typeid(GamePlayPiecesPuller), "GamePlay"},
        {typeid(LibraryPiecesPuller), "Library"},
        {typeid(NotOwnedReleasesLibraryPiecesPuller), "NotOwnedReleasesLibrary"},
        {typeid(GamesDbPiecesPullerByRelease), "GamesDb"},
        {typeid(GenericGamesPiecesPuller), "GenericGames"},
        {typeid(LegacyProductDetailsPuller), "LegacyProductDetails"},
        {typeid(CatalogPuller), "Catalog"},
        {typeid(ProductDetailsPuller), "ProductDetails"},
        {typeid(AchievementStatsPuller), "AchievementStats"},
        {typeid(FriendsOwningPiecesPuller), "FriendsOwning"},
        {typeid(AchievementsPuller), "Achievements"},
        {typeid(RemoteConfigPiecesPuller), "RemoteConfig"},
        {typeid(PluginPiecesPuller), "Plugin"},
        {typeid(GameTouchesPuller), "GameTouches"},
        {typeid(PricesPuller), "Prices"},
        {typeid(ReviewPuller), "Review"},
    };
    // Throws for a puller that has no short name, so a new puller on a path needs a name above
    // before the path test can run.
    return names.at(puller);
}

// The pullers a piece of the type visits when each one leaves it unfilled: the first of a level
// that supports the type, then the first of its dependants that does, and so on.
std::string tableTestPath(const GamePiecesFillerList& list, const std::string& type)
{
    std::string path;
    // For "title" in the request-responding list, the first level gives Cached, its dependants
    // give Plugin, then come Library and GamesDb, and the result is "Cached, Plugin, Library,
    // GamesDb".
    std::vector<std::type_index> level = list.firstPullers;
    // Ends when no puller of a level supports the type or when the chosen one has no dependants,
    // as the next level then stays empty. The dependants must form no cycle among pullers that
    // support the type, or the walk would not end.
    while (!level.empty()) {
        std::vector<std::type_index> next;
        for (const auto& puller : level) {
            // at() throws if a filler list names a puller that has no entry in the supported
            // table.
            if (supportedPiecesByPullerType().at(puller).count(type) == 0) {
                continue;
            }
            path += (path.empty() ? "" : ", ") + tableTestShortName(puller);
            // The scan does not stop at the first match, so if a puller has several entries their
            // dependants are joined in list order.
            for (const auto& entry : list.dependants) {
                if (entry.first == puller) {
                    next.insert(next.end(), entry.second.begin(), entry.second.end());
                }
            }
            // Only the first puller that supports the type is followed. The rest of the level and
            // their dependants are left out, which gives the full route only while no two pullers
            // of a level support the same type.
            break;
        }
        level = std::move(next);
    }
    // "none" means that no puller of the first level supports the type; later levels are not
    // searched then.
    return path.empty() ? "none" : path;
}

TEST(PiecesByPuller, EachPieceTypeTakesItsPathThroughEachFillerList)
{
    // Types that take the same route in all four lists share a row, with one path for each list.
    struct Row {
        PieceIds types;
        std::string requestResponding;
        std::string refresh;
        std::string cacheInvalidating;
        std::string nonGamesDb;
    };
    // Starts with the separator, so that cutting it from a path leaves no trailing comma.
    const std::string external = ", ExternalPlatform";
    // Read across, the columns narrow. The refresh path is the first one without Cached. The
    // cache-invalidating path also loses Local, AvailableOperations and GameReleaseKey, which
    // leaves "none" for types that only those support. The last column further drops Plugin,
    // GamesDb and Review, so reviewScore goes from "Cached, Catalog, Review" to "Catalog, Review"
    // and ends as "Catalog".
    const std::vector<Row> rows = {
        {tableTestGamesDbIds, "Cached, Plugin, Library, GamesDb", "Plugin, Library, GamesDb",
         "Plugin, Library, GamesDb", "Library"},
        {tableTestUserIds, "Cached, Plugin, Library, NotOwnedReleasesLibrary",
         "Plugin, Library, NotOwnedReleasesLibrary", "Plugin, Library, NotOwnedReleasesLibrary",
         "Library, NotOwnedReleasesLibrary"},
        {tableTestProductDetailsIds, "Cached, Catalog, ProductDetails", "Catalog, ProductDetails",
         "Catalog, ProductDetails", "Catalog, ProductDetails"},
        {{"reviewScore"}, "Cached, Catalog, Review", "Catalog, Review", "Catalog, Review", "Catalog"},
        {{"changelog", "goodies"},
         "Cached, LegacyProductDetails",
         "LegacyProductDetails",
         "LegacyProductDetails",
         "LegacyProductDetails"},
        {{"friendsOwning"}, "Cached, FriendsOwning", "FriendsOwning", "FriendsOwning", "FriendsOwning"},
        {{"myAchievements"},
         "Cached, MyAchievements, Achievements",
         "MyAchievements, Achievements",
         "MyAchievements, Achievements",
         "MyAchievements, Achievements"},
        {{"myAchievementsCount"},
         "Cached, GamePlay, AchievementStats",
         "GamePlay, AchievementStats",
         "GamePlay, AchievementStats",
         "GamePlay, AchievementStats"},
        {{"myFriendsActivity", "myPlayTime"}, "Cached, GamePlay", "GamePlay", "GamePlay", "GamePlay"},
        {{"myLastPlayedDate"}, "Cached, GameTouches", "GameTouches", "GameTouches", "GameTouches"},
        {{"availableFeatures", "diskSize", "localState"},
         "Local, RemoteConfig, GenericGames" + external,
         "Local, RemoteConfig, GenericGames" + external,
         "RemoteConfig, GenericGames" + external,
         "RemoteConfig, GenericGames" + external},
        {{"featureSettings"},
         "Local, RemoteConfig, GenericGames",
         "Local, RemoteConfig, GenericGames",
         "RemoteConfig, GenericGames",
         "RemoteConfig, GenericGames"},
        {{"addedToLibraryDates", "currentGameSession", "currentVersion", "delayedUpdate", "errors", "installationDate",
          "subscriptions"},
         "Local",
         "Local",
         "none",
         "none"},
        {{"availableOperations"}, "AvailableOperations", "AvailableOperations", "none", "none"},
        {{"platform"}, "GameReleaseKey", "GameReleaseKey", "none", "none"},
        {{"price"}, "Prices", "Prices", "Prices", "Prices"},
        {{"achievementsRank", "unknown"}, "none", "none", "none", "none"},
    };
    // Every supported type has a row.
    PieceIds covered;
    for (const auto& row : rows) {
        covered.insert(row.types.begin(), row.types.end());
    }
    // Checked in this direction only. A row may name types that no puller supports, such as
    // achievementsRank, to test the "none" result.
    for (const auto& [puller, types] : supportedPiecesByPullerType()) {
        for (const auto& type : types) {
            EXPECT_EQ(covered.count(type), 1U) << type;
        }
    }
    for (const bool withExternalPlatforms : {true, false}) {
        // The order must match the fields of Row and the expected paths below, because they are
        // paired by index.
        const std::vector<GamePiecesFillerList> lists = {requestRespondingFillerList(withExternalPlatforms),
                                                         refreshFillerList(withExternalPlatforms),
                                                         cacheInvalidatingFillerList(withExternalPlatforms),
                                                         nonGamesDbCacheInvalidatingFillerList(withExternalPlatforms)};
        for (const auto& row : rows) {
            for (const auto& type : row.types) {
                SCOPED_TRACE(type + (withExternalPlatforms ? " with other platforms" : " without other platforms"));
                // Built anew for each type, so cutting the external part below does not alter the
                // row for the next round.
                std::vector<std::string> expected = {row.requestResponding, row.refresh, row.cacheInvalidating,
                                                     row.nonGamesDb};
                for (auto& path : expected) {
                    const auto at = path.find(external);
                    if (!withExternalPlatforms && at != std::string::npos) {
                        // Erases to the end of the string, which is right only because
                        // ExternalPlatform comes last in each path that has it: "RemoteConfig,
                        // GenericGames, ExternalPlatform" becomes "RemoteConfig, GenericGames".
                        path.erase(at);
                    }
                }
                for (std::size_t index = 0; index < lists.size(); ++index) {
                    // The index printed on failure is the position in lists: 0 is request
                    // responding, 1 refresh, 2 cache invalidating and 3 the variant without
                    // GamesDb.
                    EXPECT_EQ(tableTestPath(lists[index], type), expected[index]) << "list " << index;
                }
            }
        }
    }
}

TEST(PiecesByPuller, NoTwoPullersOfOneLevelSupportTheSameType)
{
    for (const auto& list : {requestRespondingFillerList(true), refreshFillerList(true),
                             cacheInvalidatingFillerList(true), nonGamesDbCacheInvalidatingFillerList(true)}) {
        // The first pullers form one level, and the dependants of each entry form a level of their
        // own, just as tableTestPath steps through them.
        std::vector<std::vector<std::type_index>> levels = {list.firstPullers};
        for (const auto& entry : list.dependants) {
            levels.push_back(entry.second);
        }
        for (const auto& level : levels) {
            // Starts empty for each level, since a type may and often must repeat in a later one:
            // Catalog hands the store types on to ProductDetails.
            PieceIds seen;
            for (const auto& puller : level) {
                for (const auto& type : supportedPiecesByPullerType().at(puller)) {
                    // insert reports false in second when the type is already there. With two
                    // supporters in one level, tableTestPath would show only the first one's route
                    // and hide the other.
                    EXPECT_TRUE(seen.insert(type).second) << type << " twice in a level";
                }
            }
        }
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
