#pragma once

#include <memory>
#include <vector>

namespace Poco::Data {
class Session;
}

namespace TolvanClient {

class Job;
class JobData;

// The reader and writer of one schema version of the job list file. Every operation works on the
// open session of the file, which the caller owns and guards; true means success.
class JobListSerializer {
public:
    virtual ~JobListSerializer();

    // Drops the version's tables.
    virtual bool deleteJobList(Poco::Data::Session& session) = 0;
    // Creates the version's tables that are missing.
    virtual bool createEmptyJobList(Poco::Data::Session& session) = 0;
    // Appends the stored jobs in queue order.
    virtual bool deserializeJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs) = 0;
    // Makes the file hold exactly these jobs, in this order.
    virtual bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<Job>>& jobs) = 0;
    // The same for stored descriptions, as a conversion writes them; a version that cannot write
    // them keeps this answer: false, nothing written.
    virtual bool serializeJobList(Poco::Data::Session& session, const std::vector<std::shared_ptr<JobData>>& jobs);
};

}  // namespace TolvanClient
