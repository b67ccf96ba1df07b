/*
 * Sends one page command that asks for every known piece type of two games, and checks that each
 * piece comes back exactly once. The command passes through the dispatcher and the command handler
 * to the scheduler, whose pullers answer on their own threads; the sink then collects the pieces
 * and the page's sender turns them into JSON messages. The test thread has to keep this going: it
 * advances the manual clock, runs the sink and services the monitor registry until everything has
 * arrived. The scheduler refers to nearly all the fixture's other objects, so it is made last and
 * dropped first.
 */
#include "client_base/GameDataChangedEvent.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "fundamentals/PauseSignal.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/RemoteConfigRoutes.h"
#include "user_library/DataPiecesSender.h"
#include "user_library/GamePiecesCommandHandler.h"
#include "user_library/GamePiecesSink.h"
#include "user_library/GamesPiecesRequestScheduler.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "user_library/tests/RecordingMessageSender.h"

#include <Poco/Delegate.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::user_library {
namespace {

using namespace std::chrono_literals;
using test_support::BackendRoutes;

// Every piece type some puller of the games scheduler is sent.
std::set<std::string> allPullersPieceTypes()
{
    // Several pullers can support the same type. The set keeps each type once, so the request
    // names none twice, and it gives them in sorted order.
    std::set<std::string> types;
    for (const auto& [puller, supported] : internals::supportedPiecesByPullerType()) {
        types.insert(supported.begin(), supported.end());
    }
    return types;
}

// The games scheduler with every puller it makes itself, other platforms included, over a real
// main database and the backend stand-in; a page's pieces sender receives what the sink publishes.
class GamesPiecesAllPullersTest : public ::testing::Test {
protected:
    GamesPiecesAllPullersTest()
    {
        // Subscribed before the scheduler exists, so the shutdown event cannot be missed however
        // early it is raised.
        controller.allSubSystemsShutDown += Poco::delegate(this, &GamesPiecesAllPullersTest::onAllShutDown);
        platforms.addPlatform(fundamentals::SupportedPlatform("steam"),
                              std::make_shared<environment_test::FakePlatform>(0x20001u), "steam-plugin");
        scheduler = std::make_unique<GamesPiecesRequestScheduler>(
            client.sender(), controller,
            fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&>(platforms),
            [] { return std::vector<product_management::InstalledProduct>(); }, [] { return true; }, tracker,
            downloader, executor, cloudSaves, sink, onlineState, [] { return BackendRoutes::userId; }, jobs,
            [] { return fundamentals::language::Language("en-US"); },
            [] { return fundamentals::Optional<website_data::StoreLocale>(); });
    }

    ~GamesPiecesAllPullersTest() override
    {
        // The scheduler goes first, while everything it was given still exists. Only then is the
        // shutdown requested and its completion awaited.
        scheduler.reset();
        controller.requestShutdown();
        std::unique_lock lock(m_mutex);
        // The predicate covers a shutdown that completed before the wait began, when the
        // notification has already passed. The minute keeps a hanging subsystem from blocking the
        // run.
        EXPECT_TRUE(m_shutDownCondition.wait_for(lock, 1min, [this] { return m_shutDown; }));
        // Released before unsubscribing, so the mutex that the handler needs is not held during
        // the call into the event.
        lock.unlock();
        // The delegate points at this fixture, so it has to be removed before the object is gone.
        controller.allSubSystemsShutDown -= Poco::delegate(this, &GamesPiecesAllPullersTest::onAllShutDown);
    }

    void onAllShutDown(const void*, Poco::EventArgs&)
    {
        {
            // The flag changes under the mutex, so the waiting destructor cannot check it and fall
            // asleep between the change and the notification.
            const std::lock_guard lock(m_mutex);
            m_shutDown = true;
        }
        m_shutDownCondition.notify_all();
    }

    // How often each "key/type" was in the page's messages so far.
    std::map<std::string, int> answeredPieces() const
    {
        // Counts from the first message on each time, so the result is a total and not what is
        // new. A message whose "Arguments" hold {"steam_4":{"title":...}} adds one to
        // "steam_4/title".
        std::map<std::string, int> answered;
        for (const std::string& text : page.messages) {
            const auto message = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
            EXPECT_EQ(message->getValue<std::string>("Command"), "GamesPiecesData");
            const auto releases = message->getObject("Arguments");
            for (const auto& [key, pieces] : *releases) {
                for (const auto& [type, value] : *pieces.extract<Poco::JSON::Object::Ptr>()) {
                    ++answered[key + "/" + type];
                }
            }
        }
        return answered;
    }

