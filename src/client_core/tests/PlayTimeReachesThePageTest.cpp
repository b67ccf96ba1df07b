#include "client_base/GameDataChangedEvent.h"
#include "client_core/tasks/PendingGameSessionTask.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SingleGameMode.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "user_library/DataPiecesSender.h"
#include "user_library/GameDataObserver.h"
#include "user_library/GamePiecesCommandHandler.h"
#include "user_library/GamePiecesSink.h"
#include "user_library/GamesPiecesRequestScheduler.h"
#include "user_library/tests/PageCommandDispatching.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "user_library/tests/RecordingMessageSender.h"

#include "GameSessionTestSupport.h"
#include "TasksTestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A finished session's play time reaches the library page whatever the order of the page's own
// question and the refresh the session asks for: the real session tasks over a real main database
// and a backend stand-in, the game-data observer, the games pieces scheduler with its own pullers
// and cacher, the sink and the page's pieces sender, the test thread serving as the main thread.
namespace TolvanClient::session_test {
namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::test_support::RecordedRequest;
using tolvan::test_support::ScriptedResponse;
using namespace std::chrono_literals;

// The backend's play-time totals: each accepted upload adds its minutes to its game's total, and a
// question for a total is answered with the total at the question's arrival. While held, answers
// wait (with the total they read on arrival) until released.
class PlayTimeBackend {
public:
    explicit PlayTimeBackend(tolvan::test_support::HttpsStandIn& standIn)
    {
        standIn.onPrefix("/games/", [this](const RecordedRequest& request) { return upload(request); });
        standIn.onPrefix("/external_releases/", [this](const RecordedRequest& request) { return total(request); });
    }
    ~PlayTimeBackend() { release(); }
    PlayTimeBackend(const PlayTimeBackend&) = delete;
    PlayTimeBackend& operator=(const PlayTimeBackend&) = delete;

    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_holding = false;
        ++m_releases;
        m_changed.notify_all();
    }
    // A row of its own: no question held so far.
    void newRow()
    {
        const std::lock_guard lock(m_mutex);
        m_held = 0;
    }
    // False when fewer questions were held within a minute, a bound only for a broken build.
    bool waitUntilHeld(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 1min, [this, count] { return m_held >= count; });
    }

private:
    // "/games/<product id>/users/<user>/sessions" with {"session_date": ..., "time": minutes}.
    ScriptedResponse upload(const RecordedRequest& request)
    {
        const auto start = std::string("/games/").size();
        const std::string key = "qov_" + request.path.substr(start, request.path.find('/', start) - start);
        const auto body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
        const std::lock_guard lock(m_mutex);
        m_totals[key] += body->getValue<int>("time");
        return ScriptedResponse::json(201, "{}");
    }

    // "/external_releases/<release key>/users/<user>/sessions_sum"; the release's other paths are
    // not the play time's.
    ScriptedResponse total(const RecordedRequest& request)
    {
        const std::string sum = "/sessions_sum";
        if (request.path.size() < sum.size() ||
            request.path.compare(request.path.size() - sum.size(), sum.size(), sum)) {
            return ScriptedResponse::json(404, "{}");
        }
        const auto start = std::string("/external_releases/").size();
        const std::string key = request.path.substr(start, request.path.find('/', start) - start);
        std::unique_lock lock(m_mutex);
        const std::string body = R"({"time_sum": )" + std::to_string(m_totals[key]) + "}";
        if (m_holding) {
            ++m_held;
            m_changed.notify_all();
            const auto releases = m_releases;
            m_changed.wait(lock, [this, releases] { return m_releases != releases; });
        }
        return ScriptedResponse::json(200, body);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_totals;
    bool m_holding = false;
    std::size_t m_held = 0;
    std::size_t m_releases = 0;
};

