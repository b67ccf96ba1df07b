/*
 * Checks how a stored job list of an older schema is brought to schema 13, from the SQLite file up
 * to a running queue. Each test writes an old list, starts a log capture, loads the list and then
 * compares the returned jobs, the log and the rewritten tables. One test goes on to construct a
 * JobQueue over the converted list, with a factory that records the jobs it makes. A list that
 * can't be read or converted has to come back empty in the current schema. The last test has no
 * fixture, so it sets up the storage paths, the main database and the job file itself, in that
 * order.
 */
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/JobFactory.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/tests/JobListLegacyTestSupport.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/PauseSignal.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_storage/TolvanDbInitialization.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/ManualClock.h"
#include "test_support/UnusedRequestSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient::job_list_test {
namespace {

using tolvan::scheduling::JobState;
using tolvan::scheduling::ProductOperationPhase;

// Builds the stored jobs as the plain jobs of their types and keeps them.
class LegacyListJobFactory : public JobFactory {
public:
    using JobFactory::create;
    // The job is shared between the caller and this factory, so a test can still inspect it after
    // the queue has received it. The using-declaration above keeps the base's create overloads
    // visible, which this override would otherwise hide.
    std::shared_ptr<Job> create(const JobData& data) override
    {
        auto job = liveJob(data);
        built.push_back(job);
        return job;
    }

