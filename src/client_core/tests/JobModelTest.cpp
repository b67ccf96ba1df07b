#include "client_core/CoreNotification.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobFactory.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "client_core/jobs/JobResult.h"
#include "client_core/tests/JobsTestSupport.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "content_system/ProductContents.h"
#include "content_system/ServerProblemError.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system_base/ContentSystemErrors.h"
#include "file_system/FileSystemErrors.h"
#include "fundamentals/PauseSignal.h"
#include "offline_products/MiniManifestErrors.h"
#include "operating_system/OperatingSystemErrors.h"
#include "process_launching/ProcessErrors.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/ProductOperationResult.h"
#include "product_management_legacy/index/IndexAccessError.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "test_support/UnusedRequestSender.h"

#include <gtest/gtest.h>

#include <QMetaType>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using jobs_test::ScriptedJob;
using tolvan::product_management::ProductOperationResult;
using tolvan::scheduling::JobState;
using tolvan::scheduling::PhaseProgress;
using tolvan::scheduling::ProductOperationPhase;

// Counts what a job reports, and the state the job had at each state report.
class CountingJobListener : public JobListener {
public:
    const Job* job = nullptr;
    std::vector<JobState> reportedStates;
    int serializationRequests = 0;

    void onJobStateChanged(unsigned int) override { reportedStates.push_back(job->jobState()); }
    void onJobProgressChanged(unsigned int) override {}
    void onJobSerializationRequired(unsigned int) override { ++serializationRequests; }
    void dispatchJobEvent(const std::function<void(JobEventHandler*)>&) override {}
    void dispatchNotification(CoreNotificationBase /*notification*/) override {}
};

// A sender whose stop (every request aborted) the case decides.
class StoppableRequestSender : public tolvan::test_support::UnusedRequestSender {
public:
    bool hasAbortedAllRequests() const override { return stopped; }

    bool stopped = false;
};

struct StoppedRow {
    JobState before;
    JobStoppingReason::JobStoppingReason reason;
    JobState after;
    bool reported;
    const char* warning;
};

// A job created in an environment whose listener counts its reports.
class JobStateMachineTest : public testing::Test {
protected:
    JobStateMachineTest()
    {
        listener.job = &job;
        job.jobCreated(&environment);
    }
    ~JobStateMachineTest() override { controller.requestShutdown(); }

    // Brings the job into `state` without a report.
    void putInto(JobState state)
    {
        job.setJobStateAndNotifyListener(state);
        listener.reportedStates.clear();
    }

    // Each row's job brought into its state and ended by its reason; `never` is a line no row logs.
    void expectEnds(const std::vector<StoppedRow>& rows, const char* never = nullptr)
    {
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const StoppedRow& row = rows[index];
            putInto(row.before);
            const tolvan::service_library::LogCapture capture;
            job.finish(row.reason);
            EXPECT_EQ(job.jobState(), row.after) << "row " << index;
            EXPECT_EQ(listener.reportedStates.size(), row.reported ? 1U : 0U) << "row " << index;
            if (row.warning != nullptr) {
                EXPECT_TRUE(capture.contains(row.warning)) << "row " << index;
            }
            if (never != nullptr) {
                EXPECT_FALSE(capture.contains(never)) << "row " << index;
            }
        }
    }

    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
    StoppableRequestSender sender;
    tolvan::cloud_storage::CloudSavesSynchronizer synchronizer;
    CountingJobListener listener;
    JobEnvironment environment{controller, sender, &listener, synchronizer};
    ScriptedJob job{7, jobs_test::updateOf("1207")};
};

TEST_F(JobStateMachineTest, TheDebugTextNamesTypeProductIdAndState)
{
    putInto(JobState::Running);
    EXPECT_EQ(job.toDebugString(), "ProductUpdate (1207) id: 7 state: Running");
}

