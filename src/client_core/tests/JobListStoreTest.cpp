/*
 * Runs saves and loads of the job list against real SQLite files in a test folder and judges them
 * by the rows, the set-aside copy and the log lines they leave. Most cases put a file in place, by
 * raw SQL, raw bytes or a real save, then load it and compare the job ids in their order. Later
 * cases put a JobQueue on top: one queue stores its jobs, and a second one built on the same file
 * brings them back. A log capture has to exist before the call it observes. The serializer
 * registry, the installed products and the database wait bound outlive a single test, so the tests
 * that touch them reset them.
 */
#include "client_core/job_list/AddProductToInstallWithSerialize.h"
#include "client_core/job_list/DBSerializerRegistry.h"
#include "client_core/job_list/JobListSerializer.h"
#include "client_core/jobs/JobFactory.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/tests/JobListTestSupport.h"
#include "client_core/tests/JobsTestSupport.h"

#include "client_base/GameDataChangedEvent.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Join.h"
#include "fundamentals/PauseSignal.h"
#include "product_management/InstalledProducts.h"
#include "product_modification/ProductState.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseWaits.h"
#include "test_support/HeldSettingsFile.h"
#include "test_support/ManualClock.h"
#include "test_support/UnusedRequestSender.h"

#include <Poco/Delegate.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace TolvanClient::job_list_test {
namespace {

using tolvan::scheduling::JobState;
using tolvan::scheduling::ProductOperationPhase;

// Adds inputs that a normal save of the list does not produce: bytes that are no database, a main
// database with chosen rows, and list files built statement by statement. The folder itself comes
// from the base fixture.
class JobListStoreTest : public JobListFolderTest {
protected:
    // Bytes of a fixed seed: the same for every run.
    static std::string randomBytes(std::size_t size)
    {
        // The standard fixes the sequence this engine yields for a given seed, so taking its low
        // byte directly gives the same bytes with any standard library; a distribution object
        // would not promise that.
        std::mt19937 generator(121);
        std::string bytes(size, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(generator() & 0xffU);
        }
        return bytes;
    }

    // The main database beside the list, with the tables the line of a set-aside list reads and
    // the rows given.
    void writeMainDatabase(const std::vector<std::string>& rows)
    {
        // The session is local, so its connection is closed again before the test lets the store
        // look at the folder.
        Poco::Data::Session main("SQLite", (m_folder / "tolvan-2.0.db").string());
        std::vector<std::string> statements{
            "CREATE TABLE Products (id INTEGER NOT NULL PRIMARY KEY, name TEXT NULL)",
            "CREATE TABLE ProductStates (productId INTEGER PRIMARY KEY, installation INTEGER, operation INTEGER)",
            "CREATE TABLE LimitedDetails (productId INTEGER, stored_at INT64, title TEXT)",
            "CREATE TABLE BaseModificationTargets (productId INTEGER, installationPath TEXT)"};
        // The caller's rows go behind the CREATE statements, because the statements run in this
        // order and an INSERT needs its table.
        statements.insert(statements.end(), rows.begin(), rows.end());
        for (std::string& sql : statements) {
            // The trailing "now" is what executes the statement; without it the statement would be
            // built and thrown away.
            main << sql, Poco::Data::Keywords::now;
        }
    }

