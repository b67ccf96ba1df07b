/*
 * Tests the scheduler of game pieces as a whole: which pullers it builds, how it routes queries,
 * refreshes, cache invalidations and overrides, and which results reach the page. Actions are
 * published on the test thread, pullers work on theirs, and their results pass the cacher before
 * the sink batches them for the page. Tests may swap a puller by type through the maker map, which
 * has to be complete before start(). Waiting helpers move the manual clock, run the sink and
 * service the registry, as batches arrive only that way. What happens to a piece depends on its
 * query source and on whether the cache already holds its value.
 */
#include "analytics/Analytics.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SingleGameMode.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_management/InstalledProduct.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/RemoteConfigRoutes.h"
#include "test_support/UnusedRequestSender.h"
#include "user_library/DataPiecesSender.h"
#include "user_library/GameDataObserver.h"
#include "user_library/GamePiecesActions.h"
#include "user_library/GamePiecesCommandHandler.h"
#include "user_library/GamePiecesSink.h"
#include "user_library/GamesPiecesRequestScheduler.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/internals/PushGamePiecesTask.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/ExternalPlatformPiecesPuller.h"
#include "user_library/tests/AvailableOperationsTestEnvironment.h"
#include "user_library/tests/PageCommandDispatching.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "user_library/tests/RecordingMessageSender.h"

#include <Poco/Delegate.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using internals::GamePiece;
using internals::GamePiecesCollection;
using test_support::BackendRoutes;
using namespace std::chrono_literals;

// Fills the titles it is given with "A" for the user 3 and reports them as the puller it stands in
// for; everything else goes back unfilled.
class SchedulerTestTitlePuller : public internals::GamePiecesPuller {
public:
    // The listener is told this type instead of the class's own, so the results are treated as
    // those of a real puller. The tests pass one whose results are meant for caching.
    explicit SchedulerTestTitlePuller(std::type_index reportAs) : m_reportAs(reportAs) {}

    void getDataFor(GamePiecesCollection& collection, internals::GamePiecesPullerListener& listener) override
    {
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [](std::unique_ptr<GamePiece>& piece) {
            // The cast gives null for any other piece type, and such a piece passes through
            // untouched.
            if (auto* title = dynamic_cast<internals::TitleGamePiece*>(piece.get())) {
                // The same user id that start() gives the scheduler.
                title->setUserId(3);
                title->setValue(std::string("A"));
            }
        });
        // The whole collection goes back, including the pieces left unfilled, so that the
        // scheduler can pass those on or answer them.
        listener.onProcessingDone(collection, m_reportAs);
    }

private:
    std::type_index m_reportAs;
};

// Gives the images of "qov_1" and "qov_4" one address, which leaves them partially filled, and
// reports everything back as its own.
class SchedulerTestPartialImagesPuller : public internals::GamePiecesPuller {
public:
    void getDataFor(GamePiecesCollection& collection, internals::GamePiecesPullerListener& listener) override
    {
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [](std::unique_ptr<GamePiece>& piece) {
            auto* images = dynamic_cast<internals::ImagesGamePiece*>(piece.get());
            // Other keys keep their images unset. That gives the invalidation test a game that is
            // unfilled next to one that is partially filled.
            if (images != nullptr && (piece->key().str() == "qov_1" || piece->key().str() == "qov_4")) {
                images->setImagesIfNotDefinedAlready(
                    std::map<std::string, std::string>{{"verticalCover", "https://images.test/cover.png"}});
            }
        });
        listener.onProcessingDone(collection, typeid(*this));
    }
};

// The tests use this class for its type: as a key in the maker map it is a puller that the cacher
// has on neither of its lists.
class SchedulerTestUnknownPuller : public internals::GamePiecesPuller {
public:
    void getDataFor(GamePiecesCollection& collection, internals::GamePiecesPullerListener& listener) override
    {
        listener.onPiecesNotFilled(collection, typeid(*this));
    }
};