TEST_F(JobStateMachineTest, AwakeStartsOnlyAScheduledJobAndReportsOnce)
{
    job.onAwake = [] { return false; };
    job.awake();
    EXPECT_EQ(job.jobState(), JobState::Failed);
    EXPECT_EQ(listener.reportedStates, std::vector<JobState>{JobState::Failed}) << "never Running";

    for (const JobState state : {JobState::Running, JobState::Stopping, JobState::Completed}) {
        putInto(state);
        job.awake();
        EXPECT_EQ(job.jobState(), state);
        EXPECT_TRUE(listener.reportedStates.empty());
    }
    EXPECT_EQ(job.count("awake"), 1);

    putInto(JobState::Scheduled);
    job.onAwake = [] { return true; };
    job.awake();
    EXPECT_EQ(listener.reportedStates, std::vector<JobState>{JobState::Running});
}

TEST_F(JobStateMachineTest, StopAndDeleteReportOnceAndCallTheirHookOnce)
{
    const tolvan::service_library::LogCapture capture;
    job.stopAsync();
    EXPECT_EQ(job.jobState(), JobState::Scheduled);
    EXPECT_TRUE(capture.contains(
        "Job ProductUpdate (1207) id: 7 state: Scheduled ignoring stop request, because it is not running"));
    EXPECT_EQ(job.count("stop"), 0);

    putInto(JobState::Running);
    job.stopAsync();
    EXPECT_EQ(listener.reportedStates, std::vector<JobState>{JobState::Stopping});
    EXPECT_EQ(job.count("stop"), 1);

    listener.reportedStates.clear();
    job.deleteAsync();
    job.deleteAsync();
    EXPECT_EQ(listener.reportedStates, std::vector<JobState>{JobState::Deleting});
    EXPECT_EQ(job.count("delete"), 1);
}

TEST_F(JobStateMachineTest, TheEndOfTheWorkFollowsTheStoppingReason)
{
    const std::vector<StoppedRow> rows = {
        {JobState::Running, JobStoppingReason::Success, JobState::Completed, true, nullptr},
        {JobState::Running, JobStoppingReason::Failure, JobState::Failed, true, nullptr},
        {JobState::Running, JobStoppingReason::Unknown, JobState::Failed, true,
         "Stopped a job with unknown stopping reason."},
        {JobState::Running, JobStoppingReason::ClientShutdown, JobState::Running, false, nullptr},
        {JobState::Deleting, JobStoppingReason::ClientShutdown, JobState::Deleting, false, nullptr},
        {JobState::Stopping, JobStoppingReason::AbortOnUserRequest, JobState::Scheduled, true, nullptr},
        {JobState::Deleting, JobStoppingReason::AbortOnUserRequest, JobState::Removed, true, nullptr},
        {JobState::Running, static_cast<JobStoppingReason::JobStoppingReason>(9), JobState::Running, false,
         "Unhandled jobStoppingReason 9"},
    };
    expectEnds(rows);
}

// A work that ends without a result once the stop has begun (a step of its end gave up on the
// busy database as the client stopped) leaves the job in the list for the next start; the other
// reasons end it as they do at any time.
TEST_F(JobStateMachineTest, AWorkEndedWithoutAResultDuringTheStopKeepsItsJob)
{
    sender.stopped = true;
    const std::vector<StoppedRow> rows = {
        {JobState::Running, JobStoppingReason::Unknown, JobState::Running, false,
         "Job ProductUpdate (1207) id: 7 state: Running ended without a result during the client's stop: it stays "
         "for the next start."},
        {JobState::Running, JobStoppingReason::ClientShutdown, JobState::Running, false, nullptr},
        {JobState::Running, JobStoppingReason::Failure, JobState::Failed, true, nullptr},
        {JobState::Running, JobStoppingReason::Success, JobState::Completed, true, nullptr},
    };
    expectEnds(rows, "Stopped a job with unknown stopping reason.");
}