// What happens between a session's end and the page's last word, in the row's order.
enum class PlayStep {
    Session,         // a session of `minutes` is stored and uploaded
    OfflineSession,  // a session of `minutes` is stored while offline, nothing uploaded
    Upload,          // online again, the pending sessions are uploaded
    Refresh,         // the main thread turns the pushed changes into the refresh of the play pieces
    HoldTotals,      // the backend holds its answers to the totals from now on
    WaitHeld,        // until `minutes` questions for a total wait for their answer
    ReleaseTotals,   // the held answers go out
    Ask,             // the page asks for the play time ("GetGamesPieces") and is answered
    WaitShown,       // until the page shows `minutes`
    Reload,          // the page's document is loaded anew and knows nothing
};

struct PlayStepOf {
    PlayStep step;
    int minutes = 0;
};

class PlayTimeReachesThePageTest : public tolvan::test_support::MainDatabaseTest {
protected:
    PlayTimeReachesThePageTest()
    {
        m_dispatcher.registerPageHandler(m_commands);
        m_controller.allSubSystemsShutDown += Poco::delegate(this, &PlayTimeReachesThePageTest::onAllShutDown);
    }

    ~PlayTimeReachesThePageTest() override
    {
        m_backend.release();
        m_scheduler.reset();
        m_controller.requestShutdown();
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_shutDownCondition.wait_for(lock, 1min, [this] { return m_shutDown; }));
        lock.unlock();
        m_controller.allSubSystemsShutDown -= Poco::delegate(this, &PlayTimeReachesThePageTest::onAllShutDown);
        m_standIn.stop();
    }

    void onAllShutDown(const void*, Poco::EventArgs&)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_shutDown = true;
        }
        m_shutDownCondition.notify_all();
    }

    // A scheduler and a page of their own for each row; the main database is shared, each row's game
    // its own.
    void startRow()
    {
        m_scheduler.reset();
        m_pieces.reset();
        m_backend.newRow();
        m_sink = std::make_unique<tolvan::user_library::GamePiecesSink>(
            m_clock, tolvan::user_library::GamePiecesSink::defaultPrioritySettings_);
        m_page.messages.clear();
        m_documentStart = 0;
        m_pieces = std::make_unique<tolvan::user_library::DataPiecesSender>(m_page);
        m_scheduler = std::make_unique<tolvan::user_library::GamesPiecesRequestScheduler>(
            m_sender, m_controller, tolvan::fundamentals::nullOpt,
            [] { return std::vector<tolvan::product_management::InstalledProduct>(); }, [] { return true; }, m_tracker,
            m_downloader, m_executor, m_cloudSaves, *m_sink, m_onlineState, [] { return sessionTestUserId; }, m_jobs,
            [] { return tolvan::fundamentals::language::Language("en-US"); },
            [] { return tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>(); });
    }

    void run(tolvan::scheduling::ClientTask* task)
    {
        Poco::AutoPtr<tolvan::scheduling::ClientTask> owned(task);
        tasks_test::TaskFinishedWaiter waiter;
        owned->taskFinished += Poco::delegate(&waiter, &tasks_test::TaskFinishedWaiter::onFinished);
        ASSERT_EQ(m_controller.pushUniqueTask(owned), tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(waiter.wait());
        owned->taskFinished -= Poco::delegate(&waiter, &tasks_test::TaskFinishedWaiter::onFinished);
    }

    // One turn of the main thread: the sink's timers expire and what it and the bus hold is
    // delivered; with `observe`, the pushed game-data changes are turned into piece requests first.
    void turn(bool observe)
    {
        if (observe) {
            m_observer.serviceCalls();
        }
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
        m_clock.advance(1s);
        m_sink->process();
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
        std::this_thread::yield();
    }

    // False when `done` did not hold within a minute, a bound only for a broken build.
    template <typename Done>
    bool turnUntil(Done done, bool observe)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 1min;
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            turn(observe);
        }
        return true;
    }

    // The play times of the game that the current document was sent, oldest first, as the page
    // reads "GamesPiecesData": the last one is what its tile shows.
    std::vector<int> playTimesSent(const GameReleaseKey& key) const
    {
        std::vector<int> times;
        for (std::size_t index = m_documentStart; index < m_page.messages.size(); ++index) {
            const auto message = Poco::JSON::Parser().parse(m_page.messages[index]).extract<Poco::JSON::Object::Ptr>();
            if (message->getValue<std::string>("Command") != "GamesPiecesData") {
                continue;
            }
            const auto release = message->getObject("Arguments")->getObject(key.str());
            if (release && release->has("myPlayTime") && !release->isNull("myPlayTime")) {
                times.push_back(release->getObject("myPlayTime")->getValue<int>("myPlayTime"));
            }
        }
        return times;
    }

    std::optional<int> shown(const GameReleaseKey& key) const
    {
        const auto times = playTimesSent(key);
        return times.empty() ? std::nullopt : std::optional<int>(times.back());
    }

    // The page asks and waits for its answer, which comes from the cache when the cache has one.
    void ask(const GameReleaseKey& key)
    {
        const auto before = playTimesSent(key).size();
        ASSERT_TRUE(tolvan::user_library::testing_support::dispatchPageCommand(m_dispatcher, "GetGamesPieces",
                                                                               R"({"gameReleaseKeys":[")" + key.str() +
                                                                                   R"("],"pieceIds":["myPlayTime"]})"));
        ASSERT_TRUE(turnUntil([&] { return playTimesSent(key).size() > before; }, false))
            << "the page's question was not answered";
    }

    void play(const GameReleaseKey& key, const std::vector<PlayStepOf>& steps, int& played)
    {
        for (const auto& [step, minutes] : steps) {
            switch (step) {
            case PlayStep::Session:
                played += minutes;
                m_sessionEnd += 1h;
                run(new StoreGameSessionLocallyAndRemotelyTask(m_sender, key, std::chrono::minutes(minutes),
                                                               m_sessionEnd, sessionTestUserId));
                break;
            case PlayStep::OfflineSession:
                played += minutes;
                m_sessionEnd += 1h;
                m_onlineState.offline = true;
                run(new StoreGameSessionLocallyTask(key, std::chrono::minutes(minutes), m_sessionEnd,
                                                    sessionTestUserId));
                break;
            case PlayStep::Upload:
                m_onlineState.offline = false;
                run(new UploadPendingGameSessionsTask(m_sender, sessionTestUserId));
                break;
            case PlayStep::Refresh:
                turn(true);
                break;
            case PlayStep::HoldTotals:
                m_backend.hold();
                break;
            case PlayStep::WaitHeld:
                ASSERT_TRUE(m_backend.waitUntilHeld(static_cast<std::size_t>(minutes)));
                break;
            case PlayStep::ReleaseTotals:
                m_backend.release();
                break;
            case PlayStep::Ask:
                ask(key);
                break;
            case PlayStep::WaitShown:
                ASSERT_TRUE(turnUntil([&, expected = minutes] { return shown(key) == expected; }, true));
                break;
            case PlayStep::Reload:
                m_documentStart = m_page.messages.size();
                break;
            }
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }

    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> m_gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    tolvan::test_support::HttpsStandIn m_standIn;
    PlayTimeBackend m_backend{m_standIn};
    SignedInStandInSender m_sender{m_standIn.port()};
    tolvan::fundamentals::PauseSignal m_pauseSignal;
    tolvan::scheduling::SubSystemController m_controller{m_pauseSignal};
    tolvan::user_library::environment_test::FakeGameTracker m_tracker;
    tolvan::user_library::environment_test::FakeWebCacheDownloader m_downloader{m_folder.string() + "/webcache"};
    tolvan::scheduling::OperationExecutor m_executor{"play time test", 1};
    tolvan::user_library::environment_test::FakeCloudSavesSynchronizer m_cloudSaves;
    tolvan::user_library::environment_test::FakeOnlineState m_onlineState;
    tolvan::user_library::environment_test::FakeJobStateMonitor m_jobs;
    tolvan::test_support::ManualSteadyClock m_clock;
    const tolvan::fundamentals::SingleGameMode m_singleGameMode;
    tolvan::user_library::GameDataObserver m_observer{m_singleGameMode};
    tolvan::user_library::testing_support::RecordingMessageSender m_page;
    tolvan::user_library::GamePiecesCommandHandler m_commands{m_page};
    tolvan::frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
    std::unique_ptr<tolvan::user_library::GamePiecesSink> m_sink;
    std::unique_ptr<tolvan::user_library::DataPiecesSender> m_pieces;
    std::unique_ptr<tolvan::user_library::GamesPiecesRequestScheduler> m_scheduler;
    std::size_t m_documentStart = 0;
    tolvan::game_tracking::SessionEnd m_sessionEnd{std::chrono::seconds(1700000000)};

private:
    std::mutex m_mutex;
    std::condition_variable m_shutDownCondition;
    bool m_shutDown = false;
};

