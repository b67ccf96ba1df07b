/*
 * Checks how GameDataObserver turns a game-data event, a set of releases with a set of reasons,
 * into piece requests on the action bus. Events reach it directly through gameChanged or through
 * the registered queue, which serviceCalls drains; the actions it publishes are delivered to a
 * recorder when take services the bus. The tests compare whole requests, so action, source,
 * releases and pieces must all fit. The message queue has to be registered before an observer is
 * constructed, and the last test shows what happens without it.
 */
#include "user_library/GameDataObserver.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/ToString.h"
#include "message_queues/GameDataChangedPush.h"
#include "service_library/LogCapture.h"
#include "user_library/CacheManagement.h"
#include "user_library/GamePiecesActions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using client_base::GameDataChangedEvent;
using client_base::GameDataChangedReason;
using data_pieces::DataPieceQuerySource;
using fundamentals::GameReleaseKey;
using ObserverTestPieces = std::set<std::string>;

// One published piece request: which action, its source, keys and pieces.
struct ObservedRequest {
    std::string action;
    DataPieceQuerySource source = DataPieceQuerySource::Unknown;
    std::set<GameReleaseKey> keys;
    ObserverTestPieces pieces;

    // Compares all four members, so one equality in a matcher covers the complete request.
    bool operator==(const ObservedRequest&) const = default;
};

// Lets GoogleTest print a readable request when a matcher fails. The source appears as its number
// and the releases as a count, so two requests that differ just in their keys can print alike.
std::ostream& operator<<(std::ostream& stream, const ObservedRequest& request)
{
    stream << request.action << " " << static_cast<int>(request.source) << " {";
    for (const auto& piece : request.pieces) {
        stream << piece << " ";
    }
    return stream << "} keys " << request.keys.size();
}

// Writes down the piece requests delivered on the bus, in delivery order.
class ObserverTestRecorder : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // The action calls back the visit overload for its own type, which is how the recorder learns
    // the kind of request without a cast.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    // The names given here are the ones the expectations use: fill, update, externallyCached and
    // nonGamesDb.
    void visit(const FillGamePiecesAction& action) override { add("fill", action.request()); }
    void visit(const UpdateGamePiecesAction& action) override { add("update", action.request()); }
    void visit(const UpdateExternallyCachedGamePiecesAction& action) override
    {
        add("externallyCached", action.request());
    }
    void visit(const UpdateNonGamesDbGamePiecesAction& action) override { add("nonGamesDb", action.request()); }

    // What the bus delivered since the last call.
    std::vector<ObservedRequest> take()
    {
        // Published actions wait on the bus until it is serviced, so this must come before the
        // list is read.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        auto taken = std::move(m_requests);
        // A moved-from vector is valid but its content is unspecified; clearing it makes sure the
        // next call starts empty.
        m_requests.clear();
        return taken;
    }

private:
    void add(const std::string& name, const internals::GamesPiecesPullRequest& request)
    {
        m_requests.push_back({name, request.querySource, request.gameReleaseKeys, request.pieceIds});
    }

    std::vector<ObservedRequest> m_requests;
};

class GameDataObserverTest : public ::testing::Test {
protected:
    // Goes straight to gameChanged and past the queue. The tests of the queue push an event and
    // call serviceCalls instead.
    std::vector<ObservedRequest> observe(std::set<GameReleaseKey> keys, std::set<GameDataChangedReason> reasons)
    {
        observer.gameChanged(GameDataChangedEvent(std::move(keys), std::move(reasons)));
        return recorder.take();
    }

    // Must stay declared above observer, whose constructor throws when this queue is not
    // registered.
    communication::MessageQueueRegisteringGuard<GameDataChangedEvent> events{
        communication::MessageQueueId::GameDataChanged};
    // The observer is given this object at construction, and a test that sets enabled afterwards
    // still changes what it publishes.
    fundamentals::SingleGameMode singleGameMode;
    GameDataObserver observer{singleGameMode};
    ObserverTestRecorder recorder;
    const std::set<GameReleaseKey> qov7{GameReleaseKey("qov_7")};
};

// Shared by the backend and the local library change: both ask for these pieces, but with
// different actions and sources.
const ObserverTestPieces observerLibraryReleasePieces{
    "addedToLibraryDates", "images",   "isDlc",  "isVisibleInLibrary", "media",   "meta",
    "myIsHidden",          "myRating", "myTags", "sortingTitle",       "summary", "title"};
