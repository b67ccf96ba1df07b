#include "client_core/job_list/StorageDBSerializer.h"

#include "client_core/job_list/DBSerializerRegistry.h"
#include "client_core/job_list/JobListSerializer.h"
#include "client_core/job_list/internals/JobListProcedure.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/Join.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/StoragePath.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseWaits.h"
#include "sql_fundamentals/legacy/VersionTable.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace TolvanClient {

namespace {

using tolvan::service_library::Logger;

constexpr unsigned int currentJobListVersion = 13;
constexpr std::size_t jobListConnectionTimeoutSeconds = 60;
constexpr const char* setAsideSuffix = ".corrupt";

std::mutex& jobListMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A job of a list that is set aside, as far as the file still tells it: its words ("install of
// Harbour Lights (job 3)", "job 5" for one whose kind is not readable) and its product, when known.
struct NamedJob {
    std::string words;
    std::string productId;
    bool kindKnown = false;
};

// The jobs the file still names, as far as it can be read: what is dropped with a list that is set
// aside. A file of an older version without the product column names its jobs without it.
std::vector<NamedJob> jobListNamedJobs(const std::string& path)
{
    struct Kind {
        const char* table;
        const char* words;
    };
    static constexpr Kind kinds[] = {{"InstallProductJobs", "install"},
                                     {"UpdateProductJobs", "update"},
                                     {"ExtrasDownloadJobs", "extras download"},
                                     {"CloudSavesBackupDownloadJobs", "cloud-save download"}};
    std::vector<NamedJob> named;
    std::set<std::string> namedIds;
    try {
        // Asked once and briefly: what cannot be read at once is not named.
        Poco::Data::Session session("SQLite", path, 1);
        const auto readRows = [&session](const std::string& sql) {
            std::vector<std::vector<std::string>> found;
            try {
                Poco::Data::Statement select(session);
                select << sql, Poco::Data::Keywords::now;
                Poco::Data::RecordSet records(select);
                for (auto& row : records) {
                    std::vector<std::string> values;
                    for (std::size_t column = 0; column < records.columnCount(); ++column) {
                        values.push_back(row.get(column).isEmpty() ? std::string()
                                                                   : row.get(column).convert<std::string>());
                    }
                    found.push_back(std::move(values));
                }
            } catch (const Poco::Exception&) {
                // A table or column this file does not have, or bytes that are no database.
                found.clear();
            }
            return found;
        };
        for (const Kind& kind : kinds) {
            auto rows = readRows(std::string("SELECT jobId, gameName, productId FROM ") + kind.table);
            if (rows.empty()) {
                rows = readRows(std::string("SELECT jobId, gameName FROM ") + kind.table);
            }
            for (const auto& row : rows) {
                named.push_back(
                    {fmt::format("{} of {} (job {})", kind.words,
                                 tolvan::fundamentals::string_algorithms::escapeControlCharacters(row[1]), row[0]),
                     row.size() > 2 ? row[2] : std::string(), true});
                namedIds.insert(row[0]);
            }
        }
        for (const auto& row : readRows("SELECT jobId FROM Jobs")) {
            if (namedIds.insert(row[0]).second) {
                named.push_back({"job " + row[0], std::string(), false});
            }
        }
    } catch (const Poco::Exception&) {
    }
    return named;
}

// An install or update the main database says is under way: its product, its words ("install of
// Harbour Lights (product 1701) into '/games/Harbour Lights'") and the folder it was set up for.
struct OperationUnderWay {
    std::string productId;
    std::string words;
    std::string folder;
};

// The installs and updates the main database says are under way (its products' operation states):
// what a list that cannot be read held, as far as the client can still tell. Read straight from the
// file, briefly: nothing is named when the main database is not there or not readable just now.
std::vector<OperationUnderWay> operationsUnderWayByTheMainDatabase()
{
    std::vector<OperationUnderWay> named;
    const std::string path = tolvan::product_storage::tolvan_db::tolvanDatabasePathFileName();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return named;
    }
    try {
        Poco::Data::Session session("SQLite", path, 1);
        Poco::Data::Statement select(session);
        // The product's name where the main database has one, else the title of its details, and
        // the folder the operation was set up for.
        select << "SELECT s.productId, s.operation, COALESCE(p.name, (SELECT d.title FROM LimitedDetails d WHERE "
                  "d.productId = s.productId AND d.title IS NOT NULL ORDER BY d.stored_at DESC LIMIT 1)), "
                  "(SELECT t.installationPath FROM BaseModificationTargets t WHERE t.productId = s.productId) "
                  "FROM ProductStates s LEFT JOIN Products p ON p.id = s.productId "
                  "WHERE s.operation IN (1, 2, 3, 6, 7, 8) ORDER BY s.productId",
            Poco::Data::Keywords::now;
        Poco::Data::RecordSet records(select);
        for (auto& row : records) {
            const std::string id = row.get(0).convert<std::string>();
            const int operation = row.get(1).convert<int>();
            const char* words = operation <= 2 ? "install" : operation == 3 ? "update" : "change";
            const auto escaped = [&row](std::size_t column) {
                return tolvan::fundamentals::string_algorithms::escapeControlCharacters(
                    row.get(column).convert<std::string>());
            };
            OperationUnderWay underWay{id,
                                       row.get(2).isEmpty()
                                           ? fmt::format("{} of product {}", words, id)
                                           : fmt::format("{} of {} (product {})", words, escaped(2), id),
                                       row.get(3).isEmpty() ? std::string() : escaped(3)};
            if (!underWay.folder.empty()) {
                underWay.words += fmt::format(" into '{}'", underWay.folder);
            }
            named.push_back(std::move(underWay));
        }
    } catch (const Poco::Exception&) {
        named.clear();
    }
    return named;
}

// What the client says of the jobs of a list that is set aside, as one table of what the file and
// the main database still tell:
//   every job named by its kind    -> those jobs, each with the folder the main database holds for
//                                     its product;
//   some job named by its number   -> those jobs, then what the main database says is under way
//   alone, or nothing named at all    for products the list names not ("Its jobs cannot be read"
//                                     when the list named none);
//   nothing named, nothing under way -> nothing.
std::string droppedJobsWords(const std::vector<NamedJob>& dropped, const std::vector<OperationUnderWay>& underWay)
{
    using tolvan::fundamentals::string_algorithms::join;
    std::set<std::string> namedProducts;
    std::vector<std::string> listed;
    bool everyKindKnown = true;
    for (const NamedJob& job : dropped) {
        std::string words = job.words;
        if (!job.productId.empty()) {
            namedProducts.insert(job.productId);
            const auto folder = std::find_if(underWay.begin(), underWay.end(), [&job](const OperationUnderWay& known) {
                return known.productId == job.productId && !known.folder.empty();
            });
            if (folder != underWay.end()) {
                words += fmt::format(" into '{}'", folder->folder);
            }
        }
        everyKindKnown = everyKindKnown && job.kindKnown;
        listed.push_back(std::move(words));
    }
    std::vector<std::string> byTheMainDatabase;
    if (!everyKindKnown || dropped.empty()) {
        for (const OperationUnderWay& known : underWay) {
            if (namedProducts.count(known.productId) == 0) {
                byTheMainDatabase.push_back(known.words);
            }
        }
    }
    if (listed.empty()) {
        return byTheMainDatabase.empty()
                   ? std::string()
                   : fmt::format(" Its jobs cannot be read; by the main database they were (start them again): {}.",
                                 join(byTheMainDatabase, ", "));
    }
    std::string text = fmt::format(" The jobs it held are dropped (start them again): {}", join(listed, ", "));
    if (!byTheMainDatabase.empty()) {
        text += fmt::format("; by the main database they were (start them again): {}", join(byTheMainDatabase, ", "));
    }
    return text + ".";
}

// Moves the file aside as "jobs.db.corrupt", with the journal files SQLite keeps beside it (a journal
// left behind would be played back into the next file of that name), replacing an earlier one: the
// user's jobs stay on disk for whoever looks into them, and the next access starts a new list.
void setJobListFileAside(const std::string& path, const std::string& reason)
{
    const std::string aside = path + setAsideSuffix;
    // Named before the file goes: the user learns which of the jobs to start again.
    const std::vector<NamedJob> dropped = jobListNamedJobs(path);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string from = path + suffix;
        const std::string to = aside + suffix;
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(from, error))) {
            std::filesystem::rename(from, to, error);
        } else {
            // A journal of the file set aside before belongs to no file now.
            std::filesystem::remove(to, error);
        }
        if (error) {
            Logger::Error("Could not move {} to {}: {}", from, to, error.message());
        }
    }
    Logger::Warning("The job list '{}' {}; it is kept as '{}' and a new list is started.{}", path, reason, aside,
                    droppedJobsWords(dropped, operationsUnderWayByTheMainDatabase()));
}