// Receives the sink's batches through the monitor registry, on the test thread.
class SchedulerTestSender : public internals::GamePiecesSenderMonitor {
public:
    // Each piece becomes one text in order of arrival: "title/qov_7=filled" with a value,
    // "title/qov_7" without. Repeats are kept, so tests can count how often a piece was sent.
    void sendGamePiecesToFrontend(const GamePiecesCollection& collection) override
    {
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [this](
                                                                              const std::unique_ptr<GamePiece>& piece) {
            received.push_back(piece->identifier() + "/" + piece->key().str() + (piece->hasValue() ? "=filled" : ""));
            if (piece->hasValue()) {
                // The key here has no "=filled" suffix. A piece sent again overwrites its earlier
                // value, while the list above keeps both entries.
                values[piece->identifier() + "/" + piece->key().str()] = piece->value()->serialized();
            }
        });
    }

    std::vector<std::string> received;
    std::map<std::string, std::string> values;
};

// The first puller of the list that is sent pieces of the type.
std::type_index schedulerTestSlot(const internals::GamePiecesFillerList& list, const std::string& type = "title")
{
    // The order of the list decides when several pullers are sent the type. The tests get the slot
    // this way so that they need not name a puller, which would tie them to the present routing.
    for (const auto& puller : list.firstPullers) {
        if (internals::supportedPiecesByPullerType().at(puller).count(type) != 0) {
            return puller;
        }
    }
    // ADD_FAILURE does not return, so it can be used in a function with a result, where ASSERT
    // macros cannot. The type returned after it belongs to no puller.
    ADD_FAILURE() << "no first puller is sent " << type;
    return typeid(void);
}

// Takes the first puller of the table whose results are cached. Which one it is does not matter to
// the tests, only that the cacher stores what is reported under its type.
std::type_index schedulerTestCachedPuller()
{
    for (const auto& entry : internals::supportedPiecesByPullerType()) {
        if (internals::isPullerResultForCaching(entry.first)) {
            return entry.first;
        }
    }
    return typeid(void);
}

class GamesPiecesSchedulerTest : public ::testing::Test {
protected:
    // Only subscribes to the shutdown. The scheduler is left to start(), because tests first
    // choose their pullers, go offline or fill the database.
    GamesPiecesSchedulerTest()
    {
        controller.allSubSystemsShutDown += Poco::delegate(this, &GamesPiecesSchedulerTest::onAllShutDown);
    }

    ~GamesPiecesSchedulerTest() override
    {
        // Dropped before the shutdown is requested and while the sink, clock and fakes still
        // exist. The pointer may be null here, as in the test whose scheduler fails to build, and
        // reset() accepts that.
        scheduler.reset();
        controller.requestShutdown();
        std::unique_lock lock(m_mutex);
        // The predicate makes the wait return at once when the shutdown finished before it began.
        EXPECT_TRUE(m_shutDownCondition.wait_for(lock, 1min, [this] { return m_shutDown; }));
        // The handler locks the same mutex, so it is released before the event is called to
        // unsubscribe.
        lock.unlock();
        controller.allSubSystemsShutDown -= Poco::delegate(this, &GamesPiecesSchedulerTest::onAllShutDown);
    }

    void onAllShutDown(const void*, Poco::EventArgs&)
    {
        {
            // Setting the flag under the lock keeps the notification from slipping in between the
            // destructor's check of the flag and its sleep.
            const std::lock_guard lock(m_mutex);
            m_shutDown = true;
        }
        m_shutDownCondition.notify_all();
    }

    // Each maker replaces the puller of the type it is stored under; with an empty map the
    // scheduler makes its own. Unless a test passes a sender, requests go to the unused one, so
    // tests that keep the real backend pullers either go offline or bring a client.
    void start(GamesPiecesRequestScheduler::PullerMakers makers = {},
               fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&> otherPlatforms =
                   fundamentals::nullOpt,
               http::AuthenticatedRequestSender* requestSender = nullptr)
    {
        // The user id is fixed at 3 here, so anything a test stores or fills for the scheduler has
        // to carry the same id.
        scheduler = std::make_unique<GamesPiecesRequestScheduler>(
            requestSender != nullptr ? *requestSender : sender, controller, otherPlatforms,
            [] { return std::vector<product_management::InstalledProduct>(); }, [] { return true; }, tracker,
            downloader, executor, cloudSaves, sink, onlineState, [] { return 3ULL; }, jobs,
            [] { return fundamentals::language::Language("en-US"); },
            [] { return fundamentals::Optional<website_data::StoreLocale>(); }, std::move(makers));
    }

