/*
 * Builds job list databases in the schemas of versions 8 to 12, loads them, and checks both the
 * jobs returned and the rows stored after conversion to version 13. Files are written as plain
 * SQL, so the old layouts do not depend on the serializers under test. One shared builder serves
 * versions 9 to 12, while the test for versions 8 and 9 assembles its own statements because their
 * Jobs tables differ. Further cases cover values that stop a conversion and a process killed in
 * the middle of one, where the old list must survive.
 */
#include "client_core/job_list/DBSerializerRegistry.h"
#include "client_core/job_list/JobListSerializer_Version13.h"
#include "client_core/job_list/JobListSerializer_Version8.h"
#include "client_core/job_list/JobListSerializer_Version9.h"
#include "client_core/tests/JobListTestSupport.h"

#include "service_library/LogCapture.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient::job_list_test {
namespace {

using tolvan::scheduling::ProductOperationPhase;

// The tables every schema from 8 on shares, as the client wrote them.
const std::vector<std::string> conversionInstallTables = {
    "CREATE TABLE IF NOT EXISTS InstallProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId INT64, "
    "languageCode VARCHAR, desktopShortcut BOOLEAN, autoUpdateEnabled BOOLEAN, selectedBranch VARCHAR, "
    "installationPrefix VARCHAR, downloadSize INT64, downloadProgress INT64, overallDownloadProgress INT64)",
    "CREATE TABLE IF NOT EXISTS InstallProductJobs_DLCs(jobId INT64, dlc INT64, PRIMARY KEY (jobId,dlc))",
    "CREATE TABLE IF NOT EXISTS UpdateProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, productId INT64, "
    "languageCode VARCHAR, selectedBranch VARCHAR, buildId INT64, downloadSize INT64, downloadProgress INT64, "
    "overallDownloadProgress INT64, isVerifying BOOLEAN NOT NULL)",
    "CREATE TABLE IF NOT EXISTS UpdateProductJobs_DLCs(jobId INT64, dlc INT64, PRIMARY KEY (jobId,dlc))",
    "CREATE TABLE IF NOT EXISTS ExtrasDownloadJobs_Files(jobId INT64,fileId VARCHAR,PRIMARY KEY (jobId,fileId))",
    "CREATE TABLE IF NOT EXISTS CloudSavesBackupDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, productId "
    "VARCHAR, language VARCHAR, downloadProgress INT64)",
};

// Has no column for a parent key, so readers of this layout must derive the key from productId.
const std::string conversionOldExtrasTable =
    "CREATE TABLE IF NOT EXISTS ExtrasDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, productId VARCHAR, "
    "dlcId VARCHAR, extrasId VARCHAR, downloadTitle VARCHAR, language VARCHAR, downloadSize INT64, downloadProgress "
    "INT64)";
// The extra column stands last. Rows are inserted by position without column names, so a row for
// this table needs exactly one more value than a row for the old one.
const std::string conversionKeyedExtrasTable =
    "CREATE TABLE IF NOT EXISTS ExtrasDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, productId VARCHAR, "
    "dlcId VARCHAR, extrasId VARCHAR, downloadTitle VARCHAR, language VARCHAR, downloadSize INT64, downloadProgress "
    "INT64, parentGameReleaseKey VARCHAR)";

// A file of the version with an update (5) before an extras download (2); keyedExtras stores a
// parent key "steam_77" beside the extras row.
std::vector<std::string> conversionFile(unsigned int version, bool keyedExtras, std::uint32_t jobs = 1)
{
    // The version row is what selects the reader on load, so it must agree with the tables created
    // after it.
    std::vector<std::string> sql = {"CREATE TABLE DBInfo (version UINT16)",
                                    "INSERT INTO DBInfo VALUES (" + std::to_string(version) + ")",
                                    "CREATE TABLE IF NOT EXISTS Jobs(jobId INT64 PRIMARY KEY, jobType INT16, "
                                    "jobOrderIndex INT64,operationPhase INTEGER NOT NULL)",
                                    keyedExtras ? conversionKeyedExtrasTable : conversionOldExtrasTable};
    sql.insert(sql.end(), conversionInstallTables.begin(), conversionInstallTables.end());
    // Each round adds two jobs, with ids 10 apart and order indexes 2 apart. Round 0 gives update
    // 5 at index 0 and extras 2 at index 1; round 49 gives update 495 at 98 and extras 492 at 99.
    // The update has the higher id but the lower index, so a list sorted by id by mistake would
    // show.
    for (std::uint32_t index = 0; index < jobs; ++index) {
        const std::string update = std::to_string(5 + index * 10);
        const std::string extras = std::to_string(2 + index * 10);
        // Job type 4 pairs with the UpdateProductJobs row and type 2 with the ExtrasDownloadJobs
        // row. The last value is the operation phase.
        sql.push_back("INSERT INTO Jobs VALUES (" + update + ", 4, " + std::to_string(index * 2) + ", 7)");
        sql.push_back("INSERT INTO Jobs VALUES (" + extras + ", 2, " + std::to_string(index * 2 + 1) + ", 0)");
        // By position: product 977, no branch, build 44, download size 9000, download progress 37,
        // overall progress 12, verifying on. The tests look for these numbers again after
        // conversion.
        sql.push_back("INSERT INTO UpdateProductJobs VALUES (" + update +
                      ", 'Game', 977, 'en-US', NULL, 44, 9000, 37, 12, 1)");
        sql.push_back("INSERT INTO UpdateProductJobs_DLCs VALUES (" + update + ", 312)");
        sql.push_back(keyedExtras ? "INSERT INTO ExtrasDownloadJobs VALUES (" + extras +
                                        ", 'Game', '1602', '1702', 'goody', 'Manual', 'en-US', 100, 52, 'steam_77')"
                                  : "INSERT INTO ExtrasDownloadJobs VALUES (" + extras +
                                        ", 'Game', '1602', '1702', 'goody', 'Manual', 'en-US', 100, 52)");
        sql.push_back("INSERT INTO ExtrasDownloadJobs_Files VALUES (" + extras + ", 'f1')");
    }
    return sql;
}

class JobListConversionTest : public JobListFolderTest {
protected:
    // Statements run one by one in the given order, so tables must come before their rows.
    void writeFile(const std::vector<std::string>& statements)
    {
        for (const std::string& sql : statements) {
            execute(sql);
        }
    }
};

struct ConversionCase {
    unsigned int version;
    bool keyedExtras;
    // The key expected after loading, which need not be the one stored: the version 11 file holds
    // "steam_77" but must yield "qov_1602".
    std::string parentKey;
};

TEST_F(JobListConversionTest, ListsOfVersionsTenToTwelveComeBackWithTheirJobsInOrder)
{
    // Version 11 files may carry the parent key already; it is read as version 10 reads, from the
    // product id.
    const std::vector<ConversionCase> cases = {{10, false, "qov_1602"}, {11, true, "qov_1602"}, {12, true, "steam_77"}};
    for (const ConversionCase& conversion : cases) {
        SCOPED_TRACE(conversion.version);
        // The DBInfo table is created without IF NOT EXISTS, so a file left by the previous case
        // would make the next one fail.
        std::filesystem::remove(jobsFile());
        writeFile(conversionFile(conversion.version, conversion.keyedExtras));
        const tolvan::service_library::LogCapture capture;

        const auto loaded = load();

        const std::string from = std::to_string(conversion.version);
        EXPECT_TRUE(capture.contains("Initializing JobList conversion from " + from + " to 13"));
        EXPECT_TRUE(capture.contains("JobList conversion from " + from + " to 13 complete"));
        EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
        // Stops the test on a mismatch, because the elements are indexed below. Job 5 comes first
        // by its order index although its id is higher.
        ASSERT_EQ(idsOf(loaded), (std::vector<std::uint32_t>{5, 2}));
        // A cast to a reference throws when the job has another type, so a wrong type fails the
        // test instead of yielding null.
        const auto& update = dynamic_cast<const UpdateProductJobData&>(*loaded[0]);
        EXPECT_EQ(update.jobRecentProgressTracker().downloadSize(), 9000U);
        EXPECT_EQ(update.jobRecentProgressTracker().recentProgress().phaseProgress, 37.0F);
        EXPECT_EQ(update.jobRecentProgressTracker().recentProgress().overallProgress, 12.0F);
        EXPECT_EQ(update.buildIdentification().dlcs, productIds({"312"}));
        const auto& extras = dynamic_cast<const ExtrasDownloadJobData&>(*loaded[1]);
        // With product 1602 the derived key is "qov_1602"; only version 12 hands on the stored
        // "steam_77".
        EXPECT_EQ(extras.parentGameReleaseKey().str(), conversion.parentKey);
        // The patching and verification columns do not exist in the old table, so they must come
        // out as 0, while 9000, 37, 12 and the verifying flag are carried over.
        EXPECT_EQ(rows("SELECT jobId, patchingSize, verificationSize, patchingProgress, verificationProgress, "
                       "downloadSize, downloadProgress, overallDownloadProgress, isVerifying FROM UpdateProductJobs"),
                  std::vector<std::string>{"5|0|0|0|0|9000|37|12|true"});
        EXPECT_EQ(rows("SELECT jobId, jobOrderIndex FROM Jobs ORDER BY jobOrderIndex"),
                  (std::vector<std::string>{"5|0", "2|1"}));
        EXPECT_EQ(rows("SELECT parentGameReleaseKey FROM ExtrasDownloadJobs"),
                  std::vector<std::string>{conversion.parentKey});
    }
}

struct OldJobsCase {
    unsigned int version;
    std::string jobsTable;
    std::string installRow;
    // What the version's own reader gives for job 1, before conversion resets it.
    ProductOperationPhase phase;
    // A factory instead of a ready reader: filling the vector from braces copies each case, and a
    // unique_ptr cannot be copied.
    std::function<std::unique_ptr<JobListSerializer>()> make;
};

TEST_F(JobListConversionTest, ListsOfVersionsEightAndNineKeepTheirJobsAndSkipUnknownTypes)
{
    // By order index the stored jobs are 9, 1, 4. Job 9 has the unknown type 7 and is skipped,
    // which leaves 1, 4. Version 8 has no phase column, so its reader reports None; in version 9
    // the stored 7 of job 1 reads as ScanningInstalledFiles.
    const std::vector<OldJobsCase> cases = {
        {8, "CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64)",
         "INSERT INTO Jobs VALUES (1, 3, 1), (9, 7, 0), (4, 2, 2)", ProductOperationPhase::None,
         [] { return std::make_unique<JobListSerializer_Version8>(); }},
        {9,
         "CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64,operationPhase INTEGER "
         "NOT NULL)",
         "INSERT INTO Jobs VALUES (1, 3, 1, 7), (9, 7, 0, 0), (4, 2, 2, 0)",
         ProductOperationPhase::ScanningInstalledFiles, [] { return std::make_unique<JobListSerializer_Version9>(); }},
    };
    for (const OldJobsCase& old : cases) {
        SCOPED_TRACE(old.version);
        std::filesystem::remove(jobsFile());
        std::vector<std::string> sql = {"CREATE TABLE DBInfo (version UINT16)",
                                        "INSERT INTO DBInfo VALUES (" + std::to_string(old.version) + ")",
                                        old.jobsTable, conversionOldExtrasTable};
        sql.insert(sql.end(), conversionInstallTables.begin(), conversionInstallTables.end());
        // The download progress 37.6 is fractional on purpose of the check below: SQLite keeps the
        // fraction even in an INT64 column, and the loaded job must show 37.
        sql.insert(sql.end(), {old.installRow,
                               "INSERT INTO InstallProductJobs VALUES (1, 'Game', 977, 'en-US', 1, 0, NULL, "
                               "'/games/g', 500, 37.6, 40)",
                               "INSERT INTO InstallProductJobs_DLCs VALUES (1, 312)",
                               "INSERT INTO ExtrasDownloadJobs VALUES (4, 'Game', '1604', '1702', 'goody', "
                               "'Manual', 'en-US', 100, 52)",
                               "INSERT INTO ExtrasDownloadJobs_Files VALUES (4, 'f1')"});
        writeFile(sql);
        // Covers both the direct read and the full load. Each may report job 9, so the test asks
        // whether the line is there, not how often.
        const tolvan::service_library::LogCapture capture;
        {
            // The reader itself gives the stored phase; the conversion then starts every job anew.
            Poco::Data::Session session("SQLite", jobsFile());
            // Read through the old serializer alone, without conversion. The block closes this
            // session before load() opens the same file to rewrite it.
            std::vector<std::shared_ptr<JobData>> read;
            ASSERT_TRUE(old.make()->deserializeJobList(session, read));
            ASSERT_EQ(idsOf(read), (std::vector<std::uint32_t>{1, 4}));
            EXPECT_EQ(dynamic_cast<const InstallProductJobData&>(*read[0]).phase(), old.phase);
        }

        const auto loaded = load();

        EXPECT_TRUE(capture.contains("Unknown job-type 7 during deserialization; skipping job with id 9"));
        EXPECT_TRUE(capture.contains("JobList conversion from " + std::to_string(old.version) + " to 13 complete"));
        // The captured log is printed on failure, since a conversion that gave up shows here just
        // as a wrong list of ids.
        ASSERT_EQ(idsOf(loaded), (std::vector<std::uint32_t>{1, 4})) << testing::PrintToString(capture.lines());
        const auto& install = dynamic_cast<const InstallProductJobData&>(*loaded[0]);
        EXPECT_EQ(install.phase(), ProductOperationPhase::None);
        EXPECT_EQ(install.productId().str(), "977");
        EXPECT_EQ(install.dlcs(), productIds({"312"}));
        EXPECT_EQ(install.jobRecentProgressTracker().recentProgress().phaseProgress, 37.0F);
        // Neither version stores a parent key, so product 1604 of the extras row supplies it.
        EXPECT_EQ(dynamic_cast<const ExtrasDownloadJobData&>(*loaded[1]).parentGameReleaseKey().str(), "qov_1604");
        // Kept as it always was: the converted list stores phase 0 for every job.
        EXPECT_EQ(rows("SELECT jobId, jobType, jobOrderIndex, operationPhase FROM Jobs ORDER BY jobOrderIndex"),
                  (std::vector<std::string>{"1|3|0|0", "4|2|1|0"}));
        EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
    }
}

struct BrokenConversionCase {
    std::string name;
    // A whole SQL statement, run after the valid file has been written.
    std::string breakingRow;
    std::string logged;
};

// One unreadable value is enough to drop the whole list. The language case touches only the update
// job, yet the intact extras job goes as well, and the file ends up in the current schema with no
// jobs.
TEST_F(JobListConversionTest, AValueNoReaderAcceptsGivesAnEmptyCurrentListInsteadOfACrash)
{
    const std::vector<BrokenConversionCase> cases = {
        {"phase", "UPDATE Jobs SET operationPhase = 2 WHERE jobId = 5",
         "Unrecognised ProductOperationPhase, 2, to enumeration mapping."},
        {"language", "UPDATE UpdateProductJobs SET languageCode = 'xx-XX'", "JobList conversion from 9 to 13 failed"},
        {"goody", "UPDATE ExtrasDownloadJobs SET extrasId = ''", "JobList conversion from 9 to 13 failed"},
    };
    for (const BrokenConversionCase& broken : cases) {
        SCOPED_TRACE(broken.name);
        std::filesystem::remove(jobsFile());
        auto sql = conversionFile(9, false);
        // Must come last, because an UPDATE run before the inserts would match no rows and leave
        // the file valid.
        sql.push_back(broken.breakingRow);
        writeFile(sql);
        const tolvan::service_library::LogCapture capture;

        const auto loaded = load();

        EXPECT_TRUE(loaded.empty());
        // The phase case looks for the mapping error itself, the other two for the general failure
        // line.
        EXPECT_TRUE(capture.contains(broken.logged));
        EXPECT_FALSE(capture.contains("JobList conversion from 9 to 13 complete"));
        EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
        EXPECT_TRUE(rows("SELECT jobId FROM Jobs").empty());
        // The old table lacks patchingSize, so finding it proves that the schema was replaced and
        // not just the version number.
        EXPECT_EQ(rows("SELECT name FROM pragma_table_info('UpdateProductJobs') WHERE name = 'patchingSize'"),
                  std::vector<std::string>{"patchingSize"});
    }
}

// Stands in for the current schema in a child: writes the converted list, tells the parent and
// waits to be killed before the conversion is stamped and committed.
class StalledConversionSerializer : public JobListSerializer_Version13 {
public:
    // Takes the write end of the pipe; the descriptor must stay open until the list has been
    // written.
    explicit StalledConversionSerializer(int signalPipe) : m_signalPipe(signalPipe) {}