// What a non-empty file holds, as far as the store must know before it touches it: a job list of a
// version it can use or convert, or something else, which is set aside. Throws the library's error
// when the file cannot be read just now (busy or locked past the time-out, an I/O error, no memory).
struct JobListFileContent {
    bool usable = true;
    std::string reason;
};

// The version the file names, empty when it names no single one. Throws whatever the read throws:
// no such table, bytes that are no database, or the file being unavailable just now.
tolvan::fundamentals::Optional<unsigned> readJobListVersion(Poco::Data::Session& session)
{
    Poco::Data::Statement select(session);
    select << "SELECT version from DBInfo", Poco::Data::Keywords::now;
    Poco::Data::RecordSet records(select);
    if (records.rowCount() != 1) {
        return tolvan::fundamentals::nullOpt;
    }
    return static_cast<unsigned>(tolvan::sql_fundamentals::readColumn<Poco::UInt32>(*records.begin(), "version"));
}

JobListFileContent inspectJobListFile(Poco::Data::Session& session, const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size == 0) {
        return {};
    }
    try {
        const auto version = readJobListVersion(session);
        if (!version) {
            return {false, "holds no single version"};
        }
        if (*version > currentJobListVersion) {
            return {false, fmt::format("was written by a newer client (version {})", *version)};
        }
        return {};
    } catch (const std::exception& failure) {
        if (tolvan::sql_fundamentals::isDatabaseUnavailable(failure)) {
            throw;
        }
        return {false, fmt::format("is not a job list ({})", failure.what())};
    }
}

