/*
 * Checks how jobs become download figures and how the handler exchanges messages with the page.
 * The first test feeds single jobs straight to the progress strategies. The fixture tests push
 * queue, speed and pause actions into one handler and read back the JSON it publishes. Time comes
 * from a clock moved by hand, so the throttle can be tested to the millisecond. In the other
 * direction JSON commands pass through the dispatcher, and the resulting events reach a recorder
 * once the monitor registry is serviced.
 */
#include "ui/internals/JobQueueHandler.h"
#include "communication/ActionMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "http/DownloadSpeedChangedAction.h"
#include "scheduling/JobActions.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "ui/UiActions.h"
#include "ui/UiEventsMonitor.h"
#include "ui/internals/ProgressCalculationStrategy.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::ui {
namespace {

using scheduling::JobPresentationData;
using scheduling::JobState;
using scheduling::JobType;
using scheduling::ProductOperationPhase;
using service_library::LogCapture;

// The product id is the job id plus 2, so job 1 belongs to product 3 and a mix-up of the two ids
// would show in the expected key qov_3. The fractions p and o are stored without clamping, which
// lets rows pass 1.5, -0.5 or NaN.
std::shared_ptr<const JobPresentationData> downloadsJob(std::uint32_t id, JobType type, ProductOperationPhase phase,
                                                        std::uint64_t size, float p, float o = 0,
                                                        JobState state = JobState::Running)
{
    auto job = std::make_shared<JobPresentationData>(
        JobPresentationData{id,
                            scheduling::JobClassification(type, fundamentals::ProductId(std::to_string(id + 2))),
                            state,
                            localization::LocalizedMessage("job__install").withArgument("gameName", "Three"),
                            "/games/three",
                            {}});
    // The job becomes const only when it is returned, so its progress can still be filled in here.
    job->progress.downloadSize = size;
    job->progress.progress.phaseProgress = p;
    job->progress.progress.overallProgress = o;
    job->progress.phase = phase;
    return job;
}

TEST(ProgressCalculationStrategyTest, EachKindOfJobGivesItsRemainingSizeAndProgress)
{
    struct Row {
        JobType type;
        ProductOperationPhase phase;
        float p;
        float o;
        // Bytes still to download, out of the 1000 that the loop below gives every job.
        std::uint64_t remaining;
        // Either a percentage or the bare fraction, depending on type and phase: p = 0.25 gives 25
        // for an install but 0.25 for a cloud saves backup, both in DownloadingFiles.
        float phaseProgress;
        float overall;
    };
    // p and o differ in each ordinary row, so the result shows which one was used.
    // LegacyProductSync takes 40 from o = 0.4 for both percentages but its 750 bytes from p =
    // 0.25. ExtrasDownload ignores o = 0.1 and gets its overall 50 from p = 0.5. An install still
    // counts all 1000 bytes while it gets the file list, and none once it moves files.
    const std::vector<Row> rows{
        {JobType::ProductInstall, ProductOperationPhase::DownloadingFiles, 0.25F, 0.5F, 750, 25, 50},
        {JobType::ProductInstall, ProductOperationPhase::GettingFileList, 0.25F, 0.5F, 1000, 25, 0},
        {JobType::ProductUpdate, ProductOperationPhase::MovingFiles, 0.25F, 0.5F, 0, 25, 100},
        {JobType::LegacyProductSync, ProductOperationPhase::ApplyingDiffPatches, 0.25F, 0.4F, 750, 40, 40},
        {JobType::CloudSavesBackup, ProductOperationPhase::DownloadingFiles, 0.25F, 0.5F, 0, 0.25F, 0.25F},
        {JobType::CloudSavesBackup, ProductOperationPhase::Finalizing, 0.25F, 0.5F, 0, 25, 25},
        {JobType::ExtrasDownload, ProductOperationPhase::DownloadingFiles, 0.5F, 0.1F, 500, 0.5F, 50},
        {JobType::ExtrasDownload, ProductOperationPhase::SyncingCloudStorage, 0.5F, 0.1F, 0, 0.5F, 50},
        {JobType::ProductInstall, ProductOperationPhase::SyncingCloudStorage, 0.5F, 0.1F, 0, 0.5F, 0.5F},
        {JobType::LegacyProductSync, ProductOperationPhase::SyncingCloudStorage, 0.5F, 0.1F, 0, 0.5F, 0.5F},
        {JobType::CloudSavesBackup, ProductOperationPhase::SyncingCloudStorage, 0.5F, 0.1F, 0, 0.5F, 0.5F},
        // A progress out of range never turns into a huge unsigned size.
        {JobType::ProductInstall, ProductOperationPhase::DownloadingFiles, 1.5F, 0, 0, 150, 0},
        {JobType::ProductInstall, ProductOperationPhase::DownloadingFiles, -0.5F, 0, 1000, -50, 0},
    };
    for (const auto& row : rows) {
        const auto job = downloadsJob(1, row.type, row.phase, 1000, row.p, row.o);
        const auto strategy = internals::makeProgressCalculationStrategy(job);
        // A failure prints type * 100 + phase. Rows that share both, such as the first and the
        // last two, print the same number, so the reported values must tell them apart.
        SCOPED_TRACE(static_cast<int>(row.type) * 100 + static_cast<int>(row.phase));
        EXPECT_EQ(strategy->calculateRemainingDownloadSize(), row.remaining);
        EXPECT_FLOAT_EQ(strategy->calculatePhaseProgress(), row.phaseProgress);
        EXPECT_FLOAT_EQ(strategy->calculateOverallProgress(), row.overall);
    }
    // NaN compares false with everything, so a plain range check can let it through; the expected
    // answer is the whole size, as if nothing had been downloaded.
    const auto nan = downloadsJob(1, JobType::ProductInstall, ProductOperationPhase::DownloadingFiles, 1000,
                                  std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(internals::makeProgressCalculationStrategy(nan)->calculateRemainingDownloadSize(), 1000U);
    // Half of 2^40 must be exactly 2^39. A 32-bit step on the way would lose the value, since 2^40
    // does not fit.
    EXPECT_EQ(internals::remainingOfSize(std::uint64_t{1} << 40, 0.5F), std::uint64_t{1} << 39)
        << "large sizes keep their units";
}

// Stands in for the page: it keeps each published text in order, so tests can count messages as
// well as read them.
class DownloadsPageRecorder : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& text) override { texts.push_back(text); }
    Poco::JSON::Object::Ptr last() const
    {
        // Needs at least one recorded text, because back() on an empty vector is undefined. Each
        // call parses the newest text again, so a result fetched earlier keeps showing the older
        // message.
        return Poco::JSON::Parser().parse(texts.back()).extract<Poco::JSON::Object::Ptr>()->getObject("Arguments");
    }
    std::vector<std::string> texts;
};

