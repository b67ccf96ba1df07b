#include "client_core/job_list/internals/JobListStatements.h"

#include "client_base/ExtrasId.h"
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
#include <limits>
#include <set>
#include <string>
#include <system_error>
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

constexpr double largestStoredProgress = std::numeric_limits<std::uint32_t>::max();

// Ids are bound as 64-bit values: the connector binds unsigned 32-bit ones as signed 32-bit, which
// would store ids and progress above 2^31 as negative numbers.
Poco::Int64 boundId(std::uint32_t jobId)
{
    return static_cast<Poco::Int64>(jobId);
}

void executeForJobId(Poco::Data::Session& session, const std::string& sql, std::uint32_t jobId)
{
    Poco::Data::Statement statement(session);
    statement << sql, bind(boundId(jobId)), now;
}

Poco::Data::RecordSet selectForJobId(Poco::Data::Session& session, const std::string& sql, std::uint32_t jobId)
{
    Poco::Data::Statement select(session);
    select << sql, bind(boundId(jobId)), now;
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
    if (text.empty() || error != std::errc() || stop != end ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return tolvan::fundamentals::nullOpt;
    }
    return Optional<std::uint64_t>(number);
}

void insertDlcRows(Poco::Data::Session& session, const std::string& sql, std::uint32_t jobId,
                   const std::set<ProductId>& dlcs)
{
    // One statement, prepared once and executed per row with the values it reads.
    Poco::Int64 boundJob = boundId(jobId);
    Poco::UInt64 boundDlc = 0;
    Poco::Data::Statement insert(session);
    insert << sql, use(boundJob), use(boundDlc);
    for (const ProductId& dlc : dlcs) {
        const Optional<std::uint64_t> number = storedDlcNumber(dlc);
        if (!number) {
            Logger::Warning("Skipping DLC '{}' of job {}: its id is not a decimal number", dlc.str(), jobId);
            continue;
        }
        boundDlc = *number;
        insert.execute();
    }
}

std::set<ProductId> readDlcRows(Poco::Data::Session& session, const std::string& sql, std::uint32_t jobId)
{
    Poco::Data::RecordSet rows = selectForJobId(session, sql, jobId);
    std::set<ProductId> dlcs;
    for (auto& row : rows) {
        dlcs.insert(ProductId(readColumn<std::string>(row, "dlc")));
    }
    return dlcs;
}

// The one main row of the job, or nothing after the type's warning.
bool hasOneMainRow(Poco::Data::RecordSet& rows, const char* serializer, const char* table, std::uint32_t jobId)
{
    if (rows.rowCount() == 1) {
        return true;
    }
    Logger::Warning("{}::deserializeJob for jobId: {} {} query returned incorrect number of results ({}); cannot "
                    "deserialize",
                    serializer, jobId, table, rows.rowCount());
    return false;
}

Optional<std::uint64_t> readSize(Poco::Data::Row& row, const std::string& column)
{
    const auto size = readNullableColumn<Poco::UInt64>(row, column);
    return size ? Optional<std::uint64_t>(*size) : Optional<std::uint64_t>();
}

// --- Install jobs -------------------------------------------------------------------------------