    // Lets the sink's timers expire and delivers what it publishes until the page holds `count`
    // pieces; false when that did not happen within a minute, a bound only for a broken build.
    bool waitForReceived(std::size_t count)
    {
        // The comparison is "at least", as one batch may bring more pieces than were waited for.
        // What exactly arrived is for the caller to check.
        return waitForReceivedUntil([this, count] { return pageSender.received.size() >= count; });
    }

    // As waitForReceived, until `done` holds.
    template <typename Done>
    bool waitForReceivedUntil(Done done)
    {
        // Real time sets the limit, while the sink's timers follow the manual clock, so a long
        // sink delay passes in a few rounds.
        const auto giveUp = std::chrono::steady_clock::now() + 1min;
        // The condition is looked at first, so a call whose pieces are already there returns
        // without moving the clock or running the sink.
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            // Clock, sink, registry: each step needs the one before it. The sink finds expired
            // timers only after the clock has moved, and the registry can deliver only what the
            // sink has published.
            clock.advance(1s);
            sink.process();
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            std::this_thread::yield();
        }
        return true;
    }

    void publish(std::unique_ptr<communication::Action> action)
    {
        // The registry is serviced right after publishing, so the scheduler has taken the action
        // before this returns. Tests rely on that when they publish several actions in a fixed
        // order or look at the log straight afterwards.
        publisher.publishAction(std::move(action));
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    static internals::GamesPiecesPullRequest request(const std::string& key, const std::string& id,
                                                     data_pieces::DataPieceQuerySource source)
    {
        // One key and one type: a request built here leads to one piece, which keeps the expected
        // lists short.
        return {{GameReleaseKey(key)}, {id}, source};
    }

    // The objects are declared before those that take them, as the folder before the downloader or
    // the clock before the sink. The scheduler, which takes most of them, is declared last in this
    // part.
    test_support::MainDatabaseFolder database;
    test_support::UnusedRequestSender sender;
    fundamentals::PauseSignal pauseSignal;
    scheduling::SubSystemController controller{pauseSignal};
    environment_test::FakeGameTracker tracker;
    environment_test::FakeWebCacheDownloader downloader{database.folder.string() + "/webcache"};
    scheduling::OperationExecutor executor{"scheduler test", 1};
    environment_test::FakeCloudSavesSynchronizer cloudSaves;
    environment_test::FakeOnlineState onlineState;
    environment_test::FakeJobStateMonitor jobs;
    test_support::ManualSteadyClock clock;
    GamePiecesSink sink{clock, GamePiecesSink::defaultPrioritySettings_};
    SchedulerTestSender pageSender;
    communication::ActionPublisher publisher;
    std::unique_ptr<GamesPiecesRequestScheduler> scheduler;

private:
    std::mutex m_mutex;
    std::condition_variable m_shutDownCondition;
    bool m_shutDown = false;
};

TEST_F(GamesPiecesSchedulerTest, PageRequestsOfPiecesNothingFillsAreAnsweredUnfilled)
{
    environment_test::AvailableOperationsTestEnvironment environment;
    // The flag adds exactly one puller thread, 22 against 21, and a null environment is refused
    // with an exception. A puller added to or taken from the scheduler changes both numbers.
    EXPECT_EQ(GamesPiecesRequestScheduler::createPullerThreads(false, {}, &environment).size(), 21u);
    EXPECT_EQ(GamesPiecesRequestScheduler::createPullerThreads(true, {}, &environment).size(), 22u);
    EXPECT_THROW(GamesPiecesRequestScheduler::createPullerThreads(false, {}, nullptr), error_handling::TracedError);
    // Offline, the backend pullers hand the pieces on without asking the sender, which never answers.
    onlineState.offline = true;
    start();
    const auto withoutOthers = scheduler->createRequestRespondingFillerDependencies();
    // Without other platforms neither the first stage nor the dependent stage may lead to their
    // puller, so both tables are looked through.
    for (const auto& route : withoutOthers.firstStageRoutes) {
        EXPECT_NE(route.second.puller, std::type_index(typeid(internals::ExternalPlatformPiecesPuller)));
    }
    EXPECT_EQ(withoutOthers.dependentRoutes.count(typeid(internals::ExternalPlatformPiecesPuller)), 0u);

    // A page message goes through the dispatcher, the command handler and the registry.
    testing_support::RecordingMessageSender page;
    // This recorder gets what the command handler sends itself, while the pieces arrive at the
    // fixture's sender. A command that is accepted leaves it empty.
    GamePiecesCommandHandler handler(page);
    frontend_communication::MessageFromBrowserDispatcher dispatcher;
    dispatcher.registerPageHandler(handler);
    ASSERT_TRUE(testing_support::dispatchPageCommand(
        dispatcher, "GetGamesPieces", R"({"gameReleaseKeys":["qov_7"],"pieceIds":["achievementsRank","title"]})"));
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    ASSERT_TRUE(waitForReceived(2));
    // Neither entry ends in "=filled": the page is told that there is no value instead of being
    // left waiting. The order is open because different pullers may answer.
    EXPECT_THAT(pageSender.received, ::testing::UnorderedElementsAre("achievementsRank/qov_7", "title/qov_7"));
    EXPECT_TRUE(page.messages.empty());
}

