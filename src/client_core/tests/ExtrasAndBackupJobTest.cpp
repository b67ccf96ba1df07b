#include "client_core/jobs/CloudSavesBackupDownloadJob.h"
#include "client_core/jobs/CloudSavesBackupDownloadJobData.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/InstallProductJob.h"
#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/UpdateProductJob.h"
#include "client_core/jobs/UpdateProductJobData.h"
#include "client_core/tasks/CloudSavesBackupDownloadTask.h"
#include "client_core/tasks/GetProductDetails.h"
#include "client_core/tests/ProductJobsFixture.h"
#include "fundamentals/AbortSignal.h"
#include "preferences/Preferences.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductOperationResult.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <Poco/Delegate.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient::product_jobs_test {
namespace {

using tolvan::client_base::ExtrasId;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductOperationResult;
using tolvan::scheduling::JobAddingCode;
using tolvan::scheduling::JobState;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::website_data_legacy::ProductDetails;

// The store's details of 1207 with an extra "g1" of three files, and optionally a slug.
ProductDetails extrasDetails(bool withSlug)
{
    ProductDetails details(ProductId("1207"), tolvan::fundamentals::language::Language("en-US"),
                           std::chrono::system_clock::now());
    details.title = "Foo";
    details.downloads =
        R"({"bonus_content": [{"id": "g1", "files": [{"id": "first", "size": 100, "downlink": "a"}, )"
        R"({"id": "second", "size": 50, "downlink": "b"}, {"id": "third", "size": 7, "downlink": "c"}]}]})";
    if (withSlug) {
        details.slug = "foo_game";
    }
    return details;
}

// Records the synchroniser's aborts.
class AbortRecordingSynchronizer : public tolvan::cloud_storage::CloudSavesSynchronizer {
public:
    void abortSync(const ProductId& productId) override
    {
        const std::lock_guard lock(mutex);
        aborted.push_back(productId);
    }
    std::mutex mutex;
    std::vector<ProductId> aborted;
};

struct BackupResults {
    void onResult(const void*, const JobResult<std::string>& result)
    {
        results.push_back(result.result());
        subjects.push_back(result.subject());
    }
    std::vector<ProductOperationResult> results;
    std::vector<std::string> subjects;
};

class ExtrasAndBackupJobTest : public ProductJobsTest {
protected:
    ExtrasAndBackupJobTest() : m_previousExtras(tolvan::preferences::Preferences::Instance().extrasDirectoryPath())
    {
        tolvan::preferences::Preferences::Instance().setExtrasDirectoryPath(extrasFolder);
    }
    ~ExtrasAndBackupJobTest() override
    {
        tolvan::preferences::Preferences::Instance().setExtrasDirectoryPath(m_previousExtras);
    }

    void storeDetails(const ProductDetails& details)
    {
        session() << details;
        refreshDatabase();
    }

    // The store answers the details request of 1207.
    void answerDetails(int status, std::string body)
    {
        cdn.contentService().on("/products/1207", [status, body](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(status, body);
        });
    }