struct StoredInstallJobRow {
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

void writeInstallJobRow(Poco::Data::Session& session, const StoredInstallJobRow& job)
{
    const auto& progress = job.tracker.recentProgress();
    Poco::Data::Statement insert(session);
    insert << "INSERT OR IGNORE INTO InstallProductJobs(jobId, gameName, productId, languageCode, desktopShortcut, "
              "autoUpdateEnabled, selectedBranch, installationPrefix, downloadSize, downloadProgress, "
              "overallDownloadProgress) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
        bind(boundId(job.jobId)), bind(job.gameName), bind(job.productId.str()), bind(job.language.code()),
        bind(job.desktopShortcut), bind(job.autoUpdateEnabled), bindNullableValue(job.branch, "selectedBranch"),
        bind(job.installationPrefix), bind(static_cast<Poco::UInt64>(job.tracker.downloadSize())),
        bind(storedProgress(progress.phaseProgress)), bind(storedProgress(progress.overallProgress)), now;
    insertDlcRows(session, "INSERT OR IGNORE INTO InstallProductJobs_DLCs(jobId, dlc) VALUES (?, ?);", job.jobId,
                  job.dlcs);
}

class InstallProductJobSerializer : public JobSerializer {
public:
    void createTables(Poco::Data::Session& session) override
    {
        session << "CREATE TABLE IF NOT EXISTS InstallProductJobs(jobId INT64 PRIMARY KEY, gameName VARCHAR, "
                   "productId INT64, languageCode VARCHAR, desktopShortcut BOOLEAN, autoUpdateEnabled BOOLEAN, "
                   "selectedBranch VARCHAR, installationPrefix VARCHAR, downloadSize INT64, downloadProgress INT64, "
                   "overallDownloadProgress INT64)",
            now;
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
        const auto& install = dynamic_cast<const InstallProductJob&>(job);
        writeInstallJobRow(session, {install.jobId(), install.gameName(), install.productId(), install.language(),
                                     install.desktopShortcut(), install.autoUpdateEnabled(), install.branch(),
                                     install.installationPrefix().toString(), install.jobRecentProgressTracker(),
                                     install.dlcs()});
    }

