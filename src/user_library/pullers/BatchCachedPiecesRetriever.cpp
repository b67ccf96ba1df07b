/*
 * Describes the bulk reads as a list of eight groups, each with its piece types, sample name,
 * error line and loader. retrieveGroup() does the work: it takes the matching pieces out of the
 * request and calls the loader only if there were some, so a group nobody asked for costs no read.
 * A loader reads its rows and hands them to a visitor, which then fills the pieces from memory.
 * The groups run one after another on the calling thread and share no rows, so one that fails to
 * load does not affect the next.
 */
#include "user_library/pullers/BatchCachedPiecesRetriever.h"

#include "game_tracking/GameTime.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "games_db_data/ReleaseProperties.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/MyIsHidden.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/AchievementsStore.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/MyTags.h"
#include "user_library/internals/localdb_visitors/GenericallyCachedVisitor.h"
#include "user_library/internals/localdb_visitors/LocalDbVisitors.h"
#include "website_data/WebCacheResource.h"

#include <memory>

namespace tolvan::user_library::internals {

namespace lv = localdb_visitors;

namespace {

// Types served by the one read of the piece cache. A type added here also leaves the
// piece-by-piece read: under pullWithBulkPassFirst() a piece for which the rows give no value is
// reported unfilled, without a single read in between. Names must match exactly, as
// "myAchievementsCount" belongs here but "myAchievements" has its own group.
const std::set<std::string>& batchCachedGenericTypes()
{
    // Built once, on the first call, and only read afterwards, so returning a reference is enough.
    static const std::set<std::string> types = {
        "allGameReleases",
        "dlcs",
        "friendsOwning",
        "localizations",
        "media",
        "meta",
        "myAchievementsCount",
        "myFriendsActivity",
        "myRating",
        "originalImages",
        "originalMeta",
        "originalSortingTitle",
        "originalTitle",
        "osCompatibility",
        "preferredLocalization",
        "productLinks",
        "reviewScore",
        "sortingTitle",
        "storeFeatures",
        "storeImages",
        "storeMedia",
        "storeOsCompatibility",
        "storeProductState",
        "storeTags",
        "summary",
        "title",
    };
    return types;
}

// Three types answered from the same release properties rows, hence one group and one load instead
// of three.
const std::set<std::string>& batchCachedReleasePropertyTypes()
{
    static const std::set<std::string> types = {"isDlc", "isVisibleInLibrary", "originalGameLink"};
    return types;
}

}  // namespace

// The written order is also the order in which parts are reported. With 40 "title" and 20
// "myLastPlayedDate" pieces, two groups load and report, titles first, and the other six return at
// once.
void BatchCachedPiecesRetriever::retrieveBatch(GamePiecesCollection& request) const
{
    retrieveGroup(request, batchCachedGenericTypes(),
                  {"allCachedRetrievalTime", "Error while retrieving all cached data from db: {}"}, [this] {
                      // The language is fetched in the loader, so it is asked for only when the
                      // group has pieces, and a failure to get it is handled like a failed read.
                      const auto language = environment().clientLanguage()();
                      return std::make_unique<lv::GenericallyCachedVisitor>(allCachedData(session(), language),
                                                                            environment());
                  });
    // The braced set is a temporary that lives until the call returns, which is long enough
    // because the group is served within the call.
    retrieveGroup(request, {"myPlayTime"},
                  {"allGameTimesRetrievalTime", "Error while retrieving all game times data from db: {}"}, [this] {
                      return std::make_unique<lv::GameTimeVisitor>(game_tracking::allGameTimes(session()),
                                                                   environment());
                  });
    retrieveGroup(request, {"myAchievements"},
                  {"allAchievementsRetrievalTime", "Error while retrieving all achievements data from db: {}"}, [this] {
                      // Language and user are each read once per load, so all achievements of the
                      // part belong to the same pair.
                      const auto language = environment().clientLanguage()();
                      const unsigned long long userId = currentUserId();
                      return std::make_unique<lv::AchievementsVisitor>(allAchievementsFor(session(), userId, language),
                                                                       environment());
                  });
    retrieveGroup(
        request, batchCachedReleasePropertyTypes(),
        {"allReleasePropertiesRetrievalTime", "Error while retrieving all release properties data from db: {}"},
        [this] {
            // This visitor works from the rows alone and needs nothing from the environment.
            return std::make_unique<lv::ReleasePropertiesVisitor>(
                sql_fundamentals::allEntries<games_db_data::ReleaseProperties>(session()));
        });
    retrieveGroup(request, {"images"}, {"allImagesRetrievalTime", "Error while retrieving all images data from db: {}"},
                  [this] {
                      // The cached resources are read for the current user, so the id has to be
                      // known before the query.
                      const unsigned long long userId = currentUserId();
                      return std::make_unique<lv::ImagesVisitor>(website_data::allWebCacheResources(session(), userId),
                                                                 environment());
                  });
    retrieveGroup(request, {"myTags"}, {"allMyTagsRetrievalTime", "Error while retrieving all tags data from db: {}"},
                  [this] {
                      const unsigned long long userId = currentUserId();
                      return std::make_unique<lv::MyTagsVisitor>(allTagsFor(session(), userId), environment());
                  });
    // Kept apart from the tags although both are per user: each has its own rows, and a failed
    // read of one leaves the other answered.
    retrieveGroup(request, {"myIsHidden"},
                  {"allIsHiddenRetrievalTime", "Error while retrieving all isHidden data from db: {}"}, [this] {
                      const unsigned long long userId = currentUserId();
                      return std::make_unique<lv::MyIsHiddenVisitor>(allIsHiddenFor(session(), userId), environment());
                  });
    // The last group, so its part is reported after the others. The read takes no user id, only
    // the session.
    retrieveGroup(request, {"myLastPlayedDate"},
                  {"allLastPlayedDatesRetrievalTime", "Error while retrieving all last played dates data from db: {}"},
                  [this] {
                      return std::make_unique<lv::LastPlayedDateVisitor>(game_tracking::allLastPlayedDates(session()),
                                                                         environment());
                  });
}

}  // namespace tolvan::user_library::internals
