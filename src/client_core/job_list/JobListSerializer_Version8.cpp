/*
 * Handles job lists of schema 8 by wrapping the current per-type serializers, asked for older
 * table forms where these differ. Each list operation goes through a short-lived Version8Level
 * built over the member map, which calls back into the wrappers, and they forward to the wrapped
 * tables. Live jobs can be saved in this schema, but a list of JobData cannot.
 */
#include "client_core/job_list/JobListSerializer_Version8.h"

#include "client_core/job_list/internals/JobListLevel_Version8And9.h"
#include "client_core/job_list/internals/JobListStatements.h"

#include <utility>

namespace TolvanClient {

// Per-type parts of this schema only; named apart from those of the other schemas.
namespace job_list_version8 {

namespace {

using Version8TypeTables = std::shared_ptr<JobListSerializer_Version13::JobSerializer>;

// The tables of schema 8 are those the current code knows in their older form; this part hands
// its calls to them.
class Version8JobSerializer : public JobListSerializer_Version8::JobSerializer {
public:
    // The pointer must not be null, since every method dereferences it without a test.
    explicit Version8JobSerializer(Version8TypeTables tables) : m_tables(std::move(tables)) {}

    void createTables(Poco::Data::Session& session) override { m_tables->createTables(session); }
    void deleteTables(Poco::Data::Session& session) override { m_tables->deleteTables(session); }
    // Only the live-job overload is forwarded; this schema's interface has none for JobData with
    // prepared statements.
    void serializeJob(const Job& job, Poco::Data::Session& session) override { m_tables->serializeJob(job, session); }
    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        m_tables->deleteJob(jobId, session);
    }
    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        // The schema kept no phase: every job restarts from the beginning.
        return m_tables->deserializeJob(jobId, session, tolvan::scheduling::ProductOperationPhase::None);
    }

private:
    Version8TypeTables m_tables;
};

class InstallProductJobSerializer : public Version8JobSerializer {
public:
    // Passes no form, so install jobs use the same tables as the current schema.
    InstallProductJobSerializer() : Version8JobSerializer(job_list::internals::makeInstallProductJobSerializer()) {}
};

class UpdateProductJobSerializer : public Version8JobSerializer {
public:
    // Asks for update tables without the patching and verification parts, so that the statements
    // match the columns this schema has.
    UpdateProductJobSerializer()
        : Version8JobSerializer(job_list::internals::makeUpdateProductJobSerializer(
              job_list::internals::UpdateJobsForm::WithoutPatchingAndVerification))
    {
    }
};

class ExtrasDownloadJobSerializer : public Version8JobSerializer {
public:
    // Likewise picks the extras tables in their form without the parent key.
    ExtrasDownloadJobSerializer()
        : Version8JobSerializer(job_list::internals::makeExtrasDownloadJobSerializer(
              job_list::internals::ExtrasJobsForm::WithoutParentKey))
    {
    }
};

using Version8Level = job_list::internals::JobListLevel_Version8And9<
    std::map<tolvan::scheduling::JobType, std::shared_ptr<JobListSerializer_Version8::JobSerializer>>>;

}  // namespace

}  // namespace job_list_version8

JobListSerializer_Version8::JobSerializer::~JobSerializer() = default;

JobListSerializer_Version8::JobListSerializer_Version8()
{
    // The keys are JobType values here, not integers as in schemas 5 to 7.
    m_jobSerializers.emplace(tolvan::scheduling::JobType::ProductInstall,
                             std::make_shared<job_list_version8::InstallProductJobSerializer>());
    m_jobSerializers.emplace(tolvan::scheduling::JobType::ProductUpdate,
                             std::make_shared<job_list_version8::UpdateProductJobSerializer>());
    m_jobSerializers.emplace(tolvan::scheduling::JobType::ExtrasDownload,
                             std::make_shared<job_list_version8::ExtrasDownloadJobSerializer>());
}

JobListSerializer_Version8::~JobListSerializer_Version8() = default;

bool JobListSerializer_Version8::deleteJobList(Poco::Data::Session& session)
{
    // The level object lasts for this one call, so nothing carries over between operations except
    // the member map.
    return job_list_version8::Version8Level(m_jobSerializers, false).deleteJobList(session);
}

bool JobListSerializer_Version8::createEmptyJobList(Poco::Data::Session& session)
{
    return job_list_version8::Version8Level(m_jobSerializers, false).createEmptyJobList(session);
}

bool JobListSerializer_Version8::deserializeJobList(Poco::Data::Session& session,
                                                    std::vector<std::shared_ptr<JobData>>& jobs)
{
    // The level hands each callback a phase, which the lambda drops because this schema's
    // deserializeJob takes none. The wrapper then supplies None to the wrapped serializer.
    return job_list_version8::Version8Level(m_jobSerializers, false)
        .deserializeJobList(
            session, jobs,
            [](JobSerializer& part, std::uint32_t jobId, Poco::Data::Session& readFrom,
               tolvan::scheduling::ProductOperationPhase) { return part.deserializeJob(jobId, readFrom); });
}

bool JobListSerializer_Version8::serializeJobList(Poco::Data::Session& session,
                                                  const std::vector<std::shared_ptr<Job>>& jobs)
{
    // The tables must exist before rows are written, so a failed creation ends the save with false
    // before any job is touched. The call is virtual, so an override in a derived class would be
    // used here too.
    if (!createEmptyJobList(session)) {
        return false;
    }
    return job_list_version8::Version8Level(m_jobSerializers, false).serializeJobList(session, jobs);
}

bool JobListSerializer_Version8::serializeJobList(Poco::Data::Session&, const std::vector<std::shared_ptr<JobData>>&)
{
    // Refuses without touching the session. Callers must check the result, since no exception is
    // thrown, unlike the unsupported calls of schemas 5 and 6.
    return false;
}

}  // namespace TolvanClient