// Overlaps with the library pieces in eight names, such as images and title. The originals,
// osCompatibility and parent are found just here, the user's own pieces just there.
const ObserverTestPieces observerGamesDbPieces{"images",
                                               "isDlc",
                                               "isVisibleInLibrary",
                                               "media",
                                               "meta",
                                               "originalImages",
                                               "originalMeta",
                                               "originalSortingTitle",
                                               "originalTitle",
                                               "osCompatibility",
                                               "parent",
                                               "sortingTitle",
                                               "summary",
                                               "title"};
// Has no diskSize. A stored existing external product asks for exactly this set, while
// ProductChanged asks for diskSize as well.
const ObserverTestPieces observerProductChangedPieces{"currentVersion",  "localState",       "availableOperations",
                                                      "featureSettings", "installationDate", "errors"};

// The expected outcome of an event with this one reason.
struct ObserverReasonRow {
    GameDataChangedReason reason;
    std::string action;
    DataPieceQuerySource source;
    ObserverTestPieces pieces;
};

// The table fixes the whole mapping from reason to request, so a change to the observer's mapping
// needs the matching row changed too.
TEST_F(GameDataObserverTest, EveryReasonAsksItsOwnActionForItsOwnPieces)
{
    using R = GameDataChangedReason;
    using S = DataPieceQuerySource;
    ObserverTestPieces withDiskSize = observerProductChangedPieces;
    withDiskSize.insert("diskSize");
    // In these rows a fill goes with InternalQuery, while an update is InternalRefresh or, for the
    // two invalidation reasons that use it, CacheInvalidation. Each of the other two actions has
    // one reason of its own.
    const std::vector<ObserverReasonRow> rows{
        {R::AvailableOperationsChanged, "fill", S::InternalQuery, {"availableOperations"}},
        {R::WebCacheDownloaded, "fill", S::InternalQuery, {"images"}},
        {R::WebCacheVerificationFailed, "update", S::InternalRefresh, {"images"}},
        {R::LibraryReleaseDataChanged, "update", S::InternalRefresh, observerLibraryReleasePieces},
        {R::LocalLibraryReleaseDataChanged, "externallyCached", S::ExternalCacheUpdate, observerLibraryReleasePieces},
        {R::GamesDbBackend, "update", S::InternalRefresh, observerGamesDbPieces},
        {R::GameTimeTracking, "update", S::InternalRefresh, {"myPlayTime"}},
        {R::GamePlay,
         "update",
         S::InternalRefresh,
         {"myAchievementsCount", "myAchievements", "myFriendsActivity", "myLastPlayedDate", "myPlayTime"}},
        {R::Language,
         "fill",
         S::InternalQuery,
         {"meta", "myTags", "originalSortingTitle", "originalTitle", "sortingTitle", "summary", "title"}},
        {R::Achievement, "update", S::InternalRefresh, {"myAchievements", "myAchievementsCount"}},
        {R::CloudSaves, "fill", S::InternalQuery, {"cloudSaves", "errors"}},
        {R::ExternalPlatform, "fill", S::InternalQuery, {"localState", "availableOperations", "myPlayTime"}},
        {R::PeriodicInvalidation,
         "update",
         S::CacheInvalidation,
         {"images", "isDlc", "isVisibleInLibrary", "media", "meta", "myAchievementsCount", "myAchievements",
          "myIsHidden", "myLastPlayedDate", "myPlayTime", "myRating", "myTags", "originalImages", "originalMeta",
          "originalSortingTitle", "originalTitle", "sortingTitle", "summary", "title"}},
        {R::GenericGameChange, "fill", S::InternalQuery, {"availableOperations", "localState", "osCompatibility"}},
        {R::GamesDbInvalidation, "update", S::CacheInvalidation, observerGamesDbPieces},
        {R::ProductOperationResultsChanged, "fill", S::InternalQuery, {"availableOperations", "errors"}},
        {R::NonGamesDbCacheInvalidation,
         "nonGamesDb",
         S::CacheInvalidation,
         {"images", "media", "meta", "myAchievementsCount", "myAchievements", "myIsHidden", "myLastPlayedDate",
          "myPlayTime", "myRating", "myTags", "sortingTitle", "summary", "title"}},
        {R::ProductSettingsChanged, "fill", S::InternalQuery, {"availableOperations", "featureSettings"}},
        {R::ProductChanged, "fill", S::InternalQuery, withDiskSize},
        {R::OwnershipChanged, "fill", S::InternalQuery, {"availableOperations", "addedToLibraryDates"}},
        {R::ExternalGameCompatibilityChanged, "update", S::InternalRefresh, {"osCompatibility"}},
        {R::SubscriptionsChanged, "fill", S::InternalQuery, {"subscriptions"}},
        {R::LocalSizeChanged, "fill", S::InternalQuery, {"diskSize"}},
        {R::ExistingExternalProductStored, "fill", S::InternalQuery, observerProductChangedPieces},
        {R::GameTouchChanged, "update", S::InternalRefresh, {"myLastPlayedDate"}},
        {R::UpdateDelayChanged, "fill", S::InternalQuery, {"availableOperations", "delayedUpdate"}},
        {R::CacheInvalidationHack, "update", S::InternalRefresh, {"images", "meta"}},
        {R::ProductApiChanged,
         "update",
         S::InternalRefresh,
         {"changelog", "goodies", "preferredLocalization", "productLinks", "storeFeatures", "storeImages", "storeMedia",
          "storeOsCompatibility", "storeProductState", "storeTags"}},
        {R::GameSessionStarted, "fill", S::InternalQuery, {"availableOperations", "currentGameSession"}},
        {R::GameSessionFinished, "fill", S::InternalQuery, {"currentGameSession"}},
        {R::GameClosed, "fill", S::InternalQuery, {"availableOperations"}},
    };
    // The count is kept by hand. A new reason needs its row and a higher number here, as nothing
    // in the test reads the size of the enumeration.
    ASSERT_EQ(rows.size(), 31u);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const ObserverReasonRow& row = rows[index];
        // Ties each row to the numeric value of its reason, so a skipped, repeated or swapped row
        // is noticed. WebCacheDownloaded, for instance, is the second row and must have the value
        // 1.
        EXPECT_EQ(static_cast<std::size_t>(row.reason), index) << "rows in the order of the reasons";
        // One reason must give exactly one request. Since observe empties the recorder, nothing
        // carries over to the next row.
        EXPECT_THAT(observe(qov7, {row.reason}),
                    ::testing::ElementsAre(ObservedRequest{row.action, row.source, qov7, row.pieces}))
            << fundamentals::string_algorithms::toString(row.reason);
    }
}

