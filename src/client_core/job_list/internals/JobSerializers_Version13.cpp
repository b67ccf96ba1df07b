/*
 * Stores and restores the type-specific part of install, update, extras and cloud-saves backup
 * jobs. A live job and its data object are both reduced to the same row values and written by one
 * function per type, and reading one job or a whole list ends in the same building step where a
 * type offers both. Install, update and extras jobs use a main table with one row per job and a
 * second table for DLCs or files; backups need just the main table. Type, order and phase live in
 * the Jobs table, so the phase is handed in on reading. The form given to the update and extras
 * serializers must match the tables in the file, since it steers creating, writing and reading
 * alike.
 */
#include "client_core/job_list/internals/JobListStatements.h"

#include "client_base/ExtrasId.h"
#include "client_core/job_list/internals/JobListWriting.h"
#include "client_core/jobs/CloudSavesBackupDownloadJob.h"
#include "client_core/jobs/CloudSavesBackupDownloadJobData.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/InstallProductJob.h"
#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "client_core/jobs/UpdateProductJob.h"
#include "client_core/jobs/UpdateProductJobData.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_management/ProductBuildIdentification.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/optionals/NullableColumns.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Path.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TolvanClient::job_list::internals {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::now;
using Poco::Data::Keywords::use;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::Optional;
using tolvan::fundamentals::ProductId;
using tolvan::fundamentals::language::Language;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::service_library::Logger;
using tolvan::sql_fundamentals::readColumn;
using tolvan::sql_fundamentals::optionals::bindNullableValue;
using tolvan::sql_fundamentals::optionals::readNullableColumn;
using JobSerializer = JobListSerializer_Version13::JobSerializer;

// 4294967295, which a double holds exactly, so comparing with it and converting it lose nothing.
constexpr double largestStoredProgress = std::numeric_limits<std::uint32_t>::max();

// Ids are bound as 64-bit values: the connector binds unsigned 32-bit ones as signed 32-bit, which
// would store ids and progress above 2^31 as negative numbers.
Poco::Int64 boundId(std::uint32_t jobId)
{
    return static_cast<Poco::Int64>(jobId);
}

// The SQL must have a single parameter, the job id. Matching no row is no error, which lets a
// delete be sent to a type that does not hold the job.
void executeForJobId(Poco::Data::Session& session, const std::string& sql, std::uint32_t jobId)
{
    Poco::Data::Statement statement(session);
    statement << sql, bind(boundId(jobId)), now;
}

Poco::Data::RecordSet selectForJobId(Poco::Data::Session& session, const std::string& sql, std::uint32_t jobId)
{
    Poco::Data::Statement select(session);
    select << sql, bind(boundId(jobId)), now;
    // The record set shares the executed statement's data, so it stays usable after the local
    // statement is gone.
    return Poco::Data::RecordSet(select);
}

// The DLC's number when its id is a decimal number that fits 64 bits; anything else is refused,
// so that no other id is ever stored in its place.
Optional<std::uint64_t> storedDlcNumber(const ProductId& dlc)
{
    const std::string& text = dlc.str();
    std::uint64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number, 10);
    // The parser stops at the first character that is no digit, hence the comparison with the end.
    // "42" gives 42; "42a" stops early, an empty text has no digits and "18446744073709551616" is
    // one too large for 64 bits, so these three are refused.
    if (text.empty() || error != std::errc() || stop != end ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return tolvan::fundamentals::nullOpt;
    }
    return Optional<std::uint64_t>(number);
}

// A text, a whole number or a flag as the file keeps them.
JobListValue storedText(const std::string& text)
{
    return JobListValue(text);
}

JobListValue storedNumber(std::int64_t number)
{
    return JobListValue(number);
}

// Unsigned values are kept as the same 64 bits, as the connector binds them.
JobListValue storedUnsigned(std::uint64_t number)
{
    // Values from 2^63 up turn negative in the file: 18446744073709551615 is stored as -1.
    return JobListValue(static_cast<std::int64_t>(number));
}

JobListValue storedFlag(bool flag)
{
    return JobListValue(std::int64_t{flag ? 1 : 0});
}

JobListValue storedNullableText(const Optional<std::string>& text)
{
    // A missing text becomes NULL, which keeps it apart from a text that is present but empty.
    return text ? JobListValue(*text) : JobListValue(nullptr);
}

JobListValue storedNullableUnsigned(const Optional<unsigned long long>& number)
{
    return number ? storedUnsigned(*number) : JobListValue(nullptr);
}

// The SQL must take the job id first and the DLC second. An id that cannot be stored costs its own
// row; the job and its other DLCs are still written.
void insertDlcRows(JobListStatements& statements, const std::string& sql, std::uint32_t jobId,
                   const std::set<ProductId>& dlcs)
{
    for (const ProductId& dlc : dlcs) {
        const Optional<std::uint64_t> number = storedDlcNumber(dlc);
        if (!number) {
            Logger::Warning("Skipping DLC '{}' of job {}: its id is not a decimal number", dlc.str(), jobId);
            continue;
        }
        statements.run(sql, {storedNumber(boundId(jobId)), storedUnsigned(*number)});
    }
}

// The rows of one job in one table.
using JobRows = std::vector<Poco::Data::Row*>;

// The rows a query for one job gave; they live as long as this object.
class SelectedJobRows {
public:
    // Runs the query at once and collects pointers to the rows, which the record set owns. A copy
    // would still point into the first object's record set, so the callers keep this as a local
    // and pass on the vector alone.
    SelectedJobRows(Poco::Data::Session& session, const std::string& sql, std::uint32_t jobId)
        : m_rows(selectForJobId(session, sql, jobId))
    {
        // Asking for a row creates it inside the record set, where it stays at its address until
        // the record set is destroyed.
        for (std::size_t index = 0; index < m_rows.rowCount(); ++index) {
            m_pointers.push_back(&m_rows.row(index));
        }
    }

    const JobRows& rows() const { return m_pointers; }

private:
    Poco::Data::RecordSet m_rows;
    JobRows m_pointers;
};

