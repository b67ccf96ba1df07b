/*
 * Turns the rows of the oldest job list schemas into job data objects and drops those schemas'
 * tables. The list walk goes through the Jobs table in order and hands each job id to the reader
 * registered for its stored type; the product-sync and extras readers then query their own tables
 * with that id. A product-sync row does not say whether the job was an install or an update, so
 * its reader gathers the row into a plain struct and the conversion asks the main database. A null
 * result costs one job, while a Poco exception that reaches the list walk ends the whole read.
 */
#include "client_core/job_list/internals/LegacyJobLists.h"

#include "client_base/ExtrasId.h"
#include "client_core/job_list/internals/JobListProcedure.h"
#include "client_core/job_list/internals/JobListStatements.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/JobData.h"
#include "client_core/jobs/UpdateProductJobData.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductModificationTarget.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobRecords.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/optionals/NullableColumns.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <fmt/core.h>

#include <chrono>
#include <exception>
#include <utility>

namespace TolvanClient::job_list::internals {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::now;
using tolvan::fundamentals::Optional;
using tolvan::fundamentals::ProductId;
using tolvan::fundamentals::language::Language;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::service_library::Logger;

// Ids are bound as 64-bit values: the connector binds unsigned 32-bit ones as signed 32-bit.
Poco::Data::RecordSet selectLegacyRows(Poco::Data::Session& session, const std::string& sql, std::uint32_t jobId)
{
    Poco::Data::Statement select(session);
    // bind keeps its own copy of the value, which the temporary made by the cast needs. now runs
    // the statement at once, so the record set is built on finished results.
    select << sql, bind(static_cast<Poco::Int64>(jobId)), now;
    return Poco::Data::RecordSet(select);
}

// In the direct form an empty value, or a negative number for an unsigned T, makes convert throw a
// Poco exception. The list walk does not put that down to a single job, so one such value ends the
// read.
template <typename T>
T legacyValue(Poco::Data::Row& row, const std::string& column, LegacyColumns columns)
{
    if (columns == LegacyColumns::Checked) {
        return tolvan::sql_fundamentals::readColumn<T>(row, column);
    }
    return row[column].convert<T>();
}

// Both texts take the same two arguments in the same order, type number and then job id. They
// reach fmt through fmt::runtime, so the compiler does not check the placeholders: a text with a
// third one would throw fmt::format_error, which deserializeLegacyJobList does not catch.
const char* unknownTypeText(LegacyTexts texts)
{
    return texts == LegacyTexts::Version5
               ? "Unknown jobtype {} during deserialization; skipping job with id {}"
               : "Unknown job-type {} during deserialization in legacy format; skipping job with id {}";
}

// Serves a reader that threw as well as one that returned null; in the first case the caller adds
// the short error message after it.
const char* failedJobText(LegacyTexts texts)
{
    return texts == LegacyTexts::Version5
               ? "Failed to deserialize job of type {} during deserialization; skipping job with id {}"
               : "Failed to deserialize job of type {} during deserializationin legacy format; skipping job with id {}";
}

// What the main database says of the product: its state, and where its running operation heads.
struct StoredProductOperation {
    tolvan::product_modification::ProductState state;
    tolvan::product_management::ProductModificationTarget target;
};

// The pair is all or nothing: if the target cannot be read after the state was, the half-filled
// pair is dropped and the result is empty.
Optional<StoredProductOperation> readStoredProductOperation(const LegacyProductSyncJob& job,
                                                            const std::string& sessionName)
{
    StoredProductOperation stored{tolvan::product_modification::ProductState(job.productId),
                                  tolvan::product_management::ProductModificationTarget(job.productId)};
    // Poco::Exception derives from std::exception, so the handler below takes database failures
    // too. A failure of the main database therefore stops here and costs one job, instead of
    // reaching the list walk and ending the read of the remaining ones.
    try {
        tolvan::product_storage::tolvan_db::TolvanDb database(sessionName);
        database.session() >> stored.state;
        database.session() >> stored.target;
        database.release();
    } catch (const std::exception& error) {
        // Without them the job cannot be told an install from an update; the other jobs go on.
        Logger::Warning("Unable to read the state and modification target of product {} for job {}: {}",
                        job.productId.str(), job.jobId, tolvan::error_handling::shortErrorMessage(error));
        return {};
    }
    return Optional<StoredProductOperation>(std::move(stored));
}

}  // namespace