    // A file the test writes itself before the store opens it.
    void writeRaw(const std::vector<std::string>& statements)
    {
        for (const std::string& sql : statements) {
            execute(sql);
        }
    }
};

// One file to be loaded and what the load must leave. The statements run on a zero-byte file, and
// each of the lines is a fragment that has to occur in the log. Both flags are compared for
// equality, so false demands that the conversion line or the copy is absent.
struct JobListFileCase {
    std::string name;
    std::vector<std::string> statements;
    std::vector<std::string> lines;
    bool converted;
    // Kept as "jobs.db.corrupt" before the new list is made.
    bool setAside;
};

// Whatever the file held, the outcome is one and the same: no jobs, a single version row of 13 and
// the current set of tables. The cases differ in what is logged and in whether the old file is
// kept.
TEST_F(JobListStoreTest, AFileWithoutAUsableVersionBecomesAnEmptyCurrentList)
{
    const std::string oldJobs = "CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64, "
                                "operationPhase INTEGER NOT NULL)";
    // Version 4 lies below 13, so a conversion is begun, finds no reader and ends in an empty list
    // without a copy. Version 14 lies above it, so the file is kept. In the third case job 7 has a
    // row in the install table and is told by its game name, while job 9 has none and is told by
    // number. With two version rows both say 13: it is their number that is refused, not their
    // value. To SQLite a file of zero bytes is a valid empty database, so nothing is set aside.
    const std::vector<JobListFileCase> cases = {
        {"version 4",
         {"CREATE TABLE DBInfo (version UINT16)", "INSERT INTO DBInfo VALUES (4)", oldJobs,
          "INSERT INTO Jobs VALUES (1, 3, 0, 0)"},
         {"Initializing JobList conversion from 4 to 13", "No JobList serializer found for version 4"},
         true,
         false},
        {"version 14",
         {"CREATE TABLE DBInfo (version UINT16)", "INSERT INTO DBInfo VALUES (14)"},
         {"was written by a newer client (version 14); it is kept as '" + jobsFile() + ".corrupt'"},
         false,
         true},
        {"version 14 with a pending install and a job of no readable kind",
         {"CREATE TABLE DBInfo (version UINT16)", "INSERT INTO DBInfo VALUES (14)", oldJobs,
          "INSERT INTO Jobs VALUES (7, 1, 0, 0)", "INSERT INTO Jobs VALUES (9, 99, 1, 0)",
          "CREATE TABLE InstallProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR)",
          "INSERT INTO InstallProductJobs VALUES (7, 'Harbour Lights')"},
         {"was written by a newer client (version 14); it is kept as '" + jobsFile() +
          ".corrupt' and a new list is started. The jobs it held are dropped (start them again): install of "
          "Harbour Lights (job 7), job 9."},
         false,
         true},
        {"no version table",
         {oldJobs, "INSERT INTO Jobs VALUES (1, 3, 0, 0)"},
         {"is not a job list (", "; it is kept as"},
         false,
         true},
        {"two versions",
         {"CREATE TABLE DBInfo (version UINT16)", "INSERT INTO DBInfo VALUES (13)", "INSERT INTO DBInfo VALUES (13)",
          oldJobs, "INSERT INTO Jobs VALUES (1, 3, 0, 0)"},
         {"holds no single version; it is kept as"},
         false,
         true},
        {"zero bytes", {}, {}, false, false},
    };
    for (const JobListFileCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The copy of the case before has to go too: "two versions" leaves one, and "zero bytes"
        // right after it expects none. Removing a file that does not exist is no error, which
        // covers the first case.
        std::filesystem::remove(jobsFile());
        std::filesystem::remove(jobsFile() + ".corrupt");
        // Creates the file even when the case has no statements, so that "zero bytes" tests an
        // empty file and not an absent one.
        std::ofstream(jobsFile()).close();
        writeRaw(entry.statements);
        // A new capture for each case, so that a line logged for an earlier file cannot satisfy
        // this one.
        const tolvan::service_library::LogCapture capture;
        EXPECT_TRUE(load().empty());
        for (const std::string& line : entry.lines) {
            EXPECT_TRUE(capture.contains(line)) << line;
        }
        EXPECT_EQ(capture.contains("Initializing JobList conversion"), entry.converted);
        EXPECT_EQ(std::filesystem::exists(jobsFile() + ".corrupt"), entry.setAside);
        // Each row comes back as one string, so this checks the value and also that there is
        // exactly one version row.
        EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
        EXPECT_TRUE(rows("SELECT * FROM Jobs").empty());
        // Counts the tables with "Jobs" in their names, so that a table missing from the new list,
        // or one too many, shows even while all of them are empty.
        EXPECT_EQ(rows("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE '%Jobs%'"),
                  std::vector<std::string>{"8"});
    }
}

// The reader of an older schema as a stand-in: its list is one table of product ids.
class OldSchemaJobListSerializer : public JobListSerializer {
public:
    // IF EXISTS lets the deletion succeed on a file that has no such table.
    bool deleteJobList(Poco::Data::Session& session) override
    {
        session << "DROP TABLE IF EXISTS OldList", Poco::Data::Keywords::now;
        return true;
    }
    // Refuses, as serializeJobList does: the old schema is there to be read and dropped, and an
    // attempt to write a list in it would get false.
    bool createEmptyJobList(Poco::Data::Session&) override { return false; }
    bool deserializeJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs) override
    {
        // The statement is a named object because the record set is made from it after it has run.
        Poco::Data::Statement select(session);
        // Ordered by place and not by id: the test stores 8 at place 0 and 3 at place 1, so an
        // order by id would turn them round and be noticed.
        select << "SELECT id FROM OldList ORDER BY place", Poco::Data::Keywords::now;
        Poco::Data::RecordSet records(select);
        for (auto& row : records) {
            jobs.push_back(installData(row["id"].convert<std::uint32_t>(), "/old", {"7"}, {}, {},
                                       ProductOperationPhase::DownloadingFiles));
        }
        return true;
    }
    bool serializeJobList(Poco::Data::Session&, const std::vector<std::shared_ptr<Job>>&) override { return false; }
};

TEST_F(JobListStoreTest, AnOlderListIsConvertedWithItsJobsInTheirOrder)
{
    // The registry takes ownership of the reader and keeps it beyond this test, so the slot of
    // version 12 is emptied again as soon as the load is done.
    DBSerializerRegistry::Register(12, std::make_unique<OldSchemaJobListSerializer>());
    writeRaw({"CREATE TABLE DBInfo (version UINT16)", "INSERT INTO DBInfo VALUES (12)",
              "CREATE TABLE OldList(id INTEGER, place INTEGER)", "INSERT INTO OldList VALUES (8, 0), (3, 1)"});
    const tolvan::service_library::LogCapture capture;
    const auto loaded = load();
    DBSerializerRegistry::Register(12, nullptr);

    EXPECT_EQ(idsOf(loaded), (std::vector<std::uint32_t>{8, 3}));
    EXPECT_TRUE(capture.contains("Initializing JobList conversion from 12 to 13"));
    EXPECT_TRUE(capture.contains("JobList conversion from 12 to 13 complete"));
    EXPECT_EQ(rows("SELECT version FROM DBInfo"), std::vector<std::string>{"13"});
    // The second column is the phase. Both are expected as 0, although the reader hands out
    // DownloadingFiles, which a queue's own save stores as 10: the converted jobs start from the
    // beginning.
    EXPECT_EQ(rows("SELECT jobId, operationPhase FROM Jobs ORDER BY jobOrderIndex"),
              (std::vector<std::string>{"8|0", "3|0"}));
    // The old table is gone, so the conversion has also called the old reader's deleteJobList.
    EXPECT_TRUE(rows("SELECT name FROM sqlite_master WHERE name = 'OldList'").empty());
    // The cast to a reference throws if the first job did not come back as an installation, so a
    // wrong kind fails the test as well as a wrong DLC.
    EXPECT_EQ(dynamic_cast<const InstallProductJobData&>(*loaded[0]).dlcs(), productIds({"7"}));
}

