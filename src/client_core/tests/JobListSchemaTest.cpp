/*
 * Pins down what schema 13 looks like on disk and how jobs travel through it. Most tests save
 * through StorageDBSerializer, inspect or alter the file with plain SQL, then load and compare.
 * Two tests use the version 13 serializer directly, to save descriptions and to make table
 * creation and removal fail. Jobs carries type, order and phase and is updated by later saves,
 * while the rows of the type tables stay as first written until their job leaves the list; several
 * tests therefore save an empty list to start afresh.
 */
#include "client_core/job_list/JobListSerializer_Version13.h"
#include "client_core/tests/JobListTestSupport.h"
#include "client_core/tests/JobsTestSupport.h"

#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace TolvanClient::job_list_test {
namespace {

using tolvan::scheduling::ProductOperationPhase;

// The tables that hold job details. Jobs is left out because its order and phase may change while
// these rows must not.
const std::vector<std::string> jobListSchemaTables = {
    "CloudSavesBackupDownloadJobs", "ExtrasDownloadJobs", "ExtrasDownloadJobs_Files", "InstallProductJobs",
    "InstallProductJobs_DLCs",      "UpdateProductJobs",  "UpdateProductJobs_DLCs"};

class JobListSchemaTest : public JobListFolderTest {
protected:
    // Every row of every table of a job type, table by table, in key order.
    std::map<std::string, std::vector<std::string>> typeRows()
    {
        std::map<std::string, std::vector<std::string>> result;
        for (const std::string& table : jobListSchemaTables) {
            // Sorting by the first two columns, the job id and then the DLC, file or next field,
            // makes two snapshots comparable with ==.
            result[table] = rows("SELECT * FROM " + table + " ORDER BY 1, 2");
        }
        return result;
    }
};

TEST_F(JobListSchemaTest, TheFirstSaveCreatesEveryTableAsWrittenAndStoresVersion13)
{
    EXPECT_TRUE(load(false).empty());
    EXPECT_FALSE(std::filesystem::exists(jobsFile())) << "a load creates nothing";

    // Saving an empty list is enough to create the file, all its tables and the version stamp.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({}));
    EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
    // SQLite keeps the text of a CREATE TABLE statement, so this comparison is exact down to the
    // spacing: "INT64,fileId" in one table and "INT64, dlc" in another both count.
    EXPECT_EQ(
        rows("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY name"),
        (std::vector<std::string>{
            "CREATE TABLE CloudSavesBackupDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, productId VARCHAR, "
            "language VARCHAR, downloadProgress INT64)",
            "CREATE TABLE DBInfo (version UINT16)",
            "CREATE TABLE ExtrasDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, productId VARCHAR, dlcId "
            "VARCHAR, extrasId VARCHAR, downloadTitle VARCHAR, language VARCHAR, downloadSize INT64, downloadProgress "
            "INT64, parentGameReleaseKey VARCHAR)",
            "CREATE TABLE ExtrasDownloadJobs_Files(jobId INT64,fileId VARCHAR,PRIMARY KEY (jobId,fileId))",
            "CREATE TABLE InstallProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId INT64, languageCode "
            "VARCHAR, desktopShortcut BOOLEAN, autoUpdateEnabled BOOLEAN, selectedBranch VARCHAR, installationPrefix "
            "VARCHAR, downloadSize INT64, downloadProgress INT64, overallDownloadProgress INT64)",
            "CREATE TABLE InstallProductJobs_DLCs(jobId INT64, dlc INT64, PRIMARY KEY (jobId,dlc))",
            "CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64,operationPhase INTEGER NOT "
            "NULL)",
            "CREATE TABLE UpdateProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId INT64, languageCode "
            "VARCHAR, selectedBranch VARCHAR, buildId INT64, downloadSize INT64, patchingSize INT64, verificationSize "
            "INT64, downloadProgress INT64, patchingProgress INT64, verificationProgress INT64, "
            "overallDownloadProgress INT64, isVerifying BOOLEAN NOT NULL)",
            "CREATE TABLE UpdateProductJobs_DLCs(jobId INT64, dlc INT64, PRIMARY KEY (jobId,dlc))",
        }));
}

TEST_F(JobListSchemaTest, EachTypeComesBackWithItsFields)
{
    const std::string folder = m_folder.string();
    // The four progress numbers are download, patching, verification and overall; the DLCs are
    // given out of order on purpose of the sorted comparisons below.
    const auto install = installData(1, folder, {"3", "1"}, std::string("beta"), trackerOf(500, {35, 7, 8, 40}),
                                     ProductOperationPhase::DownloadingFiles);
    // An empty branch name is a value of its own and must stay distinct from having no branch.
    const auto emptyBranch = installData(2, folder, {}, std::string(""));
    const auto update = updateData(3, {}, {"9"}, trackerOf(10, {1, 2, 3, 4}, 20, 30));
    const auto built = updateData(4, 77ULL);
    const auto extras = extrasData(5);
    // The fraction and the zero size both come back changed; see the backup checks at the end of
    // this test.
    const auto backup = backupData(6, trackerOf(0, {12.9F, 0, 0, 0}));
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(liveJobs({install, emptyBranch, update, built, extras, backup})));

