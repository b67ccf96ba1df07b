/*
 * Creates, drops, loads and saves a job list by pairing the Jobs table, which holds id, type and
 * order, with the per-type parts that hold the rest. A load walks the Jobs rows in order and hands
 * id and phase to the part found by the row's type. A save turns the jobs into entries and leaves
 * the row work to writeJobsTable, which calls back for the per-type rows. Creating and dropping
 * run in a transaction or savepoint of their own, whereas a save that must be undone as a whole
 * needs one opened by the caller.
 */
#pragma once

#include "client_core/job_list/internals/JobListProcedure.h"
#include "client_core/job_list/internals/JobListStatements.h"
#include "client_core/job_list/internals/JobListWriting.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"
#include "scheduling/JobRecords.h"
#include "scheduling/JobType.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The list level of schemas 8 and 9, which differ only in the phase column of Jobs. Serializers
// is the version's map from job type to its per-type part; read(part, id, session, phase) reads
// one job with it.
namespace TolvanClient::job_list::internals {

template <typename Serializers>
class JobListLevel_Version8And9 {
public:
    // Keeps a reference to the map, so the map must outlive this object. The flag must match the
    // file's schema, because it picks the columns that the SQL names.
    JobListLevel_Version8And9(const Serializers& serializers, bool withPhase)
        : m_serializers(serializers), m_withPhase(withPhase)
    {
    }

    bool createEmptyJobList(Poco::Data::Session& session) const
    {
        // IF NOT EXISTS leaves a table that is already there, rows included, so the list is empty
        // afterwards only when the tables were absent or empty before.
        return runJobListTransaction(session, "createEmptyJobList failed", [this, &session] {
            session << (m_withPhase ? createJobsTable
                                    : "CREATE TABLE IF NOT EXISTS Jobs(jobId INT64 PRIMARY KEY, jobType INT16, "
                                      "jobOrderIndex INT64)"),
                Poco::Data::Keywords::now;
            for (const auto& entry : m_serializers) {
                entry.second->createTables(session);
            }
        });
    }

    bool deleteJobList(Poco::Data::Session& session) const
    {
        return runJobListTransaction(session, "deleteJobList failed", [this, &session] {
            session << "DROP TABLE IF EXISTS Jobs;", Poco::Data::Keywords::now;
            for (const auto& entry : m_serializers) {
                entry.second->deleteTables(session);
            }
        });
    }

    // Only database errors are a failed read; any other error (a stored phase that names none, a
    // value that cannot be a job's) leaves to the caller, with the jobs read so far appended.
    template <typename Read>
    bool deserializeJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs,
                            const Read& read) const
    {
        using tolvan::service_library::Logger;
        try {
            Poco::Data::Statement select(session);
            select
                << (m_withPhase
                        ? "SELECT jobId, jobType, jobOrderIndex, operationPhase FROM Jobs ORDER BY jobOrderIndex ASC;"
                        : "SELECT jobId, jobType, jobOrderIndex FROM Jobs ORDER BY jobOrderIndex ASC;"),
                Poco::Data::Keywords::now;
            Poco::Data::RecordSet rows(select);
            for (auto& row : rows) {
                const std::uint32_t jobId = readJobId(row, "jobId");
                const auto type = tolvan::sql_fundamentals::readColumn<Poco::Int32>(row, "jobType");
                auto phase = tolvan::scheduling::ProductOperationPhase::None;
                // Without the column, jobs load with phase None. The conversion comes before the
                // type lookup, so a bad phase ends the load even in a row whose type would have
                // been skipped.
                if (m_withPhase) {
                    phase = tolvan::scheduling::toProductOperationPhase(
                        tolvan::sql_fundamentals::readColumn<int>(row, "operationPhase"));
                }
                // The stored number is cast without a check; one that has no entry in the map is
                // dealt with just below and costs this row, not the load.
                const auto found = m_serializers.find(static_cast<tolvan::scheduling::JobType>(type));
                if (found == m_serializers.end()) {
                    Logger::Warning("Unknown job-type {} during deserialization; skipping job with id {}", type, jobId);
                    continue;
                }
                // Null means that the part could not build the job from its rows, for example
                // because its main row is missing. The other jobs still load.
                std::shared_ptr<JobData> data = read(*found->second, jobId, session, phase);
                if (!data) {
                    Logger::Warning("Failed to deserialize job of type {} during deserialization; skipping job with "
                                    "id {}",
                                    type, jobId);
                    continue;
                }
                jobs.push_back(std::move(data));
            }
        } catch (const Poco::Exception& error) {
            Logger::ExceptionError(error, "deserializeJobList failed");
            return false;
        }
        return true;
    }

    // Writes after the tables exist, with no transaction of its own: a failure leaves what was
    // written before it.
    bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<Job>>& jobs) const
    {
        using tolvan::service_library::Logger;
        try {
            std::vector<JobListEntry> entries;
            entries.reserve(jobs.size());
            for (const std::shared_ptr<Job>& job : jobs) {
                // The plain pointer is enough for the lambda, because the caller's vector keeps
                // the job alive during this call. The debug text is built only if writeJobsTable
                // has to warn about the type.
                const Job* written = job.get();
                entries.push_back({job->jobClassification().jobType(), job->jobId(),
                                   m_withPhase ? tolvan::scheduling::toWeak(job->phase()) : 0,
                                   [written] { return written->toDebugString(); }});
            }
            JobListStatements statements(session);
            // Entries and jobs share their indexes, so one index finds both. The lookup with at()
            // finds its part because writeRows is called just for types that the check before it
            // accepted.
            writeJobsTable(
                session, statements, entries, {m_withPhase},
                [this](tolvan::scheduling::JobType type) { return m_serializers.count(type) != 0; },
                [&](std::size_t index) { m_serializers.at(entries[index].type)->serializeJob(*jobs[index], session); },
                [&](std::uint32_t id) {
                    // A gone job is known by its id alone, not its type, so every part is asked to
                    // delete; a part without rows for that id removes nothing.
                    for (const auto& entry : m_serializers) {
                        entry.second->deleteJob(id, session);
                    }
                },
                "");
        } catch (const Poco::Exception& error) {
            Logger::ExceptionError(error, "serializeJobList failed");
            return false;
        }
        return true;
    }

private:
    const Serializers& m_serializers;
    bool m_withPhase;
};

}  // namespace TolvanClient::job_list::internals