TEST_F(GamesPiecesSchedulerTest, AvailableOperationsAreCheckedWithTheSchedulersEnvironmentAndDatabase)
{
    {
        // The ownership is written in a scope of its own, so this database object is gone before
        // the scheduler starts. The user id 3 matches the one the scheduler asks for.
        product_storage::tolvan_db::TolvanDb library("scheduler test library");
        sql_fundamentals::storeLibraryReleases(library.session(), 3, {GameReleaseKey("generic_7")});
        library.release();
    }
    start();
    using Source = data_pieces::DataPieceQuerySource;
    publish(std::make_unique<FillGamePiecesAction>(request("generic_7", "availableOperations", Source::FrontendQuery)));
    // Without other platforms nothing checks a release of theirs: the page gets it unfilled.
    publish(std::make_unique<FillGamePiecesAction>(request("steam_4", "availableOperations", Source::FrontendQuery)));
    ASSERT_TRUE(waitForReceived(2));
    EXPECT_THAT(pageSender.received,
                ::testing::UnorderedElementsAre("availableOperations/generic_7=filled", "availableOperations/steam_4"));
    // The game is in the library, so adding it is refused with "isOwned". No executable is linked,
    // so play and unlink are refused for that reason, while linking is offered.
    EXPECT_EQ(pageSender.values.at("availableOperations/generic_7"),
              R"({"availableOperations":["removeFromLibrary","linkExecutable"],)"
              R"("unavailableOperations":{"addToLibrary":"isOwned","play":"isExecutableNotLinked",)"
              R"("unlinkExecutable":"isExecutableNotLinked"}})");
}

TEST_F(GamesPiecesSchedulerTest, UnfilledPiecesOfOtherSourcesAreDroppedAndOnlyCacheInvalidationsWarn)
{
    onlineState.offline = true;
    start();
    // Captured from after the start, so lines from building the scheduler do not take part in the
    // counts.
    const service_library::LogCapture capture(4);
    using Source = data_pieces::DataPieceQuerySource;
    // Each source gets a key of its own, so the page's list and the log show which request led to
    // which result.
    publish(std::make_unique<FillGamePiecesAction>(request("qov_7", "title", Source::CacheInvalidation)));
    publish(std::make_unique<FillGamePiecesAction>(request("qov_8", "title", Source::InternalQuery)));
    // The backend pullers serve the page's own request first, so the other two may end after it.
    publish(std::make_unique<FillGamePiecesAction>(request("qov_9", "title", Source::FrontendQuery)));
    ASSERT_TRUE(waitForReceived(1));
    const auto giveUp = std::chrono::steady_clock::now() + 1min;
    // A dropped piece gives no arrival to wait for, so the log is polled instead. The time limit
    // only ends the loop; the counts below decide whether the test passes.
    while (capture.count("wasn't filled") == 0 && std::chrono::steady_clock::now() < giveUp) {
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        std::this_thread::yield();
    }
    EXPECT_THAT(pageSender.received, ::testing::ElementsAre("title/qov_9"));
    EXPECT_EQ(capture.count("Game piece - type 'title', GRK 'qov_7', source 'CacheInvalidation' - wasn't filled and "
                            "was about to be sent to frontend even though it shouldn't!"),
              1u);
    // One line in total: the internal query for qov_8 is dropped without a warning, and qov_9 is
    // sent to the page, not warned about.
    EXPECT_EQ(capture.count("wasn't filled"), 1u);
}