TEST_F(JobListStoreTest, AFailedSaveKeepsTheListAndAnUnreadableFileIsSetAside)
{
    // The list that has to survive the failed save below: an installation and an update, and no
    // backup job.
    const auto a = installJob(*installData(1, m_folder.string()));
    const auto b = liveJob(*updateData(2));
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({a, b}));

    // A job that claims the install type without being an installation fails half-way through.
    const tolvan::service_library::LogCapture capture;
    const auto impostor = std::make_shared<jobs_test::ScriptedJob>(3, jobs_test::installOf("3"));
    // Job 4 stands before the impostor, so there is work to undo when job 3 fails. The attempted
    // list shares job 2 with the stored one but lacks job 1, which makes a half-replaced list
    // visible in the ids.
    EXPECT_FALSE(StorageDBSerializer::SerializeJobList({liveJob(*backupData(4)), b, impostor}));
    EXPECT_TRUE(capture.contains("serializeJobList failed"));
    EXPECT_EQ(idsOf(load()), (std::vector<std::uint32_t>{1, 2}));
    // Job 4 would have its row here if the failed save had been kept in part; the stored list
    // never held a job of this kind.
    EXPECT_TRUE(rows("SELECT * FROM CloudSavesBackupDownloadJobs").empty());

    // Bytes that are no database: they are kept aside (replacing an earlier copy), the queue starts
    // empty, the next save starts over.
    const std::string bytes = randomBytes(4096);
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the load opens the file.
    std::ofstream(jobsFile(), std::ios::trunc | std::ios::binary) << bytes;
    std::ofstream(jobsFile() + ".corrupt") << "an earlier one";
    EXPECT_TRUE(load().empty());
    EXPECT_TRUE(capture.contains("The job list '" + jobsFile() + "' is not a job list"));
    // Opened after the load, since it is the load that puts the unreadable file under this name.
    std::ifstream aside(jobsFile() + ".corrupt", std::ios::binary);
    // The stream buffer iterator copies the bytes unchanged; reading with >> would skip those that
    // count as white space. Equality of the whole content also shows that the earlier copy was
    // replaced and not appended to.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bytes);
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({a}));
    EXPECT_EQ(idsOf(load()), std::vector<std::uint32_t>{1});
}

// A list of bytes that are no database names none of its jobs: the installs and updates that the
// main database says are under way are named instead, so that the user knows what to start again.
TEST_F(JobListStoreTest, AnUnreadableListNamesWhatTheMainDatabaseSaysWasUnderWay)
{
    // Product 1701 has no name of its own, so the title stored last is used: 'Harbour Lights' with
    // stored_at 2, not 'Old Title' with 1. Product 1703 has neither name nor title and is told by
    // its number. The state (0, 2) comes out as an install, (3, 3) as an update, and (3, 0) is not
    // mentioned.
    writeMainDatabase({"INSERT INTO Products VALUES (1701, NULL), (1702, 'Tiny Lantern'), (1703, NULL)",
                       "INSERT INTO LimitedDetails VALUES (1701, 1, 'Old Title'), (1701, 2, 'Harbour Lights')",
                       "INSERT INTO BaseModificationTargets VALUES (1701, '/games')",
                       "INSERT INTO ProductStates VALUES (1701, 0, 2), (1702, 3, 0), (1703, 3, 3)"});
    std::ofstream(jobsFile(), std::ios::trunc | std::ios::binary) << randomBytes(4096);
    const tolvan::service_library::LogCapture capture;
    EXPECT_TRUE(load().empty());
    // Only 1701 has a target folder, so "into" appears for it and is left out for 1703. The
    // fragment runs to the full stop, so a further entry after 1703 would break the match.
    EXPECT_TRUE(capture.contains("Its jobs cannot be read; by the main database they were (start them again): install "
                                 "of Harbour Lights (product 1701) into '/games', update of product 1703."));
    // Its name is known, so it is the state of product 1702 that keeps it out of the line.
    EXPECT_FALSE(capture.contains("Tiny Lantern"));
    EXPECT_TRUE(std::filesystem::exists(jobsFile() + ".corrupt"));
}