// One table read whole with one query, its rows found by job id: a list of many jobs is read with
// one statement per table rather than one per job and table, whose preparing would cost far more
// than the reading.
class WholeJobTable {
public:
    // The SQL must select a column named jobId, by which the rows are grouped. The pointers in the
    // map refer to rows of the record set held here, so they are valid as long as this table.
    WholeJobTable(Poco::Data::Session& session, const std::string& sql) : m_select(session)
    {
        m_select << sql, now;
        m_rows = std::make_unique<Poco::Data::RecordSet>(m_select);
        for (std::size_t index = 0; index < m_rows->rowCount(); ++index) {
            Poco::Data::Row& row = m_rows->row(index);
            Optional<Poco::Int64> id;
            try {
                // Read as a signed 64-bit value to match the map's key, so an id outside the
                // 32-bit range is kept under its own number and cannot be mistaken for another
                // job's.
                id = readNullableColumn<Poco::Int64>(row, "jobId");
            } catch (const std::exception&) {
                // An id that is no number is never asked for.
                continue;
            }
            // A row with a NULL id belongs to no job and is left out.
            if (id) {
                m_byJob[*id].push_back(&row);
            }
        }
    }

    // An id without rows gives an empty list rather than an error; for a main table, hasOneMainRow
    // then turns that into a warning and no job.
    const JobRows& rowsOf(std::uint32_t jobId) const
    {
        static const JobRows none;
        const auto found = m_byJob.find(boundId(jobId));
        // Both branches are existing constant vectors, so this returns a reference to one of them
        // and not to a temporary copy.
        return found == m_byJob.end() ? none : found->second;
    }

private:
    Poco::Data::Statement m_select;
    std::unique_ptr<Poco::Data::RecordSet> m_rows;
    std::unordered_map<Poco::Int64, JobRows> m_byJob;
};

// A type's reader of a whole list: its main table and its list table, each read at the first job
// it is asked for. A table that cannot be read fails every job of the type, as reading each job
// on its own would.
template <typename Build>
class WholeTablesJobReader : public JobListSerializer_Version13::JobReader {
public:
    // Nothing is queried yet. The session is kept by reference and must outlive the reader.
    WholeTablesJobReader(Poco::Data::Session& session, std::string mainSql, std::string listSql, Build build)
        : m_session(session), m_mainSql(std::move(mainSql)), m_listSql(std::move(listSql)), m_build(std::move(build))
    {
    }

    // Loads both tables on the first call and afterwards just looks up rows, so 200 install jobs
    // take two queries instead of the 400 that deserializeJob would need. Changes made to the
    // tables after the first call are not seen.
    std::shared_ptr<JobData> read(std::uint32_t jobId, ProductOperationPhase phase) override
    {
        // Checked before the tables, because a failure in the second one leaves the first already
        // set; without this check the next call would use a null list table. It also avoids
        // repeating a query that has failed.
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        if (!m_main) {
            try {
                m_main = std::make_unique<WholeJobTable>(m_session, m_mainSql);
                m_list = std::make_unique<WholeJobTable>(m_session, m_listSql);
            } catch (...) {
                m_failure = std::current_exception();
                throw;
            }
        }
        // The main rows come first, then the list rows. Either may be empty, so the build function
        // has to check before it takes a row.
        return m_build(jobId, m_main->rowsOf(jobId), m_list->rowsOf(jobId), phase);
    }

private:
    Poco::Data::Session& m_session;
    std::string m_mainSql;
    std::string m_listSql;
    Build m_build;
    std::unique_ptr<WholeJobTable> m_main;
    std::unique_ptr<WholeJobTable> m_list;
    std::exception_ptr m_failure;
};

// Deduces the type of the build function, which for a lambda cannot be written out by the caller.
template <typename Build>
std::unique_ptr<JobListSerializer_Version13::JobReader>
makeWholeTablesJobReader(Poco::Data::Session& session, std::string mainSql, std::string listSql, Build build)
{
    return std::make_unique<WholeTablesJobReader<Build>>(session, std::move(mainSql), std::move(listSql),
                                                         std::move(build));
}

// The DLC ids as they were stored; a row that does not read back as a decimal number (a value the
// writer never stores) is skipped as the writer skips such an id.
std::set<ProductId> dlcsOfRows(const JobRows& rows)
{
    std::set<ProductId> dlcs;
    for (Poco::Data::Row* row : rows) {
        // The text comes from a CAST in the query, because the column holds an integer while the
        // id is made from text.
        ProductId dlc(readColumn<std::string>(*row, "dlc"));
        if (!storedDlcNumber(dlc)) {
            // The warning names the job by the row's own jobId, which is why the DLC queries
            // select that column as well.
            Logger::Warning("Skipping DLC '{}' of job {}: its id is not a decimal number", dlc.str(),
                            readJobId(*row, "jobId"));
            continue;
        }
        dlcs.insert(std::move(dlc));
    }
    return dlcs;
}

// The one main row of the job, or nothing after the type's warning.
bool hasOneMainRow(const JobRows& rows, const char* serializer, const char* table, std::uint32_t jobId)
{
    // Must be passed before buildJob, which takes the first main row without looking. No row means
    // that Jobs lists an id this type has nothing stored for.
    if (rows.size() == 1) {
        return true;
    }
    Logger::Warning("{}::deserializeJob for jobId: {} {} query returned incorrect number of results ({}); cannot "
                    "deserialize",
                    serializer, jobId, table, rows.size());
    return false;
}

Optional<std::uint64_t> readSize(Poco::Data::Row& row, const std::string& column)
{
    // NULL stays an absent size, which is different from a stored size of 0.
    const auto size = readNullableColumn<Poco::UInt64>(row, column);
    return size ? Optional<std::uint64_t>(*size) : Optional<std::uint64_t>();
}

// --- Install jobs -------------------------------------------------------------------------------

