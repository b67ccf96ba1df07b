#pragma once

#include "client_core/job_list/JobListSerializer.h"
#include "scheduling/JobRecords.h"
#include "scheduling/JobType.h"

#include <map>
#include <memory>
#include <vector>

namespace TolvanClient {

// Schema 9 of the job list file, read only to convert it: the table Jobs with each job's phase,
// and the per-type tables of install, update and extras jobs (no cloud-saves backups yet).
// Saving a list of jobs makes the file hold exactly them (insert, update, delete by id); a list of
// stored descriptions cannot be written in this schema.
//
// Threads: no state changes after construction; callers serialise access to the file.
class JobListSerializer_Version9 : public JobListSerializer {
public:
    // The part of one job type: its tables and its rows.
    class JobSerializer {
    public:
        virtual ~JobSerializer();
        virtual void createTables(Poco::Data::Session& session) = 0;
        virtual void deleteTables(Poco::Data::Session& session) = 0;
        // The job must be of the type's class (std::bad_cast otherwise).
        virtual void serializeJob(const Job& job, Poco::Data::Session& session) = 0;
        // Removes the type's rows of the id; an id without rows deletes nothing.
        virtual void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) = 0;
        // The job's data in the given phase, or null (after a warning) when its rows are missing.
        virtual std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                                        tolvan::scheduling::ProductOperationPhase phase) = 0;
    };

    JobListSerializer_Version9();
    ~JobListSerializer_Version9() override;

    bool deleteJobList(Poco::Data::Session& session) override;
    bool createEmptyJobList(Poco::Data::Session& session) override;
    bool deserializeJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs) override;
    bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<Job>>& jobs) override;
    // Writes nothing and returns false.
    bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<JobData>>& jobs) override;

private:
    std::map<tolvan::scheduling::JobType, std::shared_ptr<JobSerializer>> m_jobSerializers;
};

}  // namespace TolvanClient
