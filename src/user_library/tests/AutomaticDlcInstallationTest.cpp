#include "user_library/AutomaticDlcInstallationController.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/Language.h"
#include "fundamentals/SingleGameMode.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "scheduling/JobActions.h"
#include "scheduling/JobStateMonitor.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/Product.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LoggedLines.h"
#include "user_library/tests/GamesDbAnswersTestSupport.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using product_management::ProductBuildIdentification;
using scheduling::JobState;
using scheduling::JobType;
using test_support::BackendRoutes;
using testing_support::gamesDbReleaseBody;

// Title and progress are fixed filler and the path follows from the product, so product "20" gets
// "/games/20". What the tests vary is the type, the state and the id, the last to tell two jobs of
// one game apart.
std::shared_ptr<const scheduling::JobPresentationData> automaticDlcTestJob(std::uint32_t id, JobType type,
                                                                           const std::string& product, JobState state)
{
    return std::make_shared<const scheduling::JobPresentationData>(scheduling::JobPresentationData{
        id, scheduling::JobClassification(type, ProductId(product)), state,
        localization::LocalizedMessage("game_title"), "/games/" + product, scheduling::JobProgress()});
}

// The job list as the job queue would publish it.
void automaticDlcTestJobs(const scheduling::JobPresentationList& jobs)
{
    // The list replaces the earlier one as a whole: publishing an empty list is how the tests say
    // that no job is left.
    scheduling::JobStateMonitor::Instance().handleAction(scheduling::JobQueueStateChanged(jobs));
}

// A controller whose requests reach the test's thread queued, as they reach the client core's.
class RequestedInstallations {
public:
    // Keeps a reference, so the controller must outlive this object.
    explicit RequestedInstallations(AutomaticDlcInstallationController& controller) : m_controller(controller)
    {
        // With a queued connection the lambda does not run inside the emit but when the receiver's
        // thread next handles events. Having m_receiver as the context also ends the connection
        // when this object goes, so the captured pointer is not used after that.
        QObject::connect(
            &controller, &AutomaticDlcInstallationController::automaticDlcInstallationRequested, &m_receiver,
            [this](const ProductBuildIdentification& identification) { m_requested.push_back(identification); },
            Qt::QueuedConnection);
    }

    // Every request made so far, once the batches started so far have ended.
    const std::vector<ProductBuildIdentification>& afterBatches()
    {
        // The deadline turns a batch that does not end into a failed expectation instead of a
        // hanging test run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!m_controller.isIdleForTesting() && std::chrono::steady_clock::now() < deadline) {
            // Nothing else in the test calls the controller regularly, so the wait has to do it,
            // about once per millisecond, until the controller reports itself idle.
            m_controller.processData();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // An EXPECT rather than an ASSERT, since the function returns a value: after a timeout the
        // requests received so far are still returned.
        EXPECT_TRUE(m_controller.isIdleForTesting());
        // Delivers the queued signals. Without this call m_requested would lack what the batches
        // have just asked for, because the loop above runs no Qt events.
        QCoreApplication::processEvents();
        // The vector is not cleared between calls, so sizes are running totals: a size that stays
        // 1 after a second batch means the second batch asked for nothing.
        return m_requested;
    }

private:
    AutomaticDlcInstallationController& m_controller;
    // Lives on the thread that creates this object, which decides where the queued calls arrive.
    QObject m_receiver;
    std::vector<ProductBuildIdentification> m_requested;
};