struct StoredInstallJobRow {
    // Filled by position in both serializeJob overloads, so a field that is moved or added here
    // must be moved or added there too.
    std::uint32_t jobId;
    std::string gameName;
    ProductId productId;
    Language language;
    bool desktopShortcut;
    bool autoUpdateEnabled;
    Optional<std::string> branch;
    std::string installationPrefix;
    JobRecentProgressTracker tracker;
    std::set<ProductId> dlcs;
};

// Writes the main row and then one row per DLC. It opens no transaction, so a failure in between
// leaves the main row unless the caller rolls back.
void writeInstallJobRow(JobListStatements& statements, const StoredInstallJobRow& job)
{
    const auto& progress = job.tracker.recentProgress();
    // The eleven values follow the order of the column list, and nothing but their position ties
    // them together. The product id is bound as text, but the INT64 column has integer affinity,
    // so SQLite stores "123" as the number 123.
    statements.run(
        "INSERT OR IGNORE INTO InstallProductJobs(jobId, gameName, productId, languageCode, desktopShortcut, "
        "autoUpdateEnabled, selectedBranch, installationPrefix, downloadSize, downloadProgress, "
        "overallDownloadProgress) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
        {storedNumber(boundId(job.jobId)), storedText(job.gameName), storedText(job.productId.str()),
         storedText(job.language.code()), storedFlag(job.desktopShortcut), storedFlag(job.autoUpdateEnabled),
         storedNullableText(job.branch), storedText(job.installationPrefix), storedUnsigned(job.tracker.downloadSize()),
         storedNumber(storedProgress(progress.phaseProgress)), storedNumber(storedProgress(progress.overallProgress))});
    insertDlcRows(statements, "INSERT OR IGNORE INTO InstallProductJobs_DLCs(jobId, dlc) VALUES (?, ?);", job.jobId,
                  job.dlcs);
}

// Handles install jobs, whose tables have a single form; no schema variant has to be chosen. It
// holds no state, so one object can serve several sessions one after another.
class InstallProductJobSerializer : public JobSerializer {
public:
    void createTables(Poco::Data::Session& session) override
    {
        session << "CREATE TABLE IF NOT EXISTS InstallProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, "
                   "productId INT64, languageCode VARCHAR, desktopShortcut BOOLEAN, autoUpdateEnabled BOOLEAN, "
                   "selectedBranch VARCHAR, installationPrefix VARCHAR, downloadSize INT64, downloadProgress INT64, "
                   "overallDownloadProgress INT64)",
            now;
        // The key over both columns allows a job many DLCs but each of them once.
        session << "CREATE TABLE IF NOT EXISTS InstallProductJobs_DLCs(jobId INT64, dlc INT64, PRIMARY KEY "
                   "(jobId,dlc))",
            now;
    }

    void deleteTables(Poco::Data::Session& session) override
    {
        session << "DROP TABLE IF EXISTS InstallProductJobs;", now;
        session << "DROP TABLE IF EXISTS InstallProductJobs_DLCs;", now;
    }

    void serializeJob(const Job& job, Poco::Data::Session& session) override
    {
        // This cache lives for one job, so its statements are prepared anew at the next call. The
        // overload for job data takes the caller's cache and reuses them across jobs.
        JobListStatements statements(session);
        // Casting to a reference throws std::bad_cast when the job is of another class, so the
        // caller must pick the serializer by the job's type.
        const auto& install = dynamic_cast<const InstallProductJob&>(job);
        writeInstallJobRow(statements, {install.jobId(), install.gameName(), install.productId(), install.language(),
                                        install.desktopShortcut(), install.autoUpdateEnabled(), install.branch(),
                                        install.installationPrefix().toString(), install.jobRecentProgressTracker(),
                                        install.dlcs()});
    }

    void serializeJob(const JobData& jobData, JobListStatements& statements) override
    {
        // As with the live job, data of another class throws std::bad_cast instead of being
        // written to the wrong table.
        const auto& install = dynamic_cast<const InstallProductJobData&>(jobData);
        writeInstallJobRow(statements, {install.jobId(), install.gameName(), install.productId(), install.language(),
                                        install.desktopShortcut(), install.autoUpdateEnabled(), install.branch(),
                                        install.installationPrefix().toString(), install.jobRecentProgressTracker(),
                                        install.dlcs()});
    }

    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        // No foreign key ties the two tables together, so the DLC rows need a delete of their own;
        // left behind, they would be read as DLCs of a later job with the same id.
        executeForJobId(session, "DELETE FROM InstallProductJobs WHERE jobId=?;", jobId);
        executeForJobId(session, "DELETE FROM InstallProductJobs_DLCs WHERE jobId=?;", jobId);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            ProductOperationPhase phase) override
    {
        // The condition is appended to the shared query, which therefore carries no closing
        // semicolon.
        const SelectedJobRows main(session, std::string(installMainSql) + " WHERE jobId = ?;", jobId);
        if (!hasOneMainRow(main.rows(), "InstallProductJobSerializer", "InstallProductJobs", jobId)) {
            return nullptr;
        }
        // Queried after the main row was found, so a job without one costs a single query. Having
        // no DLC rows is normal and gives an empty set.
        const SelectedJobRows dlcs(session, std::string(installDlcsSql) + " WHERE jobId = ?;", jobId);
        return buildJob(jobId, main.rows(), dlcs.rows(), phase);
    }

    std::unique_ptr<JobListSerializer_Version13::JobReader> reader(Poco::Data::Session& session) override
    {
        // The reader runs the same queries without the condition and applies the same check and
        // building step, so both ways of reading give the same job. The lambda captures nothing
        // and does not depend on this serializer's lifetime.
        return makeWholeTablesJobReader(
            session, installMainSql, installDlcsSql,
            [](std::uint32_t jobId, const JobRows& main, const JobRows& dlcs,
               ProductOperationPhase phase) -> std::shared_ptr<JobData> {
                if (!hasOneMainRow(main, "InstallProductJobSerializer", "InstallProductJobs", jobId)) {
                    return nullptr;
                }
                return buildJob(jobId, main, dlcs, phase);
            });
    }