// The busy handler of an access's session: SQLite tries again until the access's deadline, so that
// an access of several statements (a check, a rebuild, the save) waits the bound once in all, not
// once for each of them. Logs when an access begins to wait.
int waitForJobListUntilDeadline(void* context, int tries)
try {
    const auto& bound = *static_cast<const StorageDBSerializer::JobListAccess::Bound*>(context);
    const auto deadline = bound.deadline;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    // A stop does not wait for the other program: the access fails as locked within the stop's bound.
    if (tolvan::sql_fundamentals::isDatabaseWaitPastTheStopBound(bound.begun)) {
        Logger::Warning("The job list stays locked by another program: the client stops without waiting for it.");
        return 0;
    }
    // Nor does the main thread, whose loop takes a person's input: the access fails as locked.
    if (tolvan::sql_fundamentals::isDatabaseWaitPastTheLoopBound(bound.begun)) {
        Logger::Warning("The job list stays locked by another program: the main thread takes the user's input first.");
        return 0;
    }
    if (tries == 0) {
        Logger::Info("The job list is locked by another program; waiting up to {} s more for it.",
                     std::chrono::duration_cast<std::chrono::seconds>(left).count());
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
    return 1;
} catch (...) {
    // Nothing may unwind into SQLite; giving up lets the statement fail as busy.
    return 0;
}

std::unique_ptr<Poco::Data::Session> openJobListSession(const std::string& path,
                                                        const StorageDBSerializer::JobListAccess::Bound& bound)
{
    auto session = std::make_unique<Poco::Data::Session>("SQLite", path, jobListConnectionTimeoutSeconds);
    // Replaces the per-statement time-out the connector set.
    const int code = sqlite3_busy_handler(Poco::Data::SQLite::Utility::dbHandle(*session), &waitForJobListUntilDeadline,
                                          const_cast<void*>(static_cast<const void*>(&bound)));
    if (code != SQLITE_OK) {
        throw Poco::IllegalStateException("the job list's busy handler could not be set", std::to_string(code));
    }
    return session;
}

// Stamps the list with its version inside the caller's transaction: true when the file names it
// afterwards. The stamp's writer only logs its failures, and a list without its stamp is no list.
bool stampJobListVersion(Poco::Data::Session& session, unsigned int version)
{
    tolvan::sql_fundamentals::legacy::storeVersionPoco(session, version);
    const auto written = tolvan::sql_fundamentals::legacy::fetchVersionPoco(session);
    return written && *written == version;
}

// Ends a transaction the session still has open without its changes; `what` names it in the log.
void rollBackOpenJobListTransaction(Poco::Data::Session& session, const char* what)
{
    if (!job_list::internals::inTransaction(session)) {
        return;
    }
    try {
        session << "ROLLBACK", Poco::Data::Keywords::now;
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "Rolling back the job list's {} failed", what);
    }
}

