/*
 * Feeds job lists to the process-wide job state monitor and checks what it tells others: state and
 * phase events, pushes on the game-data queue, its log lines and the answers to its queries. A
 * test delivers a list, then reads the collected events and drains the queue, so each check covers
 * what came since the last clearing. Because the monitor outlives the fixture, an empty list is
 * delivered before and after each of these tests. The remaining tests cover the job records
 * themselves: phase numbers, classifications, debug text and adding results.
 */
#include "scheduling/JobStateMonitor.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <Poco/Delegate.h>

#include <stdexcept>
#include <vector>

namespace tolvan::scheduling {
namespace {

using fundamentals::ProductId;

// Builds a new object at each call, so two calls with equal arguments give equal jobs behind
// different pointers.
std::shared_ptr<const JobPresentationData> jobStateTestJob(std::uint32_t id, JobType type, const std::string& product,
                                                           JobState state,
                                                           ProductOperationPhase phase = ProductOperationPhase::None)
{
    JobProgress progress;
    progress.phase = phase;
    return std::make_shared<const JobPresentationData>(
        JobPresentationData{id, JobClassification(type, ProductId(product)), state,
                            localization::LocalizedMessage("game_title"), "/games/" + product, progress});
}

class JobStateMonitorTest : public testing::Test {
protected:
    JobStateMonitorTest()
    {
        // Clears what the monitor still holds from before. The delegates are added last, so this
        // reset raises no events here, and the pushes it causes are drained.
        deliver({});
        drainPushes();
        events.clear();
        monitor.syncJobStateChanged += Poco::delegate(this, &JobStateMonitorTest::onStateChanged);
        monitor.syncJobPhaseChanged += Poco::delegate(this, &JobStateMonitorTest::onPhaseChanged);
    }
    ~JobStateMonitorTest() override
    {
        // Unsubscribes first: the monitor lives on, and a delegate left behind would call into a
        // destroyed fixture. The empty list then leaves no jobs for whoever uses the monitor next.
        monitor.syncJobStateChanged -= Poco::delegate(this, &JobStateMonitorTest::onStateChanged);
        monitor.syncJobPhaseChanged -= Poco::delegate(this, &JobStateMonitorTest::onPhaseChanged);
        deliver({});
    }

    void onStateChanged(const void* /*sender*/, const ProductId& product)
    {
        events.push_back("state " + product.str());
    }
    void onPhaseChanged(const void* /*sender*/, const ProductId& product)
    {
        events.push_back("phase " + product.str());
    }

    void deliver(const JobPresentationList& jobs) { monitor.handleAction(JobQueueStateChanged(jobs)); }

    // Empties the queue and returns the release keys in the order they were pushed, so a second
    // call right after it returns nothing. Each event must carry exactly the one expected reason.
    std::vector<std::string> drainPushes()
    {
        std::vector<std::string> pushed;
        while (auto event = gameData.queue()->tryPop()) {
            EXPECT_EQ(event->reasons, std::set<client_base::GameDataChangedReason>{
                                          client_base::GameDataChangedReason::AvailableOperationsChanged});
            for (const auto& key : event->gameReleaseKeys) {
                pushed.push_back(key.str());
            }
        }
        return pushed;
    }

