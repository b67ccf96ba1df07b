/*
 * Runs job list work in a transaction and brings the Jobs table in line with a given list. The
 * transaction runner asks SQLite whether one is already open and then picks between a full
 * transaction and a savepoint. The table writer compares the stored ids with the listed ones,
 * inserts or updates row by row with a callback for the per-type rows, and deletes what is gone
 * last. It opens no transaction itself and reports failure by throwing, so the caller decides what
 * is undone.
 */
#include "client_core/job_list/internals/JobListProcedure.h"

#include "client_core/job_list/internals/JobListStatements.h"
#include "client_core/job_list/internals/JobListWriting.h"
#include "service_library/Logger.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <set>

namespace TolvanClient::job_list::internals {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::now;
using tolvan::service_library::Logger;

// Gives the ids in ascending order, as the set difference in writeJobsTable needs. An id that does
// not fit 32 bits throws here, before that save has written a row.
std::vector<std::uint32_t> storedJobListIds(Poco::Data::Session& session)
{
    Poco::Data::Statement select(session);
    select << "SELECT jobId FROM Jobs;", now;
    Poco::Data::RecordSet rows(select);
    std::vector<std::uint32_t> ids;
    for (auto& row : rows) {
        ids.push_back(readJobId(row, "jobId"));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

bool inTransaction(Poco::Data::Session& session)
{
    // SQLite switches autocommit off while a transaction is open, so this also sees one that was
    // begun by plain SQL, and notices when SQLite has ended one by itself after an error.
    return sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)) == 0;
}

bool runJobListTransaction(Poco::Data::Session& session, const char* failureText, const std::function<void()>& work)
{
    // Asked once before the first statement, because after BEGIN the answer would be true in both
    // cases.
    const bool nested = inTransaction(session);
    bool begun = false;
    try {
        // IMMEDIATE takes the write lock at the start, so a competing writer makes this statement
        // fail rather than a later one in the middle of the work.
        session << (nested ? "SAVEPOINT jobListStep" : "BEGIN IMMEDIATE"), now;
        begun = true;
        work();
        session << (nested ? "RELEASE jobListStep" : "COMMIT"), now;
        return true;
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "{}", failureText);
    } catch (const std::exception& error) {
        Logger::Error("{}: {}", failureText, error.what());
    }
    // If the opening statement itself failed there is nothing to undo, and a rollback could hit a
    // transaction that belongs to the caller.
    if (begun) {
        try {
            if (nested) {
                // ROLLBACK TO undoes the changes but keeps the savepoint open; the RELEASE after
                // it removes it.
                session << "ROLLBACK TO jobListStep", now;
                session << "RELEASE jobListStep", now;
            } else if (inTransaction(session)) {
                session << "ROLLBACK", now;
            }
        } catch (const Poco::Exception& error) {
            Logger::ExceptionWarning(error, "Rolling back the job list failed");
        }
    }
    return false;
}

void writeJobsTable(Poco::Data::Session& session, JobListStatements& statements,
                    const std::vector<JobListEntry>& entries, JobsTableForm form,
                    const std::function<bool(tolvan::scheduling::JobType)>& known,
                    const std::function<void(std::size_t)>& writeRows,
                    const std::function<void(std::uint32_t)>& deleteRows, const char* unknownTypeEnd)
{
    // Ids of unknown types are collected too, so rows already stored for such jobs are not taken
    // for gone ones.
    std::vector<std::uint32_t> listed;
    for (const JobListEntry& entry : entries) {
        listed.push_back(entry.jobId);
    }
    std::sort(listed.begin(), listed.end());
    const std::vector<std::uint32_t> stored = storedJobListIds(session);
    std::vector<std::uint32_t> toDelete;
    // With 3, 5 and 9 stored and 5 and 7 listed, 3 and 9 are deleted, 5 is updated and 7 is
    // inserted.
    std::set_difference(stored.begin(), stored.end(), listed.begin(), listed.end(), std::back_inserter(toDelete));
    const std::set<std::uint32_t> inFile(stored.begin(), stored.end());

    std::set<std::uint32_t> written;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const JobListEntry& entry = entries[index];
        if (!known(entry.type)) {
            // The type as its number: a type this version does not know has no name to give.
            Logger::Warning("Unknown job-type {} during serialization; aborting due to job {}{}",
                            static_cast<std::int32_t>(entry.type), entry.debugText(), unknownTypeEnd);
            continue;
        }
        // A job listed twice keeps its first place.
        if (!written.insert(entry.jobId).second) {
            continue;
        }
        const JobListValue jobId(static_cast<std::int64_t>(entry.jobId));
        const JobListValue type(static_cast<std::int64_t>(entry.type));
        // The position in the given list, gaps included: if the second of three entries is
        // skipped, the others are stored with 0 and 2, which still sorts correctly.
        const JobListValue orderIndex(static_cast<std::int64_t>(index));
        const JobListValue phase(static_cast<std::int64_t>(entry.storedPhase));
        const bool isNew = inFile.count(entry.jobId) == 0;
        if (form.withPhase && isNew) {
            statements.run("INSERT INTO Jobs(jobId, jobType, jobOrderIndex, operationPhase) VALUES(?, ?, ?, ?);",
                           {jobId, type, orderIndex, phase});
        } else if (form.withPhase) {
            // The id is bound twice, for SET and for WHERE. SQLite compares column names without
            // regard to case.
            statements.run("UPDATE Jobs SET jobId=?, jobType=?, jobOrderIndex=?, operationPhase=? WHERE JobId=?;",
                           {jobId, type, orderIndex, phase, jobId});
        } else if (isNew) {
            statements.run("INSERT INTO Jobs(jobId, jobType, jobOrderIndex) VALUES(?, ?, ?);",
                           {jobId, type, orderIndex});
        } else {
            statements.run("UPDATE Jobs SET jobId=?, jobType=?, jobOrderIndex=? WHERE JobId=?;",
                           {jobId, type, orderIndex, jobId});
        }
        writeRows(index);
    }
    for (const std::uint32_t id : toDelete) {
        deleteRows(id);
        Poco::Data::Statement statement(session);
        statement << "DELETE FROM Jobs WHERE jobId=?;", bind(static_cast<Poco::Int64>(id)), now;
    }
}

}  // namespace TolvanClient::job_list::internals