private:
    // The cast turns the stored number back into the text a product id is made from, and the alias
    // keeps the column's name for the reads by name in buildJob.
    static constexpr const char* installMainSql =
        "SELECT jobId, gameName, CAST(productId AS TEXT) AS productId, languageCode, desktopShortcut, "
        "autoUpdateEnabled, selectedBranch, "
        "installationPrefix, downloadSize, downloadProgress, overallDownloadProgress FROM InstallProductJobs";
    static constexpr const char* installDlcsSql = "SELECT jobId, CAST(dlc AS TEXT) AS dlc FROM InstallProductJobs_DLCs";

    // Needs a main list that has passed hasOneMainRow. The job id comes from the caller, not from
    // the row.
    static std::shared_ptr<JobData> buildJob(std::uint32_t jobId, const JobRows& main, const JobRows& dlcs,
                                             ProductOperationPhase phase)
    {
        Poco::Data::Row& row = *main.front();
        const ProductId productId(readColumn<std::string>(row, "productId"));
        // Install jobs store no patching or verification values, so those two sizes are absent and
        // their progress is 0. The four numbers are download, patching, verification and overall
        // progress.
        const JobRecentProgressTracker tracker(
            readSize(row, "downloadSize"), tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
            {readProgress(row, "downloadProgress"), 0, 0, readProgress(row, "overallDownloadProgress")});
        // The branch may be NULL. Product details are not stored, so the job gets new ones made
        // from its product id, the default client language and the current time.
        return std::make_shared<InstallProductJobData>(
            jobId, productId, readColumn<std::string>(row, "gameName"), dlcsOfRows(dlcs),
            Language(readColumn<std::string>(row, "languageCode")), readColumn<bool>(row, "desktopShortcut"),
            readColumn<bool>(row, "autoUpdateEnabled"), readNullableColumn<std::string>(row, "selectedBranch"),
            Poco::Path(readColumn<std::string>(row, "installationPrefix")),
            tolvan::website_data_legacy::ProductDetails(
                productId, tolvan::fundamentals::language::defaultClientLanguage, std::chrono::system_clock::now()),
            tracker, phase);
    }
};

// --- Update jobs --------------------------------------------------------------------------------

struct StoredUpdateJobRow {
    // Like the install row, this is filled by position from a live job or from job data, and the
    // order of the fields matters to both.
    std::uint32_t jobId;
    std::string gameName;
    // Carries the product, build, DLCs, language and branch; the DLCs go to their own table, the
    // others into the main row.
    tolvan::product_management::ProductBuildIdentification target;
    JobRecentProgressTracker tracker;
    bool verifying;
};

// Writes one update job in the given form, which must be the form the table was created with: the
// current statement names four columns that the older table does not have.
void writeUpdateJobRow(JobListStatements& statements, const StoredUpdateJobRow& job, UpdateJobsForm form)
{
    const auto& progress = job.tracker.recentProgress();
    // Ten columns here against fourteen in the other branch. The sizes and progress of patching
    // and verification are dropped, and a job read back from this form starts both from nothing.
    if (form == UpdateJobsForm::WithoutPatchingAndVerification) {
        statements.run(
            "INSERT OR IGNORE INTO UpdateProductJobs(jobId, gameName, productId, languageCode, selectedBranch, "
            "buildId, downloadSize, downloadProgress, overallDownloadProgress, isVerifying) VALUES (?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?);",
            {storedNumber(boundId(job.jobId)), storedText(job.gameName), storedText(job.target.productId.str()),
             storedText(job.target.language.code()), storedNullableText(job.target.branch),
             storedNullableUnsigned(job.target.buildId), storedUnsigned(job.tracker.downloadSize()),
             storedNumber(storedProgress(progress.phaseProgress)),
             storedNumber(storedProgress(progress.overallProgress)), storedFlag(job.verifying)});
    } else {
        // The three sizes stand together before the four progress values, and isVerifying comes
        // last. The values must keep that order, since a swapped pair of numbers would be accepted
        // without an error.
        statements.run(
            "INSERT OR IGNORE INTO UpdateProductJobs(jobId, gameName, productId, languageCode, selectedBranch, "
            "buildId, downloadSize, patchingSize, verificationSize, downloadProgress, patchingProgress, "
            "verificationProgress, overallDownloadProgress, isVerifying) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?);",
            {storedNumber(boundId(job.jobId)), storedText(job.gameName), storedText(job.target.productId.str()),
             storedText(job.target.language.code()), storedNullableText(job.target.branch),
             storedNullableUnsigned(job.target.buildId), storedUnsigned(job.tracker.downloadSize()),
             storedUnsigned(job.tracker.patchingSize()), storedUnsigned(job.tracker.verificationSize()),
             storedNumber(storedProgress(progress.phaseProgress)),
             storedNumber(storedProgress(progress.patchingProgress)),
             storedNumber(storedProgress(progress.verificationProgress)),
             storedNumber(storedProgress(progress.overallProgress)), storedFlag(job.verifying)});
    }
    // The DLC table is the same in both forms, so this runs after either branch.
    insertDlcRows(statements, "INSERT OR IGNORE INTO UpdateProductJobs_DLCs(jobId, dlc) VALUES (?, ?);", job.jobId,
                  job.target.dlcs);
}

class UpdateProductJobSerializer : public JobSerializer {
public:
    // The form is fixed here for the object's life, so one serializer cannot create tables in one
    // form and read them in the other.
    explicit UpdateProductJobSerializer(UpdateJobsForm form) : m_form(form) {}

