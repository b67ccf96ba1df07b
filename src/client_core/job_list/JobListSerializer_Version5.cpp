/*
 * Reads and drops job lists of schema 5, with one part per job type handed to the shared legacy
 * list functions. Those walk the list and call back into the part for each job. The product-sync
 * part gathers its data from the job row, the revision rows and the installed record before
 * converting it, and gives up with null when one of them is missing. Creating or saving a list
 * throws.
 */
#include "client_core/job_list/JobListSerializer_Version5.h"

#include "client_core/job_list/internals/LegacyJobLists.h"
#include "client_core/jobs/JobData.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductManagementErrors.h"
#include "scheduling/JobType.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <stdexcept>

namespace TolvanClient {

namespace {

using job_list::internals::LegacyColumns;
using tolvan::fundamentals::ProductId;
using tolvan::service_library::Logger;

}  // namespace

JobListSerializer_Version5::JobSerializer::~JobSerializer() = default;

JobListSerializer_Version5::JobListSerializer_Version5()
{
    // The keys are the job types as plain integers, the form in which the legacy list functions
    // take them.
    m_jobSerializers.emplace(static_cast<int>(tolvan::scheduling::JobType::LegacyProductSync),
                             std::make_shared<ProductSyncJobSerializer>());
    m_jobSerializers.emplace(static_cast<int>(tolvan::scheduling::JobType::ExtrasDownload),
                             std::make_shared<ExtrasDownloadJobSerializer>());
}

JobListSerializer_Version5::~JobListSerializer_Version5() = default;

bool JobListSerializer_Version5::deleteJobList(Poco::Data::Session& session)
{
    // The member pointer tells the shared code how this schema's parts drop their tables; the
    // method is named deleteTable here but deleteTables in schema 6.
    return job_list::internals::deleteLegacyJobList(
        session, job_list::internals::legacyJobTypes(m_jobSerializers, &JobSerializer::deleteTable));
}

bool JobListSerializer_Version5::createEmptyJobList(Poco::Data::Session&)
{
    // Throws instead of returning false, so a wrong call cannot pass for an ordinary database
    // failure.
    throw std::logic_error("createEmptyJobList on legacy version 5 invoked");
}

bool JobListSerializer_Version5::deserializeJobList(Poco::Data::Session& session,
                                                    std::vector<std::shared_ptr<JobData>>& jobs)
{
    // Loading passes the same table of types as deleting, so a type registered in the constructor
    // is covered by both.
    return job_list::internals::deserializeLegacyJobList(
        session, jobs, job_list::internals::legacyJobTypes(m_jobSerializers, &JobSerializer::deleteTable),
        LegacyColumns::Checked, job_list::internals::LegacyTexts::Version5);
}

bool JobListSerializer_Version5::serializeJobList(Poco::Data::Session&, const std::vector<std::shared_ptr<Job>>&)
{
    throw std::logic_error("serializeJobList on legacy version 5 invoked");
}

void JobListSerializer_Version5::ProductSyncJobSerializer::deleteTable(Poco::Data::Session& session)
{
    job_list::internals::dropLegacyProductSyncTables(session);
}

std::set<ProductId>
JobListSerializer_Version5::ProductSyncJobSerializer::deserializeRevisions(const unsigned int& jobId,
                                                                           Poco::Data::Session& session)
{
    return job_list::internals::readLegacyRevisions(session, jobId, LegacyColumns::Checked);
}

// Collects the job in steps and returns null at the first missing piece. The revisions are read
// before the installed record, so a job without revision rows never reaches the product lookup.
std::shared_ptr<JobData>
JobListSerializer_Version5::ProductSyncJobSerializer::deserializeJob(const unsigned int& jobId,
                                                                     Poco::Data::Session& session)
{
    using tolvan::sql_fundamentals::readColumn;
    using tolvan::sql_fundamentals::optionals::readNullableColumn;
    Poco::Data::Statement select(session);
    // bind copies its argument, which a temporary needs. Int64 holds every 32-bit unsigned id, so
    // 3000000000 stays positive instead of wrapping to a negative number.
    select << "SELECT jobId, gameName, gameId, language, selectedTimestamp, selectedBranch FROM ProductSyncJobs "
              "WHERE jobId = ?;",
        Poco::Data::Keywords::bind(static_cast<Poco::Int64>(jobId)), Poco::Data::Keywords::now;
    Poco::Data::RecordSet rows(select);
    // Both no row and several rows are refused, since with duplicates nothing tells which one is
    // right. The check also makes the begin() below valid.
    if (rows.rowCount() != 1) {
        job_list::internals::warnLegacyRowCount("ProductSyncJobSerializer", jobId, "ProductSyncJobs", rows.rowCount());
        return nullptr;
    }
    Poco::Data::Row& row = *rows.begin();
    job_list::internals::LegacyProductSyncJob job;
    job.jobId = jobId;
    job.gameName = readColumn<std::string>(row, "gameName");
    job.productId = ProductId(readColumn<std::string>(row, "gameId"));
    job.languageName = readColumn<std::string>(row, "language");
    // The build and the branch may be NULL in the table, so they are read as nullable, unlike the
    // columns above, which must have a value.
    job.buildId = readNullableColumn<unsigned long long>(row, "selectedTimestamp");
    job.branch = readNullableColumn<std::string>(row, "selectedBranch");
    job.revisions = deserializeRevisions(jobId, session);
    // The set is empty only when no revision row was found, hence the count of 0 in the warning.
    if (job.revisions.empty()) {
        job_list::internals::warnLegacyRowCount("ProductSyncJobSerializer", jobId, "ProductSyncJobs_Revisions", 0);
        return nullptr;
    }
    // Schema 5 kept the flags only in the installed record; a product without one cannot be resumed.
    try {
        // Only ProductNotFoundError becomes a null result; other exceptions from the lookup pass
        // to the caller.
        const tolvan::product_management::InstalledProduct installed =
            tolvan::product_management::InstalledProducts::Instance().product(job.productId);
        job.desktopShortcut = installed.settings.desktopShortcut;
        job.autoUpdateEnabled = installed.settings.autoUpdateEnabled;
    } catch (const tolvan::product_management::ProductNotFoundError&) {
        Logger::Error("Unable to schedule Install or Update Job in deserializeJob version 5 - product {} not found",
                      job.productId.str());
        return nullptr;
    }
    // The row selected above has no progress columns, so the tracker starts with zeros.
    job.tracker = JobRecentProgressTracker(0, 0, 0, {0, 0, 0, 0});
    return job_list::internals::convertLegacyProductSyncJob(job,
                                                            "JobListSerilisation Version 5 -- Load State & Target");
}

void JobListSerializer_Version5::ExtrasDownloadJobSerializer::deleteTable(Poco::Data::Session& session)
{
    job_list::internals::dropLegacyExtrasTables(session);
}

std::shared_ptr<JobData>
JobListSerializer_Version5::ExtrasDownloadJobSerializer::deserializeJob(const unsigned int& jobId,
                                                                        Poco::Data::Session& session)
{
    // Schema 6 uses the same function with Direct and true, so these two arguments carry the
    // difference between the schemas.
    return job_list::internals::readLegacyExtrasJob(session, jobId, LegacyColumns::Checked, false);
}

}  // namespace TolvanClient
