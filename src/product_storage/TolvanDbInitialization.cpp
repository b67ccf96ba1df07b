/*
 * Brings the main database to a usable state at start-up and passes on what happened to it.
 * checkTolvanDb() calls checkOrRecreateTolvanDb(), which creates a missing file or takes an
 * existing one through the integrity check, the versioned upgrade and two additive passes. Each
 * stage opens a TolvanDb of its own and has closed it before the next begins, so the file can be
 * moved between them. Content that the check or the upgrade finds unusable leads to
 * recreateTolvanDb(), while a database that cannot be reached sends the error to the caller. A
 * notifier, guarded by a mutex, hears of a replacement.
 */
#include "product_storage/TolvanDbInitialization.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/Join.h"
#include "fundamentals/LanguageDetail.h"
#include "fundamentals/PathAlgorithms.h"
#include "preferences/StoragePath.h"
#include "product_storage/ExternalPlatformRows.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/internals/TolvanDbSql.h"
#include "product_storage/internals/TolvanDbUpgrader.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseInitialization.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/IntegrityChecks.h"
#include "sql_fundamentals/SchemaVersion.h"
#include "sql_fundamentals/legacy/VersionTable.h"

#include <fmt/format.h>

#include <mutex>

namespace tolvan::product_storage::tolvan_db {

std::string tolvanDbSetAsidePath()
{
    return fundamentals::path_algorithms::appendPath(preferences::StoragePath::storagePath(), "tolvan.db.corrupt");
}

namespace {

using service_library::Logger;
using sql_fundamentals::DbInitializationResult;

// Committed here: a session that goes rolls back what it did not commit.
void dropCreateTolvanDbUnderLock(const std::string& sessionName, const std::string& lockName)
{
    TolvanDb db(sessionName);
    sql_fundamentals::DatabaseSessionLockGuard lock(lockName, db.session());
    dropCreate(db.session());
    lock.release();
    db.release();
}

// Separates two outcomes: a damaged file is returned as a status and leads to recreation, whereas
// a check that could not be carried out throws, which leaves the file where it is.
sql_fundamentals::IntegrityCheckResult checkTolvanDbIntegrity()
{
    try {
        TolvanDb db("createOrUpgradeTolvanDbIfNeeded -- integrity check");
        auto result = sql_fundamentals::databaseIntegrityStatus("TolvanDB", db.session());
        try {
            db.release();
        } catch (const std::exception& error) {
            // Ending the read of a damaged file may fail as well; the file is set aside anyway.
            if (result.status == sql_fundamentals::DatabaseIntegrityStatus::Healthy) {
                // With a healthy result a failing release() is no sign of damage, so it is passed
                // on as a check that could not be completed.
                throw;
            }
            Logger::Warning("Ending the integrity check of the damaged Tolvan DB failed. {}", error.what());
        }
        return result;
    } catch (const std::exception& error) {
        Logger::Error("The integrity of the Tolvan DB could not be checked; the file is kept as it is. {}",
                      error.what());
        throw;
    }
}

// A file of a newer client: this one cannot know its schema.
class NewerTolvanDbError : public sql_fundamentals::DatabaseDataError {
public:
    // A type of its own, so that the handler in checkOrRecreateTolvanDb() can tell this case by
    // dynamic_cast and name both versions in the reason.
    explicit NewerTolvanDbError(unsigned version)
        : DatabaseDataError(fmt::format("The Tolvan DB version {} is greater than the supported client DB version {}.",
                                        version, currentTolvanDbSchema)),
          m_version(version)
    {
    }
    unsigned version() const { return m_version; }

private:
    unsigned m_version;
};

// With 39 as the current schema, a stored 39 is up to date and 41 throws NewerTolvanDbError. A
// stored 0 falls back to the legacy version: 30 there starts the conversion at 30, none there
// throws DatabaseDataError.
DbInitializationResult upgradeTolvanDbIfNeeded()
{
    TolvanDb db("createOrUpgradeTolvanDbIfNeeded -- upgrade");
    const unsigned version = sql_fundamentals::fetchVersion(db.session());
    if (version == currentTolvanDbSchema) {
        Logger::Info("Tolvan DB is up to date. Version: {}.", version);
        db.release();
        return DbInitializationResult::UpToDate;
    }
    if (version > currentTolvanDbSchema) {
        throw NewerTolvanDbError(version);
    }
    unsigned from = version;
    if (version == 0) {
        const fundamentals::Optional<unsigned> legacyVersion = sql_fundamentals::legacy::fetchVersion(db.session());
        if (!legacyVersion) {
            throw sql_fundamentals::DatabaseDataError("Tolvan DB version is zero.");
        }
        from = *legacyVersion;
    }
    // Asked again because the legacy version may also lie above the current one, which the first
    // comparison, made on the zero, let through.
    if (from > currentTolvanDbSchema) {
        throw NewerTolvanDbError(from);
    }
    Logger::Info("Initializing Tolvan DB conversion from {} to {}.", from, currentTolvanDbSchema);
    if (from == currentTolvanDbSchema) {
        // No step runs, and none would store the version the file is in.
        sql_fundamentals::DatabaseSessionLockGuard lock("storeTolvanDbVersion", db.session());
        sql_fundamentals::storeVersion(db.session(), currentTolvanDbSchema);
        lock.release();
    }
    sql::internals::upgradeTolvanDb(db.session(), from);
    db.release();
    // Also the answer when only the version number was stored, so checkTolvanDb() then writes its
    // rows as after a conversion with steps.
    return DbInitializationResult::Upgraded;
}

}  // namespace

DbInitializationResult createOrUpgradeTolvanDbIfNeeded()
{
    return checkOrRecreateTolvanDb().result;
}

std::string setAsideNotice(const TolvanDbSetAside& setAside)
{
    return fmt::format("the library could not be used, so it was set aside as '{}' ({}); an empty library takes "
                       "its place, and the set-aside file is kept as it was",
                       setAside.path, setAside.reason);
}

TolvanDbCheck checkOrRecreateTolvanDb()
{
    const std::string path = tolvanDatabasePathFileName();
    // SQLite creates a missing file but not a missing folder, so this comes before any session.
    sql_fundamentals::internals::createFolderOfDatabase(path);
    // Asked before a session is opened, since opening one could itself create the file and hide
    // that there was none.
    if (!sql_fundamentals::internals::databaseFileExists(path)) {
        Logger::Info("Creating empty product Tolvan DB in schema version {}.", currentTolvanDbSchema);
        // A journal or write-ahead log left by an earlier file of the same name could otherwise be
        // taken by SQLite as belonging to the new one.
        sql_fundamentals::internals::removeStaleCompanions(path);
        dropCreateTolvanDbUnderLock("createOrUpgradeTolvanDbIfNeeded -- drop-create", "createTolvanDb");
        return {DbInitializationResult::Created, fundamentals::nullOpt};
    }

    const sql_fundamentals::IntegrityCheckResult integrity = checkTolvanDbIntegrity();
    if (integrity.status != sql_fundamentals::DatabaseIntegrityStatus::Healthy) {
        Logger::Error("Recreating tolvan.db as it was identified as '{}'', old DB is stored as tolvan.db.corrupt. "
                      "Errors: '{}'.",
                      integrity.status, fundamentals::string_algorithms::join(integrity.errors, "', '"));
        recreateTolvanDb();
        return {DbInitializationResult::Recreated,
                TolvanDbSetAside{tolvanDbSetAsidePath(), fmt::format("it is damaged: {}", integrity.status)}};
    }

    DbInitializationResult result = DbInitializationResult::UpToDate;
    try {
        result = upgradeTolvanDbIfNeeded();
    } catch (const std::exception& error) {
        // Tested first: a busy or unreachable file says nothing about its content, and without
        // this branch a lock held too long would replace a full library by an empty one.
        if (sql_fundamentals::isDatabaseUnavailable(error)) {
            Logger::Error("The Tolvan DB could not be reached for its upgrade; the file is kept as it is. {}",
                          error.what());
            throw;
        }
        Logger::Error("Tolvan DB upgrade failed with exception {}; wiping database and creating empty in schema "
                      "version {}.",
                      error.what(), currentTolvanDbSchema);
        const auto* newer = dynamic_cast<const NewerTolvanDbError*>(&error);
        const std::string reason =
            newer != nullptr
                ? fmt::format("a newer version of Tolvan wrote it: its version is {}, this version of Tolvan reads up "
                              "to version {}",
                              newer->version(), currentTolvanDbSchema)
                : fmt::format("it could not be brought up to this version of Tolvan: {}",
                              error_handling::shortErrorMessage(error));
        // The exception has already unwound the upgrade's TolvanDb, whose destructor rolls back
        // and closes, so that session no longer holds the file when it is moved.
        recreateTolvanDb();
        return {DbInitializationResult::Recreated, TolvanDbSetAside{tolvanDbSetAsidePath(), reason}};
    }

    // After the versioned upgrades, every run: a file of the current version made or recreated by a
    // client before a compatible column lacks it, and its version (which such a client would set
    // aside whole if it were raised) says nothing of it. A failure is no damage: the file is kept,
    // the client works without the column (the play sessions' rows then carry no identity and are
    // told apart by their fields, as such a client does) and the next start tries again.
    try {
        TolvanDb db("tolvan_db::addCompatibleColumns");
        sql::internals::addCompatibleColumns(db.session());
        db.release();
    } catch (const std::exception& error) {
        Logger::Error("Adding the compatible columns to Tolvan DB failed; the file is kept as it is and the client "
                      "works without them until a later start adds them: {}",
                      error.what());
    }

    // A separate session and handler: a failure here neither undoes the columns committed above
    // nor changes the result.
    try {
        TolvanDb db("tolvan_db::addMissingLanguagesToDatabase");
        sql::internals::addMissingLanguagesToDatabase(db.session(), fundamentals::language::allLanguageDetails());
        db.release();
    } catch (const std::exception& error) {
        Logger::Error("Adding missing languages to Tolvan DB failed: {}", error.what());
    }
    return {result, fundamentals::nullOpt};
}

void recreateTolvanDb()
{
    const std::string path = tolvanDatabasePathFileName();
    // The old file is moved before the new one is made, so a failure while creating leaves the old
    // library under the set-aside name.
    if (file_system::fileExists(path)) {
        sql_fundamentals::internals::setAsideDatabaseFile(path, tolvanDbSetAsidePath());
    } else {
        sql_fundamentals::internals::removeStaleCompanions(path);
    }
    dropCreateTolvanDbUnderLock("recreateTolvanDb", "recreateTolvanDb");
}

void dropCreate(sql_fundamentals::DatabaseSession& session)
{
    // Whatever the caller did earlier in this transaction is kept, and a rollback cannot undo it
    // if drop() or create() fails.
    if (session.isTransaction()) {
        session.commit();
    }
    sql::internals::drop(session);
    sql::internals::create(session);
}

bool exists()
{
    return file_system::fileExists(tolvanDatabasePathFileName());
}

bool shouldAttemptTolvanDbUpgrade()
{
    if (!exists()) {
        return false;
    }
    // Only read from, so there is no release(): the destructor ends the transaction with a debug
    // line. The comparison below is also true for 0 and for a version above 39.
    TolvanDb db("isTolvanDbUpgradeNeeded");
    return sql_fundamentals::fetchVersion(db.session()) != currentTolvanDbSchema;
}

}  // namespace tolvan::product_storage::tolvan_db