    using JobListSerializer_Version13::serializeJobList;
    // The real version 13 code does the writing first, so the process stalls with the new rows
    // written but the conversion unfinished. The using line above keeps the base's other overloads
    // visible, which this override would otherwise hide.
    bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<JobData>>& jobs) override
    {
        const bool written = JobListSerializer_Version13::serializeJobList(session, jobs);
        // The parent tells the outcomes apart by this byte: 'w' for a written list, 'f' for a
        // failed write.
        const char done = written ? 'w' : 'f';
        [[maybe_unused]] const auto sent = ::write(m_signalPipe, &done, 1);
        // pause() returns after a handled signal, so the loop keeps the process here until it is
        // killed.
        for (;;) {
            ::pause();
        }
    }

private:
    int m_signalPipe;
};

TEST_F(JobListConversionTest, AConversionKilledHalfWayLeavesTheOldListForTheNextStart)
{
    // 50 rounds of two jobs give 100, the count expected after the second load.
    writeFile(conversionFile(12, true, 50));
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The pipe must exist before the fork so that both processes share it. Each side then closes
    // the end it does not use.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The fork gave the child its own copy of the registry, so the parent still converts with
        // the normal serializer later on.
        DBSerializerRegistry::Register(13, std::make_unique<StalledConversionSerializer>(pipeEnds[1]));
        std::vector<std::shared_ptr<JobData>> jobs;
        StorageDBSerializer::DeserializeJobList(jobs);
        ::_exit(3);
    }
    ::close(pipeEnds[1]);
    char signalled = 0;
    // Blocks until the child sends its byte. If the child ends early, the read returns 0 instead
    // of hanging, which works only because the parent has closed its own write end.
    const auto got = ::read(pipeEnds[0], &signalled, 1);
    ::close(pipeEnds[0]);
    ::kill(child, SIGKILL);
    // Waiting reaps the child and makes sure that it is gone, along with its hold on the database,
    // before the file is opened again.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The checks come after the kill and the wait, because a failed ASSERT returns at once and
    // would leave the stalled child running.
    ASSERT_EQ(got, 1);
    ASSERT_EQ(signalled, 'w') << "the child's conversion wrote nothing";
    // Tells death by signal from the child's own exit with code 3, which would mean that the load
    // had returned.
    ASSERT_TRUE(WIFSIGNALED(status));

    const tolvan::service_library::LogCapture capture;
    const auto loaded = load();

    // A conversion that again starts from 12 shows that the killed one left the old version number
    // in place.
    EXPECT_TRUE(capture.contains("JobList conversion from 12 to 13 complete"));
    EXPECT_EQ(loaded.size(), 100U);
    // Exactly 100 rows: none lost, and none left over from the interrupted write.
    EXPECT_EQ(rows("SELECT count(*) FROM Jobs"), std::vector<std::string>{"100"});
    EXPECT_EQ(rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace TolvanClient::job_list_test