    // The store's answer for 1207 titled "Foo", with the extra's downloads when `extended`.
    static std::string storeAnswer(bool extended)
    {
        return std::string(R"({"id": 1207, "title": "Foo", "game_type": "game", "links": {"store": "/game/1207"}, )"
                           R"("images": {"logo": "//images.example/1207.png"})") +
               (extended ? R"(, "downloads": {"bonus_content": [{"id": "g1", "files": []}]}})" : "}");
    }

    std::shared_ptr<ExtrasDownloadJob> makeExtrasJob(std::uint32_t jobId = 1, const std::string& owner = "1207")
    {
        return std::make_shared<ExtrasDownloadJob>(
            jobId, ProductId("1207"), ProductId(owner), ExtrasId(ProductId(owner), "g1"), "Soundtrack",
            std::vector<std::string>{"first", "third"}, english, JobRecentProgressTracker(),
            ProductOperationPhase::None, GameReleaseKey(ProductId("1207")));
    }

    const std::string extrasFolder = (m_folder / "Extras").string();

private:
    tolvan::fundamentals::Optional<std::string> m_previousExtras;
};

TEST_F(ExtrasAndBackupJobTest, DetailsWithoutExtendedSectionsAreFetchedAndAFetchWithoutThemFailsTheJob)
{
    ProductDetails limited(ProductId("1207"), english, std::chrono::system_clock::now());
    limited.title = "Foo";
    storeDetails(limited);
    answerDetails(200, storeAnswer(false));
    tolvan::service_library::LogCapture capture;
    auto job = makeExtrasJob();
    job->jobCreated(&environment);
    EXPECT_EQ(job->jobState(), JobState::Failed);
    EXPECT_TRUE(capture.contains("Product details for ExtrasDownloadJob have missing properties. Fetching full "
                                 "product details for '1207'."));
    EXPECT_TRUE(
        capture.contains("Couldn't create ExtrasDownloadJob: failed to download full product details for '1207'."));
    EXPECT_EQ(job->gameName(), "Foo") << "the stored title names the job";
}

TEST_F(ExtrasAndBackupJobTest, FetchedDetailsAreStoredAndWithoutSlugTheFoldersFailTheJob)
{
    answerDetails(200, storeAnswer(true));
    tolvan::service_library::LogCapture capture;
    auto job = makeExtrasJob();
    job->jobCreated(&environment);
    EXPECT_EQ(job->jobState(), JobState::Failed);
    EXPECT_TRUE(capture.contains("Extras download job could not find product details for '1207' in the database."));
    EXPECT_TRUE(capture.contains("Couldn't create ExtrasDownloadJob: failed to determine download paths for '1207'."));
    EXPECT_TRUE(tolvan::website_data_legacy::hasProductDetails(ProductId("1207"), english))
        << "the fetched details are kept";
}

TEST_F(ExtrasAndBackupJobTest, TheEstimateAddsTheChosenFilesAndFreshJobsShowIt)
{
    const ExtrasId extra(ProductId("1207"), "g1");
    ProductDetails malformed = extrasDetails(true);
    malformed.downloads = R"({"bonus_content": [{"id": "g1", "files": [{"id": "first"}]}]})";
    struct Row {
        const char* name;
        ProductDetails details;
        std::vector<std::string> files;
        std::uint64_t size;
    };
    const std::vector<Row> rows = {
        {"first and third", extrasDetails(true), {"first", "third"}, 107},
        {"an id it lacks", extrasDetails(true), {"second", "fourth"}, 50},
        {"no files", extrasDetails(true), {}, 0},
        {"no such extra", ProductDetails(ProductId("1207"), english, {}), {"first"}, 0},
        {"a file without size", malformed, {"first"}, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ExtrasDownloadJob::EstimateDownloadSizes(ProductId("1207"), ProductId("1207"), extra, row.files,
                                                           row.details),
                  row.size)
            << row.name;
    }

    storeDetails(extrasDetails(true));
    auto job = makeExtrasJob();
    job->jobCreated(&environment);
    ASSERT_EQ(job->jobState(), JobState::Scheduled);
    const auto shown = job->generateJobPresentationData();
    EXPECT_EQ(shown->progress.downloadSize, 107U);
    EXPECT_EQ(shown->installPath, extrasFolder + "/foo_game");
    EXPECT_EQ(shown->statusMessage.parameters().at("action"), "Soundtrack");
    EXPECT_EQ(shown->statusMessage.parameters().at("gameName"), "Foo");
}

TEST_F(ExtrasAndBackupJobTest, TwoJobsForOneExtraAreDuplicatesAndADeletedWaitingOneEndsOnce)
{
    EXPECT_TRUE(makeExtrasJob(1)->jobClassification() == makeExtrasJob(2)->jobClassification());
    EXPECT_FALSE(makeExtrasJob(1)->jobClassification() == makeExtrasJob(2, "1300")->jobClassification())
        << "an extra of a DLC is another job";

    storeDetails(extrasDetails(true));
    blockInstaller();
    startQueue();
    tolvan::service_library::LogCapture capture;
    const auto add = [this] {
        return queue->addExtrasDownloadJob(ProductId("1207"), ProductId("1207"), ExtrasId(ProductId("1207"), "g1"),
                                           "Soundtrack", {"first"}, english, JobRecentProgressTracker(),
                                           GameReleaseKey(ProductId("1207")));
    };
    const auto first = add();
    ASSERT_EQ(first.code, JobAddingCode::Success);
    ASSERT_TRUE(waitForState(*first.jobId, JobState::Running));
    EXPECT_EQ(add().code, JobAddingCode::ErrorDuplicateJob);

    // Its task is only queued: the deletion drops it and still ends the job, once.
    queue->removeJobAsync(*first.jobId);
    ASSERT_TRUE(waitForState(*first.jobId, JobState::Removed));
    blocker->release();
    bool leftAgain = false;
    EXPECT_EQ(transitionsInto(*first.jobId, JobState::Removed, leftAgain), 1) << "the job ends once";
    EXPECT_FALSE(leftAgain);
}

TEST_F(ExtrasAndBackupJobTest, AnExtraTheDetailsLackFailsWithItsResultHandedToTheCore)
{
    storeDetails(extrasDetails(true));
    startQueue();
    const auto added =
        queue->addExtrasDownloadJob(ProductId("1207"), ProductId("1207"), ExtrasId(ProductId("1207"), "g2"), "Manual",
                                    {"first"}, english, JobRecentProgressTracker(), GameReleaseKey(ProductId("1207")));
    ASSERT_EQ(added.code, JobAddingCode::Success);
    ASSERT_TRUE(waitForState(*added.jobId, JobState::Failed));
    ASSERT_TRUE(core.waitFor([this] { return !core.calls().empty(); }));
    EXPECT_EQ(core.calls(), (std::vector<std::string>{"extras:Foo:Manual:FailProductNotFound"}));
    for (const std::string& thread : core.eventThreads()) {
        EXPECT_EQ(thread, "JobQueueImpl");
    }
}

TEST_F(ExtrasAndBackupJobTest, ABackupJobWithoutCredentialsFailsThroughTheQueue)
{
    storeDetails(extrasDetails(true));
    startQueue();
    const auto added =
        queue->addCloudSavesBackupDownloadJob(ProductId("1207"), english, JobRecentProgressTracker(),
                                              [](const tolvan::product_management::ProductConfiguration&) {});
    ASSERT_EQ(added.code, JobAddingCode::Success);
    ASSERT_TRUE(waitForState(*added.jobId, JobState::Failed));
    EXPECT_TRUE(core.calls().empty()) << "a backup's result is not the core's";
}

TEST_F(ExtrasAndBackupJobTest, TheBackupGoesBelowTheGamesExtrasFolderAndShowsASizeOfAHundred)
{
    storeDetails(extrasDetails(true));
    auto job = std::make_shared<CloudSavesBackupDownloadJob>(1, ProductId("1207"), english, JobRecentProgressTracker(),
                                                             ProductOperationPhase::None,
                                                             CloudSavesBackupDownloadJob::ConfigurationCallback());
    job->jobCreated(&environment);
    ASSERT_EQ(job->jobState(), JobState::Scheduled);
    EXPECT_EQ(job->downloadFolder(), extrasFolder + "/foo_game");
    EXPECT_EQ(job->generateJobPresentationData()->progress.downloadSize, 100U);
    EXPECT_EQ(job->gameName(), "Foo");
    Poco::AutoPtr<CloudSavesBackupDownloadTask> task(
        new CloudSavesBackupDownloadTask(ProductId("1207"), sender, synchronizer, job->downloadFolder()));
    EXPECT_EQ(task->backupFolder(), extrasFolder + "/foo_game/!Cloud Sync Backup");
}

TEST_F(ExtrasAndBackupJobTest, ABackupWithoutCredentialsIsAServerProblemAndAnAbortStopsTheSync)
{
    AbortRecordingSynchronizer recording;
    Poco::AutoPtr<CloudSavesBackupDownloadTask> task(
        new CloudSavesBackupDownloadTask(ProductId("1207"), sender, recording, extrasFolder + "/foo_game"));
    BackupResults results;
    task->resultEvent += Poco::delegate(&results, &BackupResults::onResult);
    tolvan::service_library::LogCapture capture;
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true));
    EXPECT_EQ(results.results, (std::vector<ProductOperationResult>{ProductOperationResult::ServerProblem}));
    EXPECT_EQ(results.subjects, (std::vector<std::string>{extrasFolder + "/foo_game/!Cloud Sync Backup"}));
    EXPECT_TRUE(capture.contains("Failed to retrieve product auth info for '1207' for cloud save backup download."));