// Makes the file hold an empty list of the version in one transaction that takes the write lock
// first: a rebuild that fails or is cut off leaves the file as it was, and its error (another
// program's lock among them) reaches the access.
void rebuildJobList(Poco::Data::Session& session, JobListSerializer& current, unsigned int version)
{
    session << "BEGIN IMMEDIATE", Poco::Data::Keywords::now;
    try {
        if (!current.deleteJobList(session) || !current.createEmptyJobList(session)) {
            throw Poco::IllegalStateException("the job list's tables could not be made");
        }
        if (!stampJobListVersion(session, version)) {
            throw Poco::IllegalStateException("the job list's version could not be stored");
        }
        session << "COMMIT", Poco::Data::Keywords::now;
    } catch (...) {
        rollBackOpenJobListTransaction(session, "rebuild");
        throw;
    }
}

// Logs the exception being handled after the text; what went wrong, in words.
std::string logAccessFailure(const char* text)
{
    try {
        throw;
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "{}", text);
        return error.displayText();
    } catch (const std::exception& error) {
        Logger::Error("{} {}", text, error.what());
        return error.what();
    } catch (...) {
        Logger::Error("{} An unknown error.", text);
        return "an unknown error";
    }
}

}  // namespace

void StorageDBSerializer::Start()
{
    Poco::Data::SQLite::Connector::registerConnector();
    DBSerializerRegistry::Start();
}

void StorageDBSerializer::Shutdown()
{
    Poco::Data::SQLite::Connector::unregisterConnector();
}

std::string StorageDBSerializer::JobListPath()
{
    return (std::filesystem::path(tolvan::preferences::StoragePath::storagePath()) / "jobs.db").string();
}

StorageDBSerializer::JobListAccess::JobListAccess()
    : m_lock(jobListMutex()), m_bound{std::chrono::steady_clock::now(), {}}
{
    m_bound.deadline = m_bound.begun + tolvan::preferences::config_preferences::jobListLockTimeout();
    const std::string path = JobListPath();
    // Before the session: opening a file in a missing folder fails only after the whole time-out.
    tolvan::file_system::createDirectoryForFile(path);
    m_session = openJobListSession(path, m_bound);
    try {
        m_serializer = DBSerializerRegistry::GetJobListSerializer(currentJobListVersion);
        if (m_serializer == nullptr) {
            throw Poco::IllegalStateException("No JobList serializer registered for the current version");
        }
        // Only what is no job list of ours is replaced; a file that cannot be read now is left
        // as it is (the exception leaves the access).
        if (const JobListFileContent content = inspectJobListFile(*m_session, path); !content.usable) {
            setFileAside(content.reason);
            m_session = openJobListSession(path, m_bound);
        }
        VersionChecker::CheckJobListVersionAndUpgradeIfNeeded(*m_session, m_serializer, currentJobListVersion);
    } catch (...) {
        if (m_session) {
            m_session->close();
            m_session.reset();
        }
        throw;
    }
}

StorageDBSerializer::JobListAccess::~JobListAccess()
{
    if (!m_session) {
        return;
    }
    try {
        m_session->close();
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "Closing the job list failed");
    }
    m_session.reset();
}

void StorageDBSerializer::JobListAccess::setFileAside(const std::string& reason)
{
    if (m_session) {
        try {
            m_session->close();
        } catch (const Poco::Exception& error) {
            Logger::ExceptionWarning(error, "Closing the job list failed");
        }
        m_session.reset();
    }
    setJobListFileAside(JobListPath(), reason);
}

void StorageDBSerializer::VersionChecker::CheckJobListVersionAndUpgradeIfNeeded(Poco::Data::Session& session,
                                                                                JobListSerializer* current,
                                                                                unsigned int version)
{
    const std::string path = JobListPath();
    tolvan::file_system::createDirectoryForFile(path);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A file of no bytes is one the session has just made: nothing to convert.
    if (!error && size != 0 && CheckJobListIntegrity(session, version)) {
        return;
    }
    rebuildJobList(session, *current, version);
}