    void createTables(Poco::Data::Session& session) override
    {
        // An existing table is left as it is even when it has the other form: IF NOT EXISTS
        // compares the name, not the columns. Changing the form of a file therefore means dropping
        // the tables first.
        if (m_form == UpdateJobsForm::WithoutPatchingAndVerification) {
            session << "CREATE TABLE IF NOT EXISTS UpdateProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, "
                       "productId INT64, languageCode VARCHAR, selectedBranch VARCHAR, buildId INT64, downloadSize "
                       "INT64, downloadProgress INT64, overallDownloadProgress INT64, isVerifying BOOLEAN NOT NULL)",
                now;
        } else {
            session
                << "CREATE TABLE IF NOT EXISTS UpdateProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, "
                   "productId INT64, languageCode VARCHAR, selectedBranch VARCHAR, buildId INT64, downloadSize INT64, "
                   "patchingSize INT64, verificationSize INT64, downloadProgress INT64, patchingProgress INT64, "
                   "verificationProgress INT64, overallDownloadProgress INT64, isVerifying BOOLEAN NOT NULL)",
                now;
        }
        session << "CREATE TABLE IF NOT EXISTS UpdateProductJobs_DLCs(jobId INT64, dlc INT64, PRIMARY KEY "
                   "(jobId,dlc))",
            now;
    }

    void deleteTables(Poco::Data::Session& session) override
    {
        session << "DROP TABLE IF EXISTS UpdateProductJobs;", now;
        session << "DROP TABLE IF EXISTS UpdateProductJobs_DLCs;", now;
    }

    void serializeJob(const Job& job, Poco::Data::Session& session) override
    {
        JobListStatements statements(session);
        const auto& update = dynamic_cast<const UpdateProductJob&>(job);
        // The live job has no ready build identification, so one is put together from its parts.
        // The last argument has no column in the table and is left empty, as it is when a job is
        // read.
        tolvan::product_management::ProductBuildIdentification target(update.productId(), update.buildId(),
                                                                      update.dlcs(), update.language(), update.branch(),
                                                                      tolvan::fundamentals::nullOpt);
        writeUpdateJobRow(statements,
                          {update.jobId(), update.gameName(), std::move(target), update.jobRecentProgressTracker(),
                           update.isVerifying()},
                          m_form);
    }

    void serializeJob(const JobData& jobData, JobListStatements& statements) override
    {
        const auto& update = dynamic_cast<const UpdateProductJobData&>(jobData);
        // Job data already carries the build identification, so it is passed on whole; its last
        // part is not written.
        writeUpdateJobRow(statements,
                          {update.jobId(), update.gameName(), update.buildIdentification(),
                           update.jobRecentProgressTracker(), update.isVerifying()},
                          m_form);
    }

    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        // Both deletes are needed, as the tables are not linked. Their order makes no difference
        // inside the caller's transaction.
        executeForJobId(session, "DELETE FROM UpdateProductJobs_DLCs WHERE jobId=?", jobId);
        executeForJobId(session, "DELETE FROM UpdateProductJobs WHERE jobId=?;", jobId);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            ProductOperationPhase phase) override
    {
        // The query text depends on the form, so it is made by a method here, where install jobs
        // use a constant.
        const SelectedJobRows main(session, mainSql() + " WHERE jobId = ?;", jobId);
        if (!hasOneMainRow(main.rows(), "UpdateProductJobSerializer", "UpdateProductJobs", jobId)) {
            return nullptr;
        }
        const SelectedJobRows dlcs(session, std::string(updateDlcsSql) + " WHERE jobId = ?;", jobId);
        return buildJob(jobId, main.rows(), dlcs.rows(), phase);
    }

    std::unique_ptr<JobListSerializer_Version13::JobReader> reader(Poco::Data::Session& session) override
    {
        // The lambda keeps a pointer to this serializer for its form, so the serializer must
        // outlive the reader it hands out.
        return makeWholeTablesJobReader(
            session, mainSql(), updateDlcsSql,
            [this](std::uint32_t jobId, const JobRows& main, const JobRows& dlcs,
                   ProductOperationPhase phase) -> std::shared_ptr<JobData> {
                if (!hasOneMainRow(main, "UpdateProductJobSerializer", "UpdateProductJobs", jobId)) {
                    return nullptr;
                }
                return buildJob(jobId, main, dlcs, phase);
            });
    }

private:
    static constexpr const char* updateDlcsSql = "SELECT jobId, CAST(dlc AS TEXT) AS dlc FROM UpdateProductJobs_DLCs";

    std::string mainSql() const
    {
        // Must name just the columns that createTables gives the same form: SQLite refuses to
        // prepare a query with an unknown column, and in the whole-table reader that would fail
        // every update job.
        return m_form == UpdateJobsForm::WithoutPatchingAndVerification
                   ? "SELECT jobId, gameName, CAST(productId AS TEXT) AS productId, languageCode, selectedBranch, "
                     "buildId, downloadSize, "
                     "downloadProgress, overallDownloadProgress, isVerifying FROM UpdateProductJobs"
                   : "SELECT jobId, gameName, CAST(productId AS TEXT) AS productId, languageCode, selectedBranch, "
                     "buildId, downloadSize, "
                     "patchingSize, verificationSize, downloadProgress, patchingProgress, verificationProgress, "
                     "overallDownloadProgress, isVerifying FROM UpdateProductJobs";
    }

    // Needs a checked main row, like the install version. The form decides which columns may be
    // read, because the older query does not select the patching and verification ones.
    std::shared_ptr<JobData> buildJob(std::uint32_t jobId, const JobRows& main, const JobRows& dlcs,
                                      ProductOperationPhase phase) const
    {
        const bool old = m_form == UpdateJobsForm::WithoutPatchingAndVerification;
        Poco::Data::Row& row = *main.front();
        // The old form knows only the download: patching and verification start from nothing.
        const JobRecentProgressTracker tracker =
            old ? JobRecentProgressTracker(
                      readSize(row, "downloadSize"), tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                      {readProgress(row, "downloadProgress"), 0, 0, readProgress(row, "overallDownloadProgress")})
                : JobRecentProgressTracker(
                      readSize(row, "downloadSize"), readSize(row, "patchingSize"), readSize(row, "verificationSize"),
                      {readProgress(row, "downloadProgress"), readProgress(row, "patchingProgress"),
                       readProgress(row, "verificationProgress"), readProgress(row, "overallDownloadProgress")});
        // NULL means that the job names no build, and it stays absent instead of turning into
        // build 0.
        const auto buildId = readNullableColumn<unsigned long long>(row, "buildId");
        tolvan::product_management::ProductBuildIdentification target(
            ProductId(readColumn<std::string>(row, "productId")), buildId, dlcsOfRows(dlcs),
            Language(readColumn<std::string>(row, "languageCode")),
            readNullableColumn<std::string>(row, "selectedBranch"), tolvan::fundamentals::nullOpt);
        // The name is read straight from the row, while product, language, branch, build and DLCs
        // travel inside the target, which is moved because it is not needed again.
        return std::make_shared<UpdateProductJobData>(jobId, readColumn<std::string>(row, "gameName"),
                                                      std::move(target), tracker, readColumn<bool>(row, "isVerifying"),
                                                      phase);
    }

    // Read by createTables, both writers, mainSql and buildJob, which have to agree on the
    // columns.
    UpdateJobsForm m_form;
};