// Before each row the page has shown the game's play time of 0, read from the backend and cached;
// afterwards it shows the new total, which the cache holds too.
TEST_F(PlayTimeReachesThePageTest, TheNewPlayTimeIsShownWhateverTheOrderOfTheAskAndTheRefresh)
{
    using S = PlayStep;
    struct Row {
        std::string name;
        std::vector<PlayStepOf> steps;
    };
    const std::vector<Row> table = {
        {"asked before the refresh starts", {{S::Session, 1}, {S::Ask}, {S::Refresh}}},
        {"asked while the refresh waits for the backend",
         {{S::HoldTotals}, {S::Session, 1}, {S::Refresh}, {S::WaitHeld, 1}, {S::Ask}, {S::ReleaseTotals}}},
        {"asked after the refresh", {{S::Session, 1}, {S::Refresh}, {S::WaitShown, 1}, {S::Ask}}},
        {"not asked at all", {{S::Session, 2}, {S::Refresh}}},
        {"stored offline, asked before the upload's refresh",
         {{S::OfflineSession, 1}, {S::Ask}, {S::Upload}, {S::Ask}, {S::Refresh}}},
        {"stored offline, asked while the upload's refresh waits",
         {{S::OfflineSession, 1},
          {S::HoldTotals},
          {S::Upload},
          {S::Refresh},
          {S::WaitHeld, 1},
          {S::Ask},
          {S::ReleaseTotals}}},
        {"two sessions back to back, refreshed together", {{S::Session, 1}, {S::Session, 2}, {S::Ask}, {S::Refresh}}},
        // The play pieces have one puller thread: the second refresh waits behind the first, whose
        // answer, read before the second upload, is older.
        {"two sessions back to back, the first refresh answered after the second upload",
         {{S::HoldTotals},
          {S::Session, 1},
          {S::Refresh},
          {S::WaitHeld, 1},
          {S::Session, 2},
          {S::Refresh},
          {S::Ask},
          {S::ReleaseTotals}}},
        {"two sessions back to back, the second asked during its refresh",
         {{S::Session, 1},
          {S::Refresh},
          {S::WaitShown, 1},
          {S::HoldTotals},
          {S::Session, 2},
          {S::Refresh},
          {S::WaitHeld, 1},
          {S::Ask},
          {S::ReleaseTotals}}},
        {"reloaded before the refresh", {{S::Session, 1}, {S::Reload}, {S::Ask}, {S::Refresh}}},
        {"reloaded while the refresh waits for the backend",
         {{S::Ask},
          {S::HoldTotals},
          {S::Session, 1},
          {S::Refresh},
          {S::WaitHeld, 1},
          {S::Reload},
          {S::Ask},
          {S::ReleaseTotals}}},
    };
    int product = 2000;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const GameReleaseKey key("qov_" + std::to_string(++product));
        startRow();
        ask(key);
        ASSERT_EQ(shown(key), std::optional<int>(0));
        int played = 0;
        play(key, row.steps, played);
        if (HasFatalFailure()) {
            return;
        }
        m_backend.release();
        EXPECT_TRUE(turnUntil([&] { return shown(key) == played; }, true))
            << "the page was sent " << ::testing::PrintToString(playTimesSent(key));
        reopenDatabase();
        EXPECT_EQ(rows("SELECT minutesInGame FROM GameTimes WHERE releaseKey = '" + key.str() + "'"),
                  std::vector<std::string>{std::to_string(played)});
    }
}

}  // namespace
}  // namespace TolvanClient::session_test