// A real main database with the products of the batches (base games 20, 30 and 60, the DLCs 21
// and 22 of 20 and 50 of 60), the base game 20 installed, the job-state monitor fed job lists on
// the test's thread and the games database on the stand-in.
class AutomaticDlcInstallationTest : public testing_support::UserDataDatabaseTest {
protected:
    AutomaticDlcInstallationTest()
    {
        // The monitor is a singleton and may still hold the jobs of an earlier test, which could
        // postpone requests here.
        automaticDlcTestJobs({});
        // An empty parent becomes an empty Optional, which makes the product a base game; {"21",
        // "20"} makes 21 a DLC of 20.
        for (const auto& [id, parent] : std::vector<std::pair<std::string, std::string>>{
                 {"20", ""}, {"30", ""}, {"60", ""}, {"21", "20"}, {"22", "20"}, {"50", "60"}}) {
            session() << sql_fundamentals::Product(ProductId(id), std::string("Product " + id),
                                                   parent.empty()
                                                       ? fundamentals::Optional<ProductId>()
                                                       : fundamentals::Optional<ProductId>(ProductId(parent)));
        }
        // Drops what an earlier test left in the registry, so that 20 is the one product
        // installed.
        product_management::InstalledProducts::Instance().resetForTesting();
        const ProductId installed("20");
        const product_management::InstalledProduct product(
            ProductBuildIdentification(installed, 55ULL, {ProductId("21")}, fundamentals::language::Language("en-US"),
                                       std::string("main"), 56ULL),
            2, (m_folder / "game-20").string(), product_management::ProductSettings(GameReleaseKey(installed)),
            product_management::ProductConfiguration(installed), {});
        // Gives build 55 of product 20 the language that the identification above names. The
        // SELECT looks up the language's id, so it would insert no row if Languages had no
        // 'en-US'.
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 20, 55, id FROM Languages "
                "WHERE code = 'en-US'");
        {
            // store() takes the product's lock as proof that the caller holds it; the block gives
            // the lock back before the database is released.
            const auto lock = product_management::ProductLocker::Instance().lock(installed, "test install");
            product_management::InstalledProducts::Instance().store(product, lock, session());
        }
        // Ends the fixture's transaction once all rows are in. The controller's batches then work
        // without this session holding one open.
        m_database->release();
        // Read back from the registry instead of being built a second time, so the expectations
        // compare with the value that the registry hands out.
        m_installed = product_management::InstalledProducts::Instance().product(installed).buildIdentification;
    }
    ~AutomaticDlcInstallationTest() override
    {
        // The controller is shut down while the members it works with still exist, and before the
        // fixture takes the database back for the base class to clean up.
        m_controller.shutdown();
        automaticDlcTestJobs({});
        m_database->reacquire();
    }

    // The job-state monitor tells the pages of each change of a game's job.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    // The order of the members matters: the sender and the mode flag must exist before the
    // controller that is given them, and the controller before m_requests connects to it.
    // Destruction runs the other way round.
    test_support::StandInClient m_client{BackendRoutes::userId};
    BackendRoutes m_routes{test_support::backendStandIn()};
    testing_support::GamesDbAnswers m_answers{m_client.sender()};
    fundamentals::SingleGameMode m_singleGameMode;
    AutomaticDlcInstallationController m_controller{m_client.sender(), m_singleGameMode};
    RequestedInstallations m_requests{m_controller};
    // Optional because it gets its value at the end of the constructor's body, after the product
    // has been stored.
    fundamentals::Optional<ProductBuildIdentification> m_installed;
    const GameReleaseKey m_base{"qov_20"};
};

// Both 21 and 22 have the parent 20, so two DLCs lead to a single request. The base game 30 and
// the release of another platform add no parent, which leaves 1 parent and 0 unknown releases out
// of 4 keys.
TEST_F(AutomaticDlcInstallationTest, NewlyOwnedDlcsOfAnInstalledGameAskForOneUpdateOfIt)
{
    service_library::LogCapture log;
    m_controller.processNewlyOwnedReleases(
        {GameReleaseKey("qov_21"), GameReleaseKey("qov_22"), GameReleaseKey("qov_30"), GameReleaseKey("steam_4")});
    EXPECT_EQ(m_requests.afterBatches(), std::vector<ProductBuildIdentification>{*m_installed});
    EXPECT_TRUE(log.contains("Processing 4 newly owned releases using local database."));
    EXPECT_TRUE(log.contains("Finished processing 4 newly owned releases: found 1 parent(s) of newly owned DLCs, 0 "
                             "unknown release(s) remain."));
    EXPECT_EQ(log.count("Found 1 base releases with new DLCs: 'qov_20'."), 1U);
    // Everything was known locally.
    EXPECT_EQ(m_routes.totalHits() + m_answers.totalHits(), 0U);

    // A base game alone, or only a release of another platform, asks for nothing.
    m_controller.processNewlyOwnedReleases({GameReleaseKey("qov_30"), GameReleaseKey("steam_4")});
    EXPECT_EQ(m_requests.afterBatches().size(), 1U);
    EXPECT_TRUE(log.contains("Found 0 base releases with new DLCs: ''."));
}

