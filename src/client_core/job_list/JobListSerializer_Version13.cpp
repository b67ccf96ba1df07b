/*
 * Saves, loads, creates and drops the job list by pairing the shared table Jobs with one
 * serializer per job type. A save builds one entry per job, then, inside a transaction, creates
 * the tables and lets writeJobsTable call back for the rows that belong to the entry's type. A
 * load runs the other way: Jobs rows in queue order select a reader by type, and that reader
 * builds the job's data. The map of serializers is the only member state and decides which job
 * types a list can hold.
 */
#include "client_core/job_list/JobListSerializer_Version13.h"

#include "client_core/job_list/internals/JobListProcedure.h"
#include "client_core/job_list/internals/JobListStatements.h"
#include "client_core/job_list/internals/JobListWriting.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <cstdint>
#include <functional>
#include <string>

namespace TolvanClient {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::now;
using tolvan::scheduling::JobType;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::service_library::Logger;
namespace statements = job_list::internals;

using SerializerMap = std::map<JobType, std::shared_ptr<JobListSerializer_Version13::JobSerializer>>;

// Has no transaction of its own, so callers run it inside theirs. Both saves call it on files that
// may already have their tables, so every createTables must accept existing ones.
void createJobListTables(Poco::Data::Session& session, const SerializerMap& types)
{
    session << statements::createJobsTable, now;
    for (const auto& entry : types) {
        entry.second->createTables(session);
    }
}

// Writes the entries in their order; write(serializer, index) writes the per-type rows of one.
void writeJobList(Poco::Data::Session& session, statements::JobListStatements& prepared, const SerializerMap& types,
                  const std::vector<statements::JobListEntry>& entries,
                  const std::function<void(JobListSerializer_Version13::JobSerializer&, std::size_t)>& write,
                  const char* unknownTypeEnd)
{
    // The second callback uses at(), which throws std::out_of_range for an unregistered type, so
    // it relies on being called only for entries that passed the type test in the first.
    statements::writeJobsTable(
        session, prepared, entries, {true}, [&types](JobType type) { return types.count(type) != 0; },
        [&](std::size_t index) { write(*types.at(entries[index].type), index); },
        [&](std::uint32_t id) {
            // The callback gets an id without its type, so each registered type is asked to
            // delete. This works because deleting an id without rows does nothing.
            for (const auto& typeEntry : types) {
                typeEntry.second->deleteJob(id, session);
            }
        },
        unknownTypeEnd);
}

// Reads each job with its own queries.
class OneByOneJobReader : public JobListSerializer_Version13::JobReader {
public:
    // Keeps references only, so the serializer and the session must outlive the reader. In
    // deserializeJobList the readers are locals and end before both.
    OneByOneJobReader(JobListSerializer_Version13::JobSerializer& serializer, Poco::Data::Session& session)
        : m_serializer(serializer), m_session(session)
    {
    }

    std::shared_ptr<JobData> read(std::uint32_t jobId, ProductOperationPhase phase) override
    {
        return m_serializer.deserializeJob(jobId, m_session, phase);
    }

private:
    JobListSerializer_Version13::JobSerializer& m_serializer;
    Poco::Data::Session& m_session;
};

}  // namespace

JobListSerializer_Version13::JobReader::~JobReader() = default;

JobListSerializer_Version13::JobSerializer::~JobSerializer() = default;

// The default for types that do not override it: nothing is read here, and the queries run later,
// at each read call.
std::unique_ptr<JobListSerializer_Version13::JobReader>
JobListSerializer_Version13::JobSerializer::reader(Poco::Data::Session& session)
{
    return std::make_unique<OneByOneJobReader>(*this, session);
}

// Takes a ready map, so the list code below runs unchanged over other per-type tables.
JobListSerializer_Version13::JobListSerializer_Version13(SerializerMap serializers)
    : m_serializers(std::move(serializers))
{
}

// A type left out of this map is not merely unsaved: on load, its rows in Jobs are skipped with a
// warning.
JobListSerializer_Version13::JobListSerializer_Version13()
    : m_serializers{
          {JobType::ExtrasDownload, job_list::internals::makeExtrasDownloadJobSerializer()},
          {JobType::ProductInstall, job_list::internals::makeInstallProductJobSerializer()},
          {JobType::ProductUpdate, job_list::internals::makeUpdateProductJobSerializer()},
          {JobType::CloudSavesBackup, job_list::internals::makeCloudSavesBackupDownloadJobSerializer()},
      }
{
}

JobListSerializer_Version13::~JobListSerializer_Version13() = default;

bool JobListSerializer_Version13::createEmptyJobList(Poco::Data::Session& session)
{
    return statements::runJobListTransaction(session, "createEmptyJobList failed",
                                             [this, &session] { createJobListTables(session, m_serializers); });
}

bool JobListSerializer_Version13::deleteJobList(Poco::Data::Session& session)
{
    return statements::runJobListTransaction(session, "deleteJobList failed", [this, &session] {
        // IF EXISTS lets this step pass on a file that has no Jobs table.
        session << "DROP TABLE IF EXISTS Jobs;", now;
        for (const auto& entry : m_serializers) {
            entry.second->deleteTables(session);
        }
    });
}