namespace tolvan::data {
namespace {

std::mutex& tolvanDbNotifierMutex()
{
    static std::mutex mutex;
    return mutex;
}

using Notifier = std::function<void(const product_storage::tolvan_db::TolvanDbSetAside&)>;

Notifier& tolvanDbRecreationNotifier()
{
    static Notifier notifier;
    return notifier;
}

}  // namespace

void setTolvanDbRecreationNotifier(Notifier notifier)
{
    const std::lock_guard lock(tolvanDbNotifierMutex());
    // Replaces the previous notifier; an empty function removes it.
    tolvanDbRecreationNotifier() = std::move(notifier);
}

product_storage::tolvan_db::TolvanDbCheck checkTolvanDb()
{
    using sql_fundamentals::DbInitializationResult;
    auto check = product_storage::tolvan_db::checkOrRecreateTolvanDb();
    if (check.setAside.hasValue()) {
        Notifier notifier;
        {
            // Only the copy is made under the lock. The notifier runs after it is released, so it
            // may install another notifier itself, which would otherwise lock the same std::mutex
            // twice.
            const std::lock_guard lock(tolvanDbNotifierMutex());
            notifier = tolvanDbRecreationNotifier();
        }
        // An empty std::function would throw when called. The call comes before the rows below, so
        // the user is told even if writing them fails.
        if (notifier) {
            notifier(*check.setAside);
        }
    }
    if (check.result == DbInitializationResult::UpToDate) {
        return check;
    }
    product_storage::tolvan_db::TolvanDb db("Tolvan DB post initialization procedures");
    external_platforms_fundamentals::addOsCompatibilitiesToDatabase(db.session());
    external_platforms_fundamentals::addPlatformsToDatabase(db.session());
    db.release();
    return check;
}

sql_fundamentals::DbInitializationResult initializeTolvanDb()
{
    return checkTolvanDb().result;
}

}  // namespace tolvan::data
