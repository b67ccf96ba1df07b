#include "statistics/StatisticsComposer.h"

#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/CommandErrorMessageSender.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/StatisticsBridge.h"
#include "fundamentals/SingleGameMode.h"
#include "game_tracking/GameTime.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "statistics/StatisticsSampleProvider.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/AllCachedItemsProviders.h"

#include <fmt/format.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tolvan::statistics {
namespace {

using test_support::BackendRoutes;

class StatisticsPage : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// The statistics page of one client window, the core's composer on a real executor polled on the
// test thread, and the backend stand-in with the library's cached collections.
class StatisticsRequestTest : public test_support::MainDatabaseTest {
protected:
    StatisticsRequestTest()
    {
        test_support::backendStandIn().clearRequests();
        backend_apis::CachedItemsProviders::Instance().removeAll();
        problem_reports::ProblemReportSender::instance().setTransport(m_reports);
        m_dispatcher.registerPageHandler(m_handler);
    }
    ~StatisticsRequestTest() override
    {
        m_composer.reset();
        backend_apis::CachedItemsProviders::Instance().removeAll();
        problem_reports::ProblemReportSender::instance().setTransport(nullptr);
    }

    // The test's own connection commits first: the producers store on connections of their own.
    void start(std::uint64_t userId, std::vector<fundamentals::SupportedPlatform> linked = {})
    {
        m_database->release();
        m_client = std::make_unique<test_support::StandInClient>(userId);
        user_library::initializeAllCachedItemsProviders(
            m_client->sender(), [userId] { return userId; }, fundamentals::nullOpt);
        m_composer = std::make_unique<PollingStatisticsComposer>(std::make_unique<StatisticsSampleProvider>(
            m_client->sender(), m_executor, std::make_unique<communication::ActionPublisher>(),
            [linked](const fundamentals::AbortSignal&) { return linked; },
            [] { return fundamentals::language::Language("en-US"); }));
    }

    // The page's request, and the service steps until the page has its answer (a minute at most).
    Poco::JSON::Object::Ptr request(const std::string& arguments)
    {
        m_dispatcher.dispatch(R"({"Command":"GetStatistics","Arguments":)" + arguments + "}");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (m_page.messages.empty() && std::chrono::steady_clock::now() < deadline) {
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            m_executor.runConsumers(std::chrono::milliseconds(20));
        }
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        EXPECT_EQ(m_page.messages.size(), 1U) << ::testing::PrintToString(m_page.messages);
        return m_page.messages.empty()
                   ? nullptr
                   : Poco::JSON::Parser().parse(m_page.messages.back()).extract<Poco::JSON::Object::Ptr>();
    }

    // `purchaseDate` is SQL: "NULL", or a date relative to the day the case runs (the statistics reach
    // back a year from it), as "datetime('now', '-30 days')".
    void storeOwnedRow(const std::string& key, const std::string& purchaseDate, const char* isDlc,
                       const char* isVisible)
    {
        using namespace sql_fundamentals;
        using namespace Poco::Data::Keywords;
        WriteStatement(session()) << "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES (?);", bind(key),
            sql_fundamentals::now;
        WriteStatement(session()) << "INSERT OR IGNORE INTO Users (id) VALUES (31);", sql_fundamentals::now;
        WriteStatement(session()) << std::string(
                                         "INSERT INTO ProductPurchaseDates (gameReleaseKey, userId, purchaseDate) "
                                         "VALUES (?, 31, ") +
                                         purchaseDate + ");",
            bind(key), sql_fundamentals::now;
        if (isDlc != nullptr) {
            WriteStatement(session()) << std::string(
                                             "INSERT INTO ReleaseProperties (releaseKey, isDlc, isVisibleInLibrary) "
                                             "VALUES (?, ") +
                                             isDlc + ", " + isVisible + ");",
                bind(key), sql_fundamentals::now;
        }
    }

    service_library::LogCapture m_log{8};
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    BackendRoutes m_routes{test_support::backendStandIn()};
    scheduling::OperationExecutor m_executor{"statistics", 2};
    std::unique_ptr<test_support::StandInClient> m_client;
    std::unique_ptr<PollingStatisticsComposer> m_composer;
    StatisticsPage m_page;
    frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
    frontend_communication::StatisticsCommandHandler m_handler{m_page};
    frontend_communication::StatisticsSender m_sender{m_page};
    frontend_communication::CommandErrorMessageSender m_errors{m_page};
};

TEST_F(StatisticsRequestTest, UnlockedAchievementsOfTheStoreArriveByDayWithTheCountOfAllUnlocked)
{
    start(BackendRoutes::userId);
    const auto answer = request(R"({"unitType":"Achievements","histogramDataSince":0})");
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->getValue<std::string>("Command"), "HistogramData");
    const auto arguments = answer->getObject("Arguments");
    EXPECT_EQ(arguments->getValue<std::string>("unitType"), "Achievements");
    EXPECT_EQ(arguments->getValue<int>("overallCount"), 7);
    EXPECT_GT(arguments->getArray("buckets")->size(), 0U);
    EXPECT_TRUE(m_log.contains("Fetching Achievements statistics for 1 connected platform(s): qov."));
}