    task->abort(tolvan::fundamentals::AbortReason::UserRequestedSuspend);
    EXPECT_EQ(recording.aborted, (std::vector<ProductId>{ProductId("1207")}));
}

TEST_F(ExtrasAndBackupJobTest, TheFactoryRebuildsEveryProductJobFromItsData)
{
    const tolvan::product_management::ProductBuildIdentification identification(
        ProductId("1207"), 5117ULL, {ProductId("1300")}, english, std::string("beta"), tolvan::fundamentals::nullOpt);
    JobRecentProgressTracker tracker(10, 20, 30, tolvan::scheduling::PhaseProgress{0.5F, 0, 0, 0.5F});
    const InstallProductJobData install(3, ProductId("1207"), "Foo", {ProductId("1300")}, english, true, false,
                                        std::string("beta"), prefix(), extrasDetails(true), tracker,
                                        ProductOperationPhase::MovingFiles);
    const UpdateProductJobData update(4, "Foo", identification, tracker, true, ProductOperationPhase::DownloadingFiles);
    const ExtrasDownloadJobData extras(5, ProductId("1207"), ProductId("1300"), ExtrasId(ProductId("1300"), "g1"),
                                       "Soundtrack", {"first"}, english, tracker, ProductOperationPhase::None,
                                       GameReleaseKey(ProductId("1207")));
    const CloudSavesBackupDownloadJobData backup(6, ProductId("1207"), english, tracker, ProductOperationPhase::None);
    JobFactory jobFactory;

    const auto builtInstall = std::dynamic_pointer_cast<InstallProductJob>(jobFactory.create(install));
    ASSERT_TRUE(builtInstall);
    EXPECT_EQ(builtInstall->jobId(), 3U);
    EXPECT_EQ(builtInstall->gameName(), "Foo");
    EXPECT_EQ(builtInstall->dlcs(), (std::set<ProductId>{ProductId("1300")}));
    EXPECT_TRUE(builtInstall->desktopShortcut());
    EXPECT_FALSE(builtInstall->autoUpdateEnabled());
    EXPECT_EQ(builtInstall->branch(), tolvan::fundamentals::Optional<std::string>(std::string("beta")));
    EXPECT_EQ(builtInstall->installationPrefix().toString(), prefix().toString());
    EXPECT_EQ(builtInstall->phase(), ProductOperationPhase::MovingFiles);
    EXPECT_EQ(builtInstall->jobRecentProgressTracker(), tracker);

    const auto builtUpdate = std::dynamic_pointer_cast<UpdateProductJob>(jobFactory.create(update));
    ASSERT_TRUE(builtUpdate);
    EXPECT_EQ(builtUpdate->buildIdentification(), identification);
    EXPECT_TRUE(builtUpdate->isVerifying());
    EXPECT_EQ(builtUpdate->gameName(), "") << "creation looks the name up again";
    EXPECT_EQ(builtUpdate->jobClassification().jobType(), tolvan::scheduling::JobType::ProductUpdate);

    const auto builtExtras = std::dynamic_pointer_cast<ExtrasDownloadJob>(jobFactory.create(extras));
    ASSERT_TRUE(builtExtras);
    EXPECT_EQ(builtExtras->dlcId(), "1300");
    EXPECT_EQ(builtExtras->goodyId(), "g1");
    EXPECT_EQ(builtExtras->files(), (std::vector<std::string>{"first"}));
    EXPECT_TRUE(builtExtras->jobClassification() == extras.jobClassification());
    EXPECT_EQ(builtExtras->jobClassification().productId(), ProductId("1300")) << "the owner of the extra";

    const auto builtBackup = std::dynamic_pointer_cast<CloudSavesBackupDownloadJob>(jobFactory.create(backup));
    ASSERT_TRUE(builtBackup);
    EXPECT_EQ(builtBackup->productId(), "1207");
    EXPECT_EQ(builtBackup->jobClassification().jobType(), tolvan::scheduling::JobType::CloudSavesBackup);
}