bool StorageDBSerializer::VersionChecker::CheckJobListIntegrity(Poco::Data::Session& session, unsigned int version)
{
    tolvan::fundamentals::Optional<unsigned> stored;
    try {
        stored = readJobListVersion(session);
    } catch (const std::exception& failure) {
        // A file another program holds just now says nothing of its list: it must not be rebuilt.
        if (tolvan::sql_fundamentals::isDatabaseUnavailable(failure)) {
            throw;
        }
        Logger::Error("Fetching the job list's version failed: {}", failure.what());
    }
    if (!stored) {
        return false;
    }
    if (*stored == version) {
        return true;
    }
    Logger::Info("Initializing JobList conversion from {} to {}", *stored, version);
    JobListSerializer* old = DBSerializerRegistry::GetJobListSerializer(*stored);
    if (old == nullptr) {
        Logger::Error("No JobList serializer found for version {}", *stored);
        return false;
    }
    JobListSerializer* target = DBSerializerRegistry::GetJobListSerializer(version);
    if (target == nullptr) {
        return false;
    }
    // One transaction from the read to the new version's stamp (DDL included): a conversion that
    // fails or is cut off leaves the old list as it was, to be read again at the next start.
    bool converted = false;
    std::exception_ptr unreachable;
    try {
        session << "BEGIN IMMEDIATE", Poco::Data::Keywords::now;
        std::vector<std::shared_ptr<JobData>> jobs;
        converted = old->deserializeJobList(session, jobs) && old->deleteJobList(session) &&
                    target->createEmptyJobList(session) && target->serializeJobList(session, jobs);
        converted = converted && stampJobListVersion(session, version);
        if (converted) {
            session << "COMMIT", Poco::Data::Keywords::now;
        }
    } catch (const std::exception& error) {
        // Whatever a stored value makes a reader throw, the list is rebuilt rather than the start
        // stopped; a file that cannot be reached just now is kept for the next start.
        Logger::Error("JobList conversion from {} to {} failed: {}", *stored, version, error.what());
        converted = false;
        if (tolvan::sql_fundamentals::isDatabaseUnavailable(error)) {
            unreachable = std::current_exception();
        }
    }
    if (!converted) {
        rollBackOpenJobListTransaction(session, "conversion");
        if (unreachable) {
            std::rethrow_exception(unreachable);
        }
        return false;
    }
    Logger::Info("JobList conversion from {} to {} complete", *stored, version);
    return true;
}

bool StorageDBSerializer::DeserializeJobList(std::vector<std::shared_ptr<JobData>>& jobs)
{
    const std::string path = JobListPath();
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) {
        return false;
    }
    const std::size_t before = jobs.size();
    try {
        bool loaded = false;
        {
            JobListAccess access;
            loaded = access.serializer().deserializeJobList(access.session(), jobs);
            if (!loaded) {
                Logger::Warning("Could not deserialize job's list from DB: {}", path);
                jobs.resize(before);
                access.setFileAside("could not be read");
            }
        }
        return loaded;
    } catch (...) {
        logAccessFailure("DeserializeJobList failed.");
        jobs.resize(before);
        try {
            throw;
        } catch (const std::exception& error) {
            if (tolvan::sql_fundamentals::isDatabaseUnavailable(error)) {
                // Busy, locked or failing at the I/O level says nothing of the list: it stays for
                // the next start, and this run starts with an empty queue.
                Logger::Warning("The job list '{}' cannot be read now; it is kept, and the queue starts empty for "
                                "this run.",
                                path);
                return false;
            }
        } catch (...) {
        }
        const std::lock_guard lock(jobListMutex());
        setJobListFileAside(path, "could not be read");
        return false;
    }
}

bool StorageDBSerializer::SerializeJobList(const std::vector<std::shared_ptr<Job>>& jobs)
{
    return !TrySerializeJobList(jobs).hasValue();
}

tolvan::fundamentals::Optional<std::string>
StorageDBSerializer::TrySerializeJobList(const std::vector<std::shared_ptr<Job>>& jobs)
{
    try {
        JobListAccess access;
        if (access.serializer().serializeJobList(access.session(), jobs)) {
            return tolvan::fundamentals::nullOpt;
        }
        // The save was rolled back: the file keeps the list it held.
        Logger::Warning("Could not serialize job's list to DB: {}", JobListPath());
        return std::string("the job list could not be written; the running client's log says why");
    } catch (...) {
        return "the job list could not be written: " + logAccessFailure("SerializeJobList failed.");
    }
}

}  // namespace TolvanClient