// Reasons that need different actions are split into one request for each action, with the fill
// published before the update.
TEST_F(GameDataObserverTest, APlaySessionsEndFillsTheSessionAndRefreshesThePlayPieces)
{
    const service_library::LogCapture log(8, {"GamePieces"});
    EXPECT_THAT(observe(qov7, {GameDataChangedReason::GamePlay, GameDataChangedReason::GameSessionFinished}),
                ::testing::ElementsAre(
                    ObservedRequest{"fill", DataPieceQuerySource::InternalQuery, qov7, {"currentGameSession"}},
                    ObservedRequest{"update",
                                    DataPieceQuerySource::InternalRefresh,
                                    qov7,
                                    {"myAchievements", "myAchievementsCount", "myFriendsActivity", "myLastPlayedDate",
                                     "myPlayTime"}}));
    // The event is logged once with one source, InternalRefresh, although the fill made from it
    // goes out as InternalQuery.
    EXPECT_EQ(log.count("GameChanged event occurred: source=InternalRefresh, reasons=[GamePlay, "
                        "GameSessionFinished], 1 GRK(s)=[qov_7]."),
              1u);
}

// Pieces of all reasons with the same action are merged into one request, whose source is then
// decided for the whole of it.
TEST_F(GameDataObserverTest, AnInvalidationMakesTheWholeUpdateACacheInvalidationAndEveryActionGoesInItsOrder)
{
    const auto requests =
        observe(qov7, {GameDataChangedReason::LibraryReleaseDataChanged, GameDataChangedReason::GamesDbInvalidation,
                       GameDataChangedReason::WebCacheDownloaded, GameDataChangedReason::LocalLibraryReleaseDataChanged,
                       GameDataChangedReason::NonGamesDbCacheInvalidation});
    // Five reasons make four requests, because the library change and the games-database
    // invalidation share the update. The check must stop the test, as the lines after it index the
    // list.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].action, "fill");
    EXPECT_EQ(requests[1].action, "update");
    // On its own the library change would be an InternalRefresh; merged with an invalidation, its
    // pieces are asked for as CacheInvalidation too.
    EXPECT_EQ(requests[1].source, DataPieceQuerySource::CacheInvalidation);
    ObserverTestPieces union_ = observerLibraryReleasePieces;
    // The set keeps a shared name once: 12 library pieces and 14 games-database pieces with 8 in
    // common make 18.
    union_.insert(observerGamesDbPieces.begin(), observerGamesDbPieces.end());
    EXPECT_EQ(requests[1].pieces, union_);
    EXPECT_EQ(requests[2].action, "externallyCached");
    EXPECT_EQ(requests[3].action, "nonGamesDb");
}