    void serializeJob(const JobData& jobData, Poco::Data::Session& session) override
    {
        const auto& install = dynamic_cast<const InstallProductJobData&>(jobData);
        writeInstallJobRow(session, {install.jobId(), install.gameName(), install.productId(), install.language(),
                                     install.desktopShortcut(), install.autoUpdateEnabled(), install.branch(),
                                     install.installationPrefix().toString(), install.jobRecentProgressTracker(),
                                     install.dlcs()});
    }

    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        executeForJobId(session, "DELETE FROM InstallProductJobs WHERE jobId=?;", jobId);
        executeForJobId(session, "DELETE FROM InstallProductJobs_DLCs WHERE jobId=?;", jobId);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            ProductOperationPhase phase) override
    {
        Poco::Data::RecordSet rows = selectForJobId(
            session,
            "SELECT jobId, gameName, productId, languageCode, desktopShortcut, autoUpdateEnabled, selectedBranch, "
            "installationPrefix, downloadSize, downloadProgress, overallDownloadProgress FROM InstallProductJobs "
            "WHERE jobId = ?;",
            jobId);
        if (!hasOneMainRow(rows, "InstallProductJobSerializer", "InstallProductJobs", jobId)) {
            return nullptr;
        }
        Poco::Data::Row& row = *rows.begin();
        const ProductId productId(readColumn<std::string>(row, "productId"));
        const JobRecentProgressTracker tracker(
            readSize(row, "downloadSize"), tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
            {readProgress(row, "downloadProgress"), 0, 0, readProgress(row, "overallDownloadProgress")});
        return std::make_shared<InstallProductJobData>(
            jobId, productId, readColumn<std::string>(row, "gameName"),
            readDlcRows(session, "SELECT jobId, dlc FROM InstallProductJobs_DLCs WHERE jobId = ?;", jobId),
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
    std::uint32_t jobId;
    std::string gameName;
    tolvan::product_management::ProductBuildIdentification target;
    JobRecentProgressTracker tracker;
    bool verifying;
};

void writeUpdateJobRow(Poco::Data::Session& session, const StoredUpdateJobRow& job, UpdateJobsForm form)
{
    const auto& progress = job.tracker.recentProgress();
    Poco::Data::Statement insert(session);
    if (form == UpdateJobsForm::WithoutPatchingAndVerification) {
        insert << "INSERT OR IGNORE INTO UpdateProductJobs(jobId, gameName, productId, languageCode, selectedBranch, "
                  "buildId, downloadSize, downloadProgress, overallDownloadProgress, isVerifying) VALUES (?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?);",
            bind(boundId(job.jobId)), bind(job.gameName), bind(job.target.productId.str()),
            bind(job.target.language.code()), bindNullableValue(job.target.branch, "selectedBranch"),
            bindNullableValue(job.target.buildId, "buildId"),
            bind(static_cast<Poco::UInt64>(job.tracker.downloadSize())), bind(storedProgress(progress.phaseProgress)),
            bind(storedProgress(progress.overallProgress)), bind(job.verifying), now;
        insertDlcRows(session, "INSERT OR IGNORE INTO UpdateProductJobs_DLCs(jobId, dlc) VALUES (?, ?);", job.jobId,
                      job.target.dlcs);
        return;
    }
    insert << "INSERT OR IGNORE INTO UpdateProductJobs(jobId, gameName, productId, languageCode, selectedBranch, "
              "buildId, downloadSize, patchingSize, verificationSize, downloadProgress, patchingProgress, "
              "verificationProgress, overallDownloadProgress, isVerifying) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?, ?, ?);",
        bind(boundId(job.jobId)), bind(job.gameName), bind(job.target.productId.str()),
        bind(job.target.language.code()), bindNullableValue(job.target.branch, "selectedBranch"),
        bindNullableValue(job.target.buildId, "buildId"), bind(static_cast<Poco::UInt64>(job.tracker.downloadSize())),
        bind(static_cast<Poco::UInt64>(job.tracker.patchingSize())),
        bind(static_cast<Poco::UInt64>(job.tracker.verificationSize())), bind(storedProgress(progress.phaseProgress)),
        bind(storedProgress(progress.patchingProgress)), bind(storedProgress(progress.verificationProgress)),
        bind(storedProgress(progress.overallProgress)), bind(job.verifying), now;
    insertDlcRows(session, "INSERT OR IGNORE INTO UpdateProductJobs_DLCs(jobId, dlc) VALUES (?, ?);", job.jobId,
                  job.target.dlcs);
}

class UpdateProductJobSerializer : public JobSerializer {
public:
    explicit UpdateProductJobSerializer(UpdateJobsForm form) : m_form(form) {}

    void createTables(Poco::Data::Session& session) override
    {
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
        const auto& update = dynamic_cast<const UpdateProductJob&>(job);
        tolvan::product_management::ProductBuildIdentification target(update.productId(), update.buildId(),
                                                                      update.dlcs(), update.language(), update.branch(),
                                                                      tolvan::fundamentals::nullOpt);
        writeUpdateJobRow(session,
                          {update.jobId(), update.gameName(), std::move(target), update.jobRecentProgressTracker(),
                           update.isVerifying()},
                          m_form);
    }

    void serializeJob(const JobData& jobData, Poco::Data::Session& session) override
    {
        const auto& update = dynamic_cast<const UpdateProductJobData&>(jobData);
        writeUpdateJobRow(session,
                          {update.jobId(), update.gameName(), update.buildIdentification(),
                           update.jobRecentProgressTracker(), update.isVerifying()},
                          m_form);
    }

    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        executeForJobId(session, "DELETE FROM UpdateProductJobs_DLCs WHERE jobId=?", jobId);
        executeForJobId(session, "DELETE FROM UpdateProductJobs WHERE jobId=?;", jobId);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            ProductOperationPhase phase) override
    {
        const bool old = m_form == UpdateJobsForm::WithoutPatchingAndVerification;
        Poco::Data::RecordSet rows = selectForJobId(
            session,
            old ? "SELECT jobId, gameName, productId, languageCode, selectedBranch, buildId, downloadSize, "
                  "downloadProgress, overallDownloadProgress, isVerifying FROM UpdateProductJobs WHERE jobId = ?;"
                : "SELECT jobId, gameName, productId, languageCode, selectedBranch, buildId, downloadSize, "
                  "patchingSize, verificationSize, downloadProgress, patchingProgress, verificationProgress, "
                  "overallDownloadProgress, isVerifying FROM UpdateProductJobs WHERE jobId = ?;",
            jobId);
        if (!hasOneMainRow(rows, "UpdateProductJobSerializer", "UpdateProductJobs", jobId)) {
            return nullptr;
        }
        Poco::Data::Row& row = *rows.begin();
        // The old form knows only the download: patching and verification start from nothing.
        const JobRecentProgressTracker tracker =
            old ? JobRecentProgressTracker(
                      readSize(row, "downloadSize"), tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                      {readProgress(row, "downloadProgress"), 0, 0, readProgress(row, "overallDownloadProgress")})
                : JobRecentProgressTracker(
                      readSize(row, "downloadSize"), readSize(row, "patchingSize"), readSize(row, "verificationSize"),
                      {readProgress(row, "downloadProgress"), readProgress(row, "patchingProgress"),
                       readProgress(row, "verificationProgress"), readProgress(row, "overallDownloadProgress")});
        const auto buildId = readNullableColumn<unsigned long long>(row, "buildId");
        tolvan::product_management::ProductBuildIdentification target(
            ProductId(readColumn<std::string>(row, "productId")), buildId,
            readDlcRows(session, "SELECT jobId, dlc FROM UpdateProductJobs_DLCs WHERE jobId = ?;", jobId),
            Language(readColumn<std::string>(row, "languageCode")),
            readNullableColumn<std::string>(row, "selectedBranch"), tolvan::fundamentals::nullOpt);
        return std::make_shared<UpdateProductJobData>(jobId, readColumn<std::string>(row, "gameName"),
                                                      std::move(target), tracker, readColumn<bool>(row, "isVerifying"),
                                                      phase);
    }

private:
    UpdateJobsForm m_form;
};

// --- Extras downloads ---------------------------------------------------------------------------

struct StoredExtrasJobRow {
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

void writeExtrasJobRow(Poco::Data::Session& session, const StoredExtrasJobRow& job, ExtrasJobsForm form)
{
    // A key of no known platform is stored as the store's own key of the product.
    const GameReleaseKey parent = job.parentGameReleaseKey.platform() == tolvan::fundamentals::known_platform::Unknown
                                      ? GameReleaseKey(tolvan::fundamentals::known_platform::Qov, job.productId)
                                      : job.parentGameReleaseKey;
    Poco::Data::Statement insert(session);
    if (form == ExtrasJobsForm::WithoutParentKey) {
        insert << "INSERT OR IGNORE INTO ExtrasDownloadJobs(jobId, gameName, productId, dlcId, extrasId, "
                  "downloadTitle, language, downloadSize, downloadProgress) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            bind(boundId(job.jobId)), bind(job.gameName), bind(job.productId), bind(job.dlcId), bind(job.goodyId),
            bind(job.downloadTitle), bind(job.language.code()),
            bind(static_cast<Poco::UInt64>(job.tracker.downloadSize())),
            bind(storedProgress(job.tracker.recentProgress().phaseProgress)), now;
    } else {
        insert << "INSERT OR IGNORE INTO ExtrasDownloadJobs(jobId, gameName, productId, dlcId, extrasId, "
                  "downloadTitle, language, downloadSize, downloadProgress, parentGameReleaseKey) VALUES (?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?)",
            bind(boundId(job.jobId)), bind(job.gameName), bind(job.productId), bind(job.dlcId), bind(job.goodyId),
            bind(job.downloadTitle), bind(job.language.code()),
            bind(static_cast<Poco::UInt64>(job.tracker.downloadSize())),
            bind(storedProgress(job.tracker.recentProgress().phaseProgress)), bind(parent.str()), now;
    }
    Poco::Int64 boundJob = boundId(job.jobId);
    std::string boundFile;
    Poco::Data::Statement fileInsert(session);
    fileInsert << "INSERT OR IGNORE INTO ExtrasDownloadJobs_Files(jobId, fileId) VALUES (?, ?)", use(boundJob),
        use(boundFile);
    for (const std::string& file : job.files) {
        boundFile = file;
        fileInsert.execute();
    }
}

class ExtrasDownloadJobSerializer : public JobSerializer {
public:
    explicit ExtrasDownloadJobSerializer(ExtrasJobsForm form) : m_form(form) {}