TEST_F(JobStateMachineTest, OnlyANewPhaseAsksForTheListToBeSaved)
{
    job.updatePhase(ProductOperationPhase::None);
    EXPECT_EQ(listener.serializationRequests, 0);
    job.updatePhase(ProductOperationPhase::DownloadingFiles);
    job.updatePhase(ProductOperationPhase::DownloadingFiles);
    EXPECT_EQ(listener.serializationRequests, 1);
    EXPECT_EQ(job.phase(), ProductOperationPhase::DownloadingFiles);
}

TEST(JobStoppingReasonRule, ResultsMapToReasons)
{
    const std::vector<std::pair<ProductOperationResult, JobStoppingReason::JobStoppingReason>> rows = {
        {ProductOperationResult::Success, JobStoppingReason::Success},
        {ProductOperationResult::ClientShutdown, JobStoppingReason::ClientShutdown},
        {ProductOperationResult::AbortOnUserRequest, JobStoppingReason::AbortOnUserRequest},
        {ProductOperationResult::FailConnectionProblem, JobStoppingReason::Failure},
        {ProductOperationResult::ServerProblem, JobStoppingReason::Failure},
        {ProductOperationResult::FailOutOfDiskSpace, JobStoppingReason::Failure},
    };
    for (const auto& [result, reason] : rows) {
        EXPECT_EQ(jobStoppingReasonFor(result), reason) << static_cast<int>(result);
    }
}

TEST(JobRecentProgressTracker, KeepsTheMostAdvancedProgressAndReplacesSizes)
{
    JobRecentProgressTracker tracker(std::uint64_t{100}, {}, std::uint64_t{30}, PhaseProgress{});
    EXPECT_EQ(tracker.downloadSize(), 100U);
    EXPECT_EQ(tracker.patchingSize(), 0U) << "an absent size is 0";
    EXPECT_EQ(tracker.phase(), ProductOperationPhase::None);

    tracker.updateProgress(PhaseProgress{0.5F, 0, 0, 0.5F}, ProductOperationPhase::DownloadingFiles);
    tracker.updateProgress(PhaseProgress{0.4F, 0, 0, 0.4F}, ProductOperationPhase::DownloadingFiles);
    EXPECT_EQ(tracker.recentProgress().phaseProgress, 0.5F) << "a lower progress of the same phase is ignored";

    tracker.updateProgress(PhaseProgress{0.1F, 0, 0, 0.1F}, ProductOperationPhase::ApplyingDiffPatches);
    EXPECT_EQ(tracker.recentProgress().phaseProgress, 0.1F) << "a later phase is taken";
    EXPECT_EQ(tracker.phase(), ProductOperationPhase::ApplyingDiffPatches);

    tracker.updateProgress(PhaseProgress{0.9F, 0, 0, 0.9F}, ProductOperationPhase::DownloadingFiles);
    EXPECT_EQ(tracker.recentProgress().phaseProgress, 0.1F) << "an earlier phase is ignored";
    EXPECT_EQ(tracker.phase(), ProductOperationPhase::ApplyingDiffPatches);

    tracker.updateProgress(PhaseProgress{0.1F, 0.2F, 0, 0.1F}, ProductOperationPhase::ApplyingDiffPatches);
    EXPECT_EQ(tracker.recentProgress().patchingProgress, 0.2F) << "the first differing value decides";

    tracker.updateDownloadSize(10);
    tracker.updateDownloadSize(5);
    tracker.updatePatchingSize(7);
    tracker.updateVerificationSize(1);
    EXPECT_EQ(tracker.downloadSize(), 5U);
    EXPECT_EQ(tracker.patchingSize(), 7U);
    EXPECT_EQ(tracker.verificationSize(), 1U);
}