bool JobListSerializer_Version13::deserializeJobList(Poco::Data::Session& session,
                                                     std::vector<std::shared_ptr<JobData>>& jobs)
{
    Poco::Data::Statement select(session);
    // The order matters because jobs are appended as the rows arrive, so the result vector carries
    // the queue order.
    select << "SELECT jobId, jobType, jobOrderIndex, operationPhase FROM Jobs ORDER BY jobOrderIndex ASC;", now;
    Poco::Data::RecordSet rows(select);
    std::map<JobType, std::unique_ptr<JobReader>> readers;
    // One reader per type serves the whole loop, which lets a type that overrides reader() share
    // work between its jobs.
    for (const auto& entry : m_serializers) {
        readers.emplace(entry.first, entry.second->reader(session));
    }
    for (auto& row : rows) {
        const std::uint32_t jobId = statements::readJobId(row, "jobId");
        const auto type = tolvan::sql_fundamentals::readColumn<Poco::Int32>(row, "jobType");
        // A stored number without a matching serializer just fails this lookup. With rows A, X and
        // C, where X has an unknown type, the result is A and C, still in order.
        const auto found = readers.find(static_cast<JobType>(type));
        if (found == readers.end()) {
            Logger::Warning("Unknown job-type {} during deserialization; skipping job with id {}", type, jobId);
            continue;
        }
        std::shared_ptr<JobData> data;
        try {
            // The phase is read inside the try so that a throw from the column or the conversion
            // costs this job only.
            const ProductOperationPhase phase = tolvan::scheduling::toProductOperationPhase(
                tolvan::sql_fundamentals::readColumn<Poco::Int32>(row, "operationPhase"));
            data = found->second->read(jobId, phase);
        } catch (const std::exception& error) {
            // One broken job must not cost the others.
            Logger::Warning("Failed to de-serialize job of type {} during deserialization; skipping job with id {}: {}",
                            type, jobId, error.what());
            continue;
        }
        // Readers report missing rows with null instead of throwing. Skipping here keeps null
        // pointers out of the result.
        if (!data) {
            Logger::Warning("Failed to de-serialize job of type {} during deserialization; skipping job with id {}",
                            type, jobId);
            continue;
        }
        jobs.push_back(std::move(data));
    }
    // Skipped rows do not change the result, so the caller may get fewer jobs than Jobs has rows.
    return true;
}

bool JobListSerializer_Version13::serializeJobList(Poco::Data::Session& session,
                                                   const std::vector<std::shared_ptr<Job>>& jobs)
{
    std::vector<statements::JobListEntry> entries;
    entries.reserve(jobs.size());
    // Pointers must not be null. Entries keep the positions of the jobs, so entries[2] describes
    // jobs[2]; the write callback below depends on that.
    for (const std::shared_ptr<Job>& job : jobs) {
        // The lambda holds a raw pointer, valid because the caller's vector owns the job
        // throughout this call. The debug text is built only if the lambda is called.
        const Job* written = job.get();
        entries.push_back({job->jobClassification().jobType(), job->jobId(), tolvan::scheduling::toWeak(job->phase()),
                           [written] { return written->toDebugString(); }});
    }
    return statements::runJobListTransaction(session, "serializeJobList failed", [this, &session, &entries, &jobs] {
        createJobListTables(session, m_serializers);
        // Made after the tables, so a statement compiled against them can find them. As a local of
        // the lambda it is destroyed before runJobListTransaction regains control.
        statements::JobListStatements prepared(session);
        writeJobList(
            session, prepared, m_serializers, entries,
            [&session, &jobs](JobSerializer& type, std::size_t index) { type.serializeJob(*jobs[index], session); },
            "");
    });
}

bool JobListSerializer_Version13::serializeJobList(Poco::Data::Session& session,
                                                   const std::vector<std::shared_ptr<JobData>>& jobs)
{
    std::vector<statements::JobListEntry> entries;
    entries.reserve(jobs.size());
    // Unlike a live Job, the data is not asked for a phase, so one constant serves all entries.
    const std::int32_t none = tolvan::scheduling::toWeak(ProductOperationPhase::None);
    for (const std::shared_ptr<JobData>& job : jobs) {
        const JobData* written = job.get();
        entries.push_back({job->jobClassification().jobType(), job->jobId(), none,
                           [written] { return written->jobClassification().toDebugString(); }});
    }
    return statements::runJobListTransaction(session, "serializeJobList failed", [this, &session, &entries, &jobs] {
        createJobListTables(session, m_serializers);
        statements::JobListStatements prepared(session);
        // Differs from the save of live jobs in that the per-type rows go through the prepared
        // statements, not the session.
        writeJobList(
            session, prepared, m_serializers, entries,
            [&prepared, &jobs](JobSerializer& type, std::size_t index) { type.serializeJob(*jobs[index], prepared); },
            ".");
    });
}

}  // namespace TolvanClient