    // Registers the queue for as long as the fixture lives, which covers the deliveries in both
    // constructor and destructor body.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    JobStateMonitor& monitor = JobStateMonitor::Instance();
    std::vector<std::string> events;
};

TEST_F(JobStateMonitorTest, TellsWhenAJobShowsUpChangesPhaseOrStateAndGoesAway)
{
    const service_library::LogCapture capture;
    deliver({jobStateTestJob(7, JobType::ProductInstall, "42", JobState::Scheduled)});
    EXPECT_TRUE(
        capture.contains("JobStateMonitor changing sync job for game 42 state from None to Scheduled; job id 7"));
    EXPECT_EQ(events, std::vector<std::string>{"state 42"});
    EXPECT_EQ(drainPushes(), std::vector<std::string>{"qov_42"});
    EXPECT_TRUE(monitor.scheduledJobChangesProduct(ProductId("42")));

    // Same content in a new object: silence here shows that jobs are compared by their values and
    // not by their addresses.
    deliver({jobStateTestJob(7, JobType::ProductInstall, "42", JobState::Scheduled)});
    EXPECT_EQ(events.size(), 1U) << "nothing changed";
    EXPECT_TRUE(drainPushes().empty());

    // The state stays Scheduled and just the phase moves, which raises a phase event instead of a
    // state event but still pushes the game.
    deliver({jobStateTestJob(7, JobType::ProductInstall, "42", JobState::Scheduled,
                             ProductOperationPhase::DownloadingFiles)});
    EXPECT_EQ(events, (std::vector<std::string>{"state 42", "phase 42"}));
    EXPECT_EQ(drainPushes(), std::vector<std::string>{"qov_42"});

    deliver({jobStateTestJob(7, JobType::ProductInstall, "42", JobState::Running,
                             ProductOperationPhase::DownloadingFiles)});
    EXPECT_TRUE(
        capture.contains("JobStateMonitor changing sync job for game 42 state from Scheduled to Running; job id 7"));
    const auto active = monitor.activeProductJobIdForGame(ProductId("42"));
    ASSERT_TRUE(active.hasValue());
    EXPECT_EQ(active->jobId, 7U);
    EXPECT_EQ(active->progress.phase, ProductOperationPhase::DownloadingFiles);

    // Both records are emptied, so that the checks below see the completion alone.
    events.clear();
    drainPushes();
    // A completed job counts as no job: the state goes from Running to None. The phase falls back
    // to None as well, yet a single state event is expected and no phase event.
    deliver({jobStateTestJob(7, JobType::ProductInstall, "42", JobState::Completed)});
    EXPECT_TRUE(capture.contains("JobStateMonitor changing sync job for game 42 state from Running to None; job id 7"));
    EXPECT_EQ(events, std::vector<std::string>{"state 42"});
    EXPECT_EQ(drainPushes(), std::vector<std::string>{"qov_42"});
    EXPECT_FALSE(monitor.scheduledJobChangesProduct(ProductId("42")));
    // The recent list still holds the completed job, although the queries by game no longer find
    // it.
    EXPECT_EQ(monitor.getRecentJobList().size(), 1U);
}

TEST_F(JobStateMonitorTest, NeverRecordsExtrasDownloadsOrCloudSavesBackups)
{
    // Games 5 and 6 have a running job each, but of types that are not recorded. Game 7 has two
    // jobs, and the earlier one in the list, id 3, must be the one reported, although it is
    // stopping while id 4 runs.
    deliver({jobStateTestJob(1, JobType::ExtrasDownload, "5", JobState::Running),
             jobStateTestJob(2, JobType::CloudSavesBackup, "6", JobState::Running),
             jobStateTestJob(3, JobType::ProductUpdate, "7", JobState::Stopping),
             jobStateTestJob(4, JobType::ProductInstall, "7", JobState::Running)});
    EXPECT_FALSE(monitor.activeProductJobIdForGame(ProductId("5")).hasValue());
    EXPECT_FALSE(monitor.activeProductJobIdForGame(ProductId("6")).hasValue());
    EXPECT_EQ(monitor.activeProductJobIdForGame(ProductId("7"))->jobId, 3U) << "the first job of a product stays";
    EXPECT_EQ(events, (std::vector<std::string>{"state 7", "state 7"}));
    // The exclusion concerns the records by game; the recent list keeps the four delivered jobs.
    EXPECT_EQ(monitor.getRecentJobList().size(), 4U);
}

TEST_F(JobStateMonitorTest, KeepsThePauseStateOfTheLastAction)
{
    monitor.handleAction(JobPauseStateChangedAction(fundamentals::PauseState{fundamentals::PauseReason::GameLaunched}));
    EXPECT_TRUE(monitor.areJobsPaused());
    // A state without reasons replaces the earlier one as a whole; the reason that caused the
    // pause need not be named again.
    monitor.handleAction(JobPauseStateChangedAction(fundamentals::PauseState{}));
    EXPECT_FALSE(monitor.areJobsPaused());
}

TEST(JobRecordsTest, MapsPhasesToTheirStoredNumbersAndBack)
{
    EXPECT_EQ(toWeak(ProductOperationPhase::MovingFiles), 11);
    EXPECT_EQ(toProductOperationPhase(16), ProductOperationPhase::ApplyingDiffPatches);
    // Walks the enumeration's own values, which differ from the stored numbers, and sends each one
    // there and back. Two phases sharing a stored number would fail here.
    for (int phase = 0; phase <= 12; ++phase) {
        const auto value = static_cast<ProductOperationPhase>(phase);
        EXPECT_EQ(toProductOperationPhase(toWeak(value)), value);
    }
    // Gaps in the stored numbering: they must throw, so that an unknown number is not taken for a
    // phase.
    for (const int stored : {2, 6, 18}) {
        try {
            toProductOperationPhase(stored);
            ADD_FAILURE() << stored;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Unrecognised ProductOperationPhase, " + std::to_string(stored) + ", to enumeration mapping.");
        }
    }
    try {
        // One past the last value of the loop above, so it has no stored number; the error text
        // quotes the enumeration's value.
        toWeak(static_cast<ProductOperationPhase>(13));
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unrecognised conversion of the strong enumeration type ProductOperationPhase(13) "
                                   "to its weak type mapping.");
    }
}

TEST(JobRecordsTest, ClassificationsCompareTheirOptionalPartsAndDescribeJobs)
{
    const JobClassification plain(JobType::ProductInstall, ProductId("42"));
    const JobClassification withParent(JobType::ProductInstall, ProductId("42"),
                                       fundamentals::GameReleaseKey(ProductId("1")));
    // Same type and product, but a parent on one side only: that makes them different jobs.
    EXPECT_FALSE(plain == withParent);
    EXPECT_TRUE(withParent == JobClassification(JobType::ProductInstall, ProductId("42"),
                                                fundamentals::GameReleaseKey(ProductId("1"))));
    EXPECT_EQ(jobStateTestJob(7, JobType::ProductInstall, "42", JobState::Running)->toDebugString(),
              "ProductInstall (42) id: 7 state: Running");
    // The result is built either from an error code, which leaves the job id empty, or from a job
    // id, which implies success.
    EXPECT_EQ(JobAddingResult(JobAddingCode::ErrorDuplicateJob).jobId.hasValue(), false);
    EXPECT_EQ(JobAddingResult(9U).code, JobAddingCode::Success);
}

}  // namespace
}  // namespace tolvan::scheduling