TEST(JobResult, KeepsItsOwnCopyOfTheDownloadableContents)
{
    std::unique_ptr<JobResult<tolvan::fundamentals::ProductId>> result;
    {
        const std::set<tolvan::fundamentals::ProductId> dlcs{tolvan::fundamentals::ProductId("11"),
                                                             tolvan::fundamentals::ProductId("12")};
        result = std::make_unique<JobResult<tolvan::fundamentals::ProductId>>(
            tolvan::fundamentals::ProductId("1207"), dlcs,
            tolvan::product_management::ProductOperationResultWithParam(ProductOperationResult::FailOutOfDiskSpace,
                                                                        {{"required", 42}}),
            tolvan::product_modification::ProductOperationState::Installing, 9);
    }
    EXPECT_EQ(result->subject().str(), "1207");
    EXPECT_EQ(result->dlcs().size(), 2U);
    EXPECT_EQ(result->result(), ProductOperationResult::FailOutOfDiskSpace);
    EXPECT_EQ(result->parameters().at("required").convert<int>(), 42);
    EXPECT_EQ(result->number(), 9U);
}

struct TranslationRow {
    const char* name;
    std::function<void()> raise;
    ProductOperationResult expected;
};

ProductOperationResult translationOf(const std::function<void()>& raise)
{
    try {
        raise();
    } catch (...) {
        return translateCurrentExceptionToProductOperationResult();
    }
    ADD_FAILURE() << "nothing was thrown";
    return ProductOperationResult::Success;
}

TEST(TranslateCurrentException, EveryErrorTypeGivesItsResult)
{
    namespace base = tolvan::content_system_base;
    namespace content = tolvan::content_system;
    using content::build_selection::BuildSelectionError;
    using content::build_selection::RemoteManifestStatus;
    using R = ProductOperationResult;
    const std::vector<TranslationRow> rows = {
        {"builds list not fetched", [] { throw BuildSelectionError("no list", RemoteManifestStatus::FetchFailed); },
         R::FailConnectionProblem},
        {"unknown manifest", [] { throw BuildSelectionError("no manifest", RemoteManifestStatus::UnknownManifest); },
         R::ServerProblem},
        {"state file", [] { throw content::DownloadStateConsistencyError("state"); }, R::FailDiskAccessProblem},
        {"locked files", [] { throw tolvan::operating_system::FileLockingError("locked"); }, R::FailGameInSession},
        {"disk full", [] { throw base::OutOfDiskSpaceError("full", "sda", 10, 1); }, R::FailOutOfDiskSpace},
        {"connection", [] { throw base::ConnectionProblemError("down"); }, R::FailConnectionProblem},
        {"retries", [] { throw base::RetriesCountReached("retries"); }, R::FailConnectionProblem},
        {"hash mismatch", [] { throw base::UnrecoverableHashMismatch("hash"); }, R::ServerProblem},
        {"server", [] { throw content::ServerProblemError("server", 500); }, R::ServerProblem},
        {"disk access", [] { throw base::DiskAccessError("disk", "sda"); }, R::FailDiskAccessProblem},
        {"manifest deserialization", [] { throw base::ManifestDeserializationError("m"); }, R::ServerProblem},
        {"manifest parsing", [] { throw base::ManifestParsingError("m"); }, R::ServerProblem},
        {"manifest hash", [] { throw base::ManifestHashError("m"); }, R::ServerProblem},
        {"not supported", [] { throw base::NotSupported("generation"); }, R::FailNotSupported},
        {"plain content-system error", [] { throw base::ContentSystemError("content"); }, R::ServerProblem},
        {"other content-system error", [] { throw base::NotAuthorizedError("content"); }, R::ServerProblem},
        {"process", [] { throw tolvan::process_launching::ProcessError("setup", 3); }, R::FailedRunningProcess},
        {"database", [] { throw tolvan::sql_fundamentals::GeneralDatabaseError("db"); }, R::FailSanityCheckDownloaded},
        {"index", [] { throw tolvan::product_management_legacy::index::IndexAccessError("index"); },
         R::FailSanityCheckDownloaded},
        {"product lock", [] { throw tolvan::product_management::ProductLockError("lock"); }, R::FailProductNotFound},
        {"product contents", [] { throw content::ProductContentsConsistencyError("contents"); }, R::ServerProblem},
        {"attribute", [] { throw tolvan::file_system::AttributeError("a", "b"); }, R::FailDiskAccessProblem},
        {"symbolic link", [] { throw tolvan::file_system::SymbolicLinkError("a", "b", "c"); },
         R::FailDiskAccessProblem},
        {"directory", [] { throw tolvan::file_system::DirectoryError("a", "b"); }, R::FailDiskAccessProblem},
        {"file", [] { throw tolvan::file_system::FileError("a", "b"); }, R::FailDiskAccessProblem},
        {"product not found",
         [] { throw tolvan::product_management::ProductNotFoundError(tolvan::fundamentals::ProductId("1"), "gone"); },
         R::FailProductNotFound},
        {"mini manifest", [] { throw tolvan::offline_products::MiniManifestLoadingError("mini"); },
         R::FailInvalidMiniManifest},
        {"standard error", [] { throw std::runtime_error("odd"); }, R::FailSanityCheckDownloaded},
    };
    for (const TranslationRow& row : rows) {
        EXPECT_EQ(translationOf(row.raise), row.expected) << row.name;
    }
    EXPECT_THROW(translationOf([] { throw 42; }), int) << "what is no standard exception leaves it";
}

