/*
 * Drives a client core through start-up, page load, periodic checks, pausing and shut-down, and
 * checks the outcome through log lines, recorded product checks and status reports. A test usually
 * sets up storage, tokens or task factories, calls makeCore, pumps until the first initialisation
 * report and then acts on the core. Much of the core's work ends on other threads or arrives as
 * queued messages, so effects of that kind are awaited with pumpUntil, while effects due before a
 * call returns are asserted straight after it. GateTask holds a sub-system busy at a chosen point,
 * which makes otherwise racy states repeatable. The fixture's destructor shuts down whatever core
 * a test leaves behind, so a test that ends its core itself must also reset the core pointer to
 * null.
 */
#include "client_core/ClientCore.h"
#include "client_core/CoreNotification.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/jobs/UpdateProductJobData.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "frontend_communication/ApplyGameSettingsAction.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseReason.h"
#include "fundamentals/ScopeTimer.h"
#include "product_modification/ProductState.h"
#include "scheduling/SubSystemId.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"
#include "website_data/UserDataMonitor.h"

#include "ClientCoreTestSupport.h"
#include "JobListTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::connectivity::ApiStatus;
using tolvan::fundamentals::PauseReason;
using tolvan::fundamentals::PauseState;
using tolvan::product_management::UpdateCheckMode;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::product_modification::ProductState;
using InitResult = InitializationData::InitializationResult;

// These texts must match the core's log output word for word. LogCapture counts a line that merely
// contains the text, so one busy line satisfies both its own constant and skippedLine.
constexpr const char* installerBusyLine =
    "The scheduling for the periodic product check was skipped as the installer is busy.";
constexpr const char* jobsBusyLine = "The scheduling for the periodic product check was skipped as the jobs are busy.";
// The common beginning of the two busy lines above. A count of 0 rules out both reasons at once,
// and a count of 1 next to a specific line shows that no second skip was logged.
constexpr const char* skippedLine = "The scheduling for the periodic product check was skipped";
// The number is part of the match: the line is found only when exactly one stored job is cleared,
// which is what the stored-jobs test writes.
constexpr const char* clearedJobsLine = "Cleaning scheduled jobs list (1 jobs) because user is not logged in";

class ClientCoreTest : public core_test::ClientCoreFixture {};

// One starting status and the pause state the core must have as soon as it is built; a default
// PauseState means not paused.
struct StartingPauseRow {
    ApiStatus status;
    PauseState expected;
};

class ClientCoreStartingPauseTest : public core_test::ClientCoreFixture,
                                    public testing::WithParamInterface<StartingPauseRow> {};