// --- Extras downloads ---------------------------------------------------------------------------

struct StoredExtrasJobRow {
    // The ids are kept as text here because this table has VARCHAR columns for them, unlike the
    // INT64 product ids of install and update jobs. No cast is needed on reading for the same
    // reason.
    std::uint32_t jobId;
    std::string gameName;
    std::string productId;
    std::string dlcId;
    std::string goodyId;
    std::string downloadTitle;
    Language language;
    JobRecentProgressTracker tracker;
    GameReleaseKey parentGameReleaseKey;
    std::vector<std::string> files;
};

// Writes the main row in the given form and then one row per file. The parent key is worked out in
// both forms but stored just in the current one.
void writeExtrasJobRow(JobListStatements& statements, const StoredExtrasJobRow& job, ExtrasJobsForm form)
{
    // A key of no known platform is stored as the store's own key of the product.
    const GameReleaseKey parent = job.parentGameReleaseKey.platform() == tolvan::fundamentals::known_platform::Unknown
                                      ? GameReleaseKey(tolvan::fundamentals::known_platform::Qov, job.productId)
                                      : job.parentGameReleaseKey;
    // These nine values are common to both forms and follow the column order of both statements.
    // The parent key comes last in the table's column list, so it can simply be appended as the
    // tenth.
    std::vector<JobListValue> values{storedNumber(boundId(job.jobId)),
                                     storedText(job.gameName),
                                     storedText(job.productId),
                                     storedText(job.dlcId),
                                     storedText(job.goodyId),
                                     storedText(job.downloadTitle),
                                     storedText(job.language.code()),
                                     storedUnsigned(job.tracker.downloadSize()),
                                     storedNumber(storedProgress(job.tracker.recentProgress().phaseProgress))};
    if (form == ExtrasJobsForm::WithoutParentKey) {
        statements.run("INSERT OR IGNORE INTO ExtrasDownloadJobs(jobId, gameName, productId, dlcId, extrasId, "
                       "downloadTitle, language, downloadSize, downloadProgress) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       values);
    } else {
        values.push_back(storedText(parent.str()));
        statements.run("INSERT OR IGNORE INTO ExtrasDownloadJobs(jobId, gameName, productId, dlcId, extrasId, "
                       "downloadTitle, language, downloadSize, downloadProgress, parentGameReleaseKey) VALUES (?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?)",
                       values);
    }
    // The key over job and file lets OR IGNORE drop a file that is listed twice. A job without
    // files gets no rows here, and buildJob then refuses to restore it.
    for (const std::string& file : job.files) {
        statements.run("INSERT OR IGNORE INTO ExtrasDownloadJobs_Files(jobId, fileId) VALUES (?, ?)",
                       {storedNumber(boundId(job.jobId)), storedText(file)});
    }
}

// Handles extras downloads, whose list table holds files instead of DLCs and, unlike a DLC table,
// must have at least one row for a job to load.
class ExtrasDownloadJobSerializer : public JobSerializer {
public:
    explicit ExtrasDownloadJobSerializer(ExtrasJobsForm form) : m_form(form) {}

    void createTables(Poco::Data::Session& session) override
    {
        // The two forms differ in one column, the parent's release key at the end.
        if (m_form == ExtrasJobsForm::WithoutParentKey) {
            session << "CREATE TABLE IF NOT EXISTS ExtrasDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, "
                       "productId VARCHAR, dlcId VARCHAR, extrasId VARCHAR, downloadTitle VARCHAR, language VARCHAR, "
                       "downloadSize INT64, downloadProgress INT64)",
                now;
        } else {
            session << "CREATE TABLE IF NOT EXISTS ExtrasDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, "
                       "productId VARCHAR, dlcId VARCHAR, extrasId VARCHAR, downloadTitle VARCHAR, language VARCHAR, "
                       "downloadSize INT64, downloadProgress INT64, parentGameReleaseKey VARCHAR)",
                now;
        }
        session << "CREATE TABLE IF NOT EXISTS ExtrasDownloadJobs_Files(jobId INT64,fileId VARCHAR,PRIMARY KEY "
                   "(jobId,fileId))",
            now;
    }

    void deleteTables(Poco::Data::Session& session) override
    {
        session << "DROP TABLE IF EXISTS ExtrasDownloadJobs;", now;
        session << "DROP TABLE IF EXISTS ExtrasDownloadJobs_Files;", now;
    }

    void serializeJob(const Job& job, Poco::Data::Session& session) override
    {
        JobListStatements statements(session);
        const auto& extras = dynamic_cast<const ExtrasDownloadJob&>(job);
        // The live job's values go into the text fields directly; the overload for job data first
        // takes the text out of its typed ids. Both must give the same text, or a job would be
        // stored differently depending on where it came from.
        writeExtrasJobRow(statements,
                          {extras.jobId(), extras.gameName(), extras.productId(), extras.dlcId(), extras.goodyId(),
                           extras.downloadTitle(), extras.language(), extras.jobRecentProgressTracker(),
                           extras.parentGameReleaseKey(), extras.files()},
                          m_form);
    }

    void serializeJob(const JobData& jobData, JobListStatements& statements) override
    {
        const auto& extras = dynamic_cast<const ExtrasDownloadJobData&>(jobData);
        writeExtrasJobRow(statements,
                          {extras.jobId(), extras.gameName(), extras.productId().str(), extras.dlcId().str(),
                           extras.extrasId().goodyId(), extras.downloadTitle(), extras.language(),
                           extras.jobRecentProgressTracker(), extras.parentGameReleaseKey(), extras.files()},
                          m_form);
    }

    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        // File rows left behind would be added to a later job that gets the same id, so both
        // tables are emptied for it.
        executeForJobId(session, "DELETE FROM ExtrasDownloadJobs WHERE jobId=?;", jobId);
        executeForJobId(session, "DELETE FROM ExtrasDownloadJobs_Files WHERE jobId=?;", jobId);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            ProductOperationPhase phase) override
    {
        const SelectedJobRows main(session, mainSql() + " WHERE jobId = ?;", jobId);
        if (!hasOneMainRow(main.rows(), "ExtrasDownloadJobSerializer", "ExtrasDownloadJobs", jobId)) {
            return nullptr;
        }
        // The file rows are fetched without a check here; buildJob decides what an empty result
        // means, so the whole-table reader follows the same rule.
        const SelectedJobRows files(session, std::string(extrasFilesSql) + " WHERE jobId = ?;", jobId);
        return buildJob(jobId, main.rows(), files.rows(), phase);
    }

    std::unique_ptr<JobListSerializer_Version13::JobReader> reader(Poco::Data::Session& session) override
    {
        // As with update jobs, the lambda refers to this serializer, which must live as long as
        // the reader.
        return makeWholeTablesJobReader(
            session, mainSql(), extrasFilesSql,
            [this](std::uint32_t jobId, const JobRows& main, const JobRows& files,
                   ProductOperationPhase phase) -> std::shared_ptr<JobData> {
                if (!hasOneMainRow(main, "ExtrasDownloadJobSerializer", "ExtrasDownloadJobs", jobId)) {
                    return nullptr;
                }
                return buildJob(jobId, main, files, phase);
            });
    }

private:
    static constexpr const char* extrasFilesSql = "SELECT jobId, fileId FROM ExtrasDownloadJobs_Files";

    std::string mainSql() const
    {
        // The parent key is selected just in the current form, because the older table has no such
        // column.
        return m_form == ExtrasJobsForm::WithoutParentKey
                   ? "SELECT jobId, gameName, productId, dlcId, extrasId, downloadTitle, language, downloadSize, "
                     "downloadProgress FROM ExtrasDownloadJobs"
                   : "SELECT jobId, gameName, productId, dlcId, extrasId, downloadTitle, language, downloadSize, "
                     "downloadProgress, parentGameReleaseKey FROM ExtrasDownloadJobs";
    }

    // Can still refuse a job whose main row is present: it gives null when there are no files, and
    // the caller skips that job.
    std::shared_ptr<JobData> buildJob(std::uint32_t jobId, const JobRows& main, const JobRows& fileRows,
                                      ProductOperationPhase phase) const
    {
        const bool old = m_form == ExtrasJobsForm::WithoutParentKey;
        // A download needs to know its files, so an empty list is treated like a missing main row.
        if (fileRows.empty()) {
            Logger::Warning("ExtrasDownloadJobSerializer::deserializeJob for jobId: {} ExtraDownload Job Files query "
                            "returned incorrect number of files ({}); cannot deserialize",
                            jobId, fileRows.size());
            return nullptr;
        }
        std::vector<std::string> files;
        for (Poco::Data::Row* fileRow : fileRows) {
            // The files arrive in the order SQLite returns them; the query asks for none, so the
            // order they were saved in is not guaranteed.
            files.push_back(readColumn<std::string>(*fileRow, "fileId"));
        }
        Poco::Data::Row& row = *main.front();
        const ProductId dlcId(readColumn<std::string>(row, "dlcId"));
        // The table keeps one progress value, the download's. Patching, verification and overall
        // progress start at 0.
        const JobRecentProgressTracker tracker(readSize(row, "downloadSize"), tolvan::fundamentals::nullOpt,
                                               tolvan::fundamentals::nullOpt,
                                               {readProgress(row, "downloadProgress"), 0, 0, 0});
        const ProductId productId(readColumn<std::string>(row, "productId"));
        // Before the parent's key was stored, an extra always belonged to the store's own product.
        GameReleaseKey parent =
            old ? GameReleaseKey(productId) : GameReleaseKey(readColumn<std::string>(row, "parentGameReleaseKey"));
        // The extra's id is a pair, so it is put together from the DLC id and the extrasId column.
        // The files and the parent key are moved, as they are not used afterwards.
        return std::make_shared<ExtrasDownloadJobData>(
            jobId, productId, dlcId, tolvan::client_base::ExtrasId(dlcId, readColumn<std::string>(row, "extrasId")),
            readColumn<std::string>(row, "downloadTitle"), std::move(files),
            Language(readColumn<std::string>(row, "language")), tracker, phase, std::move(parent));
    }

    ExtrasJobsForm m_form;
};

