#include "client_core/jobs/JobFactory.h"

#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"

#include <stdexcept>
#include <string>

namespace TolvanClient {

JobFactory::~JobFactory() = default;

std::shared_ptr<Job> JobFactory::create(const JobData& data)
{
    // Job types are logged as their numbers: a stored type may have no name in this version.
    throw std::logic_error("Unsupported job type: " +
                           std::to_string(static_cast<std::int32_t>(data.jobClassification().jobType())));
}

}  // namespace TolvanClient
