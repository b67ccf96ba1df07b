#include "user_library/GamesRequestScheduler.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "product_management/ProductOperationResult.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LoggedLines.h"
#include "user_library/GamesCommandHandler.h"
#include "user_library/GamesRequestActions.h"
#include "user_library/LibraryActions.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/tests/GamesDbAnswersTestSupport.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "user_library/tests/RecordingMessageSender.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using product_management::ProductOperationResult;
using test_support::BackendRoutes;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// Additions go to the collection path, while a removal names one release in it: the 8 is the key
// 'generic_8' without its platform prefix.
constexpr const char* schedulerTestAddPath = "/users/31/platforms/generic/external_releases";
constexpr const char* schedulerTestRemovePath = "/users/31/platforms/generic/external_releases/8";

// The page messages the scheduler's answers become, as the pages would get them.
class GamesAnswersMonitor : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // Double dispatch: the action calls back the visit overload for its concrete type, so only the
    // two answer types overridden below leave a message here.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const SendGamesDataForQueryAction& action) override
    {
        messages.push_back(gamesDataForQueryMessage(action));
    }
    void visit(const SendGamesDataByIdAction& action) override { messages.push_back(gamesDataByIdMessage(action)); }

    // Kept in order of arrival and never cleared, so a size check also proves that no further
    // answer came since the earlier ones.
    std::vector<std::string> messages;
};

// A real main database holding a generic game's settings, cached pieces, game time and purchase
// date; the backend stand-in for the games database and the library service; the queue of
// game-data changes registered as at start-up; the bus pumped on the test's thread.
class GamesRequestSchedulerTest : public testing_support::UserDataDatabaseTest {
protected:
    // Seeds user 31 with one generic game before any test body runs. The insert into GamePieces
    // selects from the types, so it makes one piece per type: with title, meta and myPlayTime that
    // is three rows, the 3 in the '3|1|1' the tests expect.
    GamesRequestSchedulerTest()
    {
        execute("INSERT INTO Users (id) VALUES (31)");
        execute("INSERT INTO ReleaseKeys ([key]) VALUES ('generic_8')");
        execute("INSERT INTO GamePieceTypes (type) VALUES ('title'), ('meta'), ('myPlayTime')");
        execute("INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value) SELECT 'generic_8', id, 31, "
                "'{}' FROM GamePieceTypes");
        execute("INSERT INTO GameTimes (userId, releaseKey, minutesInGame) VALUES (31, 'generic_8', 40)");
        execute("INSERT INTO ProductPurchaseDates (gameReleaseKey, userId) VALUES ('generic_8', 31)");
        // From here on the tests run their own SQL only between a reacquire and a release of the
        // database.
        m_database->release();
        for (const char* path : {schedulerTestAddPath, schedulerTestRemovePath}) {
            test_support::backendStandIn().on(path, [this](const RecordedRequest& request) {
                ++m_libraryRequests;
                // A status of 0 means the normal success answer, 201 for an addition and 204 for a
                // removal. Any other value is sent for both paths.
                return ScriptedResponse::json(m_libraryStatus != 0                   ? m_libraryStatus.load()
                                              : request.path == schedulerTestAddPath ? 201
                                                                                     : 204,
                                              "");
            });
        }
        // The storage is a singleton, so a result left for this key by an earlier test would end a
        // wait for a result before the scheduler had done anything.
        ProductOperationResultStorage::Instance().removeResultsForGame(m_generic);
    }
    // The scheduler goes first, while the routes, the storage and the other members it was built
    // on still exist. Then the handlers that point into this fixture are removed, the results are
    // cleared, and the database is reacquired to undo the release made in the constructor.
    ~GamesRequestSchedulerTest() override
    {
        m_scheduler.reset();
        for (const char* path : {schedulerTestAddPath, schedulerTestRemovePath}) {
            test_support::backendStandIn().off(path);
        }
        ProductOperationResultStorage::Instance().removeResultsForGame(m_generic);
        m_database->reacquire();
    }

    static communication::ClientMonitorRegistry& registry() { return communication::ClientMonitorRegistry::Instance(); }