// Listens on both routes a page command can take: reorderings arrive as a UI event, visibility and
// total progress as actions.
class DownloadsEventRecorder : public UiEventsMonitor, public communication::ActionMonitor {
public:
    void handleInstallationScreenRequest(const fundamentals::ProductId&, frontend_communication::LoginTypes) override {}
    void handleJobReordering(const std::vector<unsigned>& ids) override { reorders.push_back(ids); }
    void handleAction(const communication::Action& action) override
    {
        if (const auto* downloads = dynamic_cast<const DownloadsChangedAction*>(&action)) {
            // std::to_string turns the bool into 1 or 0, so a visible list with two downloads is
            // recorded as "1/2".
            visible.push_back(std::to_string(downloads->isVisible()) + "/" + std::to_string(downloads->count()));
        }
        if (const auto* total = dynamic_cast<const scheduling::TotalJobProgressChangedAction*>(&action)) {
            totals.push_back(total->progress());
        }
    }
    std::vector<std::vector<unsigned>> reorders;
    std::vector<std::string> visible;
    std::vector<double> totals;
};

// The members are declared in the order they depend on each other: the handler refers to the page
// and the clock, so both are built before it and destroyed after it.
class JobQueueHandlerTest : public ::testing::Test {
protected:
    JobQueueHandlerTest() { m_dispatcher.registerPageHandler(m_handler); }
    // Clears the dispatcher while the handler registered in it still exists, since members are
    // destroyed only after this body has run.
    ~JobQueueHandlerTest() override { m_dispatcher.clear(); }