    // Types are 2 for extras, 3 for an installation, 4 for an update and 5 for a backup. The order
    // index counts list positions from 0, and only job 1 has a phase other than 0.
    EXPECT_EQ(rows("SELECT jobId, jobType, jobOrderIndex, operationPhase FROM Jobs ORDER BY jobId"),
              (std::vector<std::string>{"1|3|0|10", "2|3|1|0", "3|4|2|0", "4|4|3|0", "5|2|4|0", "6|5|5|0"}));
    // Product ids are stored as integers although the job holds them as text. The empty branch is
    // stored as text, not NULL.
    EXPECT_EQ(rows("SELECT typeof(productId), typeof(selectedBranch), selectedBranch FROM InstallProductJobs"),
              (std::vector<std::string>{"integer|text|beta", "integer|text|"}));
    EXPECT_EQ(rows("SELECT jobId, typeof(dlc), dlc FROM InstallProductJobs_DLCs ORDER BY dlc"),
              (std::vector<std::string>{"1|integer|1", "1|integer|3"}));
    // Job 3 has no build id, which is stored as NULL; job 4 has 77, stored as an integer.
    EXPECT_EQ(rows("SELECT typeof(buildId) FROM UpdateProductJobs ORDER BY jobId"),
              (std::vector<std::string>{"null", "integer"}));
    EXPECT_EQ(rows("SELECT parentGameReleaseKey FROM ExtrasDownloadJobs"), std::vector<std::string>{"qov_1605"});