    // Delivers what is queued and runs the scheduler's consumers until `done` holds. Bounded only so
    // that a hung client fails instead of stalling the run.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::steady_clock::duration limit = std::chrono::minutes(2))
    {
        // A steady clock keeps the limit independent of changes to the system time. The condition
        // is tested before each round, so one that already holds returns true without pumping.
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            // The first call delivers waiting actions, processData then handles what has come in
            // for the scheduler, and the second call delivers what that step published, so an
            // answer can reach the monitor within the same round.
            registry().serviceCalls();
            m_scheduler->processData();
            registry().serviceCalls();
        }
        // Asked once more, so a condition that came true in the last round counts even if the time
        // ran out. The condition must therefore bear being evaluated repeatedly.
        return done();
    }

    // Services the bus once after publishing, so the part of the work done directly on delivery is
    // finished on return. Work that waits for a backend answer still needs pumpUntil.
    void publish(std::unique_ptr<communication::Action> action)
    {
        m_publisher.publishAction(std::move(action));
        registry().serviceCalls();
    }

    // Takes the database back just for the query and releases it again before returning. A row
    // comes back as one string with its columns joined by '|' and a null shown as <NULL>.
    std::vector<std::string> committed(const std::string& sql)
    {
        m_database->reacquire();
        auto result = committedRows(sql);
        m_database->release();
        return result;
    }

    // Reduces the stored record to its bare result and looks only at the manual add or remove
    // operation. It is empty both before an operation has finished and after a confirmed removal.
    fundamentals::Optional<ProductOperationResult> manualResult() const
    {
        const auto result = ProductOperationResultStorage::Instance().resultForOperationType(
            m_generic, ProductOperationType::ManualAddRemove);
        return result.hasValue() ? fundamentals::Optional<ProductOperationResult>(result->result)
                                 : fundamentals::nullOpt;
    }

    // The keys announced with the generic-game reason since the last call.
    std::vector<std::string> genericChanges()
    {
        // Empties the queue completely: events with other reasons are popped and dropped too. A
        // call whose return value is ignored therefore serves as a reset.
        std::vector<std::string> keys;
        while (auto event = m_gameData.queue()->tryPop()) {
            if (event->reasons.count(client_base::GameDataChangedReason::GenericGameChange) != 0) {
                for (const auto& key : event->gameReleaseKeys) {
                    keys.push_back(key.str());
                }
            }
        }
        return keys;
    }

    // Declaration order matters from here on: members are built top to bottom, and the queue, the
    // client's sender and the downloader must exist before the scheduler that is constructed
    // further down.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    // This user has to be the one behind the 31 in the seeded rows and the library paths, or
    // requests and local data would not meet.
    test_support::StandInClient m_client{BackendRoutes::userId};
    BackendRoutes m_routes{test_support::backendStandIn()};
    testing_support::GamesDbAnswers m_answers{m_client.sender()};
    environment_test::FakeWebCacheDownloader m_downloader{m_folder.string() + "/webcache"};
    // Held by pointer so that the destructor can drop it before the other members.
    std::unique_ptr<GamesRequestScheduler> m_scheduler =
        std::make_unique<GamesRequestScheduler>(m_client.sender(), m_downloader);
    GamesAnswersMonitor m_pages;
    communication::ActionPublisher m_publisher;
    // Both values are atomic because the route handler may use them on another thread than the one
    // running the test.
    std::atomic<int> m_libraryStatus{0};
    std::atomic<int> m_libraryRequests{0};
    const GameReleaseKey m_generic{"generic_8"};
};