TEST_F(StatisticsRequestTest, AFailingPlatformCostsOnlyItsSamples)
{
    start(BackendRoutes::userId, {fundamentals::SupportedPlatform("steam")});
    m_routes.answer("unlockedAchievements", 404, "{}");
    const auto answer = request(R"({"unitType":"Achievements","histogramDataSince":0})");
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->getObject("Arguments")->getValue<int>("overallCount"), 7);
    EXPECT_EQ(answer->getObject("Arguments")->getArray("buckets")->size(), 0U);
    EXPECT_TRUE(m_log.contains("Fetching Achievements statistics for 2 connected platform(s): steam, qov."));
    EXPECT_TRUE(m_log.contains("Fetching Achievements statistics for platform 'steam' failed."));
    EXPECT_TRUE(m_log.contains("Fetching Achievements statistics for platform 'qov' failed."));
}

TEST_F(StatisticsRequestTest, APlatformAnswering500CostsOnlyItsOwnSamples)
{
    start(BackendRoutes::userId, {fundamentals::SupportedPlatform("steam")});
    // The one path serves every platform: only the requests for steam fail.
    test_support::backendStandIn().on(
        BackendRoutes::route("unlockedAchievements").path, [](const test_support::RecordedRequest& request) {
            if (request.query.find("platform=steam") != std::string::npos) {
                // Without a retry time the client holds the path back for half a minute or more.
                auto failed = test_support::ScriptedResponse::json(500, "{}");
                failed.headers.emplace_back("Retry-After", "0");
                return failed;
            }
            const int page =
                request.query.find(std::string("page_token=") + BackendRoutes::secondPageToken) != std::string::npos
                    ? 2
                    : 1;
            return test_support::ScriptedResponse::json(200, BackendRoutes::defaultBody("unlockedAchievements", page));
        });
    const auto answer = request(R"({"unitType":"Achievements","histogramDataSince":0})");
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->getValue<std::string>("Command"), "HistogramData");
    EXPECT_EQ(answer->getObject("Arguments")->getValue<int>("overallCount"), 7);
    EXPECT_GT(answer->getObject("Arguments")->getArray("buckets")->size(), 0U) << "the store's samples arrive";
    EXPECT_TRUE(m_log.contains("Fetching Achievements statistics for 2 connected platform(s): steam, qov."));
    EXPECT_TRUE(m_log.contains("Fetching Achievements statistics for platform 'steam' failed."));
    EXPECT_FALSE(m_log.contains("Fetching Achievements statistics for platform 'qov' failed."));
}

TEST_F(StatisticsRequestTest, AFailedCountReachesThePageAsAFailedRequest)
{
    start(BackendRoutes::userId);
    m_routes.answer("achievementCounts", 500, "{}");
    const auto answer = request(R"({"unitType":"Achievements","histogramDataSince":0})");
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->getValue<std::string>("Command"), "FrontendRequestFailed");
    const auto arguments = answer->getObject("Arguments");
    EXPECT_EQ(arguments->getValue<std::string>("requestedCommand"), "GetStatistics");
    EXPECT_EQ(arguments->getObject("requestedArguments")->getValue<std::string>("unitType"), "Achievements");
    EXPECT_EQ(arguments->getObject("requestedArguments")->getValue<int>("histogramDataSince"), 0);
    EXPECT_TRUE(m_log.contains("Failed fetching achievements while providing statistics samples. Error: "));
}

// A statistics request the client's stop refuses fails on the page without an Error line: the stop,
// not the backend, left it undone.
TEST_F(StatisticsRequestTest, ARequestTheStopRefusesFailsWithoutAnError)
{
    storeOwnedRow("qov_11", "datetime('now', '-30 days')", nullptr, nullptr);
    start(BackendRoutes::userId, {fundamentals::SupportedPlatform("qov")});
    m_client->sender().abortAllRequests();
    for (const char* unit : {"Achievements", "GameTimes", "Games"}) {
        SCOPED_TRACE(unit);
        service_library::LogCapture log{8};
        m_page.messages.clear();
        const auto answer = request(fmt::format(R"({{"unitType":"{}","histogramDataSince":0}})", unit));
        ASSERT_FALSE(answer.isNull());
        EXPECT_TRUE(log.contains(": the client stops (")) << ::testing::PrintToString(log.lines());
        for (const auto& record : log.records()) {
            EXPECT_NE(record.priority, service_library::Logger::PriorityError) << record.text;
        }
    }
}