    const auto loaded = load();
    // Loading follows the order index, so loaded[0] is job 1 and loaded[5] is job 6, which the
    // casts below depend on.
    ASSERT_EQ(idsOf(loaded), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    // A cast to a reference throws when the type is wrong, so a job restored as another type fails
    // the test instead of yielding a null pointer.
    const auto& installBack = dynamic_cast<const InstallProductJobData&>(*loaded[0]);
    EXPECT_EQ(installBack.productId().str(), "1201");
    EXPECT_EQ(installBack.gameName(), "Game 1");
    EXPECT_EQ(installBack.dlcs(), productIds({"1", "3"}));
    EXPECT_EQ(installBack.branch(), tolvan::fundamentals::Optional<std::string>(std::string("beta")));
    EXPECT_EQ(installBack.installationPrefix().toString(), folder + "/g1");
    EXPECT_EQ(installBack.language().code(), "en-US");
    EXPECT_TRUE(installBack.desktopShortcut());
    EXPECT_FALSE(installBack.autoUpdateEnabled());
    EXPECT_EQ(installBack.phase(), ProductOperationPhase::DownloadingFiles);
    EXPECT_EQ(installBack.jobRecentProgressTracker(), trackerOf(500, {35, 0, 0, 40}))
        << "patching and verification are not stored for an installation";
    // The expected value is an Optional holding an empty string, which is not equal to an empty
    // Optional.
    EXPECT_EQ(dynamic_cast<const InstallProductJobData&>(*loaded[1]).branch(),
              tolvan::fundamentals::Optional<std::string>(std::string()));

    const auto& updateBack = dynamic_cast<const UpdateProductJobData&>(*loaded[2]);
    EXPECT_FALSE(updateBack.buildId());
    // The identification is compared as a whole, so it has to match without a build id too.
    EXPECT_EQ(updateBack.buildIdentification(), update->buildIdentification());
    EXPECT_EQ(updateBack.jobRecentProgressTracker(), trackerOf(10, {1, 2, 3, 4}, 20, 30));
    EXPECT_TRUE(updateBack.isVerifying());
    EXPECT_EQ(dynamic_cast<const UpdateProductJobData&>(*loaded[3]).buildId(),
              tolvan::fundamentals::Optional<unsigned long long>(77ULL));

    const auto& extrasBack = dynamic_cast<const ExtrasDownloadJobData&>(*loaded[4]);
    EXPECT_EQ(extrasBack.parentGameReleaseKey().str(), "qov_1605");
    EXPECT_EQ(extrasBack.dlcId().str(), "1705");
    // The extra belongs to the DLC, product 1705, and not to the parent game, 1605.
    EXPECT_EQ(extrasBack.extrasId().productId().str(), "1705");
    EXPECT_EQ(extrasBack.extrasId().goodyId(), "goody");
    EXPECT_EQ(extrasBack.files(), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(extrasBack.downloadTitle(), "Manual");

    const auto& backupBack = dynamic_cast<const CloudSavesBackupDownloadJobData&>(*loaded[5]);
    // The table has a progress column but no size, so the size of 0 is not kept and 100 is read
    // back. The progress 12.9 was cut to 12 when saved.
    EXPECT_EQ(backupBack.jobRecentProgressTracker(), trackerOf(100, {12, 0, 0, 0}));
    EXPECT_EQ(backupBack.gameName(), "");
    EXPECT_EQ(backupBack.productId().str(), "1806");
}

TEST_F(JobListSchemaTest, AJobAndItsDataWriteTheSameRows)
{
    const std::string folder = m_folder.string();
    // One entry for each of the four job types, with progress in the fields so that a value lost
    // on either path shows up.
    const std::vector<std::shared_ptr<JobData>> data = {
        installData(1, folder, {"5", "6"}, std::string("b"), trackerOf(9, {1, 2, 3, 4})),
        updateData(2, 3ULL, {"8"}, trackerOf(5, {6, 7, 8, 9}, 10, 11)),
        extrasData(3, {"a", "b"}, tolvan::fundamentals::GameReleaseKey("steam_44"), trackerOf(4, {33, 0, 0, 0})),
        backupData(4, trackerOf(0, {21, 0, 0, 0})),
    };
    for (const auto& entry : data) {
        SCOPED_TRACE(entry->jobClassification().toDebugString());
        ASSERT_TRUE(StorageDBSerializer::SerializeJobList({liveJob(*entry)}));
        const auto fromJob = typeRows();
        // The rows must go before the second save: it would otherwise find the job's id already
        // stored and keep the existing rows, and the comparison would hold without testing
        // anything.
        ASSERT_TRUE(StorageDBSerializer::SerializeJobList({}));
        {
            // The inner scope closes this session before the rows are read for the comparison.
            Poco::Data::Session session("SQLite", jobsFile());
            JobListSerializer_Version13 serializer;
            ASSERT_TRUE(serializer.serializeJobList(session, std::vector<std::shared_ptr<JobData>>{entry}));
        }
        EXPECT_EQ(typeRows(), fromJob);
        EXPECT_EQ(rows("SELECT operationPhase FROM Jobs"), std::vector<std::string>{"0"})
            << "data is written in the phase None";
        ASSERT_TRUE(StorageDBSerializer::SerializeJobList({}));
    }
}

TEST_F(JobListSchemaTest, ASecondSaveChangesTheJobsRowsAndAddsOnlyNewDetailRows)
{
    const std::string folder = m_folder.string();
    const auto a = installJob(
        *installData(1, folder, {"5"}, {}, trackerOf(100, {10, 0, 0, 11}), ProductOperationPhase::DownloadingFiles));
    const auto b = liveJob(*updateData(2));
    const auto c = liveJob(*extrasData(3));
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({a, b, c}));
    const auto firstRows = typeRows();

    // Job 3 moves to index 0, job 1 to 1 and job 2 to 2. Every Jobs row changes, yet the detail
    // rows stay identical.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({c, a, b}));
    EXPECT_EQ(rows("SELECT jobId, jobOrderIndex FROM Jobs ORDER BY jobOrderIndex"),
              (std::vector<std::string>{"3|0", "1|1", "2|2"}));
    EXPECT_EQ(typeRows(), firstRows);
    EXPECT_EQ(idsOf(load()), (std::vector<std::uint32_t>{3, 1, 2}));

    // The same job later: more progress, another DLC, a later phase.
    const auto later = installJob(
        *installData(1, folder, {"5", "6"}, {}, trackerOf(200, {50, 0, 0, 60}), ProductOperationPhase::MovingFiles));
    // Jobs 2 and 3 are no longer listed and are deleted; job 1 is recognised by its id. Its detail
    // row is not rewritten, so size and progress stay 100, 10 and 11 instead of becoming 200, 50
    // and 60, while the new DLC 6 gets a row.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({later}));
    EXPECT_EQ(rows("SELECT downloadSize, downloadProgress, overallDownloadProgress FROM InstallProductJobs"),
              std::vector<std::string>{"100|10|11"});
    EXPECT_EQ(rows("SELECT dlc FROM InstallProductJobs_DLCs ORDER BY dlc"), (std::vector<std::string>{"5", "6"}));
    // The phase lives in Jobs, which is updated, so it moves from 10, DownloadingFiles, to 11,
    // MovingFiles.
    EXPECT_EQ(rows("SELECT operationPhase FROM Jobs"), std::vector<std::string>{"11"});
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({installJob(*installData(1, folder, {"6"}))}));
    EXPECT_EQ(rows("SELECT dlc FROM InstallProductJobs_DLCs ORDER BY dlc"), (std::vector<std::string>{"5", "6"}))
        << "a DLC the job no longer has keeps its row";

    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({}));
    // Once the job itself is gone, the DLC rows kept by the earlier save go too.
    EXPECT_TRUE(rows("SELECT * FROM Jobs").empty());
    for (const auto& table : typeRows()) {
        EXPECT_TRUE(table.second.empty()) << table.first;
    }
}