// A list set aside that still names some of its jobs (a journal the killed client left holds part of
// the file): a job named by its kind gets the folder the main database holds for its product, and
// one named only by its number is told by what the main database says is under way for a product
// the list does not name.
TEST_F(JobListStoreTest, AListThatNamesAJobOnlyByItsNumberAddsWhatTheMainDatabaseSaysWasUnderWay)
{
    writeMainDatabase({"INSERT INTO Products VALUES (1701, 'Harbour Lights'), (1702, 'Tiny Lantern')",
                       "INSERT INTO BaseModificationTargets VALUES (1701, '/games/Harbour Lights')",
                       "INSERT INTO ProductStates VALUES (1701, 0, 2), (1702, 3, 3)"});
    struct Row {
        const char* name;
        std::vector<std::string> jobs;
        // Has to follow directly on "a new list is started. " and ends with the full stop, so the
        // match fixes the whole sentence, including that nothing more is added.
        std::string said;
    };
    const std::string jobsTable = "CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64, "
                                  "operationPhase INTEGER NOT NULL)";
    // The productId column links a stored install to the main database, where its folder is looked
    // up.
    const std::string installs = "CREATE TABLE InstallProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, "
                                 "productId INT64)";
    // In the first case each job is named by its kind, so the update of 1702 is not added although
    // the main database has it. In the second, job 2 is a bare number, which brings in 1702; 1701
    // is not repeated, as job 1 already names it. In the third there is no install table, so job 1
    // is a bare number too and both products are added. The variable hides the helper rows()
    // within this test.
    const std::vector<Row> rows{
        {"every job by its kind",
         {jobsTable, installs, "INSERT INTO Jobs VALUES (1, 1, 0, 0)",
          "INSERT INTO InstallProductJobs VALUES (1, 'Harbour Lights', 1701)"},
         "The jobs it held are dropped (start them again): install of Harbour Lights (job 1) into '/games/Harbour "
         "Lights'."},
        {"a job by its number alone",
         {jobsTable, installs, "INSERT INTO Jobs VALUES (1, 1, 0, 0)", "INSERT INTO Jobs VALUES (2, 2, 1, 0)",
          "INSERT INTO InstallProductJobs VALUES (1, 'Harbour Lights', 1701)"},
         "The jobs it held are dropped (start them again): install of Harbour Lights (job 1) into '/games/Harbour "
         "Lights', job 2; by the main database they were (start them again): update of Tiny Lantern (product 1702)."},
        {"no job by its kind",
         {jobsTable, "INSERT INTO Jobs VALUES (1, 1, 0, 0)"},
         "The jobs it held are dropped (start them again): job 1; by the main database they were (start them again): "
         "install of Harbour Lights (product 1701) into '/games/Harbour Lights', update of Tiny Lantern (product "
         "1702)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(jobsFile());
        std::ofstream(jobsFile()).close();
        // Version 14 is newer than the current 13, which is the way to have a readable file set
        // aside.
        std::vector<std::string> statements{"CREATE TABLE DBInfo (version UINT16)", "INSERT INTO DBInfo VALUES (14)"};
        statements.insert(statements.end(), row.jobs.begin(), row.jobs.end());
        writeRaw(statements);
        const tolvan::service_library::LogCapture capture;
        EXPECT_TRUE(load().empty());
        EXPECT_TRUE(capture.contains("a new list is started. " + row.said)) << row.said;
    }
}

// The job list's bound on another program's lock, from the settings: short, so that the cases that
// wait it out last seconds, not minutes.
constexpr std::chrono::seconds jobListTestLockBound{3};

// Puts the short bound into the settings file. Both callers keep the result in a local variable
// for the whole test, so the setting covers each save and load they make.
tolvan::test_support::HeldSettingsFile shortJobListLockBound()
{
    // With a bound of 3 the file reads {"jobListLockTimeout": 3}: count() gives the plain number
    // of seconds, without a unit.
    return tolvan::test_support::HeldSettingsFile(
        tolvan::fundamentals::constants::globalConfigurationFilePath,
        "{\"jobListLockTimeout\": " + std::to_string(jobListTestLockBound.count()) + "}");
}

// A list that another writer holds past the time-out says nothing of its jobs: the queue starts
// empty for this run, and the file comes back whole at the next start.
TEST_F(JobListStoreTest, AListHeldByAnotherWriterIsKeptForTheNextStart)
{
    const auto bound = shortJobListLockBound();
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(
        {installJob(*installData(1, m_folder.string())), liveJob(*updateData(2))}));
    {
        // A connection of its own plays the other program. BEGIN EXCLUSIVE keeps readers out as
        // well as writers while the list uses a rollback journal, so the load cannot read around
        // the lock.
        Poco::Data::Session holder("SQLite", jobsFile());
        holder << "PRAGMA locking_mode = EXCLUSIVE", Poco::Data::Keywords::now;
        holder << "BEGIN EXCLUSIVE", Poco::Data::Keywords::now;
        // Makes the holder a writer with an unfinished change. The change is never committed, so
        // job 2 has to be there again at the end.
        holder << "DELETE FROM Jobs WHERE jobId = 2", Poco::Data::Keywords::now;
        const tolvan::service_library::LogCapture capture;
        EXPECT_TRUE(load(false).empty());
        EXPECT_TRUE(capture.contains("The job list '" + jobsFile() +
                                     "' cannot be read now; it is kept, and the queue starts empty for this run."));
        // In exclusive locking mode SQLite keeps the file lock past the end of the transaction and
        // gives it up when the connection closes. The end of this block is therefore needed before
        // the next load can succeed.
        holder << "ROLLBACK", Poco::Data::Keywords::now;
    }
    EXPECT_FALSE(std::filesystem::exists(jobsFile() + ".corrupt"));
    EXPECT_EQ(idsOf(load()), (std::vector<std::uint32_t>{1, 2}));
}

// A file another program holds before it is a list: the save that makes its tables and writes the
// jobs waits the bound once for all of its statements, fails with the reason, and leaves the file as
// it was, so that the next save starts the list instead of setting the file aside.
TEST_F(JobListStoreTest, ASaveUnderAnotherProgramsLockWaitsOnceInAllAndLeavesTheFileAsItWas)
{
    const auto bound = shortJobListLockBound();
    {
        // No save has run yet, so the file the holder locks has no tables and no version row.
        Poco::Data::Session holder("SQLite", jobsFile());
        holder << "BEGIN EXCLUSIVE", Poco::Data::Keywords::now;
        const tolvan::service_library::LogCapture capture;
        // The steady clock is not moved by changes of the system time, so the difference is the
        // time really waited.
        const auto begun = std::chrono::steady_clock::now();
        const auto failure = StorageDBSerializer::TrySerializeJobList({installJob(*installData(1, m_folder.string()))});
        const auto waited = std::chrono::steady_clock::now() - begun;
        // The result holds the reason of a failure and is empty on success. The check must end the
        // test when there is none, because the next line reads the text.
        ASSERT_TRUE(failure.hasValue());
        EXPECT_NE(failure->find("the job list could not be written: "), std::string::npos) << *failure;
        // Each statement that meets the lock logs when it begins to wait: only the first one waits.
        EXPECT_EQ(capture.count("The job list is locked by another program; waiting up to"), 1U);
        EXPECT_GE(waited, jobListTestLockBound) << "the save waited the bound of the settings";
        // With the bound of 3 seconds the save has to take at least 3 and less than 6; two
        // statements that each waited the bound would reach 6.
        EXPECT_LT(waited, 2 * jobListTestLockBound) << "the bound once in all, not once for each statement";
        holder << "ROLLBACK", Poco::Data::Keywords::now;
    }
    // A file without tables could be taken for something that is no job list; the failed save must
    // not have moved it away.
    EXPECT_FALSE(std::filesystem::exists(jobsFile() + ".corrupt"));
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({installJob(*installData(1, m_folder.string()))}));
    EXPECT_EQ(idsOf(load()), std::vector<std::uint32_t>{1});
}