TEST_F(StatisticsRequestTest, ASignedOutUserGetsNoGameTimesAndNothingIsAsked)
{
    start(0);
    const auto answer = request(R"({"unitType":"GameTimes"})");
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer->getObject("Arguments")->getArray("buckets")->size(), 0U);
    EXPECT_EQ(answer->getObject("Arguments")->getValue<int>("overallCount"), 0);
    EXPECT_EQ(m_routes.totalHits(), 0U);
}

TEST_F(StatisticsRequestTest, GameTimesArriveByDayAndTheTotalsAreStored)
{
    start(BackendRoutes::userId);
    const auto answer = request(R"({"unitType":"GameTimes","histogramDataSince":0})");
    ASSERT_FALSE(answer.isNull());
    ASSERT_EQ(answer->getValue<std::string>("Command"), "HistogramData") << ::testing::PrintToString(m_log.lines());
    const auto arguments = answer->getObject("Arguments");
    EXPECT_GT(arguments->getArray("buckets")->size(), 0U);
    int stored = 0;
    m_database->reacquire();
    {
        using namespace Poco::Data::Keywords;
        sql_fundamentals::ReadStatement statement(session());
        statement >> "SELECT COALESCE(SUM(minutesInGame), 0) FROM GameTimes WHERE userId = 31", into(stored),
            sql_fundamentals::now;
    }
    EXPECT_GT(stored, 0);
    EXPECT_EQ(arguments->getValue<int>("overallCount"), stored);
}

TEST_F(StatisticsRequestTest, FetchedGameTimesAssumeNothingPlayedOfListedReleasesTheBackendLacks)
{
    start(BackendRoutes::userId);
    m_database->reacquire();
    fundamentals::AbortSignal abort;
    backend_apis::GameTimeTrackingApi api(abort, m_client->sender());
    const auto all = game_tracking::game_time::fetchAndCacheGameTimes(api, session(), {},
                                                                      backend_apis::CachedItemsPolicy::ForceRefresh);
    const fundamentals::GameReleaseKey six("steam_6");
    const fundamentals::GameReleaseKey unknown("steam_99");
    const auto more = game_tracking::game_time::fetchAndCacheGameTimes(api, session(), {six, unknown},
                                                                       backend_apis::CachedItemsPolicy::UseCache);
    EXPECT_EQ(all.size(), 3U);
    ASSERT_EQ(more.size(), 4U);
    EXPECT_EQ(more.at(six).totalTime->count(), 120);
    EXPECT_EQ(more.at(unknown).totalTime->count(), 0);
    game_tracking::GameTime assumed(BackendRoutes::userId, unknown);
    EXPECT_EQ(assumed.retrieve(session()).first, sql_fundamentals::DatabaseOperationResult::Retrieved);
    EXPECT_EQ(assumed.time(), 0U);
}

TEST_F(StatisticsRequestTest, OwnedGamesAreCountedByTheirLocalOrRemotePropertiesAndDatedWhenUnknown)
{
    storeOwnedRow("qov_11", "datetime('now', '-30 days')", "0", "1");
    storeOwnedRow("qov_12", "datetime('now', '-29 days')", nullptr, nullptr);
    storeOwnedRow("qov_13", "NULL", nullptr, nullptr);
    test_support::backendStandIn().on("/platforms/qov/external_releases/12", [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(
            200, R"({"platform_id": "qov", "external_id": "12", "title": {"*": "Twelve"}, "type": "dlc", )"
                 R"("visible_in_library": true, "game": {"id": "g12"}})");
    });
    start(BackendRoutes::userId);
    const auto answer = request(R"({"unitType":"Games"})");
    ASSERT_FALSE(answer.isNull());
    const auto arguments = answer->getObject("Arguments");
    EXPECT_EQ(arguments->getValue<int>("overallCount"), 2);
    EXPECT_TRUE(m_log.contains("Game 'qov_12' skipped from the statistics. Remote info: isVisible true, isDlc true"));
    EXPECT_TRUE(m_log.contains("Failed fetching GRK qov_13 from ZidavAV. Error: "));
    EXPECT_EQ(test_support::backendStandIn().hits("/platforms/qov/external_releases/11"), 0U);
    const auto buckets = arguments->getArray("buckets");
    ASSERT_EQ(buckets->size(), 2U);
    // qov_13 has no date: it is dated now, in today's bucket, the last one.
    const auto today = buckets->getObject(1)->getArray("samples")->getObject(0);
    EXPECT_EQ(today->getValue<std::string>("grk"), "qov_13");
}

