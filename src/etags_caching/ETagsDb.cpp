/*
 * Opens, lends and prunes the ETag database, with one process-wide mutex, eTagsDbGuard, ordering
 * its writers. An ETagsDb locks the mutex, opens a session of its own and closes it before
 * unlocking; ETagsSessions keeps sessions open between requests and locks the mutex only while
 * storing. The mutex is not recursive, so a thread whose ETagsDb still holds it must neither
 * construct a second one nor call ETagsSessions::store(). Creation, upgrade and pruning work
 * through an ETagsDb.
 */
#include "etags_caching/ETagsDb.h"

#include "error_handling/TracedError.h"
#include "etags_caching/ETag.h"
#include "etags_caching/internals/ETagsSchema.h"
#include "fundamentals/PathAlgorithms.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseInitialization.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <fmt/format.h>

#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

namespace tolvan::etags_caching {
namespace {

using service_library::Logger;
using namespace Poco::Data::Keywords;

constexpr const char* eTagsDatabaseName = "ETags DB";
constexpr unsigned eTagsSchemaVersion = internals::currentSchemaVersion;

// The session, or TracedError "Creating ETags DB session failed" after the problem report its
// failure calls for; the lock, when one is given, is released before the error leaves.
std::unique_ptr<sql_fundamentals::DatabaseSession> openETagsSession(const std::string& suffix,
                                                                    std::unique_lock<std::mutex>* lock)
{
    try {
        return std::make_unique<sql_fundamentals::DatabaseSession>("ETags" + suffix, eTagsDbPath(suffix),
                                                                   ETagsDb::defaultSessionMaxRetryWaitTime_);
    } catch (const std::exception& error) {
        const std::string sessionName = "ETags" + suffix;
        if (problem_reporter::legacy::shouldSendDbProblemReport(sessionName, error, false)) {
            problem_reporter::legacy::ProblemReporter::Instance().databaseSessionAccessError(
                sessionName, "create session", error.what());
        }
        // Only the ETagsDb constructor passes a lock; ETagsSessions::take() opens without the
        // guard and passes null. After this unlock the unique_lock no longer owns the mutex, so
        // its destructor does not unlock again.
        if (lock != nullptr) {
            lock->unlock();
        }
        throw error_handling::TracedError("Creating ETags DB session failed", error);
    }
}

ETagsDb openETagsDb(const std::string& owner, const std::string& suffix)
{
    return ETagsDb(owner, suffix);
}

}  // namespace

std::mutex eTagsDbGuard;

std::string eTagsDbPath(const std::string& suffix)
{
    const std::string name = suffix.empty() ? std::string("etags.db") : fmt::format("etags-{}.db", suffix);
    return fundamentals::path_algorithms::appendPath(preferences::StoragePath::storagePath(), name);
}

// Members are initialised in the order of their declaration, so the guard is held before the file
// is opened. Moving m_lock below m_session in the class would hand openETagsSession() a lock that
// is not yet constructed.
ETagsDb::ETagsDb(std::string owner, const std::string& suffix)
    : m_lock(eTagsDbGuard), m_session(openETagsSession(suffix, &m_lock)), m_owner(std::move(owner))
{
    Logger::ChannelInfo(sql_fundamentals::databaseChannel, "Taking lock for session {}.", m_owner);
}

ETagsDb::ETagsDb(ETagsDb&&) noexcept = default;

ETagsDb::~ETagsDb()
{
    // A moved-from object has neither session nor lock, so it must not close, log or unlock
    // anything.
    if (!m_session) {
        return;
    }
    m_session->close();
    Logger::ChannelInfo(sql_fundamentals::databaseChannel, "Releasing lock for session {}.", m_owner);
    // The session has to be gone before the unlock below; left to member destruction, it would
    // outlive the guard.
    m_session.reset();
    // After release() without reacquire() the lock is not owned, and unlocking it again would
    // throw out of a destructor.
    if (m_lock.owns_lock()) {
        m_lock.unlock();
    }
}

sql_fundamentals::DatabaseSession& ETagsDb::session()
{
    return *m_session;
}

void ETagsDb::release()
{
    // Calling release() twice is harmless: the second call only logs. The session stays open in
    // either case.
    if (!m_lock.owns_lock()) {
        Logger::Debug("Unlocking already unlocked session {}.", m_owner);
        return;
    }
    m_lock.unlock();
    Logger::Debug("Early releasing lock for session {}.", m_owner);
}

void ETagsDb::reacquire()
{
    if (m_lock.owns_lock()) {
        Logger::Debug("Locking already locked session {}.", m_owner);
        return;
    }
    try {
        m_lock.lock();
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::resource_deadlock_would_occur) {
            Logger::Debug("Locking already locked session {}.", m_owner);
            return;
        }
        throw error_handling::TracedError(
            fmt::format("Unable to retake lock for session {}. Error code: {}", m_owner, error.what()), error);
    }
    Logger::Debug("Retaking lock for session {}.", m_owner);
}

ETagsSessions::ETagsSessions(std::string suffix) : m_suffix(std::move(suffix)) {}

ETagsSessions::~ETagsSessions()
{
    closeIdle();
}

bool ETagsSessions::read(ETag& eTag)
{
    // Both normal paths hand the session back. When a call throws, the unique_ptr destroys the
    // session during unwinding, so it never reaches m_idle.
    std::unique_ptr<sql_fundamentals::DatabaseSession> session = take();
    if (!sql_fundamentals::hasEntry(*session, eTag)) {
        giveBack(std::move(session));
        return false;
    }
    *session >> eTag;
    giveBack(std::move(session));
    return true;
}