TEST_F(GamesPiecesSchedulerTest, UpToDatePiecesReachThePageOnlyWhenAQueryAskedForThem)
{
    const auto reportAs = schedulerTestCachedPuller();
    GamesPiecesRequestScheduler::PullerMakers makers;
    // Queries and refreshes have separate filler lists, so the first puller for titles may differ
    // between them. If both give the same slot, the second maker simply replaces an equal one.
    for (const auto& slot : {schedulerTestSlot(internals::requestRespondingFillerList(false)),
                             schedulerTestSlot(internals::refreshFillerList(false))}) {
        makers[slot] = [reportAs] { return std::make_unique<SchedulerTestTitlePuller>(reportAs); };
    }
    start(std::move(makers));
    // Made before the first action, so that it also sees any sample from the queries. The single
    // sample expected at the end therefore belongs to the refresh.
    analytics::SampleRecorder samples;
    const service_library::LogCapture capture(4);
    using Source = data_pieces::DataPieceQuerySource;

    publish(std::make_unique<FillGamePiecesAction>(request("qov_7", "title", Source::FrontendQuery)));
    ASSERT_TRUE(waitForReceived(1));
    EXPECT_EQ(capture.count("Discarded game pieces"), 0u) << "the first title updates the cache";

    // The puller gives "A" for user 3 again, which the cache now holds. The result counts as
    // discarded, but the page asked for it and gets it all the same.
    publish(std::make_unique<FillGamePiecesAction>(request("qov_7", "title", Source::FrontendQuery)));
    ASSERT_TRUE(waitForReceived(2));
    EXPECT_EQ(capture.count("Discarded game pieces: [ GamePieceId: { key: 'qov_7', type: 'title', userId: '3' } ], "
                            "were result of a query of type FrontendQuery! As part of a workaround they will be "
                            "published anyway."),
              1u);

    // A refresh that finds the cache up to date sends nothing; the refresh behind it, of a title not
    // cached yet, travels the same threads and is sent.
    publish(std::make_unique<RefreshGamePiecesAction>(request("qov_7", "title", Source::FrontendRefresh)));
    publish(std::make_unique<RefreshGamePiecesAction>(request("qov_6", "title", Source::FrontendRefresh)));
    // Three arrivals from four actions. The third has to be qov_6: if the refresh of qov_7 had
    // been sent, its title would stand there in the ordered list below.
    ASSERT_TRUE(waitForReceived(3));
    EXPECT_THAT(pageSender.received,
                ::testing::ElementsAre("title/qov_7=filled", "title/qov_7=filled", "title/qov_6=filled"));
    // Samples can be checked only in a build or setup with analytics. The second query was logged
    // as discarded too but published, so it adds no "discard" sample.
    if (analytics::analyticsEnabled()) {
        const auto discarded = samples.samples("gamePieceProcessingTime");
        ASSERT_EQ(discarded.size(), 1u);
        EXPECT_EQ(discarded.front().tags.at("outcome"), "discard");
        EXPECT_EQ(discarded.front().tags.at("source"), "FrontendRefresh");
        EXPECT_EQ(discarded.front().tags.at("grk"), "qov_7");
    }
}

