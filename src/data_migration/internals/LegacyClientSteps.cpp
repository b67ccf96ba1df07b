#include "data_migration/internals/LegacyClientSteps.h"

#include "error_handling/TracedError.h"
#include "file_system/DirectoryListing.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "preferences/Preferences.h"
#include "preferences/StoragePath.h"
#include "product_storage/TolvanDb.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::data_migration::internals {

namespace {

using service_library::Logger;

constexpr const char* legacyDatabaseFileName = "tolvan.db";
// Where the copy is written before it is renamed into place; a copy cut short leaves only this.
constexpr const char* legacyCopySuffix = ".copying";

void registerLegacyCopyConnector()
{
    static std::once_flag registered;
    std::call_once(registered, [] { Poco::Data::SQLite::Connector::registerConnector(); });
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Flushes a file or a folder to disk; throws with the errno of the failing call.
void syncToDisk(const std::string& path, bool folder)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (descriptor < 0) {
        throw error_handling::TracedError("Could not open '" + path + "' to flush it: errno " + std::to_string(errno));
    }
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (result != 0) {
        throw error_handling::TracedError("Could not flush '" + path + "' to disk: errno " + std::to_string(error));
    }
}

// The old database as SQLite reads it, its write-ahead log included, written whole to `target`.
void copyLegacyDatabase(const std::string& source, const std::string& target)
{
    registerLegacyCopyConnector();
    const std::string temporary = target + legacyCopySuffix;
    std::remove(temporary.c_str());
    try {
        Poco::Data::Session session("SQLite", source);
        std::string into = temporary;
        session << "VACUUM INTO ?", Poco::Data::Keywords::use(into), sql_fundamentals::now;
        session.close();
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    // On disk before it takes the main database's name, and the name on disk before the run goes
    // on: a crash must never leave a main database that is only partly written.
    const std::string folder = folderOf(target);
    try {
        syncToDisk(temporary, false);
        syncToDisk(folder, true);
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        throw error_handling::TracedError("The copy could not be renamed to '" + target + "': errno " +
                                          std::to_string(error));
    }
    try {
        syncToDisk(target, false);
        syncToDisk(folder, true);
    } catch (...) {
        // A copy whose rename may not survive a crash is no copy: the next start makes it again.
        std::remove(target.c_str());
        throw;
    }
}

// Leading white space skipped, then decimal digits up to the first other character; a text that
// does not begin with a digit, or a number beyond 64 bits, throws.
std::uint64_t parseSavedUserId(const std::string& text)
{
    std::size_t position = 0;
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])) != 0) {
        ++position;
    }
    if (position == text.size() || std::isdigit(static_cast<unsigned char>(text[position])) == 0) {
        throw std::invalid_argument("The saved user ID '" + text + "' does not begin with a decimal number.");
    }
    std::uint64_t value = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])) != 0; ++position) {
        const auto digit = static_cast<std::uint64_t>(text[position] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            throw std::out_of_range("The saved user ID '" + text + "' does not fit 64 bits.");
        }
        value = value * 10 + digit;
    }
    return value;
}