// --- Cloud-saves backup downloads ---------------------------------------------------------------

void writeCloudSavesJobRow(JobListStatements& statements, std::uint32_t jobId, const std::string& gameName,
                           const std::string& productId, const Language& language,
                           const JobRecentProgressTracker& tracker)
{
    // Five values in column order. The progress is a whole number, so a fraction such as 42.7 is
    // stored as 42.
    statements.run("INSERT OR IGNORE INTO CloudSavesBackupDownloadJobs(jobId, gameName, productId, language, "
                   "downloadProgress) VALUES (?, ?, ?, ?, ?)",
                   {storedNumber(boundId(jobId)), storedText(gameName), storedText(productId),
                    storedText(language.code()), storedNumber(storedProgress(tracker.recentProgress().phaseProgress))});
}

// Handles backup downloads with one table and one query per job. There is no list table, and it
// declares no whole-table reader of its own, unlike the other three types.
class CloudSavesBackupDownloadJobSerializer : public JobSerializer {
public:
    void createTables(Poco::Data::Session& session) override
    {
        session << "CREATE TABLE IF NOT EXISTS CloudSavesBackupDownloadJobs(jobId INT64 PRIMARY KEY,gameName VARCHAR, "
                   "productId VARCHAR, language VARCHAR, downloadProgress INT64)",
            now;
    }

