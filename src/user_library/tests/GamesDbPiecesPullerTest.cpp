/*
 * Drives the puller that fills title, parent, original game link and media pieces from games
 * database releases, and checks when it uses a held release and when it asks the backend. A test
 * prepares the cache, the certificate or the scripted answer, calls pull(), and then reads the
 * pieces through text() along with the log, the route hits and the problem reports. Queries may be
 * answered from memory, while refreshes go to the network. Certificates, cached releases and the
 * report transport live in process-wide singletons, so the fixture resets them on both sides of
 * each test.
 */
#include "user_library/pullers/GamesDbPiecesPullerByRelease.h"

#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "fundamentals/AbortSignal.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/AllCachedItemsProviders.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/tests/BackendPullerDriving.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using backend_apis::CachedItemsProviders;
using data_pieces::DataPieceQuerySource;
using fundamentals::GameReleaseKey;
using local_sources_test::RecordingLocalSourceListener;
using test_support::BackendRoutes;

const GameReleaseKey gamesDbTestKey(BackendRoutes::releaseKey);
constexpr const char* gamesDbTestCertificate = "library-certificate-of-four";
// These types are filled from the same release, so one pull shows the title, the game link and the
// parent side by side.
const std::vector<std::string> gamesDbTestTypes = {"title", "parent", "originalGameLink", "media"};

class GamesDbPiecesPullerTest : public testing_support::UserDataDatabaseTest {
protected:
    GamesDbPiecesPullerTest()
    {
        // Leftovers of an earlier test could add a header or answer a query from memory, so both
        // singletons are emptied first. The providers are then registered again with this
        // fixture's client.
        backend_apis::LibraryCertificateStorage::Instance().clearAllCertficates();
        CachedItemsProviders::Instance().removeAll();
        initializeAllCachedItemsProviders(
            m_client.sender(), [] { return BackendRoutes::userId; }, fundamentals::nullOpt);
        // Members are constructed before this body runs, so the recording transport already exists
        // when it is installed.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
    }
    ~GamesDbPiecesPullerTest() override
    {
        // A destructor's body runs before the members are destroyed, so the transport and the
        // providers made with the client's sender are detached while their objects still exist.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        CachedItemsProviders::Instance().removeAll();
        backend_apis::LibraryCertificateStorage::Instance().clearAllCertficates();
    }

    // The helper that builds the collection takes no query source, so the source is set on every
    // piece afterwards. It decides whether the puller may answer from memory.
    GamePiecesCollection request(DataPieceQuerySource source, const std::vector<std::string>& types = gamesDbTestTypes)
    {
        GamePiecesCollection collection =
            local_sources_test::localSourceRequest(m_services.factory, {gamesDbTestKey.str()}, types);
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                                [source](std::unique_ptr<GamePiece>& piece) { piece->setQuerySource(source); });
        return collection;
    }

    // Each pull gets a fresh listener, so text() sees the latest answers and nothing from before.
    // The function returns void because ASSERT_TRUE contains a plain return.
    void pull(DataPieceQuerySource source)
    {
        m_listener = std::make_unique<RecordingLocalSourceListener>();
        ASSERT_TRUE(local_sources_test::driveBackendPuller(m_puller, request(source), *m_listener));
    }

    // Needs an earlier pull(), since the listener does not exist before it. "<unset>" marks a
    // piece without a value, which is different from a value that holds null, such as
    // {"title":null}.
    std::string text(const std::string& type)
    {
        const GamePiece& piece = m_listener->piece(type, gamesDbTestKey.str());
        return piece.hasValue() ? piece.value()->serialized() : "<unset>";
    }

    std::size_t gamesDbReports() const
    {
        std::size_t count = 0;
        for (const auto& report : m_reports->reports()) {
            // Only this report type counts, so reports of another type do not disturb the expected
            // numbers.
            count += report.type() == "GamesDb-Request-Error" ? 1 : 0;
        }
        return count;
    }

    // Members are constructed in the order written: the services take the client's sender, and the
    // puller takes the abort signal and the services' environment. Moving one above what it uses
    // would hand out an object not yet constructed.
    test_support::StandInClient m_client{BackendRoutes::userId};
    BackendRoutes m_routes{test_support::backendStandIn()};
    environment_test::FakePullerEnvironmentServices<> m_services{BackendRoutes::userId, m_client.sender()};
    fundamentals::AbortSignal m_abort;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    std::unique_ptr<RecordingLocalSourceListener> m_listener;
    GamesDbPiecesPullerByRelease m_puller{m_abort, m_services.environment, session()};
};