TEST_F(GamesPiecesSchedulerTest, PartiallyFilledImagesOfACacheInvalidationInvalidateTheirGameAgain)
{
    // The queue is registered before the scheduler runs, so the events caused by the puller's
    // results have somewhere to go, and the test can read them itself.
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> events(
        communication::MessageQueueId::GameDataChanged);
    // The slot is looked up for images, because the first puller sent titles need not be the one
    // sent images.
    const auto slot = schedulerTestSlot(internals::nonGamesDbCacheInvalidatingFillerList(false), "images");
    GamesPiecesRequestScheduler::PullerMakers makers;
    makers[slot] = [] { return std::make_unique<SchedulerTestPartialImagesPuller>(); };
    start(std::move(makers));
    using Source = data_pieces::DataPieceQuerySource;
    // Two games in one request: the puller gives qov_1 one image address and leaves qov_2 without
    // any, so the outcome shows whether partial and unfilled are told apart.
    publish(std::make_unique<UpdateNonGamesDbGamePiecesAction>(internals::GamesPiecesPullRequest{
        {GameReleaseKey("qov_1"), GameReleaseKey("qov_2")}, {"images"}, Source::CacheInvalidation}));
    // The same route behind the first request: its event comes after every event of the first.
    publish(std::make_unique<UpdateNonGamesDbGamePiecesAction>(request("qov_4", "images", Source::CacheInvalidation)));
    std::vector<std::string> invalidated;
    // The event of qov_4 marks the end, so a missing or extra event shows in the list without
    // waiting for silence. The check for an empty list comes first because back() needs an
    // element.
    while (invalidated.empty() || invalidated.back() != "qov_4") {
        // Waits up to a minute for the next event, as the pullers answer on other threads.
        const auto event = events.queue()->tryPop(1min);
        ASSERT_TRUE(event.hasValue()) << "no event within a minute";
        EXPECT_EQ(event->reasons, std::set<client_base::GameDataChangedReason>{
                                      client_base::GameDataChangedReason::CacheInvalidationHack});
        for (const auto& key : event->gameReleaseKeys) {
            invalidated.push_back(key.str());
        }
    }
    // The absent qov_2 shows that only partially filled images invalidate their game again, not
    // images without a value.
    EXPECT_THAT(invalidated, ::testing::ElementsAre("qov_1", "qov_4"));
    // Delivers whatever is still pending and runs the sink once more, so the empty list below is
    // not merely the result of looking too early.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    sink.process();
    EXPECT_TRUE(pageSender.received.empty());
}

// A change of game data reaches the page: the observer turns a change of the client language into a
// fill of the localized pieces, which the scheduler's pullers answer, through the cacher and the sink.
TEST_F(GamesPiecesSchedulerTest, AGameDataChangeReachesThePageThroughTheObserver)
{
    // Registered before the change is pushed, so the event has a queue in which the observer can
    // find it.
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> events(
        communication::MessageQueueId::GameDataChanged);
    const fundamentals::SingleGameMode singleGameMode;
    GameDataObserver observer(singleGameMode);
    const auto reportAs = schedulerTestCachedPuller();
    GamesPiecesRequestScheduler::PullerMakers makers;
    makers[schedulerTestSlot(internals::requestRespondingFillerList(false))] = [reportAs] {
        return std::make_unique<SchedulerTestTitlePuller>(reportAs);
    };
    // The change asks for more pieces than titles, and offline the real backend pullers hand those
    // back without using the sender.
    onlineState.offline = true;
    start(std::move(makers));
    // The event waits in the queue until the observer is serviced. Only that call turns it into
    // the action that the scheduler answers.
    communication::message_queues::pushGameDataChangedForGrk(client_base::GameDataChangedReason::Language,
                                                             GameReleaseKey("qov_7"));
    observer.serviceCalls();
    // Waits for one entry instead of a number, because a language change fills several piece types
    // whose count and order are left open here.
    ASSERT_TRUE(waitForReceivedUntil([this] {
        return std::find(pageSender.received.begin(), pageSender.received.end(), "title/qov_7=filled") !=
               pageSender.received.end();
    }));
    EXPECT_EQ(pageSender.values.at("title/qov_7"), R"({"title":"A"})");
}