    // Calls the handler directly instead of publishing, so the effect can be checked at once
    // without servicing the registry.
    void queueChanged(scheduling::JobPresentationList jobs)
    {
        m_handler.handleAction(scheduling::JobQueueStateChanged(std::move(jobs)));
    }
    // Dispatching alone is not enough: the recorder is checked for events that the registry hands
    // out in serviceCalls().
    void send(const std::string& text)
    {
        m_dispatcher.dispatch(text);
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    // Starts two hours after the clock's epoch, so a default time point lies well in the past. It
    // moves only when a test advances it.
    test_support::ManualSteadyClock m_clock{std::chrono::steady_clock::time_point{} + std::chrono::hours(2)};
    DownloadsPageRecorder m_page;
    DownloadsEventRecorder m_events;
    // The handler starts out paused by GameLaunched; the tests rely on this for the first
    // PauseReasons and for the pause action that changes nothing.
    internals::JobQueueHandler m_handler{m_page, fundamentals::PauseState{fundamentals::PauseReason::GameLaunched},
                                         m_clock};
    frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
};

TEST_F(JobQueueHandlerTest, TheFirstMessageCarriesEveryJobAndTheTotals)
{
    // An update can be sent before any job is known: it carries an empty array and a zero total.
    m_handler.sendUpdate("initialization");
    ASSERT_EQ(m_page.texts.size(), 1U);
    EXPECT_EQ(m_page.last()->getArray("Jobs")->size(), 0U);
    EXPECT_EQ(m_page.last()->getValue<std::uint64_t>("TotalSize"), 0U);

    // The second job is in state Deleting. It is still listed, so Jobs has two entries, but its
    // 500 bytes stay out of the sums.
    queueChanged({downloadsJob(1, JobType::ProductInstall, ProductOperationPhase::DownloadingFiles, 1000, 0.25F),
                  downloadsJob(2, JobType::ProductInstall, ProductOperationPhase::DownloadingFiles, 500, 0, 0,
                               JobState::Deleting)});
    m_handler.sendUpdate("initialization");
    const auto arguments = m_page.last();
    // 1000 bytes at 0.25 leave 750. Had the deleted job counted, this would be 1250 and the total
    // 1500.
    EXPECT_EQ(arguments->getValue<std::uint64_t>("RemainingSize"), 750U);
    EXPECT_EQ(arguments->getValue<std::uint64_t>("TotalSize"), 1000U) << "a job being deleted adds nothing";
    EXPECT_EQ(arguments->getValue<std::uint64_t>("Speed"), 0U);
    EXPECT_EQ(arguments->getValue<std::string>("UpdateReason"), "initialization");
    EXPECT_FALSE(arguments->getValue<bool>("IsBandwidthLimitActive"));
    ASSERT_EQ(arguments->getArray("PauseReasons")->size(), 1U);
    EXPECT_EQ(arguments->getArray("PauseReasons")->getElement<std::string>(0), "GameLaunched");
    const auto job = arguments->getArray("Jobs")->getObject(0);
    EXPECT_EQ(job->getValue<std::string>("GameReleaseKey"), "qov_3");
    EXPECT_EQ(job->getValue<std::string>("State"), "Running");
    EXPECT_EQ(job->getValue<std::string>("Phase"), "DownloadingFiles");
    EXPECT_EQ(job->getValue<std::string>("Type"), "ProductInstall");
    EXPECT_EQ(job->getObject("Progress")->getValue<double>("PhaseProgressValue"), 25);
    EXPECT_EQ(job->getObject("Name")->getValue<std::string>("slug"), "job__install");
    EXPECT_FALSE(job->has("ParentGameReleaseKey"));
    EXPECT_EQ(arguments->getArray("Jobs")->size(), 2U);
}

TEST_F(JobQueueHandlerTest, ProgressWaitsForTheThrottleWhileStructuralChangesGoAtOnce)
{
    LogCapture log;
    // One job whose id, type and size stay fixed, so two lists differ only in the progress or
    // state passed in.
    const auto at = [](float p, JobState state = JobState::Running) {
        return scheduling::JobPresentationList{
            downloadsJob(1, JobType::ProductInstall, ProductOperationPhase::DownloadingFiles, 1000, p, 0, state)};
    };
    queueChanged(at(0.1F));
    EXPECT_TRUE(log.contains("JobQueueHandler not yet initialized for handleJobQueueStateChanged"));
    // The list handed over before this call does not survive it, which is why the next queue
    // change reports 0->1 although it repeats the same job.
    m_handler.initialize();
    const auto sentBefore = m_page.texts.size();
    m_handler.handleAction(http::DownloadSpeedChangedAction(http::BytesPerSecond(0), false));  // restarts the timer
    ASSERT_EQ(m_page.texts.size(), sentBefore + 1);

    queueChanged(at(0.1F));  // the initialisation took the monitor's (empty) list: a structural change
    EXPECT_EQ(m_page.last()->getValue<std::string>("UpdateReason"), "state changed: job list changed: 0->1");
    const auto afterListChange = m_page.texts.size();
    // 10 ms after the last message, half of the 20 ms throttle. Neither the new progress nor a
    // service call may send anything yet.
    m_clock.advance(std::chrono::milliseconds(10));
    queueChanged(at(0.2F));
    EXPECT_EQ(m_page.texts.size(), afterListChange) << "progress alone within 20 ms waits";
    m_handler.serviceCalls();
    EXPECT_EQ(m_page.texts.size(), afterListChange);
    // Now exactly 20 ms have passed, so the limit itself already counts as expired. The service
    // call sends the waiting progress without another queue change.
    m_clock.advance(std::chrono::milliseconds(10));
    m_handler.serviceCalls();
    ASSERT_EQ(m_page.texts.size(), afterListChange + 1) << "the held-back progress is not lost";
    EXPECT_EQ(m_page.last()->getValue<std::string>("UpdateReason"), "state changed: timer expired");

    // Only 5 ms after the last message: a state change does not wait for the throttle. The
    // progress stays at 0.2, so the state is the only difference.
    m_clock.advance(std::chrono::milliseconds(5));
    queueChanged(at(0.2F, JobState::Completed));
    EXPECT_EQ(m_page.last()->getValue<std::string>("UpdateReason"),
              "state changed: job state changed: Running->Completed");

    // A speed action sends a message even when the speed stays at 0.
    m_handler.handleAction(http::DownloadSpeedChangedAction(http::BytesPerSecond(0), false));
    EXPECT_EQ(m_page.last()->getValue<std::string>("UpdateReason"), "download speed update: 0 bytes/s->0 bytes/s");

    const auto beforePause = m_page.texts.size();
    // Equal to the pause state given to the constructor, so there is no change to report.
    m_handler.handleAction(
        scheduling::JobPauseStateChangedAction(fundamentals::PauseState{fundamentals::PauseReason::GameLaunched}));
    EXPECT_EQ(m_page.texts.size(), beforePause) << "the same pause state sends nothing";
    m_handler.handleAction(scheduling::JobPauseStateChangedAction(fundamentals::PauseState{}));
    EXPECT_EQ(m_page.last()->getValue<std::string>("UpdateReason"), "pause/unpause");
    EXPECT_EQ(m_page.last()->getArray("PauseReasons")->size(), 0U);
}

TEST_F(JobQueueHandlerTest, TheListsCommandsBecomeEventsAndActions)
{
    LogCapture log;
    send(R"({"Command":"DownloadsListOrderChanged","Arguments":{"JobsIds":[3,1,2]}})");
    // Neither a text nor a negative id may reach the monitors. If -4 were converted to unsigned it
    // would become a huge, valid-looking id, so the whole command is dropped and only the first
    // order is recorded.
    send(R"({"Command":"DownloadsListOrderChanged","Arguments":{"JobsIds":["x"]}})");
    send(R"({"Command":"DownloadsListOrderChanged","Arguments":{"JobsIds":[-4]}})");
    EXPECT_EQ(m_events.reorders, (std::vector<std::vector<unsigned>>{{3, 1, 2}}));
    send(R"({"Command":"DownloadsChanged","Arguments":{"isVisible":true,"downloadsCount":2}})");
    EXPECT_EQ(m_events.visible, std::vector<std::string>{"1/2"});
    // A null progress counts as 0 and is still published, whereas the command without Arguments
    // further down is only logged. Three commands therefore give two totals, 0 and 0.5.
    send(R"({"Command":"TotalJobProgress","Arguments":{"progress":null}})");
    send(R"({"Command":"TotalJobProgress","Arguments":{"progress":0.5}})");
    send(R"({"Command":"TotalJobProgress"})");
    EXPECT_EQ(m_events.totals, (std::vector<double>{0, 0.5}));
    EXPECT_TRUE(log.contains("Received 'TotalJobProgress' message with null/missing progress. Assuming 0 progress."));
    EXPECT_TRUE(log.contains("Received 'TotalJobProgress' message with null arguments!"));
}

}  // namespace
}  // namespace tolvan::ui