TEST_P(ClientCoreStartingPauseTest, TheSubSystemsPauseForTheConnectionUnlessTheBackendIsReachable)
{
    // Nothing is pumped between building the core and reading its state, so the pause has to be in
    // place when the constructor returns rather than after a first status check.
    makeCore(GetParam().status, recordingParts());
    EXPECT_EQ(core->subSystemController().pauseState(), GetParam().expected);
    EXPECT_EQ(core->apiStatus(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    ApiStatuses, ClientCoreStartingPauseTest,
    testing::Values(StartingPauseRow{ApiStatus::Unknown, PauseState{PauseReason::ConnectionProblem}},
                    StartingPauseRow{ApiStatus::Online, PauseState{}},
                    StartingPauseRow{ApiStatus::Offline, PauseState{PauseReason::ConnectionProblem}}));

TEST_F(ClientCoreTest, TheInitialisationReportsSuccessWithTheJobQueueAlreadyThere)
{
    bool queueAtReport = false;
    ApiStatus statusAtReport = ApiStatus::Unknown;
    // Installed before the core exists so that the report cannot be missed. The values are sampled
    // inside the callback because a look after the pump would not show whether the queue was there
    // before the report or came later.
    listener.whenInitialized = [&](const InitializationData& data) {
        queueAtReport = core->isJobQueueInitialized();
        statusAtReport = data.apiStatus;
    };
    makeCore(ApiStatus::Online, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    // Comparing the whole vector also checks the number of reports: a second one delivered by now
    // would fail the test.
    EXPECT_EQ(listener.results, std::vector<InitResult>{InitResult::Success});
    EXPECT_TRUE(queueAtReport);
    EXPECT_EQ(statusAtReport, ApiStatus::Online);
    EXPECT_NE(core->jobQueue(), nullptr);
}

TEST_F(ClientCoreTest, AFailingDatabaseUpgradeReportsFailureAndStillLoadsTheProducts)
{
    auto parts = recordingParts();
    // With `true` the task throws as soon as it runs, before it waits on its gate, so nobody has
    // to open it and the test needs no handle to it.
    parts.makeUpgradeDatabaseTask = [] {
        return Poco::AutoPtr<tolvan::scheduling::ClientTask>(
            new core_test::GateTask(tolvan::scheduling::SubSystemId::shortTasks, true));
    };
    makeCore(ApiStatus::Online, std::move(parts));
    ASSERT_TRUE(pumpUntilInitialized());
    // Failure describes the upgrade alone here: the initialisation still runs to its end, and the
    // job queue exists afterwards.
    EXPECT_EQ(listener.results, std::vector<InitResult>{InitResult::Failure});
    EXPECT_TRUE(core->isJobQueueInitialized());
}

// The product loading keeps only the states of installed games: the states are stored once it ended,
// before the page reports.
TEST_F(ClientCoreTest, StoredStatesAskForForcedChecksOnceWhenTheQueueStarts)
{
    makeCore(ApiStatus::Online, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    // Products 1 and 2 are in states that call for a check; product 3, installed with nothing
    // pending, is the counter-example that must not show up in the record.
    storeLocked(ProductState(tolvan::fundamentals::ProductId("1"), ProductInstallationState::RequestInstall,
                             ProductOperationState::InstallPending));
    storeLocked(ProductState(tolvan::fundamentals::ProductId("2"), ProductInstallationState::MissingMinimanifest,
                             ProductOperationState::Nothing));
    storeLocked(ProductState(tolvan::fundamentals::ProductId("3"), ProductInstallationState::Installed,
                             ProductOperationState::Nothing));
    int pageLoads = 0;
    QObject::connect(core, &ClientCore::pageContentLoaded, [&pageLoads] { ++pageLoads; });

    // Two page loads tell the one-time work from the repeated work: the first starts the queue and
    // asks for the checks, the second may only emit pageContentLoaded again.
    core->handleContentPageLoaded();
    core->handleContentPageLoaded();

    // Vector equality covers order and number: product 1 before product 2, each once, both forced.
    // Nothing is pumped before the comparison, so the checks must have been asked for when the
    // page load call returns.
    const std::vector<core_test::ClientCoreFixture::SingleCheck> expected{
        {"job state requesting installation", "1", UpdateCheckMode::ForceUpdate},
        {"job state missing mini-manifest", "2", UpdateCheckMode::ForceUpdate},
    };
    EXPECT_EQ(singleChecks(), expected);
    EXPECT_EQ(pageLoads, 2);
}

TEST_F(ClientCoreTest, APageLoadAfterTheShutDownRequestNeverStartsTheQueue)
{
    makeCore(ApiStatus::Online, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    // This state leads to a forced check when the queue starts, as the test above shows, so an
    // empty record here means that the queue was not started.
    storeLocked(ProductState(tolvan::fundamentals::ProductId("1"), ProductInstallationState::RequestInstall,
                             ProductOperationState::InstallPending));
    int pageLoads = 0;
    QObject::connect(core, &ClientCore::pageContentLoaded, [&pageLoads] { ++pageLoads; });
    // No pumping may follow within this test. The handler that deletes the core is installed by
    // shutDownCore in the fixture's destructor; a shut-down report delivered earlier would just be
    // counted.
    core->requestShutdown();
    core->handleContentPageLoaded();
    EXPECT_TRUE(singleChecks().empty());
    // The page still gets its signal although the queue start is left out.
    EXPECT_EQ(pageLoads, 1);
}

// How the sign-in of the run went before the queue starts.
enum class SignInEnd { None, SignedOut, Refused };

// A backend status combined with the way the sign-in ended, and whether the stored jobs must then
// be cleared at the page load.
struct StoredJobRow {
    ApiStatus status;
    SignInEnd end;
    bool cleared;
};

class ClientCoreStoredJobsTest : public core_test::ClientCoreFixture,
                                 public testing::WithParamInterface<StoredJobRow> {};

// Nobody is signed in to the manager; the stored jobs go only when the sign-in ended (a sign-out or
// a refused token) while the backend is reachable. A sign-in that failed for a passing reason, such as
// a refresh that met a connection reset, leaves the manager merely not signed in: the jobs stay.
TEST_P(ClientCoreStoredJobsTest, TheStoredJobsGoOnlyAfterASignOutOrARefusedTokenWhileOnline)
{
    // The sign-in has to end before the core is made, since the core is handed this manager and
    // decides from it later. The None row leaves the manager as the fixture built it.
    if (GetParam().end == SignInEnd::SignedOut) {
        // Signs in first so that signOut ends an actual sign-in; without this step the row would
        // hardly differ from None.
        http->setAsAuthenticated(
            tolvan::http::AuthenticationTokens("acc-1", "ref-1", 41, std::chrono::hours(1), std::string("session-1"),
                                               tolvan::http::AuthenticationTokens::Status::Success));
        http->signOut();
    } else if (GetParam().end == SignInEnd::Refused) {
        http->noteSignInRefused();
    }
    // Every row gives the same answer here, so a difference in the results cannot come from
    // isSignedIn; it must come from how the sign-in ended and from the status.
    EXPECT_FALSE(http->isSignedIn());
    const tolvan::test_support::TemporaryDirectory games;
    // Written before the core exists because the initialisation reads the stored list. The install
    // folder lies in a temporary directory that lives to the end of the test body.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(
        job_list_test::liveJobs({job_list_test::installData(1, games.path().string())})));
    makeCore(GetParam().status, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    // Started after the initialisation, so the count below covers what the page load logs.
    const tolvan::service_library::LogCapture capture;
    core->handleContentPageLoaded();
    EXPECT_EQ(capture.count(clearedJobsLine), GetParam().cleared ? 1u : 0u);
    ASSERT_NE(core->jobQueue(), nullptr);
    if (GetParam().cleared) {
        // The queue's dispatcher thread publishes the emptied list once it runs.
        EXPECT_TRUE(
            core_test::pumpUntil([this] { core->serviceCalls(); }, [this] { return !core->jobQueue()->isBusy(); }));
    } else {
        // Not started, the queue keeps the stored job; its thread may load it after this step.
        EXPECT_TRUE(
            core_test::pumpUntil([this] { core->serviceCalls(); }, [this] { return core->jobQueue()->isBusy(); }));
    }
}

// Both conditions are varied separately: a refusal clears the jobs with Online but not with
// Unknown, and Online clears them after a sign-out or a refusal but not with None.
INSTANTIATE_TEST_SUITE_P(ApiStatuses, ClientCoreStoredJobsTest,
                         testing::Values(StoredJobRow{ApiStatus::Online, SignInEnd::None, false},
                                         StoredJobRow{ApiStatus::Online, SignInEnd::SignedOut, true},
                                         StoredJobRow{ApiStatus::Online, SignInEnd::Refused, true},
                                         StoredJobRow{ApiStatus::Unknown, SignInEnd::Refused, false},
                                         StoredJobRow{ApiStatus::Offline, SignInEnd::SignedOut, false}));

TEST_F(ClientCoreTest, ThePeriodicCheckSkipsWhileTheInstallerIsBusyAndNoQueueExists)
{
    // A closed gate in the upgrade task holds the initialisation back, so the job queue does not
    // exist yet when the periodic check is asked for.
    Poco::AutoPtr<core_test::GateTask> upgrade(
        new core_test::GateTask(tolvan::scheduling::SubSystemId::shortTasks, false));
    Poco::AutoPtr<core_test::GateTask> install(
        new core_test::GateTask(tolvan::scheduling::SubSystemId::installer, false));
    auto parts = recordingParts();
    // The lambda keeps its own counted reference and returns another, so the test can still watch
    // and open the very task that the core runs.
    parts.makeUpgradeDatabaseTask = [upgrade] { return Poco::AutoPtr<tolvan::scheduling::ClientTask>(upgrade); };
    makeCore(ApiStatus::Online, std::move(parts));
    core->subSystemController().pushUniqueTask(install);
    // Pushing a task merely hands it over; waiting until both have started makes sure the
    // installer is truly occupied before the check looks at it. No service step is needed, as the
    // tasks run on their own threads.
    ASSERT_TRUE(core_test::pumpUntil([] {}, [&] { return upgrade->started() && install->started(); }));

    const tolvan::service_library::LogCapture capture;
    core->schedulePeriodicProductCheckIfNotBusy();
    // One logged line fulfils this count and the next. Together they say that a single skip
    // happened and that its reason was the installer, not the missing queue.
    EXPECT_EQ(capture.count(skippedLine), 1u);
    EXPECT_EQ(capture.count(installerBusyLine), 1u);
    EXPECT_EQ(allProductsChecks.load(), 0);
    // Opened before the destructor shuts the core down, so that neither task is still waiting on
    // its gate by then.
    install->open();
    upgrade->open();
}

// The client's settings file for one test: written before the core reads it, removed after.
class ClientCoreSettingsFile {
public:
    // Creates the folder if needed and replaces any earlier content. The stream is a temporary
    // that closes at the end of its statement, so the text is on disk when the constructor returns
    // and a core made next can read it.
    explicit ClientCoreSettingsFile(const std::string& json)
    {
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << json;
    }
    ~ClientCoreSettingsFile() { std::filesystem::remove(m_path); }
    // Not copyable, because the destructor of a copy would remove the file while the other object
    // still counts on it.
    ClientCoreSettingsFile(const ClientCoreSettingsFile&) = delete;
    ClientCoreSettingsFile& operator=(const ClientCoreSettingsFile&) = delete;

private:
    // The path is the same for every instance, so two alive at once would overwrite and remove
    // each other's file. As a member initialiser it is set before the constructor body uses it.
    const std::string m_path = tolvan::fundamentals::constants::globalConfigurationFilePath;
};

TEST_F(ClientCoreTest, AnETagPruningTickWhileThePruningIsQueuedQueuesNoSecondOne)
{
    // Fires at once and then once a second of the timer's clock, which moves only when told.
    const ClientCoreSettingsFile settings(R"({"eTagsDbPruningDelay": 0, "eTagsDbPruningInterval": 1})");
    // The gate occupies the short tasks, so a pruning queued by the first tick cannot run and is
    // still waiting when the next tick comes.
    Poco::AutoPtr<core_test::GateTask> gate(
        new core_test::GateTask(tolvan::scheduling::SubSystemId::shortTasks, false));
    auto parts = recordingParts();
    parts.makeUpgradeDatabaseTask = [gate] { return Poco::AutoPtr<tolvan::scheduling::ClientTask>(gate); };
    // The timer's own lines tell when it fired.
    const tolvan::service_library::LogCapture capture(8, {std::string(tolvan::fundamentals::timerChannel)});
    // The line logged when a task is refused because an equal one is already queued; it is the
    // evidence that a later tick added nothing.
    const std::string alreadyQueued = "Error during adding unique task PruneETagsDbTask";
    makeCore(ApiStatus::Online, std::move(parts));
    // The blocking task must be running before the first tick is judged, or the pruning might not
    // have to wait behind it.
    ASSERT_TRUE(core_test::pumpUntil([] {}, [&] { return gate->started(); }));
    ASSERT_TRUE(core_test::pumpUntil([] {}, [&] { return capture.contains("Firing Timer 'ETags DB Pruning'"); }));
    EXPECT_EQ(capture.count(alreadyQueued), 0u) << "the first tick queues the pruning behind the blocked task";

    // The timer looks at its clock about once a second: a second passes on it until a tick finds the
    // pruning still queued. On a busy machine the second tick has been seen to queue silently (the
    // first pruning no longer queued); a later tick is the one refused.
    ASSERT_TRUE(core_test::pumpUntil([&] { timerClock.advance(std::chrono::seconds(1)); },
                                     [&] { return capture.count(alreadyQueued) >= 1; }));

    // The manual clock is no longer advanced from here on, so waiting for the pruning to run does
    // not itself bring further ticks.
    gate->open();
    ASSERT_TRUE(
        core_test::pumpUntil([] {}, [&] { return capture.contains("Pruning ETags older than 604800 seconds."); }));
    EXPECT_EQ(capture.count("Pruning ETags older than"), 1u) << "exactly one pruning was queued";
}

TEST_F(ClientCoreTest, AGameSettingsChangeNeedingAnUpdateQueuesOneUpdateJobOfTheNewBuild)
{
    const tolvan::test_support::TemporaryDirectory games;
    // Stored before the core is made. The helper records build 5117, so the later request for
    // build 9 is a real change of build.
    core_test::storeInstalledProduct(session(), "5", (games.path() / "Game 5").string());
    reopenDatabase();
    makeCore(ApiStatus::Unknown, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    ASSERT_NE(core->jobQueue(), nullptr);
    // The installer is kept busy, so that the update job stays queued once the page started the queue.
    Poco::AutoPtr<core_test::GateTask> install(
        new core_test::GateTask(tolvan::scheduling::SubSystemId::installer, false));
    // The order matters: after the initialisation, but before the page load starts the queue, so
    // the installer is already taken when the update job arrives.
    core->subSystemController().pushUniqueTask(install);
    ASSERT_TRUE(core_test::pumpUntil([] {}, [&] { return install->started(); }));
    core->handleContentPageLoaded();

    // The page's request for build 9 of the installed game, from the signed-in user (nobody here).
    const tolvan::service_library::LogCapture capture;
    // The request goes over the message bus instead of straight to the core, so nothing happens
    // until pumpUntil delivers the published actions.
    tolvan::communication::ActionPublisher publisher;
    publisher.publishAction(std::make_unique<tolvan::frontend_communication::ApplyGameSettingsAction>(
        tolvan::frontend_communication::ApplyGameSettingsAction::Builder(
            tolvan::fundamentals::GameReleaseKey(tolvan::fundamentals::ProductId("5")))
            .setUserId(tolvan::website_data::UserDataMonitor::Instance().userId())
            .setBuildId(tolvan::frontend_communication::ApplyGameSettingsAction::Change<std::uint64_t>(
                tolvan::fundamentals::Optional<std::uint64_t>(9)))
            .build()));
    const auto update = tolvan::scheduling::JobType::ProductUpdate;
    ASSERT_TRUE(core_test::pumpUntil(
        [this] { core->serviceCalls(); },
        [&] { return core->jobQueue()->findBusyJob(update, tolvan::fundamentals::ProductId("5")) != nullptr; }));
    EXPECT_EQ(capture.count("A product update is needed after the application of game settings for 'qov_5'."), 1u);

    // The stored list holds it as the request asked: one update (not a repair) to build 9.
    std::vector<std::shared_ptr<UpdateProductJobData>> updates;
    // The job appears in the queue first and the stored list may follow later, so the list is
    // polled instead of read once.
    ASSERT_TRUE(core_test::pumpUntil([this] { core->serviceCalls(); },
                                     [&] {
                                         // Each pass reads the whole list afresh, and the wait
                                         // ends with the first read that holds an update. The size
                                         // checked afterwards therefore comes from one read, not
                                         // from the same job seen twice.
                                         std::vector<std::shared_ptr<JobData>> stored;
                                         updates.clear();
                                         // A failed read counts as not there yet and is tried
                                         // again on the next pass.
                                         if (StorageDBSerializer::DeserializeJobList(stored)) {
                                             for (const auto& job : stored) {
                                                 // The cast yields null for jobs of other kinds,
                                                 // which are skipped, so only update jobs are
                                                 // counted.
                                                 if (auto data = std::dynamic_pointer_cast<UpdateProductJobData>(job)) {
                                                     updates.push_back(std::move(data));
                                                 }
                                             }
                                         }
                                         return !updates.empty();
                                     }));
    // Must stop the test on failure, since the lines below index the first element.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->buildIdentification().productId, tolvan::fundamentals::ProductId("5"));
    EXPECT_EQ(updates[0]->buildIdentification().buildId, tolvan::fundamentals::Optional<unsigned long long>(9ULL));
    EXPECT_FALSE(updates[0]->isVerifying());
    install->open();
}

TEST_F(ClientCoreTest, ThePeriodicCheckSkipsWhileAJobIsQueuedAndOtherwiseChecksEveryProduct)
{
    const tolvan::test_support::TemporaryDirectory games;
    // The list has to be stored before the core is made, because the initialisation is what loads
    // it into the queue.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(
        job_list_test::liveJobs({job_list_test::installData(1, games.path().string())})));
    makeCore(ApiStatus::Unknown, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    // The initialisation listed the stored job. Until the page starts the queue nothing runs it: once
    // started, its preparation asks a backend that cannot be reached and may fail it at any moment.
    ASSERT_NE(core->jobQueue(), nullptr);
    ASSERT_TRUE(core->jobQueue()->isBusy());
    {
        // The inner scope ends this capture, so the lines of the first check cannot be mistaken
        // for lines of the second one below.
        const tolvan::service_library::LogCapture capture;
        core->schedulePeriodicProductCheckIfNotBusy();
        EXPECT_EQ(capture.count(jobsBusyLine), 1u);
        EXPECT_EQ(capture.count(skippedLine), 1u);
        EXPECT_EQ(allProductsChecks.load(), 0);
    }
    // For the second half the queue has to become empty: the page load starts it, then the list is
    // cleared and the user signed out. The queue turns idle some time after these calls, hence the
    // wait.
    core->handleContentPageLoaded();
    core->clearDownloadsList();
    core->signOut();
    ASSERT_TRUE(core_test::pumpUntil([this] { core->serviceCalls(); }, [this] { return !core->jobQueue()->isBusy(); }));
    const tolvan::service_library::LogCapture capture;
    core->schedulePeriodicProductCheckIfNotBusy();
    EXPECT_EQ(capture.count(skippedLine), 0u);
    // The counter stood at 0 after the skipped check, so 1 means that this second call asked for
    // all products exactly once.
    EXPECT_EQ(allProductsChecks.load(), 1);
}

TEST_F(ClientCoreTest, QueueOperationsBeforeTheQueueExistsWarnAndSkip)
{
    // Held closed for the whole test, this keeps the initialisation from ending, so each operation
    // below meets a core without a queue.
    Poco::AutoPtr<core_test::GateTask> upgrade(
        new core_test::GateTask(tolvan::scheduling::SubSystemId::shortTasks, false));
    auto parts = recordingParts();
    parts.makeUpgradeDatabaseTask = [upgrade] { return Poco::AutoPtr<tolvan::scheduling::ClientTask>(upgrade); };
    makeCore(ApiStatus::Online, std::move(parts));
    const tolvan::service_library::LogCapture capture;
    // The job numbers are arbitrary: without a queue there is nothing to look them up in, and the
    // call must return with a warning.
    core->handleJobRemovalRequested(7);
    core->handleJobReordering({1, 2});
    core->clearDownloadsList();
    core->signOut();
    core->handleContentPageLoaded();
    // The expected line is built from the method's own name, for example "signOut: the job queue
    // does not exist yet, so the queue step is skipped.", and each must occur once.
    for (const char* operation :
         {"handleJobRemovalRequested", "handleJobReordering", "clearDownloadsList", "signOut"}) {
        EXPECT_EQ(
            capture.count(std::string(operation) + ": the job queue does not exist yet, so the queue step is skipped."),
            1u)
            << operation;
    }
    EXPECT_EQ(capture.count("handleContentPageLoaded: the job queue does not exist yet"), 1u);
    // Checked after all the calls, so it also shows that none of them created the queue as a side
    // effect.
    EXPECT_FALSE(core->isJobQueueInitialized());
    upgrade->open();
}

TEST_F(ClientCoreTest, ConnectivityPausesAndRegainedWhileSignedOutOnlyWarns)
{
    // The id goes into the warning expected below. The monitor is shared by the whole process, so
    // the id is set back to 0 at the end lest later tests see it.
    tolvan::website_data::UserDataMonitor::Instance().setUserId(4711);
    makeCore(ApiStatus::Online, recordingParts());
    core->handleAction(tolvan::communication::InternetConnectivityChangedAction(false, 0));
    EXPECT_EQ(core->subSystemController().pauseState(), PauseState{PauseReason::ConnectionProblem});

    const tolvan::service_library::LogCapture capture;
    core->handleAction(tolvan::communication::InternetConnectivityChangedAction(true, 1500));
    EXPECT_EQ(core->subSystemController().pauseState(), PauseState{});
    EXPECT_EQ(capture.count("User 4711 is not signed in, so fetching will not be done upon internet connectivity "
                            "being true."),
              1u);
    // Regaining the connection does not start a product check while nobody is signed in.
    EXPECT_EQ(allProductsChecks.load(), 0);
    // The pause state changes within handleAction, but the listener hears of it through the
    // notification queue, so both reports have to be pumped in first.
    ASSERT_TRUE(
        core_test::pumpUntil([this] { core->serviceCalls(); }, [this] { return listener.pauseStates.size() >= 2; }));
    EXPECT_EQ(listener.pauseStates.front(), PauseState{PauseReason::ConnectionProblem});
    EXPECT_EQ(listener.pauseStates.back(), PauseState{});
    tolvan::website_data::UserDataMonitor::Instance().setUserId(0);
}

TEST_F(ClientCoreTest, AUserPauseSurvivesTheConnectionComingBack)
{
    // With Unknown the core starts paused for the connection. The user's pause joins that reason,
    // the returning connection takes away ConnectionProblem alone, and the state is empty only
    // after the user's unpause.
    makeCore(ApiStatus::Unknown, recordingParts());
    core->handlePauseRequest(PauseReason::RequestedByUser);
    core->handleAction(tolvan::communication::InternetConnectivityChangedAction(true, 0));
    EXPECT_EQ(core->subSystemController().pauseState(), PauseState{PauseReason::RequestedByUser});
    core->handleUnpauseRequest(PauseReason::RequestedByUser);
    EXPECT_EQ(core->subSystemController().pauseState(), PauseState{});
}

// The core's start-up order: the game piece cache is renewed once the core is initialised, a
// successful status check keeps its schedule, and the shut-down request stops it.
TEST_F(ClientCoreTest, TheGamePieceCacheIsRenewedFromTheInitialisationUntilTheShutDownRequest)
{
    const tolvan::service_library::LogCapture capture(6);
    makeCore(ApiStatus::Online, recordingParts());
    EXPECT_FALSE(core->isGamePieceCacheManagerStartedForTesting());
    ASSERT_TRUE(pumpUntilInitialized());
    // The initialisation ends on a task's thread; the manager starts on the service step.
    ASSERT_TRUE(core_test::pumpUntil([this] { core->serviceCalls(); },
                                     [this] { return core->isGamePieceCacheManagerStartedForTesting(); }));
    // The first start logs this line and the "Starting or updating" line once each. The Offline
    // result adds nothing, so the count stays at 1; the Online result brings both to 2.
    EXPECT_EQ(capture.count("Changing game piece cache invalidation delay to 900s."), 1u);
    core->handleApiStatusResult(ApiStatus::Offline);
    EXPECT_EQ(capture.count("Starting or updating game piece cache manager."), 1u) << "only a successful check";
    core->handleApiStatusResult(ApiStatus::Online);
    EXPECT_EQ(capture.count("Starting or updating game piece cache manager."), 2u);
    EXPECT_EQ(capture.count("Changing game piece cache invalidation delay to 900s."), 2u);

    bool stoppedAtShutDownReport = false;
    // Set before the request so that the report finds it. The manager is looked at first, because
    // the core must not be used once shutdownAndDeleteSelf has been called.
    listener.whenShutDown = [this, &stoppedAtShutDownReport] {
        stoppedAtShutDownReport = !core->isGamePieceCacheManagerStartedForTesting();
        core->shutdownAndDeleteSelf();
        // Ends the wait below and makes shutDownCore in the fixture's destructor return at once,
        // so the core is not shut down a second time.
        core = nullptr;
    };
    core->requestShutdown();
    // Read before any pumping: the manager stops with the request itself, not with the report that
    // follows.
    EXPECT_FALSE(core->isGamePieceCacheManagerStartedForTesting());
    ASSERT_TRUE(core_test::pumpUntil([this] { core->serviceCalls(); }, [this] { return core == nullptr; }));
    EXPECT_TRUE(stoppedAtShutDownReport);
}

TEST_F(ClientCoreTest, InSingleGameModeTheGamePieceCacheIsNeverRenewed)
{
    // Set before makeCore, which passes the mode to the core's constructor.
    singleGameMode.enabled = true;
    makeCore(ApiStatus::Online, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    EXPECT_FALSE(core->isGamePieceCacheManagerStartedForTesting());
}

TEST_F(ClientCoreTest, TheShutDownReportIsTheLastAndDeletesTheCoreOnce)
{
    makeCore(ApiStatus::Online, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    const tolvan::service_library::LogCapture capture;
    // Pumps until the last report has deleted the core and reset the pointer. The destructor calls
    // it again, finds null and returns, so one report and one destruction remain the total.
    shutDownCore();
    EXPECT_EQ(listener.shutdownReports, 1);
    EXPECT_EQ(capture.count("Destroying core"), 1u);

    // The queue takes nothing after the last report.
    int late = 0;
    // Enqueued after the core is gone and then dispatched by hand: had the queue accepted the
    // notification, the callback would have raised the counter.
    queue.enqueue(makeCoreNotification<CoreStatusListener>([&late](CoreStatusListener*) { ++late; }));
    queue.dispatch();
    EXPECT_EQ(late, 0);
}

// The core's own external users upload hears the bus: signed out, a friend list is refused
// before any request.
TEST_F(ClientCoreTest, TheCoresExternalUsersUploadRefusesAListWhileNobodyIsSignedIn)
{
    makeCore(ApiStatus::Online, recordingParts());
    ASSERT_TRUE(pumpUntilInitialized());
    const tolvan::service_library::LogCapture capture;
    tolvan::communication::ActionPublisher publisher;
    // A single well-formed entry is enough, since the list is refused for the missing sign-in and
    // not for its content.
    publisher.publishAction(std::make_unique<tolvan::external_platforms::ExternalFriendsAndPresenceRetrievedAction>(
        tolvan::fundamentals::SupportedPlatform("steam"),
        std::vector<tolvan::external_platforms_fundamentals::UserInfo>{
            {tolvan::external_platforms_fundamentals::ExternalUserId(tolvan::fundamentals::SupportedPlatform("steam"),
                                                                     "1"),
             true,
             "Ann",
             {},
             {},
             {}}}));
    ASSERT_TRUE(core_test::pumpUntil(
        [this] { core->serviceCalls(); },
        [&capture] { return capture.contains("external-users request should not be sent before any login action."); }));
    // The wait above ends at the first such line; this count adds that the one published action
    // was refused only once.
    EXPECT_EQ(capture.count("external-users request should not be sent before any login action."), 1U);
}

}  // namespace
}  // namespace TolvanClient