    // Lets the sink's timers expire and delivers what it publishes until the page holds every one
    // of the pieces; false when that did not happen within two minutes, a bound only for a broken
    // build.
    bool waitForAnswers(const std::set<std::string>& wanted)
    {
        // The limit uses real time, while the sink runs on the manual clock. Advancing that clock
        // by a second costs no waiting and does not bring the limit closer.
        const auto giveUp = std::chrono::steady_clock::now() + 2min;
        for (;;) {
            const auto answered = answeredPieces();
            // For a map, count() gives 0 or 1, so a piece answered twice still counts once here.
            // Repeats are left to the check in the test.
            std::size_t present = 0;
            for (const auto& piece : wanted) {
                present += answered.count(piece);
            }
            if (present == wanted.size()) {
                return true;
            }
            // Checked after the pieces are counted, so answers from the last round still end the
            // wait with success.
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            // The order matters: the clock has to move before the sink looks at its timers, and
            // the sink has to publish before the registry can deliver.
            clock.advance(1s);
            sink.process();
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            // Gives the puller threads a chance to run, as this loop never sleeps.
            std::this_thread::yield();
        }
    }

    // The order of the members matters: the downloader takes its path from the database folder,
    // the controller the pause signal, the sink the clock and the page's sender the recorder. The
    // scheduler takes most of them and so comes after them.
    test_support::MainDatabaseFolder database;
    test_support::StandInClient client{BackendRoutes::userId};
    BackendRoutes routes{test_support::backendStandIn()};
    test_support::RemoteConfigRoutes remoteConfig{test_support::backendStandIn()};
    communication::MessageQueueRegisteringGuard<external_platforms_fundamentals::ImportExternalPlatformsDataEvent>
        imports{communication::MessageQueueId::ImportExternalPlatformsData};
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    fundamentals::PauseSignal pauseSignal;
    scheduling::SubSystemController controller{pauseSignal};
    environment_test::FakeExternalPlatformsController platforms;
    environment_test::FakeGameTracker tracker;
    environment_test::FakeWebCacheDownloader downloader{database.folder.string() + "/webcache"};
    scheduling::OperationExecutor executor{"all pullers test", 1};
    environment_test::FakeCloudSavesSynchronizer cloudSaves;
    environment_test::FakeOnlineState onlineState;
    environment_test::FakeJobStateMonitor jobs;
    test_support::ManualSteadyClock clock;
    GamePiecesSink sink{clock, GamePiecesSink::defaultPrioritySettings_};
    testing_support::RecordingMessageSender page;
    DataPiecesSender pageSender{page};
    std::unique_ptr<GamesPiecesRequestScheduler> scheduler;

private:
    // Although declared after the scheduler, these exist before the constructor's body subscribes
    // the handler that uses them.
    std::mutex m_mutex;
    std::condition_variable m_shutDownCondition;
    bool m_shutDown = false;
};

TEST_F(GamesPiecesAllPullersTest, EveryPieceTypeOfAnOwnAndAnotherPlatformsGameIsAnsweredOnce)
{
    const std::set<std::string> types = allPullersPieceTypes();
    std::string typeList;
    std::set<std::string> wanted;
    for (const auto& type : types) {
        // Builds the inside of a JSON array: the first type is added without a comma, the later
        // ones with one, as in "a","b".
        typeList += (typeList.empty() ? "\"" : ",\"") + type + "\"";
        for (const char* key : {"steam_4", "qov_12"}) {
            wanted.insert(std::string(key) + "/" + type);
        }
    }
    // The command handler gets a recorder of its own, so anything it sends itself stays apart from
    // the pieces on the page. The test later expects this recorder to be empty.
    testing_support::RecordingMessageSender commands;
    GamePiecesCommandHandler handler(commands);
    frontend_communication::MessageFromBrowserDispatcher dispatcher;
    dispatcher.registerHandler(handler);
    const auto message =
        Poco::JSON::Parser()
            .parse(R"({"Command":"GetGamesPieces","Arguments":{"gameReleaseKeys":["steam_4","qov_12"],)"
                   R"("pieceIds":[)" +
                   typeList + "]}}")
            .extract<Poco::JSON::Object::Ptr>();
    ASSERT_TRUE(dispatcher.dispatch(*message));
    // Delivers what the handler published. Without this call the scheduler would not yet know of
    // the request when the waiting starts.
    communication::ClientMonitorRegistry::Instance().serviceCalls();

    // Stops the test when a piece is absent, because at() below would throw for it.
    ASSERT_TRUE(waitForAnswers(wanted));
    const auto answered = answeredPieces();
    for (const auto& piece : wanted) {
        EXPECT_EQ(answered.at(piece), 1) << piece;
    }
    EXPECT_TRUE(commands.messages.empty());
    // What the pullers of other platforms and of the library service said of steam_4.
    std::string all;
    // How the pieces are spread over messages depends on timing, so the texts are joined and
    // searched as one.
    for (const auto& text : page.messages) {
        all += text;
    }
    EXPECT_THAT(all, ::testing::HasSubstr(R"("diskSize":{"diskDrive":null,"diskSize":null,"state":"NotInstalled"})"));
    EXPECT_THAT(all, ::testing::HasSubstr(R"("availableFeatures":{"availableFeatures":[]})"));
    EXPECT_THAT(all, ::testing::HasSubstr(R"("friendsOwning":)" + BackendRoutes::defaultBody("friendsOwning")));
    // Two games were asked for, yet the route is hit only once.
    EXPECT_EQ(routes.hits("friendsOwning"), 1u);
}

}  // namespace
}  // namespace tolvan::user_library