TEST_F(JobListSchemaTest, RowsOfOneJobThatCannotBeReadAreSkippedAndTheOthersLoad)
{
    const std::string folder = m_folder.string();
    // These jobs take order indexes 0 to 7. Id 9 is left free for the row inserted by hand below,
    // and job 7 is saved without files, which makes it unreadable from the start.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(
        liveJobs({installData(3, folder), installData(4, folder), installData(5, folder), updateData(6),
                  extrasData(7, {}), backupData(8), updateData(10), extrasData(11, {"theirs"})})));
    // Leaves job 4 in Jobs without a detail row, so its query finds 0 results where one is needed.
    execute("DELETE FROM InstallProductJobs WHERE jobId = 4");
    // Id 9 with the unknown type 9. Its order index 4 is also that of job 7, so an index need not
    // be unique.
    execute("INSERT INTO Jobs VALUES (9, 9, 4, 0)");
    // Phase 5 has no enumeration value. Here that costs only job 8, whereas the version 9
    // serializer lets the same kind of error end the whole read.
    execute("UPDATE Jobs SET operationPhase = 5 WHERE jobId = 8");
    execute("UPDATE UpdateProductJobs SET languageCode = 'xx-XX' WHERE jobId = 6");

    const tolvan::service_library::LogCapture capture;
    // Jobs 4, 6, 7, 8 and 9 are skipped; the remaining four keep their order.
    EXPECT_EQ(idsOf(load()), (std::vector<std::uint32_t>{3, 5, 10, 11}));
    // Jobs 4 and 7 log two lines, one from the serializer of their type and one from the list. The
    // lines of 6 and 8 end in a colon because the text of the error follows, and that text is not
    // checked.
    for (const std::string line : {
             "InstallProductJobSerializer::deserializeJob for jobId: 4 InstallProductJobs query returned incorrect "
             "number of results (0); cannot deserialize",
             "Failed to de-serialize job of type 3 during deserialization; skipping job with id 4",
             "ExtrasDownloadJobSerializer::deserializeJob for jobId: 7 ExtraDownload Job Files query returned "
             "incorrect number of files (0); cannot deserialize",
             "Failed to de-serialize job of type 2 during deserialization; skipping job with id 7",
             "Unknown job-type 9 during deserialization; skipping job with id 9",
             "Failed to de-serialize job of type 5 during deserialization; skipping job with id 8: ",
             "Failed to de-serialize job of type 4 during deserialization; skipping job with id 6: ",
         }) {
        EXPECT_TRUE(capture.contains(line)) << line;
    }

    // The next save deletes what is not in its list, from every table; rows of other ids stay.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(liveJobs({installData(3, folder), installData(5, folder)})));
    EXPECT_EQ(rows("SELECT jobId FROM Jobs ORDER BY jobId"), (std::vector<std::string>{"3", "5"}));
    EXPECT_EQ(rows("SELECT jobId FROM InstallProductJobs ORDER BY jobId"), (std::vector<std::string>{"3", "5"}));
    // Job 6 could not be read and job 10 could, but both are missing from the saved list and both
    // lose their rows.
    EXPECT_TRUE(rows("SELECT * FROM UpdateProductJobs").empty());
    EXPECT_TRUE(rows("SELECT * FROM CloudSavesBackupDownloadJobs").empty());

    // An extras job given the id of a deleted one reads only its own files.
    EXPECT_TRUE(rows("SELECT * FROM ExtrasDownloadJobs_Files").empty());
    // Job 11 earlier had the file "theirs". Had its row outlived the job, the new job 11 would
    // load two files.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({liveJob(*extrasData(11, {"own"}))}));
    const auto loaded = load();
    ASSERT_EQ(loaded.size(), 1U);
    EXPECT_EQ(dynamic_cast<const ExtrasDownloadJobData&>(*loaded[0]).files(), std::vector<std::string>{"own"});
}

