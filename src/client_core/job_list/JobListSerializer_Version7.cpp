/*
 * Adapts the schema 6 reader to schema 7 by replacing its product-sync part; extras downloads and
 * the list-level code are inherited unchanged.
 */
#include "client_core/job_list/JobListSerializer_Version7.h"

#include "client_core/job_list/internals/LegacyJobLists.h"
#include "client_core/jobs/JobData.h"
#include "scheduling/JobType.h"

namespace TolvanClient {

// Per-type parts of this schema only; named apart from those of the other schemas.
namespace job_list_version7 {

namespace {

class LegacyProductSyncJobSerializer : public JobListSerializer_Version6::JobSerializer {
public:
    void deleteTables(Poco::Data::Session& session) override
    {
        job_list::internals::dropLegacyProductSyncTables(session);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        // The form is the only difference from the schema 6 part; dropping the tables works the
        // same way.
        return job_list::internals::readLegacyProductSyncJob(session, jobId,
                                                             job_list::internals::LegacyProductSyncForm::Version7);
    }
};

}  // namespace

}  // namespace job_list_version7

JobListSerializer_Version7::JobListSerializer_Version7()
{
    // Assigns through operator[] because the base constructor has already filled this key. emplace
    // would leave the schema 6 part in place.
    m_jobSerializers[static_cast<int>(tolvan::scheduling::JobType::LegacyProductSync)] =
        std::make_shared<job_list_version7::LegacyProductSyncJobSerializer>();
}

JobListSerializer_Version7::~JobListSerializer_Version7() = default;

}  // namespace TolvanClient
