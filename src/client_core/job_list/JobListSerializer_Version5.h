#pragma once

#include "client_core/job_list/JobListSerializer.h"
#include "fundamentals/ProductId.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace TolvanClient {

// Schema 5 of the job list file, written by the oldest clients and read only to convert it: the
// table Jobs without phases, one product-sync job for both installs and updates, and extras
// downloads. A product-sync job comes back as an install or an update, as the product's state in
// the main database tells, with the settings of its installed record. Nothing is ever written in
// this schema: creating the tables or saving jobs is a programming error.
//
// Threads: no state changes after construction; callers serialise access to the file and hold
// the job list lock while reading, which the reads of the installed products nest inside.
class JobListSerializer_Version5 : public JobListSerializer {
public:
    // The part of one job type: its tables and the reading of one job.
    class JobSerializer {
    public:
        virtual ~JobSerializer();
        virtual void deleteTable(Poco::Data::Session& session) = 0;
        // The job's data in the phase None, or null (after a warning) when it cannot be converted.
        virtual std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session) = 0;
    };
    class ProductSyncJobSerializer;
    class ExtrasDownloadJobSerializer;

    JobListSerializer_Version5();
    ~JobListSerializer_Version5() override;

    bool deleteJobList(Poco::Data::Session& session) override;
    // Throws std::logic_error.
    bool createEmptyJobList(Poco::Data::Session& session) override;
    bool deserializeJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs) override;
    // Throws std::logic_error.
    bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<Job>>& jobs) override;
    using JobListSerializer::serializeJobList;

private:
    std::map<int, std::shared_ptr<JobSerializer>> m_jobSerializers;
};

// The product-sync job (type 0) of schema 5.
class JobListSerializer_Version5::ProductSyncJobSerializer : public JobListSerializer_Version5::JobSerializer {
public:
    void deleteTable(Poco::Data::Session& session) override;
    // Null for a product that is not installed, or without revision rows.
    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session) override;
    // The product ids of the job's revision rows; repeated ids collapse.
    std::set<tolvan::fundamentals::ProductId> deserializeRevisions(const unsigned int& jobId,
                                                                   Poco::Data::Session& session);
};

// The extras-download job (type 2) of schema 5, which kept no progress.
class JobListSerializer_Version5::ExtrasDownloadJobSerializer : public JobListSerializer_Version5::JobSerializer {
public:
    void deleteTable(Poco::Data::Session& session) override;
    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session) override;
};

}  // namespace TolvanClient
