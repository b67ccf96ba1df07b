#pragma once

#include "fundamentals/IncrementalUpgrader.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DbInitializationResult.h"
#include "sql_fundamentals/IntegrityChecks.h"
#include "sql_fundamentals/SchemaVersion.h"

#include <exception>
#include <string>

// Preparation of a versioned database file (other than the main database) before its first use.
// The routines run on the caller's thread; each phase opens its own Db under its own session name
// and destroys it before the next phase. Db gives its session through session(); destroying a Db
// closes the session and releases what the Db holds.
namespace tolvan::sql_fundamentals {

namespace internals {

// The parts of the routines that do not depend on their template arguments.
void createFolderOfDatabase(const std::string& path);
bool databaseFileExists(const std::string& path);
std::string newerVersionMessage(const std::string& databaseName, unsigned version, unsigned supported);
void logUpgradeFailure(const std::string& databaseName, const std::exception& error, unsigned supported);
// Moves the file, and its journal, WAL and shared-memory files, to its ".corrupt" name (an older
// set-aside copy is replaced), after the log line that says why.
void setAsideDamagedDatabase(const std::string& path, const IntegrityCheckResult& integrity);
void setAsideNewerDatabase(const std::string& databaseName, const std::string& path, unsigned version,
                           unsigned supported);
// Moves the file and its journal, WAL and shared-memory files to `setAsidePath` and the same
// suffixes; an older set-aside file and its companions are replaced.
void setAsideDatabaseFile(const std::string& path, const std::string& setAsidePath);
// Deletes journal, WAL and shared-memory files left beside a missing database file: a new file
// at the path would otherwise read another file's pages from them.
void removeStaleCompanions(const std::string& path);
// A failure that leaves the file as it is (isDatabaseUnavailable): logged with the phase that met
// it, for the caller to receive.
void logUnavailableDatabase(const std::string& databaseName, const char* phase, const std::exception& error);

inline std::string phaseSessionName(const std::string& databaseName, const char* phase)
{
    return databaseName + " createOrUpgradeDatabaseIfNeeded -- " + phase;
}

template <typename Db, typename Open, typename DropCreate>
void dropCreateIn(const std::string& sessionName, Open& openDatabase, DropCreate& dropCreate)
{
    Db db = openDatabase(sessionName);
    dropCreate(db);
}

}  // namespace internals

// Makes the file at `path` exist, sound, at schema version V:
// - no file: `dropCreate` on a new file (Created);
// - the integrity check finds damage: the file is set aside under its ".corrupt" name and created
//   anew (Recreated);
// - a version newer than V: set aside the same way and created anew (Recreated), so that a newer
//   client's data is not lost;
// - otherwise `upgrade(db, databaseName)` (UpToDate or Upgraded); when it throws, the file is
//   emptied in place by `dropCreate` (Recreated).
// A database that cannot be reached (isDatabaseUnavailable: busy, locked, read-only, full, I/O,
// cannot open) is not damaged: such a failure in any phase reaches the caller and the file stays
// as it is.
// `openDatabase(sessionName)` returns a Db by value. Failures to open a Db for the integrity check
// or a recreation, of `dropCreate` and of setting a file aside reach the caller.
template <unsigned V, typename Db, typename Open, typename DropCreate, typename Upgrade>
DbInitializationResult createOrUpgradeDatabaseIfNeeded(const std::string& databaseName, const std::string& path,
                                                       Open openDatabase, DropCreate dropCreate, Upgrade upgrade)
{
    internals::createFolderOfDatabase(path);
    if (!internals::databaseFileExists(path)) {
        service_library::Logger::Info("Creating empty {} in schema version {}.", databaseName, V);
        internals::removeStaleCompanions(path);
        internals::dropCreateIn<Db>(internals::phaseSessionName(databaseName, "drop-create"), openDatabase, dropCreate);
        return DbInitializationResult::Created;
    }

    const IntegrityCheckResult integrity = [&] {
        try {
            Db db = openDatabase(internals::phaseSessionName(databaseName, "integrity check"));
            return databaseIntegrityStatus(databaseName, db.session());
        } catch (const std::exception& error) {
            if (isDatabaseUnavailable(error)) {
                internals::logUnavailableDatabase(databaseName, "integrity check", error);
            }
            throw;
        }
    }();
    if (integrity.status != DatabaseIntegrityStatus::Healthy) {
        internals::setAsideDamagedDatabase(path, integrity);
        internals::dropCreateIn<Db>(internals::phaseSessionName(databaseName, "recreate"), openDatabase, dropCreate);
        return DbInitializationResult::Recreated;
    }

    unsigned newerVersion = 0;
    try {
        Db db = openDatabase(internals::phaseSessionName(databaseName, "upgrade"));
        const unsigned stored = fetchVersion(db.session());
        if (stored <= V) {
            return upgrade(db, databaseName);
        }
        newerVersion = stored;
    } catch (const std::exception& error) {
        if (isDatabaseUnavailable(error)) {
            internals::logUnavailableDatabase(databaseName, "upgrade", error);
            throw;
        }
        internals::logUpgradeFailure(databaseName, error, V);
        internals::dropCreateIn<Db>(internals::phaseSessionName(databaseName, "drop-create (failure)"), openDatabase,
                                    dropCreate);
        return DbInitializationResult::Recreated;
    }
    internals::setAsideNewerDatabase(databaseName, path, newerVersion, V);
    internals::dropCreateIn<Db>(internals::phaseSessionName(databaseName, "recreate"), openDatabase, dropCreate);
    return DbInitializationResult::Recreated;
}

// Brings a sound database to V through the steps Upgrader<1> ... Upgrader<V - 1>, each built from
// the session. A version above V, or 0, throws DatabaseDataError.
template <unsigned V, typename Db, template <unsigned> class Upgrader>
DbInitializationResult upgradeDatabaseIfNeeded(Db& db, const std::string& databaseName)
{
    const unsigned version = fetchVersion(db.session());
    if (version == V) {
        service_library::Logger::Info("{} is up to date. Schema version: {}.", databaseName, version);
        return DbInitializationResult::UpToDate;
    }
    if (version > V) {
        throw DatabaseDataError(internals::newerVersionMessage(databaseName, version, V));
    }
    service_library::Logger::Info("Initializing {} conversion from schema version {} to {}.", databaseName, version, V);
    if (version == 0) {
        throw DatabaseDataError(databaseName + " schema version is zero.");
    }
    fundamentals::upgrade<1, V, Upgrader>(version, db.session());
    return DbInitializationResult::Upgraded;
}

// Whether the file exists and its stored version is not V. No integrity check is made.
template <unsigned V, typename Db, typename Open>
bool shouldAttemptDatabaseUpgrade(const std::string& databaseName, const std::string& path, Open openDatabase)
{
    if (!internals::databaseFileExists(path)) {
        return false;
    }
    Db db = openDatabase(databaseName + " isDatabaseUpgradeNeeded");
    return fetchVersion(db.session()) != V;
}

}  // namespace tolvan::sql_fundamentals