bool isPerUserCacheFolderName(const std::string& name)
{
    if (name.rfind("user", 0) == 0) {
        return true;
    }
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isLinkAt(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

void cleanUpWebcacheFolder(const std::string& base)
{
    if (base.empty() || base.front() != '/') {
        Logger::Warning("The web cache folder '{}' is not an absolute path; nothing is cleaned up.", base);
        return;
    }
    if (!file_system::Path(base).doesExist()) {
        return;
    }
    for (const file_system::Path& folder : file_system::listSubDirectories(base)) {
        const std::string& path = folder.string();
        const std::string name = path.size() > base.size() + 1 ? path.substr(base.size() + 1) : std::string();
        if (!isPerUserCacheFolderName(name)) {
            continue;
        }
        if (isLinkAt(path)) {
            file_system::deleteFile(folder);
        } else if (!file_system::deleteFileOrDirectory(folder, true)) {
            throw error_handling::TracedError("The web cache folder '" + path + "' could not be deleted.");
        }
    }
}

void copy1_2DatabaseTo2_0()
{
    const std::string source = preferences::StoragePath::storagePath() + "/" + legacyDatabaseFileName;
    const std::string target = product_storage::tolvan_db::tolvanDatabasePathFileName();
    if (!file_system::Path(source).doesExist()) {
        Logger::Info("Aborting the pre-upgrade 1.2 -> 2.0 migration since tolvan.db doesn't exist.");
        return;
    }
    if (file_system::Path(source) == file_system::Path(target)) {
        Logger::Info("Aborting the pre-upgrade 1.2 -> 2.0 migration since the paths to Tolvan DB for both are the "
                     "same: '{}'",
                     source);
        return;
    }
    try {
        copyLegacyDatabase(source, target);
    } catch (const std::exception& error) {
        // Going on would make an empty main database in its place, and the next start would never
        // copy the old library again: the run fails instead, to be tried again at the next start.
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Pre-upgrade 1.2 -> 2.0 migration failed: {}", text);
        throw error_handling::TracedError("The 1.2 database '" + source + "' could not be copied to '" + target +
                                          "': " + text);
    }
}

void saveCurrentUserId()
{
    try {
        const std::uint64_t userId = parseSavedUserId(preferences::Preferences::Instance().userId());
        if (userId == 0) {
            Logger::Info("Currently saved user ID in Preferences is empty. Won't migrate.");
            return;
        }
        product_storage::tolvan_db::TolvanDb database("SaveCurrentUserId");
        sql_fundamentals::DatabaseSessionLockGuard guard("SaveCurrentUserIdLockGuard", database.session());
        sql_fundamentals::WriteStatement statement(database.session());
        std::uint64_t id = userId;
        statement << "INSERT OR IGNORE INTO Users (id) VALUES (:id)", Poco::Data::Keywords::use(id),
            sql_fundamentals::now;
        guard.release();
        database.release();
    } catch (const std::exception& error) {
        Logger::Warning("Failed to parse user ID, while migrating database, error {}.",
                        error_handling::shortErrorMessage(error));
    }
}

void migrateToRelease2_0()
{
    product_storage::tolvan_db::TolvanDb database("Release 2.0 Migration");
    sql_fundamentals::DatabaseSession& session = database.session();
    Logger::Info("Creating mapped entries for QOV products to game pieces.");
    std::int64_t added = 0;
    {
        sql_fundamentals::DatabaseSessionLockGuard guard("Release 2.0 Migration", session);
        {
            sql_fundamentals::WriteStatement keys(session);
            keys << "INSERT INTO ReleaseKeys (key) SELECT 'qov_' || id FROM Products "
                    "WHERE 'qov_' || id NOT IN (SELECT key FROM ReleaseKeys)",
                sql_fundamentals::now;
        }
        {
            sql_fundamentals::WriteStatement mappings(session);
            mappings << "INSERT INTO ProductsToReleaseKeys (externalId, qovId, releaseKey) "
                        "SELECT NULL, id, 'qov_' || id FROM Products "
                        "WHERE id NOT IN (SELECT qovId FROM ProductsToReleaseKeys WHERE qovId IS NOT NULL)",
                sql_fundamentals::now;
        }
        sql_fundamentals::ReadStatement changes(session);
        changes >> "SELECT changes()", Poco::Data::Keywords::into(added), sql_fundamentals::now;
        guard.release();
    }
    Logger::Info("Created {} mapped entries for QOV products.", added);
    preferences::Preferences& preferences = preferences::Preferences::Instance();
    if (preferences.startingPage() == fundamentals::constants::startupPageStore) {
        preferences.setStartingPage("home");
    }
    cleanUpWebcache();
    database.release();
}

void cleanUpWebcache()
{
    cleanUpWebcacheFolder(ApplicationEnvironment::GetWebcachePath());
}

}  // namespace tolvan::data_migration::internals