TEST_F(GamesPiecesSchedulerTest, OneOverrideActionQueuesOnePushTaskAndARefusalIsLogged)
{
    start();
    const service_library::LogCapture capture(4);
    internals::GamePiecesPushRequest push;
    // Three games but values for only one: the title can be read as a value, the text for
    // "myIsHidden" cannot. The bad one is left out with a log line, and the rest of the push goes
    // on.
    push.gameReleaseKeys = {GameReleaseKey("qov_1"), GameReleaseKey("qov_2"), GameReleaseKey("qov_3")};
    push.valuesToSet[GameReleaseKey("qov_1")]["title"] = R"({"title":"Mine"})";
    push.valuesToSet[GameReleaseKey("qov_1")]["myIsHidden"] = "not a value";
    // Each new task takes the next id, so the difference tells how many were made. The counter is
    // shared by the process, so its value is read first instead of being assumed.
    const auto before = internals::PushGamePiecesTask::nextId_.load();
    publish(std::make_unique<OverrideGamePiecesAction>(push));
    // Three games and two values still make one task, not one for each.
    EXPECT_EQ(internals::PushGamePiecesTask::nextId_.load(), before + 1);
    EXPECT_EQ(capture.count("Leaving out the override of 'myIsHidden' of game 'qov_1'"), 1u);
    EXPECT_EQ(capture.count("were not scheduled for pushing"), 0u);

    // In anonymous mode the controller refuses the task. The message names all three games of the
    // request, also the two without values.
    controller.setAnonymousMode(true);
    publish(std::make_unique<OverrideGamePiecesAction>(push));
    EXPECT_EQ(capture.count("The overrides of game(s) [qov_1, qov_2, qov_3] were not scheduled for pushing: "
                            "CantRunInAnonymousMode."),
              1u);
}

TEST_F(GamesPiecesSchedulerTest, APullerUnknownToTheCacherLeavesTheSchedulerUnbuilt)
{
    GamesPiecesRequestScheduler::PullerMakers makers;
    // Registered under its own type, not in the slot of a known puller. That makes the scheduler
    // ask the cacher about a type on neither list.
    makers[typeid(SchedulerTestUnknownPuller)] = [] { return std::make_unique<SchedulerTestUnknownPuller>(); };
    try {
        start(std::move(makers));
        // Reached only when start() did not throw. The macro records the failure and carries on,
        // so the check on the pointer still runs.
        ADD_FAILURE() << "the scheduler was built";
    } catch (const error_handling::TracedError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("SchedulerTestUnknownPuller' is unknown to cacher. Add it to "
                                                       "either 'cached' or 'not cached' list."));
    }
    // The constructor threw before the assignment in start(), so the pointer is still null and the
    // fixture's destructor has nothing to drop.
    EXPECT_EQ(scheduler, nullptr);
}

// The library opens from its cache: a cached title reaches a page's message through the cached
// pieces puller, the cacher, the sink and the page's pieces sender.
TEST_F(GamesPiecesSchedulerTest, ACachedTitleReachesThePageFromTheLibraryDatabase)
{
    {
        // The title is stored for user 3 before the scheduler starts, and the writer is gone by
        // then, so the scheduler has to find it in the database.
        product_storage::tolvan_db::TolvanDb writer("cached title");
        internals::TitleGamePiece title(GameReleaseKey("qov_7"), 3);
        title.setValue(fundamentals::Optional<std::string>("From the cache"));
        ASSERT_TRUE(internals::storeGamePieceInDb(writer.session(), title));
        writer.release();
    }
    testing_support::RecordingMessageSender page;
    // A second receiver of the sink's batches beside the fixture's own: this one builds the JSON
    // message a page would get, while the other keeps the pieces as plain texts for the wait.
    DataPiecesSender pieces(page);
    start();
    publish(std::make_unique<FillGamePiecesAction>(
        request("qov_7", "title", data_pieces::DataPieceQuerySource::FrontendQuery)));
    ASSERT_TRUE(waitForReceived(1));
    EXPECT_THAT(pageSender.received, ::testing::ElementsAre("title/qov_7=filled"));
    // One piece makes one batch, and one batch makes one message.
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_THAT(page.messages[0], ::testing::HasSubstr(R"("qov_7":{"title":{"title":"From the cache"}})"));
}