TEST_F(GamesRequestSchedulerTest, ATitleSearchFromThePageIsAnsweredWithTheGamesThatHaveAnId)
{
    // Three items cover the three outcomes: the first has no id and is skipped, g2 is complete and
    // is answered, g3 has no title and is skipped. Both skips leave a warning, checked at the end.
    m_routes.answer("gameIds", 200,
                    R"({"items": [{"title": {"*": "Nameless"}}, {"id": "g2", "title": {"*": "Two"}, )"
                    R"("releases": [{"platform_id": "qov", "external_id": "2"}]}, {"id": "g3"}]})");
    const service_library::LogCapture capture(service_library::Logger::PriorityWarning);
    testing_support::RecordingMessageSender page;
    GamesCommandHandler handler(page);
    frontend_communication::MessageFromBrowserCallbacks callbacks;
    handler.registerMessageFromBrowserCallbacks(callbacks);
    // Plays the page's command through the handler's registered callback, so the way from browser
    // message to published action is tested as well. A command that was not registered makes at()
    // throw.
    callbacks.at(frontend_communication::BrowserMessageFilter::ForCommand("GetGamesData"))(
        Poco::JSON::Parser().parse(R"({"queryTitle":"Two"})").extract<Poco::JSON::Object::Ptr>());
    ASSERT_TRUE(pumpUntil([this] { return !m_pages.messages.empty(); }));
    ASSERT_THAT(m_pages.messages, testing::SizeIs(1));
    const auto message = Poco::JSON::Parser().parse(m_pages.messages.front()).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(message->getValue<std::string>("Command"), "GamesDataForQuery");
    const auto arguments = message->getObject("Arguments");
    EXPECT_EQ(arguments->getValue<std::string>("queryTitle"), "Two");
    const auto games = arguments->getArray("gamesData");
    ASSERT_EQ(games->size(), 1u);
    EXPECT_EQ(games->getObject(0)->getValue<std::string>("gameId"), "g2");
    const auto data = games->getObject(0)->getObject("data");
    EXPECT_EQ(data->getValue<std::string>("title"), "Two");
    // The generic key is built from the game id, 'generic_' plus 'g2', while the release below
    // joins its platform and external id, 'qov' and '2', to 'qov_2'.
    EXPECT_EQ(data->getValue<std::string>("genericReleaseKey"), "generic_g2");
    EXPECT_EQ(data->getArray("releases")->getElement<std::string>(0), "qov_2");
    // A field the backend did not send is left out of the data rather than sent empty.
    EXPECT_FALSE(data->has("developers"));
    EXPECT_EQ(m_routes.requestsOf("gameIds").back().query, "title=Two");
    EXPECT_EQ(capture.count("Skipping game when creating details for frontend as it doesn't have a backend id."), 1u);
    EXPECT_EQ(capture.count("Skipping g3 game when creating details for frontend as it doesn't have a title."), 1u);
}

TEST_F(GamesRequestSchedulerTest, GamesByIdMapAnIdWithoutAGameToNullAndAFailedSearchAnswersNothing)
{
    // Only g2 is overridden; g1 keeps the answer the fixture's helper supplies, whose title is
    // 'Four'.
    m_answers.answer("/games/g2", 404, "{}");
    m_scheduler->handleGetGamesDataById({games_db_data::GameId("g1"), games_db_data::GameId("g2")});
    ASSERT_TRUE(pumpUntil([this] { return !m_pages.messages.empty(); }));
    const auto message = Poco::JSON::Parser().parse(m_pages.messages.front()).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(message->getValue<std::string>("Command"), "GamesDataById");
    const auto arguments = message->getObject("Arguments");
    // Both requested ids have an entry: the unknown g2 is present with null, so a page can tell it
    // from an id it never asked for.
    EXPECT_EQ(arguments->size(), 2u);
    EXPECT_TRUE(arguments->isNull("g2"));
    EXPECT_EQ(arguments->getObject("g1")->getValue<std::string>("title"), "Four");

    const service_library::LogCapture capture(service_library::Logger::PriorityError);
    m_routes.answer("gameIds", 500, "broken");
    m_scheduler->handleSearchGameData("Four");
    // A failed search sends no message to wait for, so the log line marks its end. The message
    // count below is still the 1 from the first half.
    ASSERT_TRUE(pumpUntil([&capture] { return capture.contains("while querying for 'Four'"); }));
    EXPECT_EQ(capture.count("There was an exception while querying for 'Four' from Games DB, error: "), 1u);
    EXPECT_THAT(m_pages.messages, testing::SizeIs(1));
}