bool deserializeLegacyJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs,
                              const LegacyJobTypes& types, LegacyColumns columns, LegacyTexts texts)
{
    try {
        Poco::Data::Statement select(session);
        // Jobs are appended in row order, so this ORDER BY alone fixes the order of the result.
        // The statement has run to its end before the loop starts, which lets the readers query
        // the same session while the rows are walked.
        select << "SELECT jobId, jobType, jobOrderIndex FROM Jobs ORDER BY jobOrderIndex ASC;", now;
        Poco::Data::RecordSet rows(select);
        for (auto& row : rows) {
            // The id and type are read outside the inner try. With direct columns, a row whose id
            // or type cannot be converted therefore ends the whole read with false rather than
            // being skipped.
            const auto jobId = legacyValue<Poco::UInt32>(row, "jobId", columns);
            // The type as its number: a stored type may have no name at all.
            const auto type = legacyValue<Poco::Int32>(row, "jobType", columns);
            const auto found = types.find(type);
            // With readers for types 0 and 2, for example, a stored row of type 1 is reported and
            // passed over, and the jobs around it keep their relative order.
            if (found == types.end()) {
                Logger::Warning("{}", fmt::format(fmt::runtime(unknownTypeText(texts)), type, jobId));
                continue;
            }
            std::shared_ptr<JobData> data;
            try {
                data = found->second.read(jobId, session);
            } catch (const Poco::Exception&) {
                // This handler has to stand before the std::exception one, which would also match
                // and would turn a database failure into one skipped job. The bare throw passes
                // the same exception on to the outer handler, which logs it and returns false.
                throw;
            } catch (const std::exception& error) {
                // A value of one job that no job can hold (an unknown language, an empty id): that
                // job is lost, not the list.
                Logger::Warning("{}: {}", fmt::format(fmt::runtime(failedJobText(texts)), type, jobId),
                                tolvan::error_handling::shortErrorMessage(error));
                continue;
            }
            // The readers here log why they gave up before returning null; this warning adds the
            // type number. Skipping the entry also keeps null pointers out of the caller's vector.
            if (!data) {
                Logger::Warning("{}", fmt::format(fmt::runtime(failedJobText(texts)), type, jobId));
                continue;
            }
            jobs.push_back(std::move(data));
        }
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "deserializeJobList failed");
        return false;
    }
    return true;
}

bool deleteLegacyJobList(Poco::Data::Session& session, const LegacyJobTypes& types)
{
    // A drop that throws leaves the lambda at once, so the tables of later types are not tried.
    // The enclosing transaction then settles what happens to those already dropped.
    return runJobListTransaction(session, "deleteJobList failed", [&session, &types] {
        // IF EXISTS makes a missing table no failure, so a list with only some of its tables can
        // be dropped as well.
        session << "DROP TABLE IF EXISTS Jobs;", now;
        for (const auto& entry : types) {
            entry.second.drop(session);
        }
    });
}

std::string legacyText(Poco::Data::Row& row, const std::string& column, LegacyColumns columns)
{
    return legacyValue<std::string>(row, column, columns);
}

// Flags are converted directly whichever way the schema reads its other columns. A stored 0 gives
// false and any other number true; a null throws a Poco exception.
bool legacyBool(Poco::Data::Row& row, const std::string& column)
{
    return row[column].convert<bool>();
}

// A job without revision rows gives an empty set and no warning, so the caller has to decide
// whether that is acceptable. Rows with the ids A, B and A give a set of two.
std::set<ProductId> readLegacyRevisions(Poco::Data::Session& session, std::uint32_t jobId, LegacyColumns columns)
{
    Poco::Data::RecordSet rows =
        selectLegacyRows(session, "SELECT jobId, revision FROM ProductSyncJobs_Revisions WHERE jobId = ?;", jobId);
    std::set<ProductId> revisions;
    for (auto& row : rows) {
        revisions.insert(ProductId(legacyValue<std::string>(row, "revision", columns)));
    }
    return revisions;
}

// A count of 0 means the queried table holds nothing for the job; 2 or more means the job id is
// not unique there.
void warnLegacyRowCount(const char* serializer, std::uint32_t jobId, const char* table, std::size_t count)
{
    Logger::Warning("{}::deserializeJob for jobId: {} {} query returned incorrect number of results ({}); cannot "
                    "deserialize",
                    serializer, jobId, table, count);
}

std::string legacyInstallationPrefix(const std::string& installationPath)
{
    // On a system with forward slashes, "/games/Foo" parses as the folder /games with the file
    // name Foo, and clearing the name leaves "/games/". "/games/Foo/" parses as a folder without a
    // file name, so clearing changes nothing.
    Poco::Path path(installationPath);
    path.setFileName("");
    return Poco::Path(path.toString()).toString();
}

