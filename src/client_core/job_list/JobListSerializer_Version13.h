#pragma once

#include "client_core/job_list/JobListSerializer.h"
#include "scheduling/JobRecords.h"
#include "scheduling/JobType.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace TolvanClient {

namespace job_list::internals {
class JobListStatements;
}

// The current schema of the job list file: the table Jobs (one row per job: its type, its place
// in the queue, its phase) and the tables of each job type, kept in step by job id. A save runs in
// one transaction that is rolled back when any step fails, so the file holds the old list or the
// new one. Per-type rows are written with "INSERT OR IGNORE": a job keeps the values of its first
// save, while later saves change its Jobs row and add DLC or file rows it did not have yet.
//
// Threads: no state changes after construction; callers serialise access to the file.
class JobListSerializer_Version13 : public JobListSerializer {
public:
    // Reads the jobs of one type while a whole list is read; lives no longer than that read.
    class JobReader {
    public:
        virtual ~JobReader();
        // As JobSerializer::deserializeJob.
        virtual std::shared_ptr<JobData> read(std::uint32_t jobId, tolvan::scheduling::ProductOperationPhase phase) = 0;
    };

    // The part of one job type: its tables and its rows.
    class JobSerializer {
    public:
        virtual ~JobSerializer();
        virtual void createTables(Poco::Data::Session& session) = 0;
        virtual void deleteTables(Poco::Data::Session& session) = 0;
        // The job or data must be of the type's class (std::bad_cast otherwise).
        virtual void serializeJob(const Job& job, Poco::Data::Session& session) = 0;
        // As a conversion writes them: every statement of the conversion comes from `statements`.
        virtual void serializeJob(const JobData& jobData, job_list::internals::JobListStatements& statements) = 0;
        // Removes the type's rows of the id; an id without rows deletes nothing.
        virtual void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) = 0;
        // The job's data in the given phase, or null (after a warning) when its rows are missing.
        virtual std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                                        tolvan::scheduling::ProductOperationPhase phase) = 0;
        // The reader of a whole list's jobs of this type; this one reads each job with deserializeJob.
        virtual std::unique_ptr<JobReader> reader(Poco::Data::Session& session);
    };

    JobListSerializer_Version13();
    ~JobListSerializer_Version13() override;

    bool deleteJobList(Poco::Data::Session& session) override;
    bool createEmptyJobList(Poco::Data::Session& session) override;
    bool deserializeJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs) override;
    bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<Job>>& jobs) override;
    // Every job is written in the phase None.
    bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<JobData>>& jobs) override;

protected:
    using SerializerMap = std::map<tolvan::scheduling::JobType, std::shared_ptr<JobSerializer>>;
    // For the earlier versions that share this list level over tables of their own form.
    explicit JobListSerializer_Version13(SerializerMap serializers);

private:
    std::map<tolvan::scheduling::JobType, std::shared_ptr<JobSerializer>> m_serializers;
};

}  // namespace TolvanClient
