/*
 * Exercises the version 8 and 9 serializers, and 13 for the table steps, directly on a session
 * instead of through the storage class. The fixture opens that session in its constructor, and
 * checks are made by querying rows, comparing file bytes, counting row changes through SQLite's
 * update hook and reading captured log lines. The read-only test closes the fixture's session and
 * works in child processes, because giving up privileges cannot be undone within the test process.
 */
#include "client_core/job_list/JobListSerializer_Version13.h"
#include "client_core/job_list/JobListSerializer_Version8.h"
#include "client_core/job_list/JobListSerializer_Version9.h"
#include "client_core/tests/JobListTestSupport.h"

#include "service_library/LogCapture.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace TolvanClient::job_list_test {
namespace {

using tolvan::scheduling::ProductOperationPhase;

// Row changes per kind and table, as SQLite reports them on the connection.
struct OldLevelRowChanges {
    // Keys join the kind and the table, such as "update Jobs". A kind that did not occur has no
    // entry, so comparing the whole map also proves that nothing else changed.
    std::map<std::string, int> counts;

    // Static because SQLite calls it through a plain C function pointer; self is the pointer
    // registered with the hook.
    static void record(void* self, int kind, const char*, const char* table, sqlite3_int64)
    {
        const char* name = kind == SQLITE_INSERT ? "insert" : kind == SQLITE_UPDATE ? "update" : "delete";
        static_cast<OldLevelRowChanges*>(self)->counts[std::string(name) + " " + table] += 1;
    }
};

// A file that cannot be opened gives an empty string.
std::string oldLevelFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class JobListOldLevelTest : public JobListFolderTest {
protected:
    JobListOldLevelTest() : m_session("SQLite", jobsFile()) {}

    // The hook keeps the address of changes, so the object must live until the hook is replaced or
    // cleared. A connection has a single update hook; watching again redirects it.
    void watchRowChanges(OldLevelRowChanges& changes)
    {
        sqlite3_update_hook(Poco::Data::SQLite::Utility::dbHandle(m_session), &OldLevelRowChanges::record, &changes);
    }

    Poco::Data::Session m_session;
};

TEST_F(JobListOldLevelTest, VersionNineSavesByIdDifferenceAndSkipsTypesItDoesNotKnow)
{
    JobListSerializer_Version9 serializer;
    const auto install =
        liveJob(*installData(1, m_folder.string(), {"312"}, {}, {}, ProductOperationPhase::DownloadingFiles));
    const auto backup = liveJob(*backupData(2));
    const auto update = liveJob(*updateData(3, 44ULL));
    const tolvan::service_library::LogCapture capture;

    ASSERT_TRUE(serializer.serializeJobList(m_session, std::vector<std::shared_ptr<Job>>{install, backup, update}));
    // Columns are id, type, order index and phase: the install is type 3 in phase 10,
    // DownloadingFiles, and the update is type 4. The update has index 2, not 1, because the
    // skipped backup still uses up its position.
    EXPECT_EQ(rows("SELECT jobId, jobType, jobOrderIndex, operationPhase FROM Jobs ORDER BY jobOrderIndex"),
              (std::vector<std::string>{"1|3|0|10", "3|4|2|0"}));
    // Despite the word "aborting", only the backup is left out: the save returned true and the
    // update after it was written.
    EXPECT_TRUE(
        capture.contains("Unknown job-type 5 during serialization; aborting due to job " + backup->toDebugString()));
    EXPECT_EQ(rows("SELECT jobId, dlc FROM InstallProductJobs_DLCs"), std::vector<std::string>{"1|312"});
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name = 'CloudSavesBackupDownloadJobs'").size(), 0U);

    OldLevelRowChanges reordered;
    watchRowChanges(reordered);
    // The install moves from index 0 to 2 and the update from 2 to 0, with the backup again taking
    // 1. That is two updates of Jobs, with no insert or delete, and no detail table is touched.
    ASSERT_TRUE(serializer.serializeJobList(m_session, std::vector<std::shared_ptr<Job>>{update, backup, install}));
    EXPECT_EQ(reordered.counts, (std::map<std::string, int>{{"update Jobs", 2}}));
    EXPECT_EQ(rows("SELECT jobId, jobOrderIndex FROM Jobs ORDER BY jobOrderIndex"),
              (std::vector<std::string>{"3|0", "1|2"}));

    // An empty list matches none of the stored ids, so every job goes, together with its detail
    // and DLC rows.
    ASSERT_TRUE(serializer.serializeJobList(m_session, std::vector<std::shared_ptr<Job>>{}));
    for (const char* table : {"Jobs", "InstallProductJobs", "InstallProductJobs_DLCs", "UpdateProductJobs"}) {
        EXPECT_TRUE(rows(std::string("SELECT * FROM ") + table).empty()) << table;
    }
    // The session belongs to the fixture and outlives the local counter, so the hook is cleared
    // before its pointer goes stale.
    sqlite3_update_hook(Poco::Data::SQLite::Utility::dbHandle(m_session), nullptr, nullptr);
}

TEST_F(JobListOldLevelTest, StoredDescriptionsAreNeverWrittenInTheOldSchemas)
{
    JobListSerializer_Version8 version8;
    JobListSerializer_Version9 version9;
    // Puts a live job in the file first, so there is content that an unwanted write would alter.
    ASSERT_TRUE(version9.serializeJobList(m_session, std::vector<std::shared_ptr<Job>>{liveJob(*updateData(3))}));
    const std::string before = oldLevelFileBytes(jobsFile());
    // The element type picks the overload: these are JobData descriptions, whereas the save above
    // passed Job objects.
    const std::vector<std::shared_ptr<JobData>> descriptions = {installData(1, m_folder.string()), updateData(4)};

    EXPECT_FALSE(version8.serializeJobList(m_session, descriptions));
    EXPECT_FALSE(version9.serializeJobList(m_session, descriptions));

    // Comparing bytes also catches a write that leaves the same rows behind, which a query would
    // not show.
    EXPECT_EQ(oldLevelFileBytes(jobsFile()), before);
}

TEST_F(JobListOldLevelTest, AStoredPhaseOutsideTheTableStopsTheVersionNineRead)
{
    execute("CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64,operationPhase INTEGER "
            "NOT NULL)");
    // Id 9, type 7, order index 0, phase 2. Phase 2 has no enumeration value and type 7 is unknown
    // to version 8, so one row serves both reads.
    execute("INSERT INTO Jobs VALUES (9, 7, 0, 2)");
    JobListSerializer_Version9 serializer;
    std::vector<std::shared_ptr<JobData>> jobs;
    try {
        serializer.deserializeJobList(m_session, jobs);
        // Reached only when nothing was thrown; without it a read that accepted the phase would
        // pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unrecognised ProductOperationPhase, 2, to enumeration mapping.");
    }
    // Version 8 has no phase: the same row is a type it skips.
    const tolvan::service_library::LogCapture capture;
    JobListSerializer_Version8 version8;
    EXPECT_TRUE(version8.deserializeJobList(m_session, jobs));
    EXPECT_TRUE(capture.contains("Unknown job-type 7 during deserialization; skipping job with id 9"));
    EXPECT_TRUE(jobs.empty());
}

// The serializer comes from a factory so that each one is constructed inside the child process
// that uses it. create chooses between createEmptyJobList and deleteJobList.
struct ReadOnlyListCase {
    std::string name;
    std::function<std::unique_ptr<JobListSerializer>()> make;
    bool create;
};

TEST_F(JobListOldLevelTest, AReadOnlyFileFailsTheTableStepsWithoutLeavingATransactionOpen)
{
    const std::vector<ReadOnlyListCase> cases = {
        {"13 create", [] { return std::make_unique<JobListSerializer_Version13>(); }, true},
        {"13 delete", [] { return std::make_unique<JobListSerializer_Version13>(); }, false},
        {"9 create", [] { return std::make_unique<JobListSerializer_Version9>(); }, true},
        {"8 delete", [] { return std::make_unique<JobListSerializer_Version8>(); }, false},
    };
    // Gives the delete cases a table to drop and makes sure the file exists before its mode is
    // changed.
    execute("CREATE TABLE Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64)");
    // An SQLite connection must not be carried across a fork, so it is closed before the first
    // child starts.
    m_session.close();
    for (const ReadOnlyListCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The folder is made read-only as well because SQLite creates its journal beside the
        // database. The group is changed before the user, since a process that has given up root
        // may no longer change its group.
        if (child == 0) {
            // Without its privileges dropped, root would write the file whatever its mode says.
            const bool readOnly = ::chmod(jobsFile().c_str(), 0444) == 0 &&
                                  ::chmod(m_folder.string().c_str(), 0555) == 0 &&
                                  (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0));
            // _exit ends the child without running destructors, so its copy of the fixture does
            // not clean up what the parent still uses.
            if (!readOnly) {
                ::_exit(10);
            }
            Poco::Data::Session session("SQLite", jobsFile());
            const tolvan::service_library::LogCapture capture;
            const auto serializer = entry.make();
            const bool result =
                entry.create ? serializer->createEmptyJobList(session) : serializer->deleteJobList(session);
            const bool logged = capture.contains(entry.create ? "createEmptyJobList failed" : "deleteJobList failed");
            // Autocommit is off, reported as 0, exactly while a transaction is open. The exit code
            // adds up the failures: 6 would mean not logged (2) and transaction open (4). The sum
            // is at most 7, so 10 stays free for a failed set-up.
            const bool open = sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)) == 0;
            ::_exit((result ? 1 : 0) | (logged ? 0 : 2) | (open ? 4 : 0));
        }
        // The modes are restored before the assertions, so a failing case still leaves a folder
        // that can be written and removed.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::chmod(m_folder.string().c_str(), 0755);
        ::chmod(jobsFile().c_str(), 0644);
        // False when a signal ended the child, in which case there is no exit code to read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: succeeded, 2: not logged, 4: transaction left open, 10: no drop";
    }
    // No create case added a table and no delete case dropped the existing one.
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'table'"), std::vector<std::string>{"Jobs"});
}

}  // namespace
}  // namespace TolvanClient::job_list_test