std::shared_ptr<JobData> convertLegacyProductSyncJob(const LegacyProductSyncJob& job, const std::string& sessionName)
{
    Optional<StoredProductOperation> stored = readStoredProductOperation(job, sessionName);
    if (!stored) {
        return nullptr;
    }
    using tolvan::product_modification::ProductInstallationState;
    using tolvan::product_modification::ProductOperationState;
    const Language language = Language::fromEnglishNameGeneration1(job.languageName);
    const ProductOperationState operation = stored->state.operationState();
    // The installation state outweighs the operation: a product marked Repairing whose
    // installation state is None still becomes an install job. Only a product that is at least
    // partly present and not being installed reaches the update below.
    if (operation == ProductOperationState::Installing ||
        stored->state.installationState() == ProductInstallationState::None) {
        // An install takes its DLCs and folder from the main database's target, and its language,
        // shortcut, auto-update flag and branch from the stored row. The row's build id and
        // revisions are not passed on. The product details are built from just the product id, the
        // default client language and the current time.
        return std::make_shared<InstallProductJobData>(
            job.jobId, job.productId, job.gameName, stored->target.buildIdentification.dlcs, language,
            job.desktopShortcut, job.autoUpdateEnabled, job.branch,
            Poco::Path(legacyInstallationPrefix(stored->target.installationPath)),
            tolvan::website_data_legacy::ProductDetails(
                job.productId, tolvan::fundamentals::language::defaultClientLanguage, std::chrono::system_clock::now()),
            job.tracker, ProductOperationPhase::None);
    }
    // Unlike the install, the update is described by the build id and revisions of the stored row.
    // The build id may be empty, since its column can be null.
    tolvan::product_management::ProductBuildIdentification build(job.productId, job.buildId, job.revisions, language,
                                                                 job.branch, tolvan::fundamentals::nullOpt);
    return std::make_shared<UpdateProductJobData>(job.jobId, job.gameName, std::move(build), job.tracker,
                                                  operation == ProductOperationState::Repairing,
                                                  ProductOperationPhase::None);
}

std::shared_ptr<JobData> readLegacyProductSyncJob(Poco::Data::Session& session, std::uint32_t jobId,
                                                  LegacyProductSyncForm form)
{
    using tolvan::sql_fundamentals::optionals::readNullableColumn;
    const bool version7 = form == LegacyProductSyncForm::Version7;
    // Each version needs its own statement: naming isImporting or overallDownloadProgress against
    // a version 6 table would fail the query, and that Poco exception would end the whole list.
    Poco::Data::RecordSet rows = selectLegacyRows(
        session,
        version7 ? "SELECT jobId, gameName, gameId, language, isImporting, desktopShortcut, disableAutoUpdate, "
                   "selectedPath, selectedTimestamp, selectedBranch, downloadSize, downloadProgress, "
                   "overallDownloadProgress FROM ProductSyncJobs WHERE jobId = ?;"
                 : "SELECT jobId, gameName, gameId, language, desktopShortcut, disableAutoUpdate, selectedPath, "
                   "selectedTimestamp, selectedBranch, downloadSize, downloadProgress FROM ProductSyncJobs WHERE "
                   "jobId = ?;",
        jobId);
    if (rows.rowCount() != 1) {
        warnLegacyRowCount("LegacyProductSyncJobSerializer", jobId, "ProductSyncJobs", rows.rowCount());
        return nullptr;
    }
    // The row belongs to the record set, so rows must outlive every use of this reference. The
    // count check above guarantees that there is a first row to refer to.
    Poco::Data::Row& row = *rows.begin();
    LegacyProductSyncJob job;
    job.jobId = jobId;
    job.gameName = legacyText(row, "gameName", LegacyColumns::Direct);
    job.productId = ProductId(legacyText(row, "gameId", LegacyColumns::Direct));
    job.languageName = legacyText(row, "language", LegacyColumns::Direct);
    job.desktopShortcut = legacyBool(row, "desktopShortcut");
    // The column stores the opposite of the field: a stored 1 gives false here.
    job.autoUpdateEnabled = !legacyBool(row, "disableAutoUpdate");
    // The chosen folder is not used: the modification target holds where the job is heading.
    readNullableColumn<std::string>(row, "selectedPath");
    job.buildId = readNullableColumn<unsigned long long>(row, "selectedTimestamp");
    job.branch = readNullableColumn<std::string>(row, "selectedBranch");
    const auto size = readNullableColumn<Poco::UInt64>(row, "downloadSize");
    const auto progress = readNullableColumn<Poco::UInt32>(row, "downloadProgress");
    Optional<Poco::UInt32> overall;
    if (version7) {
        overall = readNullableColumn<Poco::UInt32>(row, "overallDownloadProgress");
    }
    // Null columns count as zero. A version 7 row with downloadSize 5000, downloadProgress 40 and
    // overallDownloadProgress 25 gives the sizes 5000, 0 and 0 and the progress {40, 0, 0, 25};
    // the same job in version 6 ends in 0 instead of 25.
    job.tracker = JobRecentProgressTracker(
        Optional<std::uint64_t>(size ? *size : 0), Optional<std::uint64_t>(0), Optional<std::uint64_t>(0),
        {progress ? static_cast<float>(*progress) : 0.0F, 0, 0, overall ? static_cast<float>(*overall) : 0.0F});
    job.revisions = readLegacyRevisions(session, jobId, LegacyColumns::Direct);
    // The main row is not enough by itself: a job without revisions is given up here, before the
    // main database is opened for it.
    if (job.revisions.empty()) {
        warnLegacyRowCount("LegacyProductSyncJobSerializer", jobId, "ProductSyncJobs_Revisions", 0);
        return nullptr;
    }
    return convertLegacyProductSyncJob(job, version7 ? "JobListSerilisation Version 7 -- Load State & Target"
                                                     : "JobListSerilisation Version 6 -- Load State & Target");
}