void ETagsSessions::store(const ETag& eTag)
{
    // Borrowed before the guard is taken, so opening a new file does not hold up other writers.
    // The inner scope frees the guard before giveBack() locks m_mutex; the two mutexes are never
    // held together here.
    std::unique_ptr<sql_fundamentals::DatabaseSession> session = take();
    {
        const std::lock_guard lock(eTagsDbGuard);
        *session << eTag;
    }
    giveBack(std::move(session));
}

void ETagsSessions::closeIdle()
{
    std::vector<std::unique_ptr<sql_fundamentals::DatabaseSession>> idle;
    {
        const std::lock_guard lock(m_mutex);
        // The swap empties the list under the lock, and the slower closing happens outside it.
        // Sessions on loan are not touched and join m_idle again when they come back.
        idle.swap(m_idle);
    }
    for (auto& session : idle) {
        session->close();
    }
}

// Lends the session returned last, or opens one outside m_mutex so that other threads can still
// borrow meanwhile. Nothing caps the number: three requests at once on an empty list open three
// sessions, and all three stay idle afterwards.
std::unique_ptr<sql_fundamentals::DatabaseSession> ETagsSessions::take()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<sql_fundamentals::DatabaseSession> session = std::move(m_idle.back());
            m_idle.pop_back();
            return session;
        }
    }
    return openETagsSession(m_suffix, nullptr);
}

void ETagsSessions::giveBack(std::unique_ptr<sql_fundamentals::DatabaseSession> session)
{
    // A session left inside a transaction (a store that failed half way) is not lent again.
    if (session->isTransaction()) {
        session->close();
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(session));
}

sql_fundamentals::DbInitializationResult createOrUpgradeETagsDbIfNeeded(const std::string& suffix)
{
    // The shared helper receives three steps: how to open the database, how to build it from
    // nothing, and how to bring an older schema up to eTagsSchemaVersion.
    return sql_fundamentals::createOrUpgradeDatabaseIfNeeded<eTagsSchemaVersion, ETagsDb>(
        eTagsDatabaseName, eTagsDbPath(suffix),
        [&suffix](const std::string& owner) { return openETagsDb(owner, suffix); },
        [](ETagsDb& db) {
            const sql_fundamentals::DatabaseSessionLockGuard guard("createEtagsDb", db.session());
            dropCreate(db.session());
        },
        [](ETagsDb& db, const std::string& name) {
            return sql_fundamentals::upgradeDatabaseIfNeeded<eTagsSchemaVersion, ETagsDb, internals::ETagsDbUpgrader>(
                db, name);
        });
}

bool prepareETagsDbOrGoWithout(const std::string& suffix)
{
    try {
        // The result is dropped; only an exception counts as a failure here.
        createOrUpgradeETagsDbIfNeeded(suffix);
        return true;
    } catch (const std::bad_alloc&) {
        // Out of memory is no file out of reach: nothing goes on after it.
        throw;
    } catch (const std::exception& error) {
        if (!sql_fundamentals::isDatabaseUnavailable(error)) {
            throw;
        }
        // A cache of answers: the client starts without it rather than not at all.
        Logger::Warning("The ETags database '{}' cannot be reached now; the client goes on without it. {}",
                        eTagsDbPath(suffix), sql_fundamentals::databaseFailureText(error));
        return false;
    }
}

bool shouldAttemptETagsDbUpgrade(const std::string& suffix)
{
    return sql_fundamentals::shouldAttemptDatabaseUpgrade<eTagsSchemaVersion, ETagsDb>(
        eTagsDatabaseName, eTagsDbPath(suffix),
        [&suffix](const std::string& owner) { return openETagsDb(owner, suffix); });
}

bool exists(const std::string& suffix)
{
    // With an error_code the check does not throw on a file system error: an unreachable path
    // gives false, as do a missing file and a folder.
    std::error_code error;
    return std::filesystem::is_regular_file(eTagsDbPath(suffix), error);
}

void dropCreate(sql_fundamentals::DatabaseSession& session)
{
    if (!session.isConnected()) {
        throw error_handling::TracedError("The ETags database session has no connection.");
    }
    // create() issues a plain CREATE TABLE, which fails if the table is there, so the drop comes
    // first.
    internals::drop(session);
    internals::create(session);
}

std::uint64_t removeETagsOlderThan(const std::chrono::system_clock::time_point& before, const std::string& suffix)
{
    ETagsDb db("removeETagsOlderThan", suffix);
    const sql_fundamentals::DatabaseSessionLockGuard guard("removeETagsOlderThan", db.session());
    const Poco::Int64 seconds = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    {
        sql_fundamentals::WriteStatement statement(db.session());
        // STRFTIME returns text, which SQLite sorts after every integer, so without the cast no
        // row would match. The limit loses its fraction and the comparison is strict: for 10.9 s,
        // entries of second 9 go and those of second 10 stay.
        statement << "\nDELETE FROM ETags WHERE CAST(STRFTIME('%s', requestedAt) AS INT64) < ?;", useRef(seconds),
            sql_fundamentals::now;
    }
    // CHANGES() reports the latest completed write of its own connection, so it must run on this
    // session, after the delete and before any other write.
    Poco::Int64 changes = 0;
    sql_fundamentals::ReadStatement statement(db.session());
    statement >> "SELECT CHANGES();", into(changes), sql_fundamentals::now;
    return static_cast<std::uint64_t>(changes);
}

}  // namespace tolvan::etags_caching