TEST_F(GamesDbPiecesPullerTest, AHeldReleaseIsAnsweredFromMemoryAndARefreshAsksWithTheCertificateItNeverLogs)
{
    // The held title differs from the backend's "Four", so the text of the piece tells which of
    // the two sources answered.
    games_db::GamesDbRelease held;
    held.setGameReleaseKey(gamesDbTestKey);
    held.setTitle(std::string("Held Four"));
    games_db::gamesDbReleaseCachedItemProvider().cacheItem(gamesDbTestKey, held);
    backend_apis::LibraryCertificateStorage::Instance().setCertificate(BackendRoutes::userId, gamesDbTestKey,
                                                                       gamesDbTestCertificate);
    // The capture also takes in channels for HTTP traffic, security and the database, because the
    // certificate must not show up in those either.
    const service_library::LogCapture log(
        8, {std::string(gamePiecesChannel), std::string(gamePiecesOptChannel), "HttpTraffic", "Security", "Database"});

    pull(DataPieceQuerySource::FrontendQuery);
    EXPECT_EQ(log.count("Using cached value for GamesDbRelease steam_4"), 1U);
    EXPECT_EQ(m_routes.hits("gamesDbExternalRelease"), 0U);
    EXPECT_EQ(text("title"), R"({"title":"Held Four"})");
    EXPECT_EQ(m_puller.pendingCachedReleases(gamesDbTestKey), 0U);

    // The release is still held and has the same key. Only the source has changed, and that alone
    // sends the puller to the network.
    pull(DataPieceQuerySource::FrontendRefresh);
    const auto sent = m_routes.requestsOf("gamesDbExternalRelease");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].header("X-QOV-Library-Cert"), gamesDbTestCertificate);
    EXPECT_EQ(text("title"), R"({"title":"Four"})");
    EXPECT_EQ(text("originalGameLink"), R"({"target":"g1"})");
    // The network answer also replaces the held release: the provider now gives "Four" where it
    // gave "Held Four".
    EXPECT_EQ(games_db::gamesDbReleaseCachedItemProvider().item(gamesDbTestKey)->title(),
              fundamentals::Optional<std::string>("Four"));
    // A base game has no parent: only that piece stays unset.
    EXPECT_EQ(text("parent"), "<unset>");
    // Neither the held release nor the backend's answer names a parent, so the two pulls log the
    // line twice.
    EXPECT_EQ(log.count("Missing parentId for grk: 'steam_4'."), 2U);
    EXPECT_FALSE(log.contains(gamesDbTestCertificate));
    // This repeats the check above line by line, so that a failure prints the log line that holds
    // the certificate.
    for (const auto& line : log.lines()) {
        if (line.find(gamesDbTestCertificate) != std::string::npos) {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_EQ(gamesDbReports(), 0U);
}

TEST_F(GamesDbPiecesPullerTest, TwoRequestsOfOneHeldReleaseShareItsEntry)
{
    games_db::GamesDbRelease held;
    held.setGameReleaseKey(gamesDbTestKey);
    games_db::gamesDbReleaseCachedItemProvider().cacheItem(gamesDbTestKey, held);
    // Each request reports to its own listener, so the test can tell that both were answered and
    // not one of them twice.
    RecordingLocalSourceListener first;
    RecordingLocalSourceListener second;
    GamePiecesPullerRequest one(first, request(DataPieceQuerySource::FrontendQuery, {"title"}));
    GamePiecesPullerRequest two(second, request(DataPieceQuerySource::FrontendQuery, {"title"}));
    m_puller.pull(one);
    m_puller.pull(two);
    // The first round takes in both requests and leaves them waiting on the one held release,
    // hence the count of 2. The second round answers both and brings it back to 0.
    m_puller.processData();
    EXPECT_EQ(m_puller.pendingCachedReleases(gamesDbTestKey), 2U);
    m_puller.processData();
    EXPECT_EQ(m_puller.pendingCachedReleases(gamesDbTestKey), 0U);
    EXPECT_TRUE(first.wasFilled("title", "steam_4"));
    EXPECT_TRUE(second.wasFilled("title", "steam_4"));
}

TEST_F(GamesDbPiecesPullerTest, ErrorAnswersAreReportedAndOnlyNotFoundFillsAReleaseWithoutData)
{
    // Each case expects one warning and one title text. A 404 gives a title whose value is null,
    // while 403 and 304 leave the piece without a value.
    struct Case {
        int status;
        std::string warning;
        std::string title;
    };
    const std::vector<Case> cases = {
        {404,
         "GamesDbPiecesPullerByRelease retrieved response code '404', will treat game 'steam_4' pieces as not set.",
         R"({"title":null})"},
        // A client error: the HTTP layer answers it at once (server errors are retried first).
        {403,
         "GamesDbPiecesPullerByRelease retrieved response code '403', skipping processing of game pieces for game "
         "steam_4.",
         "<unset>"},
        // Only the answer made up from memory is a release held: one over the network is an error.
        {304,
         "GamesDbPiecesPullerByRelease retrieved response code '304', skipping processing of game pieces for game "
         "steam_4.",
         "<unset>"},
    };
    // Counts over the whole loop, since the recording transport is not emptied between cases.
    std::size_t reports = 0;
    for (const Case& test : cases) {
        // A new capture for each case keeps the expected count of the warning at 1.
        const service_library::LogCapture log;
        // Each answer's report is looked at; the ten minutes between two of a type are not.
        problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
        m_routes.answer("gamesDbExternalRelease", test.status, "");
        // Each case uses a refresh, so a release held in memory cannot stand in for the scripted
        // answer.
        pull(DataPieceQuerySource::FrontendRefresh);
        EXPECT_EQ(log.count(test.warning), 1U) << test.status;
        EXPECT_EQ(text("title"), test.title) << test.status;
        // The increment inside the check demands exactly one new report for each case: 1, 2, then
        // 3.
        EXPECT_EQ(gamesDbReports(), ++reports) << test.status;
    }
}

TEST_F(GamesDbPiecesPullerTest, AParentIsNamedByItsReleaseKeyAndOfflineNothingIsAsked)
{
    // The answer names its parent by the release id "r1", but the piece needs a release key. The
    // puller therefore asks the second route for that release, whose default answer is steam_4, so
    // here the parent's key equals the game's own.
    m_routes.answer("gamesDbExternalRelease", 200,
                    R"({"platform_id": "steam", "external_id": "4", "title": {"*": "Four DLC"},)"
                    R"( "parent_id": "r1", "game": {"id": "g1"}})");
    pull(DataPieceQuerySource::FrontendQuery);
    EXPECT_EQ(text("parent"), R"({"parentGrk":"steam_4"})");
    EXPECT_EQ(m_routes.hits("gamesDbRelease"), 1U);

    m_services.onlineState.offline = true;
    // A refresh does not settle for a held release, so the unfilled title shows that nothing
    // answered. The hit count of 1 is still the one from the online pull.
    pull(DataPieceQuerySource::FrontendRefresh);
    EXPECT_FALSE(m_listener->wasFilled("title", "steam_4"));
    EXPECT_EQ(m_routes.hits("gamesDbExternalRelease"), 1U);
}

TEST_F(GamesDbPiecesPullerTest, AnAnswerThatIsNoReleaseIsRefused)
{
    // The first body cannot be parsed, while the second is valid JSON without an object in it.
    // Both come with status 200, so the refusal rests on the body alone, and each has its own
    // message.
    for (const auto& [body, message] : std::vector<std::pair<std::string, std::string>>{
             {"x{", "Failed to deserialize response data from ZidavAV."},
             {"null", "Failed to deserialize response data from ZidavAV (root object is null)."}}) {
        const service_library::LogCapture log;
        m_routes.answer("gamesDbExternalRelease", 200, body);
        pull(DataPieceQuerySource::FrontendRefresh);
        EXPECT_FALSE(m_listener->wasFilled("title", "steam_4")) << body;
        EXPECT_TRUE(log.contains(message)) << body;
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