// The same lock while the client stops: the save does not wait for it, but fails within the stop's
// bound (a generous bound here, far below the minute the settings give it otherwise), and the file
// is kept.
TEST_F(JobListStoreTest, AStopCutsTheSavesWaitForAnotherProgramsLock)
{
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({installJob(*installData(1, m_folder.string()))}));
    {
        Poco::Data::Session holder("SQLite", jobsFile());
        holder << "BEGIN EXCLUSIVE", Poco::Data::Keywords::now;
        const tolvan::service_library::LogCapture capture;
        // The bound stays in force until it is lifted, for whatever waits on a database. It is
        // lifted right after the save and before the first ASSERT, since a failing ASSERT leaves
        // the test at once and would hand the bound on to later tests.
        tolvan::sql_fundamentals::boundDatabaseWaitsForTheStop(tolvan::sql_fundamentals::stopDatabaseWaitBound);
        const auto begun = std::chrono::steady_clock::now();
        // Tries to store an empty list, so a save that got through in spite of the lock would have
        // removed job 1, which the last check expects to find.
        const auto failure = StorageDBSerializer::TrySerializeJobList({});
        const auto waited = std::chrono::steady_clock::now() - begun;
        tolvan::sql_fundamentals::liftDatabaseWaitBound();
        ASSERT_TRUE(failure.hasValue());
        EXPECT_TRUE(capture.contains("the client stops without waiting for it"));
        EXPECT_LT(waited, std::chrono::seconds(30));
        holder << "ROLLBACK", Poco::Data::Keywords::now;
    }
    EXPECT_EQ(idsOf(load()), std::vector<std::uint32_t>{1});
}

TEST_F(JobListStoreTest, SavesOfTwoThreadsNeverInterleave)
{
    std::vector<std::shared_ptr<JobData>> first;
    std::vector<std::shared_ptr<JobData>> second;
    // The lists share no id: installations 1 to 12 with two DLCs each, updates 101 to 112 with one
    // each. Any mixture of the two therefore differs from both.
    for (std::uint32_t id = 1; id <= 12; ++id) {
        first.push_back(installData(id, m_folder.string(), {"1", "2"}));
        second.push_back(updateData(100 + id, {}, {"3"}));
    }
    const auto firstJobs = liveJobs(first);
    const auto secondJobs = liveJobs(second);
    // Gives the reader a complete list to find even if it runs before either writer.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(firstJobs));

    std::atomic<int> failedSaves{0};
    // The threads count their failures in an atomic, and the test judges the sum after joining
    // them.
    const auto saving = [&failedSaves](const std::vector<std::shared_ptr<Job>>& jobs) {
        for (int round = 0; round < 15; ++round) {
            if (!StorageDBSerializer::SerializeJobList(jobs)) {
                ++failedSaves;
            }
        }
    };
    std::mutex seenMutex;
    std::vector<std::vector<std::uint32_t>> seen;
    // std::cref passes the lists without copying them, which is valid because the threads are
    // joined before the lists go out of scope.
    std::thread one(saving, std::cref(firstJobs));
    std::thread two(saving, std::cref(secondJobs));
    std::thread reader([&seen, &seenMutex] {
        for (int round = 0; round < 15; ++round) {
            std::vector<std::shared_ptr<JobData>> jobs;
            // The result of the call is not looked at: if a read fails and leaves the vector
            // empty, the comparison with the two lists fails below.
            StorageDBSerializer::DeserializeJobList(jobs);
            const std::lock_guard lock(seenMutex);
            seen.push_back(idsOf(jobs));
        }
    });
    one.join();
    two.join();
    reader.join();

    EXPECT_EQ(failedSaves.load(), 0);
    for (const auto& ids : seen) {
        EXPECT_TRUE(ids == idsOf(first) || ids == idsOf(second));
    }
    // The child tables show rows that the ids alone would not. The first list gives 12 jobs, 12
    // installs and 12 x 2 = 24 DLCs, with nothing in the update tables; the second gives 12 jobs,
    // 12 updates and 12 x 1 = 12 DLCs, with nothing in the install tables.
    const auto counts = rows("SELECT (SELECT count(*) FROM Jobs), (SELECT count(*) FROM InstallProductJobs), "
                             "(SELECT count(*) FROM InstallProductJobs_DLCs), (SELECT count(*) FROM "
                             "UpdateProductJobs), (SELECT count(*) FROM UpdateProductJobs_DLCs)");
    EXPECT_TRUE(counts == std::vector<std::string>{"12|12|24|0|0"} ||
                counts == std::vector<std::string>{"12|0|0|12|12"})
        << counts.front();
}