    void createTables(Poco::Data::Session& session) override
    {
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
        const auto& extras = dynamic_cast<const ExtrasDownloadJob&>(job);
        writeExtrasJobRow(session,
                          {extras.jobId(), extras.gameName(), extras.productId(), extras.dlcId(), extras.goodyId(),
                           extras.downloadTitle(), extras.language(), extras.jobRecentProgressTracker(),
                           extras.parentGameReleaseKey(), extras.files()},
                          m_form);
    }

    void serializeJob(const JobData& jobData, Poco::Data::Session& session) override
    {
        const auto& extras = dynamic_cast<const ExtrasDownloadJobData&>(jobData);
        writeExtrasJobRow(session,
                          {extras.jobId(), extras.gameName(), extras.productId().str(), extras.dlcId().str(),
                           extras.extrasId().goodyId(), extras.downloadTitle(), extras.language(),
                           extras.jobRecentProgressTracker(), extras.parentGameReleaseKey(), extras.files()},
                          m_form);
    }

    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        executeForJobId(session, "DELETE FROM ExtrasDownloadJobs WHERE jobId=?;", jobId);
        executeForJobId(session, "DELETE FROM ExtrasDownloadJobs_Files WHERE jobId=?;", jobId);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            ProductOperationPhase phase) override
    {
        const bool old = m_form == ExtrasJobsForm::WithoutParentKey;
        Poco::Data::RecordSet rows =
            selectForJobId(session,
                           old ? "SELECT jobId, gameName, productId, dlcId, extrasId, downloadTitle, language, "
                                 "downloadSize, downloadProgress FROM ExtrasDownloadJobs WHERE jobId = ?;"
                               : "SELECT jobId, gameName, productId, dlcId, extrasId, downloadTitle, language, "
                                 "downloadSize, downloadProgress, parentGameReleaseKey FROM ExtrasDownloadJobs WHERE "
                                 "jobId = ?;",
                           jobId);
        if (!hasOneMainRow(rows, "ExtrasDownloadJobSerializer", "ExtrasDownloadJobs", jobId)) {
            return nullptr;
        }
        Poco::Data::RecordSet fileRows =
            selectForJobId(session, "SELECT jobId, fileId FROM ExtrasDownloadJobs_Files WHERE jobId = ?;", jobId);
        if (fileRows.rowCount() == 0) {
            Logger::Warning("ExtrasDownloadJobSerializer::deserializeJob for jobId: {} ExtraDownload Job Files query "
                            "returned incorrect number of files ({}); cannot deserialize",
                            jobId, fileRows.rowCount());
            return nullptr;
        }
        std::vector<std::string> files;
        for (auto& fileRow : fileRows) {
            files.push_back(readColumn<std::string>(fileRow, "fileId"));
        }
        Poco::Data::Row& row = *rows.begin();
        const ProductId dlcId(readColumn<std::string>(row, "dlcId"));
        const JobRecentProgressTracker tracker(readSize(row, "downloadSize"), tolvan::fundamentals::nullOpt,
                                               tolvan::fundamentals::nullOpt,
                                               {readProgress(row, "downloadProgress"), 0, 0, 0});
        const ProductId productId(readColumn<std::string>(row, "productId"));
        // Before the parent's key was stored, an extra always belonged to the store's own product.
        GameReleaseKey parent =
            old ? GameReleaseKey(productId) : GameReleaseKey(readColumn<std::string>(row, "parentGameReleaseKey"));
        return std::make_shared<ExtrasDownloadJobData>(
            jobId, productId, dlcId, tolvan::client_base::ExtrasId(dlcId, readColumn<std::string>(row, "extrasId")),
            readColumn<std::string>(row, "downloadTitle"), std::move(files),
            Language(readColumn<std::string>(row, "language")), tracker, phase, std::move(parent));
    }

private:
    ExtrasJobsForm m_form;
};

// --- Cloud-saves backup downloads ---------------------------------------------------------------

void writeCloudSavesJobRow(Poco::Data::Session& session, std::uint32_t jobId, const std::string& gameName,
                           const std::string& productId, const Language& language,
                           const JobRecentProgressTracker& tracker)
{
    Poco::Data::Statement insert(session);
    insert << "INSERT OR IGNORE INTO CloudSavesBackupDownloadJobs(jobId, gameName, productId, language, "
              "downloadProgress) VALUES (?, ?, ?, ?, ?)",
        bind(boundId(jobId)), bind(gameName), bind(productId), bind(language.code()),
        bind(storedProgress(tracker.recentProgress().phaseProgress)), now;
}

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
        const auto& backup = dynamic_cast<const CloudSavesBackupDownloadJob&>(job);
        writeCloudSavesJobRow(session, backup.jobId(), backup.gameName(), backup.productId(), backup.language(),
                              backup.jobRecentProgressTracker());
    }

    void serializeJob(const JobData& jobData, Poco::Data::Session& session) override
    {
        const auto& backup = dynamic_cast<const CloudSavesBackupDownloadJobData&>(jobData);
        writeCloudSavesJobRow(session, backup.jobId(), backup.gameName(), backup.productId().str(), backup.language(),
                              backup.jobRecentProgressTracker());
    }

    void deleteJob(const unsigned int& jobId, Poco::Data::Session& session) override
    {
        executeForJobId(session, "DELETE FROM CloudSavesBackupDownloadJobs WHERE jobId=?;", jobId);
    }

    std::shared_ptr<JobData> deserializeJob(const unsigned int& jobId, Poco::Data::Session& session,
                                            ProductOperationPhase phase) override
    {
        Poco::Data::RecordSet rows = selectForJobId(
            session,
            "SELECT jobId, gameName, productId, language, downloadProgress FROM CloudSavesBackupDownloadJobs WHERE "
            "jobId = ?;",
            jobId);
        if (!hasOneMainRow(rows, "CloudSavesBackupDownloadJobSerializer", "CloudSavesBackupDownloadJobs", jobId)) {
            return nullptr;
        }
        Poco::Data::Row& row = *rows.begin();
        // The table keeps no size: the downloads list shows the progress as a share of 100.
        const JobRecentProgressTracker tracker(Optional<std::uint64_t>(100), tolvan::fundamentals::nullOpt,
                                               tolvan::fundamentals::nullOpt,
                                               {readProgress(row, "downloadProgress"), 0, 0, 0});
        return std::make_shared<CloudSavesBackupDownloadJobData>(
            jobId, ProductId(readColumn<std::string>(row, "productId")),
            Language(readColumn<std::string>(row, "language")), tracker, phase);
    }
};

}  // namespace

std::uint32_t readJobId(Poco::Data::Row& row, const std::string& column)
{
    return readColumn<Poco::UInt32>(row, column);
}

Poco::Int64 storedProgress(double progress)
{
    if (!(progress > 0)) {
        return 0;
    }
    if (progress >= largestStoredProgress) {
        return static_cast<Poco::Int64>(largestStoredProgress);
    }
    return static_cast<Poco::Int64>(std::trunc(progress));
}

float readProgress(Poco::Data::Row& row, const std::string& column)
{
    const auto stored = readNullableColumn<double>(row, column);
    return stored ? static_cast<float>(storedProgress(*stored)) : 0.0F;
}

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
