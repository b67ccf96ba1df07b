#include "client_core/job_list/JobListSerializer_Version13.h"

#include "client_core/job_list/internals/JobListStatements.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace TolvanClient {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::now;
using tolvan::scheduling::JobType;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::service_library::Logger;
namespace statements = job_list::internals;

// One job of a list to save, whatever it is made from.
struct JobListEntry {
    JobType type;
    std::uint32_t jobId;
    std::int32_t storedPhase;
    std::function<std::string()> debugText;
    std::function<void(JobListSerializer_Version13::JobSerializer&)> write;
};

// Runs the work in one transaction, committed when it returns and rolled back when anything in it
// (the commit included) throws; the failure is logged under the operation's text.
bool runJobListTransaction(Poco::Data::Session& session, const char* failureText, const std::function<void()>& work)
{
    bool begun = false;
    try {
        session << "BEGIN IMMEDIATE", now;
        begun = true;
        work();
        session << "COMMIT", now;
        return true;
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "{}", failureText);
    } catch (const std::exception& error) {
        Logger::Error("{}: {}", failureText, error.what());
    }
    if (begun) {
        try {
            session << "ROLLBACK", now;
        } catch (const Poco::Exception& error) {
            // A failed commit may already have ended the transaction.
            Logger::ExceptionWarning(error, "Rolling back the job list failed");
        }
    }
    return false;
}

void createJobListTables(Poco::Data::Session& session,
                         const std::map<JobType, std::shared_ptr<JobListSerializer_Version13::JobSerializer>>& types)
{
    session << statements::createJobsTable, now;
    for (const auto& entry : types) {
        entry.second->createTables(session);
    }
}

std::vector<std::uint32_t> storedJobIds(Poco::Data::Session& session)
{
    Poco::Data::Statement select(session);
    select << "SELECT jobId FROM Jobs;", now;
    Poco::Data::RecordSet rows(select);
    std::vector<std::uint32_t> ids;
    for (auto& row : rows) {
        ids.push_back(statements::readJobId(row, "jobId"));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Writes the entries in their order, so that the file holds exactly these jobs: new ids are
// inserted, stored ones updated, and stored ids that are gone are deleted from every table.
void writeJobList(Poco::Data::Session& session,
                  const std::map<JobType, std::shared_ptr<JobListSerializer_Version13::JobSerializer>>& types,
                  const std::vector<JobListEntry>& entries, const char* unknownTypeEnd)
{
    std::vector<std::uint32_t> listed;
    for (const JobListEntry& entry : entries) {
        listed.push_back(entry.jobId);
    }
    std::sort(listed.begin(), listed.end());
    const std::vector<std::uint32_t> stored = storedJobIds(session);
    std::vector<std::uint32_t> toDelete;
    std::set_difference(stored.begin(), stored.end(), listed.begin(), listed.end(), std::back_inserter(toDelete));
    const std::set<std::uint32_t> inFile(stored.begin(), stored.end());

    std::set<std::uint32_t> written;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const JobListEntry& entry = entries[index];
        const auto found = types.find(entry.type);
        if (found == types.end()) {
            Logger::Warning("Unknown job-type {} during serialization; aborting due to job {}{}",
                            static_cast<std::int32_t>(entry.type), entry.debugText(), unknownTypeEnd);
            continue;
        }
        // A job listed twice keeps its first place.
        if (!written.insert(entry.jobId).second) {
            continue;
        }
        const auto jobId = static_cast<Poco::Int64>(entry.jobId);
        const auto type = static_cast<Poco::Int64>(entry.type);
        const auto orderIndex = static_cast<Poco::Int64>(index);
        Poco::Data::Statement statement(session);
        if (inFile.count(entry.jobId) == 0) {
            statement << "INSERT INTO Jobs(jobId, jobType, jobOrderIndex, operationPhase) VALUES(?, ?, ?, ?);",
                bind(jobId), bind(type), bind(orderIndex), bind(entry.storedPhase), now;
        } else {
            statement << "UPDATE Jobs SET jobId=?, jobType=?, jobOrderIndex=?, operationPhase=? WHERE JobId=?;",
                bind(jobId), bind(type), bind(orderIndex), bind(entry.storedPhase), bind(jobId), now;
        }
        entry.write(*found->second);
    }
    for (const std::uint32_t id : toDelete) {
        for (const auto& typeEntry : types) {
            typeEntry.second->deleteJob(id, session);
        }
        Poco::Data::Statement statement(session);
        statement << "DELETE FROM Jobs WHERE jobId=?;", bind(static_cast<Poco::Int64>(id)), now;
    }
}

}  // namespace