TEST_F(GamesRequestSchedulerTest, AGameOfAnotherPlatformIsNeitherAddedNorRemoved)
{
    const service_library::LogCapture capture(service_library::Logger::PriorityWarning);
    publish(std::make_unique<AddToLibraryAction>(GameReleaseKey("qov_12")));
    publish(std::make_unique<RemoveFromLibraryAction>(GameReleaseKey("steam_4")));
    pumpUntil([] { return true; });
    EXPECT_EQ(capture.count("Not adding qov_12 to library manually as it's not of the generic platform."), 1u);
    EXPECT_EQ(capture.count("Won't remove steam_4 from library as it's not of generic platform."), 1u);
    // The platform is checked before anything is sent or stored: no library request, no settings
    // row and no announced change.
    EXPECT_EQ(m_libraryRequests, 0);
    EXPECT_TRUE(committed("SELECT gameReleaseKey FROM ProductSettings WHERE gameReleaseKey = 'qov_12'").empty());
    EXPECT_TRUE(genericChanges().empty());
}

TEST_F(GamesRequestSchedulerTest, AddingAGenericGameStoresItsSettingsAtOnceAndKeepsThemWhenTheServiceFails)
{
    publish(std::make_unique<AddToLibraryAction>(m_generic));
    // Stored and announced on the main thread, before the service answers.
    EXPECT_THAT(committed("SELECT autoUpdate, cloudStorage, overlay, desktopShortcut, customLaunchParameters, "
                          "selectedBuildId, branch, password FROM ProductSettings WHERE gameReleaseKey = 'generic_8'"),
                testing::ElementsAre("true|true|true|false|true|<NULL>|<NULL>|<NULL>"));
    EXPECT_THAT(genericChanges(), testing::ElementsAre("generic_8"));
    // The result is stored only once the service has answered, so this wait separates the
    // immediate local part from the remote part.
    ASSERT_TRUE(pumpUntil([this] { return manualResult().hasValue(); }));
    EXPECT_EQ(manualResult(), fundamentals::Optional<ProductOperationResult>(ProductOperationResult::Success));
    const auto added = test_support::backendStandIn().requestsTo(schedulerTestAddPath);
    ASSERT_THAT(added, testing::SizeIs(1));
    EXPECT_THAT(added.back().body, testing::HasSubstr(R"("external_id":"8")"));

    const service_library::LogCapture capture(service_library::Logger::PriorityError);
    // Without the row from the first addition, the one found at the end can only come from the
    // second.
    m_database->reacquire();
    execute("DELETE FROM ProductSettings");
    m_database->release();
    m_libraryStatus = 500;
    // The Success of the first addition is still stored and would end the next wait at once.
    ProductOperationResultStorage::Instance().removeResultsForGame(m_generic);
    publish(std::make_unique<AddToLibraryAction>(m_generic));
    ASSERT_TRUE(pumpUntil([this] { return manualResult().hasValue(); }));
    EXPECT_EQ(manualResult(),
              fundamentals::Optional<ProductOperationResult>(ProductOperationResult::FailManualGameAdding));
    EXPECT_EQ(capture.count("There was an exception while adding release 'generic_8' to library, error: "), 1u);
    // The settings were written before the request went out and are not rolled back when it fails
    // with 500.
    EXPECT_THAT(committed("SELECT gameReleaseKey FROM ProductSettings"), testing::ElementsAre("generic_8"));
}