TEST_F(GameDataObserverTest, SingleGameModePublishesNoUpdateOfExternallyCachedPieces)
{
    // Set after the observer was constructed, so the mode is looked up when the event arrives.
    singleGameMode.enabled = true;
    EXPECT_TRUE(observe(qov7, {GameDataChangedReason::LocalLibraryReleaseDataChanged}).empty());
    // Only the externally cached update is held back. The fill for GameClosed, in the same event,
    // is still published.
    EXPECT_EQ(observe(qov7, {GameDataChangedReason::LocalLibraryReleaseDataChanged, GameDataChangedReason::GameClosed})
                  .size(),
              1u);
}

// The two empty sets are not treated alike: without releases the request goes out with no keys,
// without reasons there is nothing to publish.
TEST_F(GameDataObserverTest, AnEventWithoutReleasesStillAsksForItsPieces)
{
    EXPECT_THAT(observe({}, {GameDataChangedReason::LocalSizeChanged}),
                ::testing::ElementsAre(ObservedRequest{"fill", DataPieceQuerySource::InternalQuery, {}, {"diskSize"}}));
    EXPECT_TRUE(observe(qov7, {}).empty());
}

// The refresh-game command's selected releases: one update with the pieces of its four reasons.
TEST_F(GameDataObserverTest, ServiceCallsDrainTheQueueAndASelectedRefreshBecomesOneUpdate)
{
    const std::set<GameReleaseKey> both{GameReleaseKey("qov_7"), GameReleaseKey("steam_4")};
    // Puts an event on the queue; nothing reaches the observer until serviceCalls below.
    cache_management::updateSelectedCacheFromBackends(both);
    communication::message_queues::pushLocalSizeChangedForGrk(GameReleaseKey("steam_4"));
    observer.serviceCalls();
    // One call to serviceCalls has to take both waiting events, not just the first.
    EXPECT_EQ(events.queue()->size(), 0u);
    const auto requests = recorder.take();
    // Events are not merged with each other: each gives its own request, in the order they were
    // pushed, even though steam_4 is in both.
    ASSERT_EQ(requests.size(), 2u);
    // The union of what the table above lists for GamesDbBackend, LibraryReleaseDataChanged,
    // GamePlay and ProductApiChanged.
    ObserverTestPieces expected = observerGamesDbPieces;
    expected.insert(observerLibraryReleasePieces.begin(), observerLibraryReleasePieces.end());
    expected.insert({"myAchievementsCount", "myAchievements", "myFriendsActivity", "myLastPlayedDate", "myPlayTime",
                     "changelog", "goodies", "preferredLocalization", "productLinks", "storeFeatures", "storeImages",
                     "storeMedia", "storeOsCompatibility", "storeProductState", "storeTags"});
    EXPECT_EQ(requests[0], (ObservedRequest{"update", DataPieceQuerySource::InternalRefresh, both, expected}));
    EXPECT_EQ(
        requests[1],
        (ObservedRequest{"fill", DataPieceQuerySource::InternalQuery, {GameReleaseKey("steam_4")}, {"diskSize"}}));
}

// A plain TEST, because the fixture would register the queue and the first check needs it to be
// absent.
TEST(GameDataObserverQueueTest, TheObserverNeedsTheQueueAndDoesNothingOnceItIsGone)
{
    const fundamentals::SingleGameMode mode;
    EXPECT_THROW(GameDataObserver{mode}, error_handling::TracedError);
    ObserverTestRecorder recorder;
    // Held by pointer so that the queue can be unregistered in the middle of the test while the
    // observer lives on.
    auto events = std::make_unique<communication::MessageQueueRegisteringGuard<GameDataChangedEvent>>(
        communication::MessageQueueId::GameDataChanged);
    GameDataObserver observer(mode);
    communication::message_queues::pushLocalSizeChangedForGrk(GameReleaseKey("steam_4"));
    observer.serviceCalls();
    // Shows that the observer does deliver while the queue exists; without this the empty result
    // below would prove little.
    EXPECT_EQ(recorder.take().size(), 1u);
    communication::message_queues::pushLocalSizeChangedForGrk(GameReleaseKey("steam_4"));
    // The second event is still waiting when the queue goes away. The next serviceCalls must
    // neither throw nor publish a request for it.
    events.reset();
    observer.serviceCalls();
    EXPECT_TRUE(recorder.take().empty());

    // Without a queue a refresh of selected releases is logged, not thrown.
    const service_library::LogCapture log(3);
    cache_management::updateSelectedCacheFromBackends({GameReleaseKey("qov_7")});
    EXPECT_EQ(log.count("Unable to update selected cache from backend! "), 1u);
}

}  // namespace
}  // namespace tolvan::user_library
