/*
 * Builds, from literals keyed by the pullers' type_index, the tables that tell which piece types a
 * puller supports, which it adds to requests, whether its results are stored and how its thread is
 * set up, and the lists that tell fillers where to pass requests. Small helpers compose the shared
 * sets of types and the shared links between pullers, so one change reaches each table or list
 * that uses them. The tables are function-local statics, while the filler lists are built anew on
 * each call because they depend on whether external platforms are in use. A new puller has to be
 * entered by hand in each table that concerns it.
 */
#include "user_library/internals/PiecesByPuller.h"

#include "user_library/pullers/AchievementStatsPuller.h"
#include "user_library/pullers/AchievementsPuller.h"
#include "user_library/pullers/AvailableOperationsPiecesPuller.h"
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

#include <typeinfo>
#include <unordered_set>

namespace tolvan::user_library::internals {
namespace {

using PullerSet = std::unordered_set<std::type_index>;

// The types of pieces about the user that only the library service knows.
const std::set<std::string>& userLibraryPieceIds()
{
    // Kept apart from the games database types because NotOwnedReleasesLibraryPiecesPuller
    // supports these three and no others.
    static const std::set<std::string> ids = {"myIsHidden", "myRating", "myTags"};
    return ids;
}

// The types the games database knows of a release.
const std::set<std::string>& gamesDbPieceIds()
{
    // These 17 types also reach the library, plug-in and cached pullers through libraryPieceIds().
    // A type added here is not added to requests by itself: that takes an entry in
    // synthesizedPiecesByPullerType().
    static const std::set<std::string> ids = {"allGameReleases",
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
    return ids;
}

std::set<std::string> libraryPieceIds()
{
    // Copies the shared static set and extends the copy, so gamesDbPieceIds() keeps its 17 types
    // while this returns 17 + 3 = 20.
    std::set<std::string> ids = gamesDbPieceIds();
    ids.insert(userLibraryPieceIds().begin(), userLibraryPieceIds().end());
    return ids;
}

// The nine types that CatalogPuller and ProductDetailsPuller have in common. What the catalog
// leaves unfilled can thus still be answered by the product details, its dependant in every filler
// list.
std::set<std::string> productDetailsPieceIds()
{
    return {"localizations", "preferredLocalization", "productLinks",      "storeFeatures", "storeImages",
            "storeMedia",    "storeOsCompatibility",  "storeProductState", "storeTags"};
}

std::set<std::string> catalogPieceIds()
{
    std::set<std::string> ids = productDetailsPieceIds();
    // The one type the catalog supports beyond the product details; ReviewPuller supports it too.
    ids.insert("reviewScore");
    return ids;
}

// Joins 20 library types, 10 catalog types and the 8 named here, 38 in all because no type occurs
// in two of the groups. Types such as localState, platform and price are not among them, so
// CachedPiecesPuller does not offer them.
std::set<std::string> cachedPieceIds()
{
    std::set<std::string> ids = libraryPieceIds();
    // Held in a local because catalogPieceIds() returns a new set on each call: begin() and end()
    // taken from two calls would belong to different sets.
    const std::set<std::string> catalog = catalogPieceIds();
    ids.insert(catalog.begin(), catalog.end());
    ids.insert({"changelog", "goodies", "friendsOwning", "myAchievements", "myAchievementsCount", "myFriendsActivity",
                "myLastPlayedDate", "myPlayTime"});
    return ids;
}

// The 8 pullers whose results the cacher passes on without storing them.
bool isPullerResultNotForCaching(const std::type_index& puller)
{
    // Shares no puller with the set in isPullerResultForCaching(); the two split the 22 pullers
    // into 8 and 14. A puller in neither set is unknown to the cacher, which is not the same as
    // being listed here.
    static const PullerSet pullersNotToCache = {
        typeid(GameReleaseKeyPiecesPuller),
        typeid(CachedPiecesPuller),
        typeid(LocalPiecesPuller),
        typeid(ExternalPlatformPiecesPuller),
        typeid(GenericGamesPiecesPuller),
        typeid(RemoteConfigPiecesPuller),
        typeid(NotOwnedReleasesLibraryPiecesPuller),
        typeid(PricesPuller),
    };
    return pullersNotToCache.count(puller) != 0;
}

// Appends without looking for an existing entry: a second call for the same puller would add a
// second pair, not extend the first. Callers therefore pass all dependants of a puller at once, in
// the order in which they are to be queued.
void addDependants(GamePiecesFillerList& list, const std::type_index& puller, std::vector<std::type_index> dependants)
{
    list.dependants.emplace_back(puller, std::move(dependants));
}

// The library service first for its data, then the plug-ins' and the games database for what it lacks.
void addPluginAndLibraryDependants(GamePiecesFillerList& list)
{
    // The plug-ins stand before the library in this chain: a title that PluginPiecesPuller leaves
    // unfilled goes to LibraryPiecesPuller, and from there to the two pullers below. Of those,
    // GamesDbPiecesPullerByRelease supports title, while NotOwnedReleasesLibraryPiecesPuller
    // covers only myIsHidden, myRating and myTags.
    addDependants(list, typeid(PluginPiecesPuller), {typeid(LibraryPiecesPuller)});
    addDependants(list, typeid(LibraryPiecesPuller),
                  {typeid(NotOwnedReleasesLibraryPiecesPuller), typeid(GamesDbPiecesPullerByRelease)});
}

// The product details after the catalog, and the reviews too where the list refreshes them.
void addStoreDependants(GamePiecesFillerList& list, bool withReviews)
{
    // Collected first, since the review puller is optional and addDependants() takes the whole
    // list in one call.
    std::vector<std::type_index> dependants = {typeid(ProductDetailsPuller)};
    if (withReviews) {
        dependants.emplace_back(typeid(ReviewPuller));
    }
    addDependants(list, typeid(CatalogPuller), std::move(dependants));
}

// The dependants that every list shares below its store, play and local pullers.
void addCommonDependants(GamePiecesFillerList& list, bool withExternalPlatforms)
{
    // Start of a chain from the remote configuration over the generic games to the external
    // platforms. It can carry availableFeatures, diskSize and localState to its end, but
    // featureSettings only to the generic games, because ExternalPlatformPiecesPuller does not
    // support that type.
    addDependants(list, typeid(RemoteConfigPiecesPuller), {typeid(GenericGamesPiecesPuller)});
    // Goes with needsExternalPlatforms in the thread table: when that thread does not run, the
    // chain has to end at the generic games.
    if (withExternalPlatforms) {
        addDependants(list, typeid(GenericGamesPiecesPuller), {typeid(ExternalPlatformPiecesPuller)});
    }
    // Each of these two pairs has one type in common: myAchievementsCount here, myAchievements in
    // the next. AchievementStatsPuller cannot help with an unfilled myPlayTime or
    // myFriendsActivity.
    addDependants(list, typeid(GamePlayPiecesPuller), {typeid(AchievementStatsPuller)});
    addDependants(list, typeid(MyAchievementsPiecesPuller), {typeid(AchievementsPuller)});
}

}  // namespace

// A type may stand under several pullers, and the filler lists decide who is asked first;
// diskSize, for one, is supported by the local, remote configuration, generic games and external
// platform pullers. The map is ordered by type_index, whose order is up to the implementation, so
// look pullers up by key and do not rely on their position. Two entries with the same key would
// silently become one. The puller headers are included because typeid needs the complete classes.
const SupportedPiecesTable& supportedPiecesByPullerType()
{
    static const SupportedPiecesTable supportedPieces = {
        {typeid(GameReleaseKeyPiecesPuller), {"platform"}},
        {typeid(CachedPiecesPuller), cachedPieceIds()},
        {typeid(LocalPiecesPuller),
         {"addedToLibraryDates", "availableFeatures", "currentGameSession", "currentVersion", "delayedUpdate",
          "diskSize", "errors", "featureSettings", "installationDate", "localState", "subscriptions"}},
        {typeid(AvailableOperationsPiecesPuller), {"availableOperations"}},
        {typeid(ExternalPlatformPiecesPuller), {"availableFeatures", "diskSize", "localState"}},
        {typeid(MyAchievementsPiecesPuller), {"myAchievements"}},
        {typeid(GamePlayPiecesPuller), {"myAchievementsCount", "myFriendsActivity", "myPlayTime"}},
        {typeid(LibraryPiecesPuller), libraryPieceIds()},
        {typeid(NotOwnedReleasesLibraryPiecesPuller), userLibraryPieceIds()},
        {typeid(GamesDbPiecesPullerByRelease), gamesDbPieceIds()},
        {typeid(GenericGamesPiecesPuller), {"availableFeatures", "diskSize", "featureSettings", "localState"}},
        {typeid(LegacyProductDetailsPuller), {"changelog", "goodies"}},
        {typeid(CatalogPuller), catalogPieceIds()},
        {typeid(ProductDetailsPuller), productDetailsPieceIds()},
        {typeid(AchievementStatsPuller), {"myAchievementsCount"}},
        {typeid(FriendsOwningPiecesPuller), {"friendsOwning"}},
        {typeid(AchievementsPuller), {"myAchievements"}},
        {typeid(RemoteConfigPiecesPuller), {"availableFeatures", "diskSize", "featureSettings", "localState"}},
        {typeid(PluginPiecesPuller), libraryPieceIds()},
        {typeid(GameTouchesPuller), {"myLastPlayedDate"}},
        {typeid(PricesPuller), {"price"}},
        {typeid(ReviewPuller), {"reviewScore"}},
    };
    return supportedPieces;
}

// Each set is part of what the same puller supports, and a type that several pullers support is
// given to one of them. Of the 17 games database types, LibraryPiecesPuller takes images, meta,
// sortingTitle, summary and title, GamesDbPiecesPullerByRelease takes 11, and parent is given to
// neither. The nine product details types are split 6 to 3 between CatalogPuller and
// ProductDetailsPuller.
const GamePieceSynthesizer::Table& synthesizedPiecesByPullerType()
{
    static const GamePieceSynthesizer::Table synthesizedPieces = {
        {typeid(GamePlayPiecesPuller), {"myPlayTime"}},
        {typeid(LibraryPiecesPuller),
         {"images", "meta", "myIsHidden", "myRating", "myTags", "sortingTitle", "summary", "title"}},
        {typeid(GamesDbPiecesPullerByRelease),
         {"allGameReleases", "dlcs", "isDlc", "isVisibleInLibrary", "media", "originalGameLink", "originalImages",
          "originalMeta", "originalSortingTitle", "originalTitle", "osCompatibility"}},
        {typeid(LegacyProductDetailsPuller), {"changelog", "goodies"}},
        {typeid(CatalogPuller),
         {"preferredLocalization", "storeFeatures", "storeMedia", "storeOsCompatibility", "storeProductState",
          "storeTags"}},
        {typeid(ProductDetailsPuller), {"localizations", "productLinks", "storeImages"}},
        {typeid(GameTouchesPuller), {"myLastPlayedDate"}},
    };
    return synthesizedPieces;
}

// False means either that the puller is listed as not for caching or that it is in no set at all;
// isPullerKnownToCacher() tells the two apart. CachedPiecesPuller is not in this set, so what was
// read from the cache is not stored again.
bool isPullerResultForCaching(const std::type_index& puller)
{
    static const PullerSet pullersToCache = {
        typeid(AvailableOperationsPiecesPuller),
        typeid(MyAchievementsPiecesPuller),
        typeid(GamePlayPiecesPuller),
        typeid(LibraryPiecesPuller),
        typeid(GamesDbPiecesPullerByRelease),
        typeid(LegacyProductDetailsPuller),
        typeid(CatalogPuller),
        typeid(ProductDetailsPuller),
        typeid(AchievementStatsPuller),
        typeid(FriendsOwningPiecesPuller),
        typeid(AchievementsPuller),
        typeid(PluginPiecesPuller),
        typeid(GameTouchesPuller),
        typeid(ReviewPuller),
    };
    return pullersToCache.count(puller) != 0;
}

// Asks both sets, so a new puller has to be entered in one of them before this returns true for
// it.
bool isPullerKnownToCacher(const std::type_index& puller)
{
    return isPullerResultForCaching(puller) || isPullerResultNotForCaching(puller);
}

// A vector because position sets the order of creation; unlike in the maps and sets above, a
// puller entered twice would stay in it twice. The last two values of an entry are synthesizes and
// needsExternalPlatforms, both bool, so swapping them still compiles: the library puller has true,
// false and the external platform puller false, true.
const std::vector<PullerThreadEntry>& pullerThreadTable()
{
    using Kind = PullerThreadKind;
    static const std::vector<PullerThreadEntry> threads = {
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
    return threads;
}

// Consults the cache before the sources behind it. A title that is not cached can pass from
// CachedPiecesPuller to the plug-ins, then the library, then the games database. With external
// platforms all 22 pullers can be reached, without them 21.
GamePiecesFillerList requestRespondingFillerList(bool withExternalPlatforms)
{
    GamePiecesFillerList list;
    // The other four are asked beside the cache, not behind it; cachedPieceIds() contains none of
    // their types.
    list.firstPullers = {typeid(GameReleaseKeyPiecesPuller), typeid(CachedPiecesPuller), typeid(LocalPiecesPuller),
                         typeid(AvailableOperationsPiecesPuller), typeid(PricesPuller)};
    // The same seven pullers are first pullers in refreshFillerList(); here they get only what the
    // cache left unfilled.
    addDependants(list, typeid(CachedPiecesPuller),
                  {typeid(GamePlayPiecesPuller), typeid(GameTouchesPuller), typeid(MyAchievementsPiecesPuller),
                   typeid(LegacyProductDetailsPuller), typeid(FriendsOwningPiecesPuller), typeid(PluginPiecesPuller),
                   typeid(CatalogPuller)});
    addStoreDependants(list, true);
    // Of the 11 types of the local puller, availableFeatures, diskSize, featureSettings and
    // localState can still be answered further down this chain.
    addDependants(list, typeid(LocalPiecesPuller), {typeid(RemoteConfigPiecesPuller)});
    addCommonDependants(list, withExternalPlatforms);
    addPluginAndLibraryDependants(list);
    return list;
}

// Leaves out CachedPiecesPuller, so stored values cannot answer a refresh. With external platforms
// the other 21 pullers can all be reached.
GamePiecesFillerList refreshFillerList(bool withExternalPlatforms)
{
    GamePiecesFillerList list;
    list.firstPullers = {typeid(GameReleaseKeyPiecesPuller),
                         typeid(LocalPiecesPuller),
                         typeid(AvailableOperationsPiecesPuller),
                         typeid(GamePlayPiecesPuller),
                         typeid(PluginPiecesPuller),
                         typeid(MyAchievementsPiecesPuller),
                         typeid(LegacyProductDetailsPuller),
                         typeid(FriendsOwningPiecesPuller),
                         typeid(GameTouchesPuller),
                         typeid(PricesPuller),
                         typeid(CatalogPuller)};
    addStoreDependants(list, true);
    addDependants(list, typeid(LocalPiecesPuller), {typeid(RemoteConfigPiecesPuller)});
    addCommonDependants(list, withExternalPlatforms);
    addPluginAndLibraryDependants(list);
    return list;
}

// Besides the cache, this list leaves out the release key, local and available operations pullers,
// so 18 pullers can be reached with external platforms.
GamePiecesFillerList cacheInvalidatingFillerList(bool withExternalPlatforms)
{
    GamePiecesFillerList list;
    // RemoteConfigPiecesPuller is a first puller here because LocalPiecesPuller, which leads to it
    // in the two lists above, is absent. Without it the chain to the generic games would have no
    // start.
    list.firstPullers = {typeid(GamePlayPiecesPuller),
                         typeid(PluginPiecesPuller),
                         typeid(MyAchievementsPiecesPuller),
                         typeid(LegacyProductDetailsPuller),
                         typeid(FriendsOwningPiecesPuller),
                         typeid(RemoteConfigPiecesPuller),
                         typeid(GameTouchesPuller),
                         typeid(PricesPuller),
                         typeid(CatalogPuller)};
    addStoreDependants(list, true);
    addCommonDependants(list, withExternalPlatforms);
    addPluginAndLibraryDependants(list);
    return list;
}

// Differs from cacheInvalidatingFillerList() by having no plug-in, games database or review
// puller, which leaves 15 with external platforms. LibraryPiecesPuller is asked directly, and a
// title it cannot fill stays unfilled.
GamePiecesFillerList nonGamesDbCacheInvalidatingFillerList(bool withExternalPlatforms)
{
    GamePiecesFillerList list;
    list.firstPullers = {typeid(GamePlayPiecesPuller),
                         typeid(LibraryPiecesPuller),
                         typeid(MyAchievementsPiecesPuller),
                         typeid(LegacyProductDetailsPuller),
                         typeid(FriendsOwningPiecesPuller),
                         typeid(RemoteConfigPiecesPuller),
                         typeid(GameTouchesPuller),
                         typeid(PricesPuller),
                         typeid(CatalogPuller)};
    // Without ReviewPuller, reviewScore can come only from CatalogPuller in this list.
    addStoreDependants(list, false);
    addCommonDependants(list, withExternalPlatforms);
    // Written out because addPluginAndLibraryDependants() would also bring in
    // GamesDbPiecesPullerByRelease below the library.
    addDependants(list, typeid(LibraryPiecesPuller), {typeid(NotOwnedReleasesLibraryPiecesPuller)});
    return list;
}

}  // namespace tolvan::user_library::internals