TEST(JobEventHandler, IsAQtObjectOfItsOwnNameAndTheProductIdIsAMetaType)
{
    EXPECT_STREQ(JobEventHandler::staticMetaObject.className(), "TolvanClient::JobEventHandler");
    const int id = registerProductIdMetaType();
    EXPECT_EQ(registerProductIdMetaType(), id);
    EXPECT_EQ(QMetaType::fromName("tolvan::fundamentals::ProductId").id(), id);
}

TEST(JobFactory, RefusesATypeItCannotBuildNamingItsNumber)
{
    JobFactory factory;
    const jobs_test::ScriptedJobData data(
        3, tolvan::scheduling::JobClassification(tolvan::scheduling::JobType::LegacyProductSync,
                                                 tolvan::fundamentals::ProductId("1207")));
    try {
        static_cast<void>(factory.create(data));
        ADD_FAILURE() << "the old product-sync jobs are not built";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unsupported job type: 0");
    }
    const std::shared_ptr<Job> built = factory.create<ScriptedJob>(4U, jobs_test::installOf("9"));
    EXPECT_EQ(built->toDebugString(), "ProductInstall (9) id: 4 state: Scheduled");
}

TEST(CloudStorageRules, LocalDeletionFlagsAndTheEnabledRule)
{
    EXPECT_EQ(static_cast<int>(tolvan::cloud_storage::flagsForLocalDeletion(true)), 0);
    EXPECT_EQ(static_cast<int>(tolvan::cloud_storage::flagsForLocalDeletion(false)), 32);
    for (int bits = 0; bits < 8; ++bits) {
        EXPECT_EQ(tolvan::cloud_storage::isCloudStorageEnabled((bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0),
                  bits == 7)
            << bits;
    }
    using tolvan::cloud_storage::CloudSyncAttribute;
    const CloudSyncAttribute periodic = CloudSyncAttribute::InstallationIdRequired |
                                        CloudSyncAttribute::SkipWhileProcessRunsInGameFolder |
                                        CloudSyncAttribute::SkipWhenDisabled | CloudSyncAttribute::UserRollout;
    EXPECT_EQ(static_cast<std::uint32_t>(periodic), 71U);
    EXPECT_TRUE(hasAttribute(periodic, CloudSyncAttribute::UserRollout));
    EXPECT_FALSE(hasAttribute(periodic, CloudSyncAttribute::ReportConflictOfRunningSync));
}

}  // namespace
}  // namespace TolvanClient