// A request to the games database that the client's stop refuses is no failure of the service's:
// an Info line says what is left undone, no Error line is made and nothing is asked for.
TEST_F(AutomaticDlcInstallationTest, AParentReleaseTheStopRefusesIsNotRetrievedWithoutAnError)
{
    // Done before the batch starts. The product 42 is not in the database, so its parent could
    // come from the games database alone, and that request is now refused.
    m_client.sender().abortAllRequests();
    service_library::LogCapture log;
    m_controller.processNewlyOwnedReleases({GameReleaseKey("qov_42")});
    EXPECT_TRUE(m_requests.afterBatches().empty());
    // The expected text stops at the bracket, as the reason given inside it is not part of what is
    // checked.
    EXPECT_TRUE(log.contains("The parent release of 'qov_42' is not retrieved: the client stops ("));
    EXPECT_EQ(test_support::linesAt(log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_EQ(m_routes.totalHits() + m_answers.totalHits(), 0U);
}

// Covers the ways a lookup can end: a parent, no parent field, a null parent, a server error and a
// release known locally.
TEST_F(AutomaticDlcInstallationTest, ReleasesUnknownLocallyFindTheirBaseInTheGamesDatabaseOneByOne)
{
    // qov_40 names the release r1, which is qov_20; qov_41 names no parent at all, qov_43 a null one.
    m_answers.answerRelease("qov", "40", 200, gamesDbReleaseBody("qov", "40", "\"r1\""));
    m_answers.answerRelease("qov", "41", 200, gamesDbReleaseBody("qov", "41", ""));
    m_answers.answerRelease("qov", "42", 500, "broken");
    m_answers.answerRelease("qov", "43", 200, gamesDbReleaseBody("qov", "43", "null"));
    // Answers the second step for qov_40: its own release names just the id r1, and this lookup
    // turns r1 into the release qov_20.
    m_routes.answer("gamesDbRelease", 200, gamesDbReleaseBody("qov", "20", "null"));
    service_library::LogCapture log;
    // The failing qov_42 comes first, so the test also shows that an error does not keep the later
    // releases from being looked up.
    m_controller.processNewlyOwnedReleases({GameReleaseKey("qov_42"), GameReleaseKey("qov_40"),
                                            GameReleaseKey("qov_41"), GameReleaseKey("qov_43"),
                                            GameReleaseKey("qov_50")});
    EXPECT_EQ(m_requests.afterBatches(), std::vector<ProductBuildIdentification>{*m_installed});
    // This line counts the local step alone: qov_50 leads to 60, while 40, 41, 42 and 43 remain.
    // The games database then adds qov_20, hence 2 base releases further down.
    EXPECT_TRUE(log.contains("found 1 parent(s) of newly owned DLCs, 4 unknown release(s) remain."));
    EXPECT_TRUE(log.contains("Failed to retrieve parent release for 'qov_42': "));
    EXPECT_TRUE(log.contains("Unspecified parent ID for release 'qov_41'. Assuming it's a base release"));
    EXPECT_EQ(log.count("Found 2 base releases with new DLCs: 'qov_20', 'qov_60'."), 1U);
    // The base game 60 is not installed.
    EXPECT_TRUE(log.contains("Skipping scheduling automatic DLC installation for 'qov_60': The product '60' was not "
                             "found. Failed to locate the installed product."));
    // One parent lookup, since qov_40 is the one release that names a parent.
    EXPECT_EQ(m_routes.hits("gamesDbRelease"), 1U);
    // One request for each release, including the failed one: it is not tried again within the
    // batch.
    for (const char* id : {"40", "41", "42", "43"}) {
        EXPECT_EQ(m_answers.hits(std::string("/platforms/qov/external_releases/") + id), 1U) << id;
    }
}

TEST_F(AutomaticDlcInstallationTest, OnlyARunningJobThatChangesTheGamesFilesPostponesTheRequest)
{
    struct Row {
        JobType type;
        JobState state;
        bool postponed;
    };
    // Both columns must fit for a postponement: a type that installs, updates or syncs the game's
    // files, and a state in which the job is at work, be it Running, Stopping or Deleting. An
    // update that is still Scheduled or already Completed does not hold the request back, nor does
    // a running backup of cloud saves.
    const std::vector<Row> rows = {
        {JobType::ProductUpdate, JobState::Scheduled, false},  {JobType::ProductUpdate, JobState::Running, true},
        {JobType::ProductInstall, JobState::Stopping, true},   {JobType::LegacyProductSync, JobState::Deleting, true},
        {JobType::ProductUpdate, JobState::Completed, false},  {JobType::ExtrasDownload, JobState::Running, false},
        {JobType::CloudSavesBackup, JobState::Running, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{} {}", static_cast<int>(row.type), row.state));
        // A new controller for each row, so that neither a postponed key nor a counted request
        // carries over from the row before.
        AutomaticDlcInstallationController controller(m_client.sender(), m_singleGameMode);
        RequestedInstallations requests(controller);
        automaticDlcTestJobs({automaticDlcTestJob(7, row.type, "20", row.state)});
        service_library::LogCapture log;
        controller.requestAutomaticDlcInstallation(m_base);
        EXPECT_EQ(requests.afterBatches().size(), row.postponed ? 0U : 1U);
        EXPECT_EQ(log.count("Postponing automatic DLC installation for 'qov_20'."), row.postponed ? 1U : 0U);
        // The end of the job brings a postponed request, and only that.
        automaticDlcTestJobs({});
        controller.updateJobFinished(m_base);
        // One request in total in both cases: a postponed row goes from 0 to 1, and a row that was
        // served at once stays at 1 because the job's end finds nothing postponed.
        EXPECT_EQ(requests.afterBatches(), std::vector<ProductBuildIdentification>{*m_installed});
    }
}

TEST_F(AutomaticDlcInstallationTest, APostponedRequestIsMadeWhenTheJobEndsThoughTheJobListStillShowsItRunning)
{
    service_library::LogCapture log;
    automaticDlcTestJobs({automaticDlcTestJob(7, JobType::ProductUpdate, "20", JobState::Running)});
    m_controller.processNewlyOwnedReleases({GameReleaseKey("qov_21")});
    EXPECT_TRUE(m_requests.afterBatches().empty());
    EXPECT_EQ(log.count("Postponing automatic DLC installation for 'qov_20'."), 1U);

    // The client core reports the job's result before the job list shows the job ended.
    m_controller.installJobFinished(GameReleaseKey("qov_30"));
    // Job 7 is still listed as running here. If the controller simply looked at the list again, it
    // would postpone the request once more and no further event would bring it.
    m_controller.updateJobFinished(m_base);
    EXPECT_EQ(m_requests.afterBatches(), std::vector<ProductBuildIdentification>{*m_installed});
    EXPECT_EQ(log.count("Requesting postponed automatic DLC installation for 'qov_20'."), 1U);
    // The first end used the postponed request up, so further ends of either kind add nothing.
    m_controller.updateJobFinished(m_base);
    m_controller.installJobFinished(m_base);
    EXPECT_EQ(m_requests.afterBatches().size(), 1U);

    // Another job of the game runs when the waited-for one ends: the request waits for that one.
    m_controller.requestAutomaticDlcInstallation(m_base);
    automaticDlcTestJobs({automaticDlcTestJob(8, JobType::ProductInstall, "20", JobState::Running)});
    m_controller.updateJobFinished(m_base);
    EXPECT_EQ(m_requests.afterBatches().size(), 1U);
    EXPECT_EQ(log.count("Postponing automatic DLC installation for 'qov_20'."), 3U);
    // Job 8 is now the job waited for, and its end makes the second request although the list
    // still shows it.
    m_controller.installJobFinished(m_base);
    EXPECT_EQ(m_requests.afterBatches().size(), 2U);
}

// Postponing takes two steps, noting the key and looking at the job once more, and the job may end
// between them. The hook runs code at exactly that point, which makes the race repeatable without
// threads.
TEST_F(AutomaticDlcInstallationTest, AJobEndingWhileTheRequestIsPostponedLeavesExactlyOneRequest)
{
    struct Row {
        const char* name;
        // What happens between the insert into the postponed set and the second look at the job.
        std::function<void(AutomaticDlcInstallationController&)> meanwhile;
        // Requests counted before the test itself reports the job's end.
        std::size_t requestsAtOnce;
    };
    // In the first row no end will be reported later, so the second look has to make the request
    // itself. In the second row updateJobFinished() has already made it, and the second look must
    // not add another. In the third row the request waits.
    const std::vector<Row> rows = {
        {"the job ended and its end found nothing postponed yet", [](auto&) { automaticDlcTestJobs({}); }, 1},
        {"the job ended and its end took the request",
         [this](AutomaticDlcInstallationController& controller) {
             automaticDlcTestJobs({});
             controller.updateJobFinished(m_base);
         },
         1},
        {"the job still runs", [](auto&) {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AutomaticDlcInstallationController controller(m_client.sender(), m_singleGameMode);
        RequestedInstallations requests(controller);
        controller.setAfterPostponingForTesting([&controller, &row] { row.meanwhile(controller); });
        automaticDlcTestJobs({automaticDlcTestJob(7, JobType::ProductUpdate, "20", JobState::Running)});
        controller.requestAutomaticDlcInstallation(m_base);
        EXPECT_EQ(requests.afterBatches().size(), row.requestsAtOnce);
        // Removes the hook, which refers to this pass's row and controller, before the job's end
        // is reported.
        controller.setAfterPostponingForTesting({});
        automaticDlcTestJobs({});
        controller.updateJobFinished(m_base);
        // Whichever side made the request, the total is 1 after the end has been reported: neither
        // lost nor doubled.
        EXPECT_EQ(requests.afterBatches().size(), 1U);
    }
}

TEST_F(AutomaticDlcInstallationTest, InSingleGameModeNoEntryDoesAnything)
{
    // Set after the controller was built, so the test relies on the mode being looked up at each
    // call.
    m_singleGameMode.enabled = true;
    service_library::LogCapture log;
    m_controller.processNewlyOwnedReleases({GameReleaseKey("qov_21")});
    // Checked before anything pumps the controller: no batch was even started.
    EXPECT_TRUE(m_controller.isIdleForTesting());
    m_controller.requestAutomaticDlcInstallation(m_base);
    automaticDlcTestJobs({automaticDlcTestJob(7, JobType::ProductUpdate, "20", JobState::Running)});
    // Calls the postponing step directly with a running job, the case in which a key would
    // otherwise be kept.
    m_controller.postponeAutomaticDlcInstallation(m_base);
    m_controller.requestAutomaticDlcInstallation(m_base);
    automaticDlcTestJobs({});
    m_controller.updateJobFinished(m_base);
    m_controller.installJobFinished(m_base);
    m_controller.requestPostponedDlcInstallation(m_base);
    EXPECT_TRUE(m_requests.afterBatches().empty());
    EXPECT_FALSE(log.contains("automatic DLC installation"));
    EXPECT_FALSE(log.contains("newly owned releases"));

    // Once the mode is off, nothing was kept postponed.
    m_singleGameMode.enabled = false;
    // Had a key been kept while the mode was on, this end of a job would now bring its request.
    m_controller.updateJobFinished(m_base);
    EXPECT_TRUE(m_requests.afterBatches().empty());
}

}  // namespace
}  // namespace tolvan::user_library