// Every puller the scheduler makes itself, other platforms included, over a real main database and
// the backend stand-in: each piece of a page's request is answered once, in "GamesPiecesData".
TEST_F(GamesPiecesSchedulerTest, EveryPieceTypeOfAnOwnAndAnotherPlatformsGameIsAnsweredOnceByTheOwnPullers)
{
    test_support::StandInClient client{BackendRoutes::userId};
    BackendRoutes routes{test_support::backendStandIn()};
    test_support::RemoteConfigRoutes remoteConfig{test_support::backendStandIn()};
    const communication::MessageQueueRegisteringGuard<external_platforms_fundamentals::ImportExternalPlatformsDataEvent>
        imports{communication::MessageQueueId::ImportExternalPlatformsData};
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    environment_test::FakeExternalPlatformsController platforms;
    platforms.addPlatform(fundamentals::SupportedPlatform("steam"),
                          std::make_shared<environment_test::FakePlatform>(0x20001u), "steam-plugin");
    testing_support::RecordingMessageSender page;
    DataPiecesSender pieces(page);
    start({}, fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&>(platforms),
          &client.sender());

    // Types supported by several pullers are merged here, so the request names each of them once.
    std::set<std::string> types;
    for (const auto& [puller, supported] : internals::supportedPiecesByPullerType()) {
        types.insert(supported.begin(), supported.end());
    }
    // One action covers both games and all types, so the pullers of own games and of other
    // platforms work on the same request.
    internals::GamesPiecesPullRequest everything{{GameReleaseKey("steam_4"), GameReleaseKey("qov_12")},
                                                 {types.begin(), types.end()},
                                                 data_pieces::DataPieceQuerySource::FrontendQuery};
    publish(std::make_unique<FillGamePiecesAction>(everything));
    const auto answeredCounts = [this] {
        std::map<std::string, int> answered;
        for (const auto& received : pageSender.received) {
            // Cuts the suffix, so filled and unfilled answers count alike: "title/steam_4=filled"
            // becomes "title/steam_4". Without "=" find() gives npos, and substr() keeps the whole
            // text.
            ++answered[received.substr(0, received.find('='))];
        }
        return answered;
    };
    // Waits until every pair has come at least once instead of for a number of arrivals, since
    // derived pieces may come twice and make the total vary.
    ASSERT_TRUE(waitForReceivedUntil([&] {
        const auto answered = answeredCounts();
        return std::all_of(types.begin(), types.end(), [&answered](const std::string& type) {
            return answered.count(type + "/steam_4") != 0 && answered.count(type + "/qov_12") != 0;
        });
    }));

    // Backend pullers derive some pieces of a release from their answers; a derived piece whose
    // cached value changed reaches the page too, beside the answer of the puller that was asked.
    std::set<std::string> derived;
    // Gathers the derived types of all pullers. Only these are allowed a second arrival in the
    // counts below.
    for (const auto& [puller, ids] : internals::synthesizedPiecesByPullerType()) {
        derived.insert(ids.begin(), ids.end());
    }
    const auto answered = answeredCounts();
    for (const auto& type : types) {
        for (const std::string key : {"steam_4", "qov_12"}) {
            const int count = answered.at(type + "/" + key);
            EXPECT_GE(count, 1) << type << " " << key;
            // A type such as one listed as derived may come once or twice. For any other type a
            // second arrival means that two routes answered the same piece.
            EXPECT_LE(count, derived.count(type) != 0 ? 2 : 1) << type << " " << key;
        }
    }
    // The sink may split the answers over several messages, so each is checked for its command and
    // the texts are joined for the search below.
    std::string messages;
    for (const auto& message : page.messages) {
        EXPECT_THAT(message, ::testing::HasSubstr(R"("Command":"GamesPiecesData")"));
        messages += message;
    }
    // What the pullers of other platforms and of the library service said of steam_4.
    EXPECT_EQ(pageSender.values.at("diskSize/steam_4"), R"({"diskDrive":null,"diskSize":null,"state":"NotInstalled"})");
    // No features is still an answer: the piece has a value with an empty list, which differs from
    // an unfilled piece, as at() would throw for that.
    EXPECT_EQ(pageSender.values.at("availableFeatures/steam_4"), R"({"availableFeatures":[]})");
    EXPECT_EQ(pageSender.values.at("friendsOwning/steam_4"), BackendRoutes::defaultBody("friendsOwning"));
    EXPECT_THAT(messages, ::testing::HasSubstr(R"("friendsOwning":)" + BackendRoutes::defaultBody("friendsOwning")));
    // The request named two games, and the route was still asked only once.
    EXPECT_EQ(routes.hits("friendsOwning"), 1u);
}

}  // namespace
}  // namespace tolvan::user_library
