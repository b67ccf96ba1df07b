/*
 * Handles a schema 9 job list by splitting the work in two: a Version9Level built afresh for each
 * call does what concerns the whole list, and one part per job type forwards its rows to a table
 * serializer shared with other schemas. The constructor fills the map from job type to part, and
 * every list operation passes that map to the level. Loading goes through readers made for that
 * one call, with the parts' own per-job reading as the fallback. Saving makes the tables first and
 * stops if that fails.
 */
#include "client_core/job_list/JobListSerializer_Version9.h"

#include "client_core/job_list/internals/JobListLevel_Version8And9.h"
#include "client_core/job_list/internals/JobListStatements.h"

#include <utility>

namespace TolvanClient {

// Per-type parts of this schema only; named apart from those of the other schemas.
namespace job_list_version9 {

namespace {

using Version9TypeTables = std::shared_ptr<JobListSerializer_Version13::JobSerializer>;

// The tables of schema 9 are those the current code knows in their older form; this part hands
// its calls to them.
class Version9JobSerializer : public JobListSerializer_Version9::JobSerializer {
public:
    explicit Version9JobSerializer(Version9TypeTables tables) : m_tables(std::move(tables)) {}

    void createTables(Poco::Data::Session& session) override { m_tables->createTables(session); }
    void deleteTables(Poco::Data::Session& session) override { m_tables->deleteTables(session); }
    void serializeJob(const Job& job, Poco::Data::Session& session) override { m_tables->serializeJob(job, session); }
    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        m_tables->deleteJob(jobId, session);
    }
    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            tolvan::scheduling::ProductOperationPhase phase) override
    {
        return m_tables->deserializeJob(jobId, session, phase);
    }

    // The tables' reader of a whole list, which reads each table once.
    std::unique_ptr<JobListSerializer_Version13::JobReader> reader(Poco::Data::Session& session)
    {
        // Not part of the JobSerializer interface, so deserializeJobList has to cast to this class
        // to reach it.
        return m_tables->reader(session);
    }

private:
    Version9TypeTables m_tables;
};

class InstallProductJobSerializer : public Version9JobSerializer {
public:
    InstallProductJobSerializer() : Version9JobSerializer(job_list::internals::makeInstallProductJobSerializer()) {}
};

class UpdateProductJobSerializer : public Version9JobSerializer {
public:
    // The form argument selects this schema's shape of the update tables; another form would make
    // the shared serializer work with a different one.
    UpdateProductJobSerializer()
        : Version9JobSerializer(job_list::internals::makeUpdateProductJobSerializer(
              job_list::internals::UpdateJobsForm::WithoutPatchingAndVerification))
    {
    }
};

class ExtrasDownloadJobSerializer : public Version9JobSerializer {
public:
    ExtrasDownloadJobSerializer()
        : Version9JobSerializer(job_list::internals::makeExtrasDownloadJobSerializer(
              job_list::internals::ExtrasJobsForm::WithoutParentKey))
    {
    }
};

using Version9Level = job_list::internals::JobListLevel_Version8And9<
    std::map<tolvan::scheduling::JobType, std::shared_ptr<JobListSerializer_Version9::JobSerializer>>>;

}  // namespace

}  // namespace job_list_version9

JobListSerializer_Version9::JobSerializer::~JobSerializer() = default;

JobListSerializer_Version9::JobListSerializer_Version9()
{
    // Each type is entered once: emplace keeps an existing entry, so a second part for the same
    // type would be dropped silently.
    m_jobSerializers.emplace(tolvan::scheduling::JobType::ProductInstall,
                             std::make_shared<job_list_version9::InstallProductJobSerializer>());
    m_jobSerializers.emplace(tolvan::scheduling::JobType::ProductUpdate,
                             std::make_shared<job_list_version9::UpdateProductJobSerializer>());
    m_jobSerializers.emplace(tolvan::scheduling::JobType::ExtrasDownload,
                             std::make_shared<job_list_version9::ExtrasDownloadJobSerializer>());
}

JobListSerializer_Version9::~JobListSerializer_Version9() = default;

// A conversion calls this after deserializeJobList and in the same transaction, so a false here
// makes it roll back and the old list stays.
bool JobListSerializer_Version9::deleteJobList(Poco::Data::Session& session)
{
    return job_list_version9::Version9Level(m_jobSerializers, true).deleteJobList(session);
}

bool JobListSerializer_Version9::createEmptyJobList(Poco::Data::Session& session)
{
    return job_list_version9::Version9Level(m_jobSerializers, true).createEmptyJobList(session);
}

bool JobListSerializer_Version9::deserializeJobList(Poco::Data::Session& session,
                                                    std::vector<std::shared_ptr<JobData>>& jobs)
{
    // Keyed by the part's address, which stays valid because m_jobSerializers owns the parts. The
    // readers end with this call, before a conversion goes on to delete the tables they read.
    std::map<const JobSerializer*, std::unique_ptr<JobListSerializer_Version13::JobReader>> readers;
    for (const auto& entry : m_jobSerializers) {
        // A part of another class yields null here, gets no reader and is read job by job below.
        if (auto* tables = dynamic_cast<job_list_version9::Version9JobSerializer*>(entry.second.get())) {
            readers.emplace(entry.second.get(), tables->reader(session));
        }
    }
    return job_list_version9::Version9Level(m_jobSerializers, true)
        .deserializeJobList(session, jobs,
                            [&readers](JobSerializer& part, std::uint32_t jobId, Poco::Data::Session& readFrom,
                                       tolvan::scheduling::ProductOperationPhase phase) {
                                // For an update job with id 7, the level passes the update part;
                                // its address finds the reader made above, and read(7, phase)
                                // answers without using readFrom.
                                const auto found = readers.find(&part);
                                return found != readers.end() ? found->second->read(jobId, phase)
                                                              : part.deserializeJob(jobId, readFrom, phase);
                            });
}

bool JobListSerializer_Version9::serializeJobList(Poco::Data::Session& session,
                                                  const std::vector<std::shared_ptr<Job>>& jobs)
{
    // The tables must exist before rows are saved; on failure no job is handed to the level.
    if (!createEmptyJobList(session)) {
        return false;
    }
    return job_list_version9::Version9Level(m_jobSerializers, true).serializeJobList(session, jobs);
}

// A conversion writes its target through this overload, so one aimed at schema 9 would fail and be
// rolled back.
bool JobListSerializer_Version9::serializeJobList(Poco::Data::Session&, const std::vector<std::shared_ptr<JobData>>&)
{
    return false;
}

}  // namespace TolvanClient