std::shared_ptr<JobData> readLegacyExtrasJob(Poco::Data::Session& session, std::uint32_t jobId, LegacyColumns columns,
                                             bool withProgress)
{
    using tolvan::sql_fundamentals::optionals::readNullableColumn;
    Poco::Data::RecordSet rows =
        selectLegacyRows(session,
                         withProgress ? "SELECT jobId, gameName, productId, dlcId, extrasId, downloadTitle, language, "
                                        "downloadSize, downloadProgress FROM ExtrasDownloadJobs WHERE jobId = ?;"
                                      : "SELECT jobId, gameName, productId, dlcId, extrasId, downloadTitle, language "
                                        "FROM ExtrasDownloadJobs WHERE jobId = ?;",
                         jobId);
    if (rows.rowCount() != 1) {
        warnLegacyRowCount("ExtrasDownloadJobSerializer", jobId, "ExtrasDownloadJobs", rows.rowCount());
        return nullptr;
    }
    // The files are queried before a single column of the main row is converted, so a job without
    // files is refused with a warning even if its row also holds a value that would throw.
    Poco::Data::RecordSet fileRows =
        selectLegacyRows(session, "SELECT jobId, fileId FROM ExtrasDownloadJobs_Files WHERE jobId = ?;", jobId);
    if (fileRows.rowCount() == 0) {
        Logger::Warning("ExtrasDownloadJobSerializer::deserializeJob for jobId: {} ExtraDownload Job Files query "
                        "returned incorrect number of files ({}); cannot deserialize",
                        jobId, 0);
        return nullptr;
    }
    Poco::Data::Row& row = *rows.begin();
    const ProductId productId(legacyText(row, "productId", columns));
    const ProductId dlcId(legacyText(row, "dlcId", columns));
    const std::string goodyId = legacyText(row, "extrasId", columns);
    const std::string downloadTitle = legacyText(row, "downloadTitle", columns);
    const std::string languageCode = legacyText(row, "language", columns);
    // Without stored progress the tracker keeps its default state.
    JobRecentProgressTracker tracker;
    if (withProgress) {
        const auto size = readNullableColumn<Poco::UInt64>(row, "downloadSize");
        const auto progress = readNullableColumn<Poco::UInt32>(row, "downloadProgress");
        // Null columns become zero here too. The last progress value stays 0, because this table
        // has no overall progress column.
        tracker = JobRecentProgressTracker(Optional<std::uint64_t>(size ? *size : 0), Optional<std::uint64_t>(0),
                                           Optional<std::uint64_t>(0),
                                           {progress ? static_cast<float>(*progress) : 0.0F, 0, 0, 0});
    }
    std::vector<std::string> files;
    // The query sets no order, so the files come as the database returns them, and repeated ids
    // are kept.
    for (auto& fileRow : fileRows) {
        files.push_back(legacyText(fileRow, "fileId", columns));
    }
    // The extras id is formed with the DLC's id, the release key with the product's. The language
    // column is handed to Language directly, whereas product-sync rows hold an English name that
    // needs its own lookup.
    return std::make_shared<ExtrasDownloadJobData>(
        jobId, productId, dlcId, tolvan::client_base::ExtrasId(dlcId, goodyId), downloadTitle, std::move(files),
        Language(languageCode), tracker, ProductOperationPhase::None, tolvan::fundamentals::GameReleaseKey(productId));
}

// Each statement takes effect by itself, so the two drops are one unit only inside a transaction
// such as the one deleteLegacyJobList opens.
void dropLegacyExtrasTables(Poco::Data::Session& session)
{
    session << "DROP TABLE IF EXISTS ExtrasDownloadJobs;", now;
    session << "DROP TABLE IF EXISTS ExtrasDownloadJobs_Files;", now;
}

// The revision rows are tied to their job by jobId alone, so they would mean nothing once the main
// table is gone; both tables are dropped together.
void dropLegacyProductSyncTables(Poco::Data::Session& session)
{
    session << "DROP TABLE IF EXISTS ProductSyncJobs;", now;
    session << "DROP TABLE IF EXISTS ProductSyncJobs_Revisions;", now;
}

}  // namespace TolvanClient::job_list::internals