TEST_F(ExtrasAndBackupJobTest, GetProductDetailsGivesOnlyTheProductsOwnParsedDetails)
{
    struct Row {
        const char* name;
        int status;
        std::string body;
        bool found;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"its own", 200, tolvan::test_support::BackendRoutes::productBody("productDetails", "1207"), true, ""},
        {"another product", 200, tolvan::test_support::BackendRoutes::productBody("productDetails", "43"), false,
         "Received 43 in product details, but expected 1207"},
        {"no JSON", 200, "<html>", false,
         "Failed to de-serialize product details response. GetProductDetails task for 1207 aborted."},
        {"a failed request", 500, "{}", false, "Could not get product details. GetProductDetails for 1207 failed: "},
    };
    for (const Row& row : rows) {
        answerDetails(row.status, row.body);
        tolvan::service_library::LogCapture capture;
        const auto details = ContentSystem::Tasks::GetProductDetails(
            sender, tolvan::fundamentals::AbortSignal::nonAbortable_, ProductId("1207"),
            tolvan::fundamentals::language::Language("en-US"), true);
        EXPECT_EQ(details.hasValue(), row.found) << row.name;

        if (row.found) {
            EXPECT_EQ(details->title.valueOr(""), "Product 1207");
            EXPECT_TRUE(details->hasExtendedProperties()) << "the expanded request";
        } else {
            EXPECT_TRUE(capture.contains(row.logged)) << row.name;
        }
    }
}

}  // namespace
}  // namespace TolvanClient::product_jobs_test