// One progress value on its way through the file: the float in the job, the text SQLite returns
// for the column, and the float after loading.
struct StoredProgressCase {
    float written;
    std::string stored;
    float readBack;
};

TEST_F(JobListSchemaTest, ATypeTableThatCannotBeReadSkipsOnlyThatTypesJobs)
{
    const std::string folder = m_folder.string();
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(liveJobs(
        {installData(3, folder), updateData(4), extrasData(5, {"manual"}), updateData(6), installData(7, folder)})));
    // Leaves the Jobs rows of updates 4 and 6 in place, so the list still leads to them but their
    // details cannot be queried.
    execute("DROP TABLE UpdateProductJobs");

    const tolvan::service_library::LogCapture capture;
    // The extras job between the two updates and the installation after them still load, so each
    // failure is confined to its own job.
    EXPECT_EQ(idsOf(load()), (std::vector<std::uint32_t>{3, 5, 7}));
    for (const std::string line : {"Failed to de-serialize job of type 4 during deserialization; skipping job with "
                                   "id 4: ",
                                   "Failed to de-serialize job of type 4 during deserialization; skipping job with "
                                   "id 6: "}) {
        EXPECT_TRUE(capture.contains(line)) << line;
    }
}

TEST_F(JobListSchemaTest, ProgressIsStoredAsAWholeNumberWithinTheUnsigned32BitRange)
{
    // Fractions are cut off, not rounded; negative values and NaN become 0; values above
    // 4294967295 are capped there. The limits have to be applied before the conversion, because
    // converting an out-of-range float to an integer is undefined in C++. As a float the cap
    // rounds to 4294967296, on both sides of the comparison alike.
    const std::vector<StoredProgressCase> cases = {
        {35.9F, "35", 35},
        {0, "0", 0},
        {-3, "0", 0},
        {std::numeric_limits<float>::quiet_NaN(), "0", 0},
        {5e9F, "4294967295", 4294967295.0F},
        {std::numeric_limits<float>::infinity(), "4294967295", 4294967295.0F},
    };
    for (const StoredProgressCase& entry : cases) {
        SCOPED_TRACE(entry.written);
        // The value goes into both the download and the overall slot, so the two columns are
        // checked together.
        ASSERT_TRUE(StorageDBSerializer::SerializeJobList({installJob(
            *installData(1, m_folder.string(), {}, {}, trackerOf(1, {entry.written, 0, 0, entry.written})))}));
        EXPECT_EQ(rows("SELECT downloadProgress, overallDownloadProgress FROM InstallProductJobs"),
                  std::vector<std::string>{entry.stored + "|" + entry.stored});
        const auto loaded = load();
        ASSERT_EQ(loaded.size(), 1U);
        const auto& progress =
            dynamic_cast<const InstallProductJobData&>(*loaded[0]).jobRecentProgressTracker().recentProgress();
        EXPECT_EQ(progress.phaseProgress, entry.readBack);
        EXPECT_EQ(progress.overallProgress, entry.readBack);
        // Each case reuses job 1, whose detail row is not rewritten while the id is stored, so
        // without this the next case would read the previous number.
        ASSERT_TRUE(StorageDBSerializer::SerializeJobList({}));
    }

    // What other writers left: a fraction, NULL, a negative number, a number beyond the range.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({liveJob(*updateData(2))}));
    // An INT64 column in SQLite does not enforce its type: 42.7 stays a fraction and NULL is
    // accepted, so the limits must be applied when loading as well as when saving.
    execute("UPDATE UpdateProductJobs SET downloadProgress = 42.7, patchingProgress = NULL, verificationProgress = -4, "
            "overallDownloadProgress = 99999999999");
    const auto loaded = load();
    ASSERT_EQ(loaded.size(), 1U);
    const auto& progress =
        dynamic_cast<const UpdateProductJobData&>(*loaded[0]).jobRecentProgressTracker().recentProgress();
    // In field order: 42.7 is cut to 42, NULL and -4 become 0, and 99999999999 is capped at
    // 4294967295.
    EXPECT_EQ(progress, (tolvan::scheduling::PhaseProgress{42, 0, 0, 4294967295.0F}));
}