    void deleteTables(Poco::Data::Session& session) override
    {
        session << "DROP TABLE IF EXISTS CloudSavesBackupDownloadJobs;", now;
    }

    void serializeJob(const Job& job, Poco::Data::Session& session) override
    {
        // Made for this single job, as in the other serializers' overload for live jobs.
        JobListStatements statements(session);
        const auto& backup = dynamic_cast<const CloudSavesBackupDownloadJob&>(job);
        writeCloudSavesJobRow(statements, backup.jobId(), backup.gameName(), backup.productId(), backup.language(),
                              backup.jobRecentProgressTracker());
    }

    void serializeJob(const JobData& jobData, JobListStatements& statements) override
    {
        const auto& backup = dynamic_cast<const CloudSavesBackupDownloadJobData&>(jobData);
        // The product id is converted to text to match the VARCHAR column and the value the live
        // job gives.
        writeCloudSavesJobRow(statements, backup.jobId(), backup.gameName(), backup.productId().str(),
                              backup.language(), backup.jobRecentProgressTracker());
    }

    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        executeForJobId(session, "DELETE FROM CloudSavesBackupDownloadJobs WHERE jobId=?;", jobId);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            ProductOperationPhase phase) override
    {
        // The condition is part of the text here, because no second reader shares this query.
        const SelectedJobRows main(
            session,
            "SELECT jobId, gameName, productId, language, downloadProgress FROM CloudSavesBackupDownloadJobs WHERE "
            "jobId = ?;",
            jobId);
        if (!hasOneMainRow(main.rows(), "CloudSavesBackupDownloadJobSerializer", "CloudSavesBackupDownloadJobs",
                           jobId)) {
            return nullptr;
        }
        Poco::Data::Row& row = *main.rows().front();
        // The table keeps no size: the downloads list shows the progress as a share of 100.
        const JobRecentProgressTracker tracker(Optional<std::uint64_t>(100), tolvan::fundamentals::nullOpt,
                                               tolvan::fundamentals::nullOpt,
                                               {readProgress(row, "downloadProgress"), 0, 0, 0});
        // The phase comes from the Jobs table by way of the caller; this table has no column for
        // it.
        return std::make_shared<CloudSavesBackupDownloadJobData>(
            jobId, ProductId(readColumn<std::string>(row, "productId")),
            Language(readColumn<std::string>(row, "language")), tracker, phase);
    }
};

}  // namespace

std::uint32_t readJobId(Poco::Data::Row& row, const std::string& column)
{
    // Reads through an unsigned 32-bit type, so a stored value outside that range ends in an
    // exception and not in a shortened id that could match another job.
    return readColumn<Poco::UInt32>(row, column);
}

Poco::Int64 storedProgress(double progress)
{
    // Written as a negated comparison because a comparison with NaN is false: NaN ends up here
    // together with 0 and negative numbers.
    if (!(progress > 0)) {
        return 0;
    }
    // Tested before the cast, since converting a double that does not fit the integer type is
    // undefined in C++. 5000000000 and infinity both give 4294967295.
    if (progress >= largestStoredProgress) {
        return static_cast<Poco::Int64>(largestStoredProgress);
    }
    // Cuts the fraction off instead of rounding, so 99.9 is stored as 99 and a progress never
    // appears further than it was.
    return static_cast<Poco::Int64>(std::trunc(progress));
}

// Sends the stored value through storedProgress again, so a number that was put in the file in
// some other way is held to the same limits. A float has 24 significant bits, so large values lose
// precision: 16777217 comes back as 16777216.
float readProgress(Poco::Data::Row& row, const std::string& column)
{
    const auto stored = readNullableColumn<double>(row, column);
    return stored ? static_cast<float>(storedProgress(*stored)) : 0.0F;
}

// Gives a new serializer whose form cannot be changed later; a conversion between forms needs one
// object for the old tables and one for the new.
std::shared_ptr<JobSerializer> makeExtrasDownloadJobSerializer(ExtrasJobsForm form)
{
    return std::make_shared<ExtrasDownloadJobSerializer>(form);
}

std::shared_ptr<JobSerializer> makeInstallProductJobSerializer()
{
    return std::make_shared<InstallProductJobSerializer>();
}

std::shared_ptr<JobSerializer> makeUpdateProductJobSerializer(UpdateJobsForm form)
{
    return std::make_shared<UpdateProductJobSerializer>(form);
}

std::shared_ptr<JobSerializer> makeCloudSavesBackupDownloadJobSerializer()
{
    return std::make_shared<CloudSavesBackupDownloadJobSerializer>();
}

// Builds a new map with new serializers at each call. Update jobs get the older form whatever the
// argument says; the argument picks the form of the extras table alone, and install and backup
// jobs have just one form.
std::map<tolvan::scheduling::JobType, std::shared_ptr<JobSerializer>> earlierSchemaSerializers(ExtrasJobsForm extras)
{
    using tolvan::scheduling::JobType;
    return {
        {JobType::ExtrasDownload, makeExtrasDownloadJobSerializer(extras)},
        {JobType::ProductInstall, makeInstallProductJobSerializer()},
        {JobType::ProductUpdate, makeUpdateProductJobSerializer(UpdateJobsForm::WithoutPatchingAndVerification)},
        {JobType::CloudSavesBackup, makeCloudSavesBackupDownloadJobSerializer()},
    };
}

}  // namespace TolvanClient::job_list::internals
