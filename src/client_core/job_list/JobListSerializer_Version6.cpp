/*
 * Reads and drops job lists of schema 6 through the shared legacy list functions, with a part per
 * job type that selects the right form of each table. Schema 7 inherits all of this and swaps only
 * the product-sync part, so a change here affects both. Creating or saving a list throws.
 */
#include "client_core/job_list/JobListSerializer_Version6.h"

#include "client_core/job_list/internals/LegacyJobLists.h"
#include "client_core/jobs/JobData.h"
#include "scheduling/JobType.h"

#include <stdexcept>

namespace TolvanClient {

// Per-type parts of this schema only; named apart from those of the other schemas.
namespace job_list_version6 {

namespace {

using job_list::internals::LegacyColumns;

// Keeps no state; the form passed to the reading function is what sets it apart from the part of
// schema 7.
class LegacyProductSyncJobSerializer : public JobListSerializer_Version6::JobSerializer {
public:
    void deleteTables(Poco::Data::Session& session) override
    {
        job_list::internals::dropLegacyProductSyncTables(session);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        return job_list::internals::readLegacyProductSyncJob(session, jobId,
                                                             job_list::internals::LegacyProductSyncForm::Version6);
    }
};

class ExtrasDownloadJobSerializer : public JobListSerializer_Version6::JobSerializer {
public:
    void deleteTables(Poco::Data::Session& session) override { job_list::internals::dropLegacyExtrasTables(session); }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        // Columns are read as Direct here, matching the list level below, while schema 5 uses
        // Checked in both places.
        return job_list::internals::readLegacyExtrasJob(session, jobId, LegacyColumns::Direct, true);
    }
};

}  // namespace

}  // namespace job_list_version6

JobListSerializer_Version6::JobSerializer::~JobSerializer() = default;

JobListSerializer_Version6::JobListSerializer_Version6()
{
    // Runs before the constructor of a derived schema, which can therefore replace an entry under
    // the same key.
    m_jobSerializers.emplace(static_cast<int>(tolvan::scheduling::JobType::LegacyProductSync),
                             std::make_shared<job_list_version6::LegacyProductSyncJobSerializer>());
    m_jobSerializers.emplace(static_cast<int>(tolvan::scheduling::JobType::ExtrasDownload),
                             std::make_shared<job_list_version6::ExtrasDownloadJobSerializer>());
}

JobListSerializer_Version6::~JobListSerializer_Version6() = default;

bool JobListSerializer_Version6::deleteJobList(Poco::Data::Session& session)
{
    return job_list::internals::deleteLegacyJobList(
        session, job_list::internals::legacyJobTypes(m_jobSerializers, &JobSerializer::deleteTables));
}

bool JobListSerializer_Version6::createEmptyJobList(Poco::Data::Session&)
{
    throw std::logic_error("createEmptyJobList on legacy version 6 invoked");
}

bool JobListSerializer_Version6::deserializeJobList(Poco::Data::Session& session,
                                                    std::vector<std::shared_ptr<JobData>>& jobs)
{
    // The parts are looked up in the member map at each call, so a replacement made by a derived
    // constructor takes effect here without an override.
    return job_list::internals::deserializeLegacyJobList(
        session, jobs, job_list::internals::legacyJobTypes(m_jobSerializers, &JobSerializer::deleteTables),
        job_list::internals::LegacyColumns::Direct, job_list::internals::LegacyTexts::Version6);
}

bool JobListSerializer_Version6::serializeJobList(Poco::Data::Session&, const std::vector<std::shared_ptr<Job>>&)
{
    // A list in this schema has to be converted and saved by another serializer.
    throw std::logic_error("serializeJobList on legacy version 6 invoked");
}

}  // namespace TolvanClient
