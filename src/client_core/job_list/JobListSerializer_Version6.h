#pragma once

#include "client_core/job_list/JobListSerializer.h"

#include <map>
#include <memory>
#include <vector>

namespace TolvanClient {

// Schema 6 of the job list file, read only to convert it: the table Jobs without phases, one
// product-sync job for both installs and updates (with its own flags and download progress), and
// extras downloads. A product-sync job comes back as an install or an update, as the product's
// state in the main database tells. Nothing is ever written in this schema: creating the tables
// or saving jobs is a programming error.
//
// Threads: no state changes after construction; callers serialise access to the file.
class JobListSerializer_Version6 : public JobListSerializer {
public:
    // The part of one job type: its tables and the reading of one job.
    class JobSerializer {
    public:
        virtual ~JobSerializer();
        virtual void deleteTables(Poco::Data::Session& session) = 0;
        // The job's data in the phase None, or null (after a warning) when it cannot be converted.
        virtual std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session) = 0;
    };

    JobListSerializer_Version6();
    ~JobListSerializer_Version6() override;

    bool deleteJobList(Poco::Data::Session& session) override;
    // Throws std::logic_error.
    bool createEmptyJobList(Poco::Data::Session& session) override;
    bool deserializeJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs) override;
    // Throws std::logic_error.
    bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<Job>>& jobs) override;
    using JobListSerializer::serializeJobList;

protected:
    // By job type as stored; the schemas built on this one replace the parts they changed.
    std::map<int, std::shared_ptr<JobSerializer>> m_jobSerializers;
};

}  // namespace TolvanClient