TEST_F(GamesRequestSchedulerTest, ARefusedRemovalKeepsEverythingAndAConfirmedOneWipesTheGame)
{
    const std::string settings = "SELECT gameReleaseKey FROM ProductSettings";
    // Three scalar subqueries give one row of pieces, game times and purchase dates: '3|1|1'
    // before the wipe and '1|0|0' after it.
    const std::string local = "SELECT (SELECT COUNT(*) FROM GamePieces), (SELECT COUNT(*) FROM GameTimes), "
                              "(SELECT COUNT(*) FROM ProductPurchaseDates)";
    publish(std::make_unique<AddToLibraryAction>(m_generic));
    ASSERT_TRUE(pumpUntil([this] { return manualResult().hasValue(); }));
    // Discards the announcement made by the addition, so the later checks see only what the
    // removals announce.
    genericChanges();

    // A refusal, not a server error: that would hold the path's later requests back for a while.
    const service_library::LogCapture capture(service_library::Logger::PriorityError);
    m_libraryStatus = 403;
    publish(std::make_unique<RemoveFromLibraryAction>(m_generic));
    // Waits for the exact value, since the Success of the addition is still stored and a mere
    // presence check would pass before the refusal arrives.
    ASSERT_TRUE(pumpUntil([this] {
        return manualResult() ==
               fundamentals::Optional<ProductOperationResult>(ProductOperationResult::FailManualGameRemoving);
    }));
    EXPECT_EQ(capture.count("Failed to remove game 'generic_8' from library, error: "), 1u);
    EXPECT_THAT(committed(settings), testing::ElementsAre("generic_8"));
    EXPECT_THAT(committed(local), testing::ElementsAre("3|1|1"));
    EXPECT_TRUE(genericChanges().empty());

    m_libraryStatus = 0;
    publish(std::make_unique<RemoveFromLibraryAction>(m_generic));
    // A confirmed removal leaves no manual result behind, so the end of the wait is the
    // disappearance of the failure stored by the refused attempt.
    ASSERT_TRUE(pumpUntil([this] { return !manualResult().hasValue(); }));
    EXPECT_TRUE(committed(settings).empty());
    // The play time is no piece the removal wipes.
    EXPECT_THAT(committed(local), testing::ElementsAre("1|0|0"));
    EXPECT_THAT(genericChanges(), testing::ElementsAre("generic_8"));
}

TEST_F(GamesRequestSchedulerTest, AWipeWithoutASignedInUserWipesNothing)
{
    // A client with user id 0 counts as having nobody signed in. The wipe is called directly and
    // needs no pumping: it logs its warning and returns before touching a table.
    test_support::StandInClient nobody{0};
    GamesRequestScheduler scheduler(nobody.sender(), m_downloader);
    const service_library::LogCapture capture(service_library::Logger::PriorityWarning);
    scheduler.wipeLocalCacheForGame(m_generic);
    EXPECT_EQ(capture.count("No user present, can't wipe local cache for game 'generic_8'."), 1u);
    EXPECT_THAT(committed("SELECT (SELECT COUNT(*) FROM GamePieces), (SELECT COUNT(*) FROM GameTimes), "
                          "(SELECT COUNT(*) FROM ProductPurchaseDates)"),
                testing::ElementsAre("3|1|1"));
}

// A request the client's stop refuses is no failure of the backend's: an Info line says what is
// left undone, and no Error line is made. (The details by id answer a refused id as unknown, with
// a Warning of their own.)
TEST_F(GamesRequestSchedulerTest, ARequestTheStopRefusesIsNotDoneWithoutAnError)
{
    // Must come before the requests below, so that they are refused by the client itself and never
    // reach the backend.
    m_client.sender().abortAllRequests();
    // Captures from Information upwards, because the expected lines are logged at that level and a
    // higher threshold would miss them.
    const service_library::LogCapture capture(service_library::Logger::PriorityInformation);
    struct Row {
        std::function<void()> ask;
        // The expected text stops at the opening bracket, so the check does not depend on the
        // reason printed after it.
        std::string notDone;
    };
    const std::vector<Row> rows{
        {[this] { m_scheduler->handleSearchGameData("Four"); },
         "The query for 'Four' from Games DB is not done: the client stops ("},
        {[this] { publish(std::make_unique<AddToLibraryAction>(m_generic)); },
         "The release 'generic_8' is not added to library: the client stops ("},
        {[this] { publish(std::make_unique<RemoveFromLibraryAction>(m_generic)); },
         "The game 'generic_8' is not removed from library: the client stops ("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notDone);
        row.ask();
        // A shorter limit than the default is enough, as a refused request waits for no backend
        // answer.
        ASSERT_TRUE(pumpUntil([&] { return capture.contains(row.notDone); }, std::chrono::seconds(20)));
    }
    EXPECT_EQ(test_support::linesAt(capture, service_library::Logger::PriorityError), std::vector<std::string>{});
    // The counter proves that neither the addition nor the removal got as far as the library
    // service.
    EXPECT_EQ(m_libraryRequests, 0);
}

}  // namespace
}  // namespace tolvan::user_library