TEST_F(JobListSchemaTest, ADlcWhoseIdIsNotADecimalNumberIsSkippedNeverStoredAsAnotherId)
{
    const tolvan::service_library::LogCapture capture;
    // A lenient parser would take "1x" as 1 and " 7" as 7, which are ids of other products. The
    // last id has only digits but exceeds 64 bits, so it is refused too. The save itself succeeds.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(
        {installJob(*installData(1, m_folder.string(), {"12", "1x", "+5", " 7", "-3", "", "99999999999999999999"}))}));
    EXPECT_EQ(rows("SELECT dlc FROM InstallProductJobs_DLCs"), std::vector<std::string>{"12"});
    // Each refused id is logged in quotes, which keeps a leading space visible.
    for (const std::string id : {"1x", "+5", " 7", "-3", "", "99999999999999999999"}) {
        EXPECT_TRUE(capture.contains("Skipping DLC '" + id + "' of job 1: its id is not a decimal number")) << id;
    }
}

TEST_F(JobListSchemaTest, AFailedCreationOrDropRollsBackAndLeavesNoTransactionOpen)
{
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({}));
    Poco::Data::Session session("SQLite", jobsFile());
    JobListSerializer_Version13 serializer;
    const tolvan::service_library::LogCapture capture;

    // The drop fails at the update table, after Jobs and two other types went.
    session << "DROP TABLE UpdateProductJobs", Poco::Data::Keywords::now;
    // DROP TABLE fails on a view, so a view under this name stops the drop partway.
    session << "CREATE VIEW UpdateProductJobs AS SELECT 1 AS jobId", Poco::Data::Keywords::now;
    EXPECT_FALSE(serializer.deleteJobList(session));
    EXPECT_TRUE(capture.contains("deleteJobList failed"));
    // Both tables are still there, so the drops made before the failure were undone.
    EXPECT_EQ(rows("SELECT count(*) FROM sqlite_master WHERE name IN ('Jobs', 'InstallProductJobs')"),
              std::vector<std::string>{"2"});

    // The creation fails at the same name, after creating what was missing before it.
    session << "DROP TABLE Jobs", Poco::Data::Keywords::now;
    session << "DROP TABLE InstallProductJobs", Poco::Data::Keywords::now;
    session << "DROP VIEW UpdateProductJobs", Poco::Data::Keywords::now;
    session << "CREATE TABLE Other(a)", Poco::Data::Keywords::now;
    // An index is used because CREATE TABLE fails when an index has the name, even with IF NOT
    // EXISTS, which would pass over a table or view.
    session << "CREATE INDEX UpdateProductJobs ON Other(a)", Poco::Data::Keywords::now;
    EXPECT_FALSE(serializer.createEmptyJobList(session));
    EXPECT_TRUE(capture.contains("createEmptyJobList failed"));
    // The tables created before the failure were rolled back with it.
    EXPECT_TRUE(rows("SELECT name FROM sqlite_master WHERE name IN ('Jobs', 'InstallProductJobs')").empty());

    // No transaction is left open on the session: a new one begins.
    const auto begin = [&session] { session << "BEGIN IMMEDIATE", Poco::Data::Keywords::now; };
    // SQLite refuses a BEGIN inside an open transaction, so this would throw if either failure had
    // left one. The statement sits in a lambda because its comma would split it into two macro
    // arguments.
    EXPECT_NO_THROW(begin());
    session << "ROLLBACK", Poco::Data::Keywords::now;
}

}  // namespace
}  // namespace TolvanClient::job_list_test