TEST_F(JobListStoreTest, AWriterKilledDuringASaveLeavesTheOldOrTheNewList)
{
    std::vector<std::shared_ptr<JobData>> first;
    std::vector<std::shared_ptr<JobData>> second;
    for (std::uint32_t id = 1; id <= 40; ++id) {
        first.push_back(installData(id, m_folder.string(), {"1", "2", "3"}));
        second.push_back(extrasData(200 + id, {"a", "b", "c"}));
    }
    // Built before the fork, so the child has both lists in its copy of the memory and does
    // nothing but save.
    const auto firstJobs = liveJobs(first);
    const auto secondJobs = liveJobs(second);
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(firstJobs));

    // The child saves the two lists by turns for as long as it lives; it is killed while SQLite's
    // journal of a save is on disk, that is while a save is writing.
    const std::string journal = jobsFile() + "-journal";
    // The number of journals to see before the kill: the writer is killed in the first save
    // noticed, in the third and in the sixth.
    for (const int saves : {1, 3, 6}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no way out, so the child never returns into the test framework. It
            // begins with the second list because the parent has just stored the first.
            for (bool useSecond = true;; useSecond = !useSecond) {
                StorageDBSerializer::SerializeJobList(useSecond ? secondJobs : firstJobs);
            }
        }
        int appeared = 0;
        bool present = false;
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs. If the child ends by itself, the
        // loop stops too, and the check of the status below reports it.
        while (appeared < saves && ::waitpid(child, &status, WNOHANG) == 0) {
            const bool now = std::filesystem::exists(journal);
            // Counts the moments at which the journal turns up, not the looks that find it:
            // absent, present, present, absent, present makes 2. A save that begins and ends
            // between two looks is not counted.
            appeared += now && !present ? 1 : 0;
            present = now;
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
        // SQLite deletes the journal when a transaction ends, so one still there shows that the
        // kill hit an unfinished save. This has to be checked before the load, because opening the
        // list rolls the journal back and removes it.
        EXPECT_TRUE(std::filesystem::exists(journal)) << saves << ": killed outside a save";
        const auto ids = idsOf(load());
        EXPECT_TRUE(ids == idsOf(first) || ids == idsOf(second)) << saves << ": " << ids.size() << " jobs";
        // A database in order answers with the single row "ok"; damage is reported in other rows,
        // which would not match.
        EXPECT_EQ(rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
}

// An installation whose queue hooks only record where they ran; everything it stores is real.
class RestartedInstallJob : public InstallProductJob {
public:
    using InstallProductJob::InstallProductJob;

    // Locked because the hook writes the name on the queue's thread while the test reads it on its
    // own. The string is empty until the hook has run.
    std::string createdOn() const
    {
        const std::lock_guard lock(m_mutex);
        return m_createdOn;
    }

protected:
    void jobCreatedImpl() override
    {
        const std::lock_guard lock(m_mutex);
        m_createdOn = jobs_test::currentThreadName();
    }
    // Reports success without starting any work, so the job can count as running while no download
    // begins.
    bool awakeImpl() override { return true; }
    void stopExecutionImpl() override {}
    void deleteImpl() override {}

private:
    mutable std::mutex m_mutex;
    std::string m_createdOn;
};

class RestartedInstallJobFactory : public JobFactory {
public:
    using JobFactory::create;
    // Overriding one create would hide the other overloads of the base, hence the
    // using-declaration above. The cast throws std::bad_cast for data of another kind, which is
    // how a test gets a stored job that cannot be rebuilt.
    std::shared_ptr<Job> create(const JobData& data) override
    {
        auto job = std::make_shared<RestartedInstallJob>(dynamic_cast<const InstallProductJobData&>(data));
        built.push_back(job);
        return job;
    }

    // Holds the jobs in the order they were built and shares their ownership, so a test can still
    // ask them after the queue. It is not emptied between two queues that use the same factory.
    std::vector<std::shared_ptr<RestartedInstallJob>> built;
};

// The destructor asks for the shutdown while both members still exist. The controller takes a
// reference to the signal, so the signal must stay declared first: it is then made before the
// controller and destroyed after it.
struct RestartSubSystems {
    ~RestartSubSystems() { controller.requestShutdown(); }

    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
};

// What a queue of restarted installations is made with; adding a job looks at the installed
// products of the main database, which is prepared in the folder.
struct RestartedQueueParts {
    explicit RestartedQueueParts(const std::string& folder)
    {
        // The database comes before the reset, so that the products are looked up afresh in this
        // folder and nothing known from an earlier test remains.
        tolvan::test_support::MainDatabaseTest::prepareMainDatabase(folder);
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    }

    RestartSubSystems subSystems;
    tolvan::test_support::UnusedRequestSender sender;
    tolvan::cloud_storage::CloudSavesSynchronizer synchronizer;
    tolvan::test_support::ManualSystemClock clock{std::chrono::system_clock::time_point(std::chrono::hours(1000))};
    RestartedInstallJobFactory factory;
};

TEST_F(JobListStoreTest, AQueueComesBackAfterARestartInItsOrderWithItsPhases)
{
    RestartedQueueParts parts(m_folder.string());
    // The names are bound by position, so they must follow the order and the number of the members
    // of RestartedQueueParts.
    auto& [subSystems, sender, synchronizer, clock, factory] = parts;
    // Waits for a list that has exactly these ids in this order and whose first job is in the
    // given state. The ids must not be empty, since the first one is looked up.
    const auto waitFor = [](jobs_test::RecordingCore& core, const std::vector<std::uint32_t>& ids, JobState head) {
        return core.waitForList([ids, head](const jobs_test::PresentationList& list) {
            const auto state = jobs_test::stateIn(list, ids.front());
            return jobs_test::idsIn(list) == ids && state && *state == head;
        });
    };
    {
        jobs_test::RecordingCore core;
        JobQueue queue(subSystems.controller, factory, sender, synchronizer, clock);
        // Connected before the start, so that no event of the start is missed, and taken off after
        // the stop.
        queue.jobEvent += Poco::delegate(&core, &jobs_test::RecordingCore::handleJobEvent);
        queue.start(false);
        // Added straight to the queue, without the factory, so factory.built stays empty until the
        // second queue loads the file.
        queue.addJobAsync(std::make_shared<RestartedInstallJob>(*installData(
            4, m_folder.string(), {"5"}, {}, trackerOf(500, {35, 0, 0, 40}), ProductOperationPhase::DownloadingFiles)));
        queue.addJobAsync(std::make_shared<RestartedInstallJob>(
            *installData(9, m_folder.string(), {}, {}, {}, ProductOperationPhase::MovingFiles)));
        ASSERT_TRUE(waitFor(core, {4, 9}, JobState::Running));
        // Stopped before the rows are read, and the block then destroys the queue, so the second
        // one depends on what the file holds.
        queue.stop();
        queue.jobEvent -= Poco::delegate(&core, &jobs_test::RecordingCore::handleJobEvent);
    }
    // The order indexes are 0 and 1 as the jobs were added; DownloadingFiles is stored as 10 and
    // MovingFiles as 11.
    EXPECT_EQ(rows("SELECT jobId, jobOrderIndex, operationPhase FROM Jobs ORDER BY jobOrderIndex"),
              (std::vector<std::string>{"4|0|10", "9|1|11"}));

    {
        jobs_test::RecordingCore core;
        JobQueue queue(subSystems.controller, factory, sender, synchronizer, clock);
        // The constructor alone has loaded and rebuilt both jobs: start has not been called yet.
        ASSERT_EQ(factory.built.size(), 2U);
        EXPECT_EQ(factory.built[0]->jobId(), 4U);
        EXPECT_EQ(factory.built[1]->jobId(), 9U);
        for (const auto& job : factory.built) {
            // Job 4 was running when the first queue stopped, but both come back as scheduled; the
            // file restores the order and the phase, not the running state.
            EXPECT_EQ(job->jobState(), JobState::Scheduled);
        }
        EXPECT_EQ(factory.built[0]->jobRecentProgressTracker(), trackerOf(500, {35, 0, 0, 40}));
        EXPECT_EQ(factory.built[1]->phase(), ProductOperationPhase::MovingFiles);
        // The highest stored id is 9 and the next one given is 11, so a new job cannot take the id
        // of a restored one.
        EXPECT_EQ(queue.generateNextJobId(), 11U);
        queue.jobEvent += Poco::delegate(&core, &jobs_test::RecordingCore::handleJobEvent);
        queue.start(false);
        ASSERT_TRUE(waitFor(core, {4, 9}, JobState::Running));
        // The jobs were built by the constructor on the test's thread, while their created hook
        // runs on the queue's own thread. The name also proves that the hook ran at all.
        EXPECT_EQ(factory.built[0]->createdOn(), "JobQueueImpl");
        EXPECT_EQ(factory.built[1]->createdOn(), "JobQueueImpl");
        queue.stop();
        queue.jobEvent -= Poco::delegate(&core, &jobs_test::RecordingCore::handleJobEvent);
    }

    // The client's own factory rebuilds the job stored after its files were verified as an
    // installation past that phase, which its awakening continues as an update.
    const auto loaded = load();
    ASSERT_EQ(loaded.size(), 2U);
    JobFactory clientFactory;
    const auto resumed = clientFactory.create(*loaded[1]);
    ASSERT_NE(dynamic_cast<InstallProductJob*>(resumed.get()), nullptr);
    // The comparison rests on the order of the phases: MovingFiles, with which job 9 was stored,
    // comes after VerifyingPatchedFiles.
    EXPECT_GT(resumed->phase(), ProductOperationPhase::VerifyingPatchedFiles);
}

// The queue saves its list at its start only when the start dropped a stored job: a start that
// changes nothing serves its first request at once, though another program holds the file's write
// lock; one that drops a job leaves the file without it.
TEST_F(JobListStoreTest, AStartSavesTheListOnlyWhenItDroppedAJob)
{
    RestartedQueueParts parts(m_folder.string());
    auto& [subSystems, sender, synchronizer, clock, factory] = parts;

    // Stores an empty list first, so that the tables exist and the start finds nothing to drop.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({}));
    {
        JobQueue queue(subSystems.controller, factory, sender, synchronizer, clock);
        Poco::Data::Session holder("SQLite", jobsFile());
        // BEGIN IMMEDIATE takes the write lock at once but still lets others read. It comes after
        // the queue's constructor, which has already read the list.
        holder << "BEGIN IMMEDIATE", Poco::Data::Keywords::now;
        const tolvan::service_library::LogCapture capture;
        queue.start(false);
        struct Heard {
            std::mutex mutex;
            std::condition_variable told;
            // Two levels: the outer value is empty until the callback has come, and the inner one
            // is empty when the save succeeded and otherwise holds the reason.
            tolvan::fundamentals::Optional<tolvan::fundamentals::Optional<std::string>> failure;
        };
        // Shared with the callback, which runs on another thread and could come after a failed
        // ASSERT has already left this block.
        const auto heard = std::make_shared<Heard>();
        queue.addJobAsync(std::make_shared<RestartedInstallJob>(*installData(4, m_folder.string())),
                          [heard](const tolvan::fundamentals::Optional<std::string>& failure) {
                              const std::lock_guard lock(heard->mutex);
                              heard->failure = failure;
                              heard->told.notify_all();
                          });
        // The job's request comes after whatever the start did: the log up to its first line tells.
        const auto addingLine = [](const std::string& line) {
            return line.find("Adding job ProductInstall (1204) id: 4") != std::string::npos;
        };
        std::vector<std::string> lines;
        // Looks at most 6000 times with 20 ms between, which makes 120 seconds, and stops at the
        // first look that finds the line.
        for (int look = 0; look < 6000 && std::none_of(lines.begin(), lines.end(), addingLine); ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines = capture.lines();
        }
        const auto adding = std::find_if(lines.begin(), lines.end(), addingLine);
        ASSERT_NE(adding, lines.end()) << tolvan::fundamentals::string_algorithms::join(lines, "\n");
        // Stops at the line of the added job: the save for that job may well meet the lock and say
        // so, and that is not the start's doing.
        for (auto line = lines.begin(); line != adding; ++line) {
            EXPECT_EQ(line->find("The job list is locked by another program"), std::string::npos) << *line;
            EXPECT_EQ(line->find("SerializeJobList failed"), std::string::npos) << *line;
        }
        // Frees the list before the wait below, because the save of job 4 cannot finish while the
        // holder has the write lock.
        holder << "ROLLBACK", Poco::Data::Keywords::now;
        {
            std::unique_lock lock(heard->mutex);
            // The condition is tested before waiting, so a callback that came earlier is not
            // missed.
            ASSERT_TRUE(
                heard->told.wait_for(lock, std::chrono::minutes(2), [&heard] { return heard->failure.hasValue(); }));
            EXPECT_FALSE(heard->failure->hasValue()) << **heard->failure;
        }
        queue.stop();
    }
    EXPECT_EQ(rows("SELECT jobId FROM Jobs"), std::vector<std::string>{"4"});

    // This factory builds installations only: the stored update is dropped, and the file follows.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({liveJob(*updateData(2))}));
    {
        JobQueue queue(subSystems.controller, factory, sender, synchronizer, clock);
        queue.start(false);
        bool dropped = false;
        // The file is polled because the save belongs to the queue's work after its start and need
        // not be done when start returns.
        for (int look = 0; look < 6000 && !dropped; ++look) {
            dropped = rows("SELECT jobId FROM Jobs").empty();
            if (!dropped) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        EXPECT_TRUE(dropped) << "the file still holds the dropped job";
        queue.stop();
    }
}

// The list keeps product ids in integer columns, where "12abc" would come back as product 12.
TEST_F(JobListStoreTest, AProductIdThatIsNoNumberNeverEntersTheQueueAndAStoredOneIsSkipped)
{
    // Set up by hand and not through RestartedQueueParts, because this test needs the client's own
    // factory, which builds updates as well as installations.
    RestartSubSystems subSystems;
    tolvan::test_support::UnusedRequestSender sender;
    tolvan::cloud_storage::CloudSavesSynchronizer synchronizer;
    tolvan::test_support::ManualSystemClock clock{std::chrono::system_clock::time_point(std::chrono::hours(1000))};
    JobFactory factory;
    tolvan::test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
    tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    {
        JobQueue queue(subSystems.controller, factory, sender, synchronizer, clock);
        const tolvan::product_management::ProductBuildIdentification refused(
            tolvan::fundamentals::ProductId("12abc"), tolvan::fundamentals::nullOpt, {}, english(),
            tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt);
        const tolvan::website_data_legacy::ProductDetails details(tolvan::fundamentals::ProductId("12abc"), english(),
                                                                  std::chrono::system_clock::now());
        EXPECT_THROW(queue.addInstallProductJob(refused, false, false, Poco::Path(m_folder.string()), details, {}),
                     std::invalid_argument);
        // Besides letters after digits: "0012" would come back from an integer column as 12, and
        // twenty nines exceed even the largest unsigned 64-bit number, 18446744073709551615.
        for (const char* id : {"12abc", "0012", "", "99999999999999999999"}) {
            auto update = refused;
            update.productId = tolvan::fundamentals::ProductId(id);
            EXPECT_THROW(queue.addUpdateProductJob(update, {}, false), std::invalid_argument) << id;
        }
    }
    // Neither the refused calls nor the queue's constructor have created the file.
    EXPECT_FALSE(std::filesystem::exists(jobsFile())) << "nothing was stored";

    ASSERT_TRUE(StorageDBSerializer::SerializeJobList(
        {installJob(*installData(1, m_folder.string())), liveJob(*updateData(2)), liveJob(*updateData(3)),
         installJob(*installData(4, m_folder.string(), {"20"})), installJob(*installData(5, m_folder.string()))}));
    // SQLite keeps text that does not read as a number unchanged even in an integer column, so
    // these updates really store '12abc', '0x10' and 'x20'.
    execute("UPDATE InstallProductJobs SET productId = '12abc' WHERE jobId = 1");
    execute("UPDATE UpdateProductJobs SET productId = '0x10' WHERE jobId = 3");
    execute("UPDATE InstallProductJobs_DLCs SET dlc = 'x20' WHERE jobId = 4");
    tolvan::service_library::LogCapture reading;
    const auto stored = load();
    // Loading hands out all five jobs, the damaged ids included; it is the queue that refuses them
    // when it rebuilds the jobs. A bad DLC is different: the load leaves it out and keeps its job.
    ASSERT_EQ(stored.size(), 5U);
    EXPECT_EQ(stored[0]->jobClassification().productId().str(), "12abc") << "read back as stored";
    EXPECT_TRUE(dynamic_cast<const InstallProductJobData&>(*stored[3]).dlcs().empty());
    EXPECT_TRUE(reading.contains("Skipping DLC 'x20' of job 4: its id is not a decimal number"));

    const tolvan::service_library::LogCapture capture;
    JobQueue queue(subSystems.controller, factory, sender, synchronizer, clock);
    for (const char* line : {"Skipping stored job 1 of type 3 (12abc): it cannot be rebuilt",
                             "Skipping stored job 3 of type 4 (0x10): it cannot be rebuilt"}) {
        // Exactly once, so a job is neither dropped in silence nor reported twice.
        EXPECT_EQ(capture.count(line), 1U) << line;
    }
    // Five are stored and jobs 1 and 3 are skipped, which leaves 2, 4 and 5. Job 4 has lost its
    // DLC but is still rebuilt.
    EXPECT_TRUE(capture.contains("JobQueueImpl loaded 3 jobs during initialization from database"));
}

// Adds a product without any queue: the request goes into the main database as the product's
// state, and no list file is made.
TEST(JobListOneShotInstall, AnUnknownLanguageFallsBackAndTheJobListIsLeftAlone)
{
    // Declared first and so destroyed last, after the guard and the capture that are used with it.
    const tolvan::test_support::MainDatabaseFolder storage;
    tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    const tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    const tolvan::service_library::LogCapture capture;
    const auto result =
        tolvan::addProductToInstallWithSerialize("1207", (storage.folder / "Foo").string(), "xx-XX", "Foo",
                                                 tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt);
    // An unknown language is no failure: the call falls back to en-US, logs it and still reports
    // OK.
    EXPECT_EQ(result, tolvan::offline_products::AddOfflineProductResult::OK);
    EXPECT_TRUE(
        capture.contains("Could not set the language to 'xx-XX' for 'Foo' (1207). Falling back to default (en-US)."));
    EXPECT_FALSE(std::filesystem::exists(storage.folder / "jobs.db"));

    // The state gets its product id before the read. The database object lives in a block of its
    // own, so it is closed before the connector is tried below.
    tolvan::product_modification::ProductState state(tolvan::fundamentals::ProductId("1207"));
    {
        tolvan::product_storage::tolvan_db::TolvanDb db("test");
        db.session() >> state;
    }
    EXPECT_EQ(state.installationState(), tolvan::product_modification::ProductInstallationState::RequestInstall);
    // Withdrawing its connector leaves the one the databases registered for themselves.
    EXPECT_NO_THROW(Poco::Data::Session("SQLite", (storage.folder / "other.db").string()));
}

}  // namespace
}  // namespace TolvanClient::job_list_test