JobListSerializer_Version13::JobSerializer::~JobSerializer() = default;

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
    return runJobListTransaction(session, "createEmptyJobList failed",
                                 [this, &session] { createJobListTables(session, m_serializers); });
}

bool JobListSerializer_Version13::deleteJobList(Poco::Data::Session& session)
{
    return runJobListTransaction(session, "deleteJobList failed", [this, &session] {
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
    select << "SELECT jobId, jobType, jobOrderIndex, operationPhase FROM Jobs ORDER BY jobOrderIndex ASC;", now;
    Poco::Data::RecordSet rows(select);
    for (auto& row : rows) {
        const std::uint32_t jobId = statements::readJobId(row, "jobId");
        const auto type = tolvan::sql_fundamentals::readColumn<Poco::Int32>(row, "jobType");
        const auto found = m_serializers.find(static_cast<JobType>(type));
        if (found == m_serializers.end()) {
            Logger::Warning("Unknown job-type {} during deserialization; skipping job with id {}", type, jobId);
            continue;
        }
        std::shared_ptr<JobData> data;
        try {
            const ProductOperationPhase phase = tolvan::scheduling::toProductOperationPhase(
                tolvan::sql_fundamentals::readColumn<Poco::Int32>(row, "operationPhase"));
            data = found->second->deserializeJob(jobId, session, phase);
        } catch (const std::exception& error) {
            // One broken job must not cost the others.
            Logger::Warning("Failed to de-serialize job of type {} during deserialization; skipping job with id {}: {}",
                            type, jobId, error.what());
            continue;
        }
        if (!data) {
            Logger::Warning("Failed to de-serialize job of type {} during deserialization; skipping job with id {}",
                            type, jobId);
            continue;
        }
        jobs.push_back(std::move(data));
    }
    return true;
}

bool JobListSerializer_Version13::serializeJobList(Poco::Data::Session& session,
                                                   const std::vector<std::shared_ptr<Job>>& jobs)
{
    std::vector<JobListEntry> entries;
    entries.reserve(jobs.size());
    for (const std::shared_ptr<Job>& job : jobs) {
        const Job* written = job.get();
        entries.push_back({job->jobClassification().jobType(), job->jobId(), tolvan::scheduling::toWeak(job->phase()),
                           [written] { return written->toDebugString(); },
                           [written, &session](JobSerializer& type) { type.serializeJob(*written, session); }});
    }
    return runJobListTransaction(session, "serializeJobList failed", [this, &session, &entries] {
        createJobListTables(session, m_serializers);
        writeJobList(session, m_serializers, entries, "");
    });
}

bool JobListSerializer_Version13::serializeJobList(Poco::Data::Session& session,
                                                   const std::vector<std::shared_ptr<JobData>>& jobs)
{
    std::vector<JobListEntry> entries;
    entries.reserve(jobs.size());
    const std::int32_t none = tolvan::scheduling::toWeak(ProductOperationPhase::None);
    for (const std::shared_ptr<JobData>& job : jobs) {
        const JobData* written = job.get();
        entries.push_back({job->jobClassification().jobType(), job->jobId(), none,
                           [written] { return written->jobClassification().toDebugString(); },
                           [written, &session](JobSerializer& type) { type.serializeJob(*written, session); }});
    }
    return runJobListTransaction(session, "serializeJobList failed", [this, &session, &entries] {
        createJobListTables(session, m_serializers);
        writeJobList(session, m_serializers, entries, ".");
    });
}

}  // namespace TolvanClient