TEST_F(StatisticsRequestTest, OwnedGamesAreTheUsersOwnDatedByPurchaseElseAdditionAndSkippedByLocalFlags)
{
    using namespace sql_fundamentals;
    using namespace Poco::Data::Keywords;
    WriteStatement(session()) << "INSERT OR IGNORE INTO Users (id) VALUES (31), (32);", sql_fundamentals::now;
    struct Row {
        const char* key;
        unsigned userId;
        const char* purchaseDate;
        const char* addedDate;
        const char* isDlc;
        const char* isVisible;
    };
    // Dated within the year the page asks for, whatever day the test runs.
    const std::vector<Row> rows{
        {"qov_21", 31, "datetime('now', '-2 days')", "datetime('now', '-9 days')", "0", "1"},
        {"qov_22", 31, "NULL", "datetime('now', '-5 days')", "0", "1"},
        {"qov_23", 31, "datetime('now', '-3 days')", "NULL", "0", "0"},
        {"qov_24", 31, "datetime('now', '-3 days')", "NULL", "1", "1"},
        {"qov_25", 32, "datetime('now', '-3 days')", "NULL", "0", "1"},
    };
    for (const Row& row : rows) {
        WriteStatement(session()) << "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES (?);",
            bind(std::string(row.key)), sql_fundamentals::now;
        WriteStatement(session()) << std::string("INSERT INTO ProductPurchaseDates (gameReleaseKey, userId, "
                                                 "purchaseDate, addedDate) VALUES (?, ") +
                                         std::to_string(row.userId) + ", " + row.purchaseDate + ", " + row.addedDate +
                                         ");",
            bind(std::string(row.key)), sql_fundamentals::now;
        WriteStatement(session()) << std::string("INSERT INTO ReleaseProperties (releaseKey, isDlc, "
                                                 "isVisibleInLibrary) VALUES (?, ") +
                                         row.isDlc + ", " + row.isVisible + ");",
            bind(std::string(row.key)), sql_fundamentals::now;
    }
    Poco::Int64 addedDay = 0;
    {
        ReadStatement statement(session());
        statement >> "SELECT CAST(STRFTIME('%s', date(addedDate)) AS INTEGER) FROM ProductPurchaseDates WHERE "
                     "gameReleaseKey = 'qov_22';",
            into(addedDay), sql_fundamentals::now;
    }
    start(BackendRoutes::userId);
    const auto answer = request(R"({"unitType":"Games"})");
    ASSERT_FALSE(answer.isNull());
    const auto arguments = answer->getObject("Arguments");
    EXPECT_EQ(arguments->getValue<int>("overallCount"), 2) << "qov_21 and qov_22; qov_25 is another user's";
    for (const char* skipped : {"qov_23", "qov_24"}) {
        EXPECT_TRUE(m_log.contains(std::string("Game '") + skipped + "' skipped from the statistics. Local info: "))
            << skipped;
    }
    std::map<std::string, Poco::Int64> days;
    const auto buckets = arguments->getArray("buckets");
    for (std::size_t index = 0; index < buckets->size(); ++index) {
        const auto samples = buckets->getObject(static_cast<unsigned>(index))->getArray("samples");
        for (std::size_t sample = 0; sample < samples->size(); ++sample) {
            days[samples->getObject(static_cast<unsigned>(sample))->getValue<std::string>("grk")] =
                buckets->getObject(static_cast<unsigned>(index))->getValue<Poco::Int64>("break");
        }
    }
    ASSERT_EQ(days.size(), 2U);
    EXPECT_EQ(days.at("qov_22"), addedDay) << "without a purchase date the addition dates it";
    EXPECT_EQ(days.at("qov_21") - days.at("qov_22"), 3 * 86400) << "the purchase date wins over the addition";
    EXPECT_EQ(m_routes.totalHits(), 0U) << "every game has its local properties";
}

TEST_F(StatisticsRequestTest, AnUnknownUnitIsTheDispatchersFailureAndNothingIsAsked)
{
    start(BackendRoutes::userId);
    m_dispatcher.dispatch(R"({"Command":"GetStatistics","Arguments":{"unitType":"games"}})");
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_TRUE(m_log.contains("Unrecognized UnitType value: games"));
    ASSERT_EQ(m_reports->reports().size(), 1U);
    EXPECT_TRUE(m_page.messages.empty());
    EXPECT_EQ(m_routes.totalHits(), 0U);
}

TEST(StatisticsFactoryTest, ASingleGameClientCollectsNothing)
{
    test_support::StandInClient client(31);
    scheduling::OperationExecutor executor("statistics", 1);
    EXPECT_FALSE(makeStatisticsComposer(fundamentals::SingleGameMode{true}, executor, client.sender())->isCollecting());
    EXPECT_TRUE(makeStatisticsComposer(fundamentals::SingleGameMode{false}, executor, client.sender())->isCollecting());
}

}  // namespace
}  // namespace tolvan::statistics
