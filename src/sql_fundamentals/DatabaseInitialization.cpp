/*
 * Supplies the steps that createOrUpgradeDatabaseIfNeeded combines when it prepares a database
 * file: checking for it, clearing or moving files, and logging the reason. A database and its
 * companion files are moved as one unit, since SQLite finds the companions by name. The caller has
 * destroyed its Db before it sets a file aside, so its own session no longer holds the file open.
 */
#include "sql_fundamentals/DatabaseInitialization.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Join.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <fmt/format.h>

#include <array>

namespace tolvan::sql_fundamentals::internals {

using service_library::Logger;

namespace {

// SQLite keeps a database's uncommitted or un-checkpointed pages beside it: they belong to the file
// and must go with it, or the next database made at the path would read them.
constexpr std::array<const char*, 3> companionSuffixes{"-journal", "-wal", "-shm"};

}  // namespace

void setAsideDatabaseFile(const std::string& path, const std::string& setAsidePath)
{
    // Clears the companions of an older copy first. If the file now set aside has no "-wal" of its
    // own, the old one would otherwise end up beside it as if it belonged to it.
    for (const char* suffix : companionSuffixes) {
        if (file_system::fileOrDirectoryExists(setAsidePath + suffix)) {
            file_system::deleteFileOrDirectory(setAsidePath + suffix, false);
        }
    }
    // The database moves before its companions, so an exception here leaves them beside it.
    file_system::moveFileOrDirectory(path, setAsidePath);
    // The suffix follows the whole new name: "a.db-wal" becomes "a.db.corrupt-wal", which is where
    // SQLite looks when "a.db.corrupt" is opened.
    for (const char* suffix : companionSuffixes) {
        if (file_system::fileExists(path + suffix)) {
            file_system::moveFileOrDirectory(path + suffix, setAsidePath + suffix);
        }
    }
}

// Call this only while the database file is missing: beside an existing one, the "-wal" file may
// hold committed pages not yet copied into it, and deleting it would lose them.
void removeStaleCompanions(const std::string& path)
{
    for (const char* suffix : companionSuffixes) {
        if (file_system::fileExists(path + suffix)) {
            Logger::Warning("Removing '{}{}', left behind by a database file that no longer exists.", path, suffix);
            file_system::deleteFile(path + suffix);
        }
    }
}

void logUnavailableDatabase(const std::string& databaseName, const char* phase, const std::exception& error)
{
    Logger::Error("The {} could not be reached during its {}; the file is kept as it is. {}", databaseName, phase,
                  databaseFailureText(error));
}

void createFolderOfDatabase(const std::string& path)
{
    file_system::createDirectoryForFile(path);
}

bool databaseFileExists(const std::string& path)
{
    return file_system::fileExists(path);
}

// Gives one wording to both the exception of upgradeDatabaseIfNeeded and the log line of
// setAsideNewerDatabase.
std::string newerVersionMessage(const std::string& databaseName, unsigned version, unsigned supported)
{
    return fmt::format("The {} schema version {} is greater than the supported client DB schema version {}.",
                       databaseName, version, supported);
}

// Only logs. The caller then empties the file in place, so this path leaves no ".corrupt" copy.
void logUpgradeFailure(const std::string& databaseName, const std::exception& error, unsigned supported)
{
    Logger::Error("{} upgrade failed with exception {}; wiping database and creating empty in schema version {}.",
                  databaseName, error.what(), supported);
}

void setAsideDamagedDatabase(const std::string& path, const IntegrityCheckResult& integrity)
{
    // Logged before the move, so the reason is on record even if the move throws. The separator
    // closes and reopens the quotes: errors a and b print as 'a', 'b'.
    Logger::Error(
        "Recreating '{}' as its integrity status is '{}'. The old DB is stored as '{}.corrupt'. Errors: '{}'.", path,
        integrity.status, path, fundamentals::string_algorithms::join(integrity.errors, "', '"));
    setAsideDatabaseFile(path, path + ".corrupt");
}

void setAsideNewerDatabase(const std::string& databaseName, const std::string& path, unsigned version,
                           unsigned supported)
{
    Logger::Error("{} Recreating '{}' empty in schema version {}; the old DB is stored as '{}.corrupt'.",
                  newerVersionMessage(databaseName, version, supported), path, supported, path);
    setAsideDatabaseFile(path, path + ".corrupt");
}

}  // namespace tolvan::sql_fundamentals::internals