    // Holds the jobs in the order they were requested, so a test can check the queue's build order
    // by index.
    std::vector<std::shared_ptr<Job>> built;
};

// The controller is given pauseSignal, so the signal is declared first: it is constructed before
// the controller and destroyed after it. Shutdown is requested in the destructor body, while both
// members are still alive.
struct LegacyQueueSubSystems {
    ~LegacyQueueSubSystems() { controller.requestShutdown(); }

    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
};

TEST_F(LegacyJobListTest, AVersionSixListIsConvertedToTheCurrentSchemaAndQueuedAgain)
{
    // Job 13's product has a target but no stored state: that job alone is lost.
    legacyStoreTarget("25", "/Games/Other");
    LegacySyncRow noState;
    noState.jobId = 13;
    noState.gameId = "'25'";
    // The third value orders the list: 11 (1), 12 (3), 13 (4), 10 (5). Type 7 of job 12 is unknown
    // and job 13 has no state, so 11 and 10 remain, in that order.
    writeLegacyList(6, withRows(withRows(withRows({"INSERT INTO Jobs VALUES (10, 0, 5), (11, 2, 1), (12, 7, 3), "
                                                   "(13, 0, 4)"},
                                                  legacySyncJobRows(6, {})),
                                         legacySyncJobRows(6, noState)),
                                legacyExtrasJobRows(6, 11)));
    // The capture has to exist before load(), because the conversion messages are logged during
    // that call.
    const tolvan::service_library::LogCapture capture;

    const auto loaded = load();

    EXPECT_TRUE(capture.contains("Initializing JobList conversion from 6 to 13"));
    EXPECT_TRUE(capture.contains("JobList conversion from 6 to 13 complete"))
        << testing::PrintToString(capture.lines());
    EXPECT_TRUE(capture.contains("Unable to read the state and modification target of product 25 for job 13"));
    ASSERT_EQ(idsOf(loaded), (std::vector<std::uint32_t>{11, 10}));
    EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
    // The order indexes are renumbered without gaps, so 1 and 5 become 0 and 1. Job 10 moves from
    // type 0 to type 4 because it is now stored as a product update, while extras job 11 keeps
    // type 2.
    EXPECT_EQ(rows("SELECT jobId, jobType, jobOrderIndex, operationPhase FROM Jobs ORDER BY jobOrderIndex"),
              (std::vector<std::string>{"11|2|0|0", "10|4|1|0"}));
    EXPECT_EQ(rows("SELECT jobId, productId, languageCode, selectedBranch, buildId, downloadSize, downloadProgress, "
                   "isVerifying FROM UpdateProductJobs"),
              std::vector<std::string>{"10|20|en-US|beta|5117|9000|37|false"});
    EXPECT_EQ(rows("SELECT jobId, dlc FROM UpdateProductJobs_DLCs ORDER BY dlc"),
              (std::vector<std::string>{"10|101", "10|102"}));
    EXPECT_EQ(rows("SELECT jobId, productId, dlcId, extrasId, parentGameReleaseKey FROM ExtrasDownloadJobs"),
              std::vector<std::string>{"11|20|21|goody-5|qov_20"});
    EXPECT_EQ(rows("SELECT count(*) FROM ExtrasDownloadJobs_Files"), std::vector<std::string>{"3"});
    // The old sync table and its revisions table share this prefix, so one pattern shows that both
    // are gone.
    EXPECT_TRUE(rows("SELECT name FROM sqlite_master WHERE name LIKE 'ProductSyncJobs%'").empty());

    LegacyQueueSubSystems subSystems;
    tolvan::test_support::UnusedRequestSender sender;
    tolvan::cloud_storage::CloudSavesSynchronizer synchronizer;
    tolvan::test_support::ManualSystemClock clock{std::chrono::system_clock::time_point(std::chrono::hours(1000))};
    LegacyListJobFactory factory;
    {
        // The queue is handed the objects above, so it lives in an inner scope and is destroyed
        // before them. Constructing it is enough to make the factory build both stored jobs.
        JobQueue queue(subSystems.controller, factory, sender, synchronizer, clock);
        ASSERT_EQ(factory.built.size(), 2U);
        EXPECT_EQ(factory.built[0]->jobId(), 11U);
        EXPECT_EQ(factory.built[1]->jobId(), 10U);
        for (const auto& job : factory.built) {
            EXPECT_EQ(job->jobState(), JobState::Scheduled);
        }
        // Ids alone would not show that each stored type number led to the right class, so the
        // casts check that too.
        EXPECT_NE(dynamic_cast<ExtrasDownloadJob*>(factory.built[0].get()), nullptr);
        EXPECT_NE(dynamic_cast<UpdateProductJob*>(factory.built[1].get()), nullptr);
    }
}

TEST_F(LegacyJobListTest, AListThatCannotBeReadIsRebuiltEmptyAndTheClientStillStarts)
{
    // Extras job 11 comes first and is readable; job 10 then needs the dropped table. The empty
    // result therefore also shows that jobs read before the failure are not handed out.
    writeLegacyList(7, withRows({"INSERT INTO Jobs VALUES (11, 2, 0), (10, 0, 1)", "DROP TABLE ProductSyncJobs"},
                                legacyExtrasJobRows(7, 11)));
    const tolvan::service_library::LogCapture capture;

    const auto loaded = load();

    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(capture.contains("deserializeJobList failed"));
    EXPECT_FALSE(capture.contains("JobList conversion from 7 to 13 complete"));
    EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
    EXPECT_TRUE(rows("SELECT jobId FROM Jobs").empty());
    EXPECT_TRUE(rows("SELECT jobId FROM ExtrasDownloadJobs").empty());
    // Asking for the column by name checks the shape of the rebuilt table, which has no rows to
    // look at.
    EXPECT_EQ(rows("SELECT name FROM pragma_table_info('ExtrasDownloadJobs') WHERE name = 'parentGameReleaseKey'"),
              std::vector<std::string>{"parentGameReleaseKey"});
}

TEST_F(LegacyJobListTest, ASchemaFiveJobWithoutAnIdFailsTheConversionAndTheListIsRebuilt)
{
    // An unconvertible job is normally skipped by its id. Here the id itself is NULL, so the whole
    // conversion fails and an empty current list takes the place of the old one.
    writeLegacyList(5, withRows({"INSERT INTO Jobs VALUES (NULL, 0, 0)"}, legacySyncJobRows(5, {})));
    const tolvan::service_library::LogCapture capture;

    const auto loaded = load();

    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(capture.contains("JobList conversion from 5 to 13 failed"));
    EXPECT_TRUE(capture.contains("Reading from column 'jobId' failed.")) << testing::PrintToString(capture.lines());
    EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
    EXPECT_TRUE(rows("SELECT jobId FROM Jobs").empty());
}

// The order of the start: the main database is made or upgraded first, then the job list is
// loaded, whose schema-5 reader loads the installed products from it.
TEST(LegacyJobListStart, AVersionFiveListLoadsRightAfterTheMainDatabaseIsInitialized)
{
    const tolvan::test_support::TemporaryDirectory root;
    // The storage path is shared by the whole process, so the old value is kept and put back at
    // the end.
    const std::string previousStorage = tolvan::preferences::StoragePath::storagePath();
    tolvan::preferences::StoragePath::setStoragePath(root.string());
    tolvan::problem_reporter::legacy::ProblemReporter::Instance().setStoragePath(root.string());
    tolvan::sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(
        root.string() + "/credentials.key");
    const tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    StorageDBSerializer::Start();

    // Created is expected because the directory is new and holds no database yet. The legacyStore
    // calls below rely on this database being there.
    EXPECT_EQ(tolvan::data::initializeTolvanDb(), tolvan::sql_fundamentals::DbInitializationResult::Created);
    legacyStoreState("20", ProductInstallationState::Installed, ProductOperationState::Repairing);
    legacyStoreTarget("20", "/Games/Some Game");
    legacyStoreInstalled("20", false, true);
    // The reset comes after the rows are written, so that the reader works from this database and
    // not from records held since an earlier test.
    tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    {
        // The inner scope destroys this session before the serializer opens the job list.
        Poco::Data::Session session("SQLite", root.string() + "/jobs.db");
        for (const std::string& sql : withRows(withRows(legacyJobListTables(5), {"INSERT INTO Jobs VALUES (10, 0, 0)"}),
                                               legacySyncJobRows(5, {}))) {
            session << sql, Poco::Data::Keywords::now;
        }
    }
    const tolvan::service_library::LogCapture capture;

    std::vector<std::shared_ptr<JobData>> loaded;
    EXPECT_TRUE(StorageDBSerializer::DeserializeJobList(loaded));

    EXPECT_TRUE(capture.contains("JobList conversion from 5 to 13 complete"))
        << testing::PrintToString(capture.lines());
    ASSERT_EQ(idsOf(loaded), std::vector<std::uint32_t>{10});
    const auto& update = dynamic_cast<const UpdateProductJobData&>(*loaded[0]);
    // The flag comes from the Repairing operation stored for product 20 above.
    EXPECT_TRUE(update.isVerifying());
    EXPECT_EQ(update.buildIdentification().dlcs, productIds({"101", "102"}));

    StorageDBSerializer::Shutdown();
    tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    tolvan::preferences::StoragePath::setStoragePath(previousStorage);
}

}  // namespace
}  // namespace TolvanClient::job_list_test
