#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "preferences/StoragePath.h"
#include "sql_fundamentals/DatabaseInitialization.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDb.h"
#include "sql_fundamentals/key_value_storage/internals/KeyValueStorageDbUpgrader.h"
#include "sql_fundamentals/key_value_storage/internals/Schema.h"

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tolvan::sql_fundamentals::key_value_storage {
namespace {

constexpr std::string_view databaseName = "Key value DB";
constexpr std::string_view fileSuffix = "-storage.db";
constexpr unsigned version = internals::currentSchemaVersion;

KeyValueStorageDb openDatabase(const std::string& sessionName, const std::string& prefix)
{
    return KeyValueStorageDb(sessionName, prefix);
}

}  // namespace

std::string keyValueStorageDbDirectory()
{
    return fundamentals::path_algorithms::appendPath(preferences::StoragePath::storagePath(), "plugins");
}

std::string keyValueStorageDbFile(const std::string& prefix)
{
    if (prefix.empty()) {
        throw error_handling::TracedError("Unable to get key value storage DB with no prefix.");
    }
    return fundamentals::path_algorithms::appendPath(keyValueStorageDbDirectory(),
                                                     fmt::format("{}-storage.db", prefix));
}

bool exists(const std::string& prefix)
{
    return file_system::fileExists(keyValueStorageDbFile(prefix));
}

std::vector<std::string> findAllKeyValueStorageDbPrefixes()
{
    std::vector<std::string> prefixes;
    std::error_code error;
    std::filesystem::directory_iterator entries(keyValueStorageDbDirectory(), error);
    if (error) {
        return prefixes;
    }
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(error) || !name.ends_with(fileSuffix)) {
            continue;
        }
        prefixes.push_back(name.substr(0, name.rfind('-')));
    }
    return prefixes;
}

DbInitializationResult createOrUpgradeKeyValueStorageDbIfNeeded(const std::string& prefix)
{
    const std::string file = keyValueStorageDbFile(prefix);
    return createOrUpgradeDatabaseIfNeeded<version, KeyValueStorageDb>(
        std::string(databaseName), file,
        [&prefix](const std::string& sessionName) { return openDatabase(sessionName, prefix); },
        [](KeyValueStorageDb& db) { dropCreate(db.session()); },
        [](KeyValueStorageDb& db, const std::string& name) {
            return upgradeDatabaseIfNeeded<version, KeyValueStorageDb, internals::KeyValueStorageDbUpgrader>(db, name);
        });
}

bool shouldAttemptKeyValueStorageDbUpgrade(const std::string& prefix)
{
    const std::string file = keyValueStorageDbFile(prefix);
    return shouldAttemptDatabaseUpgrade<version, KeyValueStorageDb>(
        std::string(databaseName), file,
        [&prefix](const std::string& sessionName) { return openDatabase(sessionName, prefix); });
}

void dropCreate(DatabaseSession& session)
{
    internals::drop(session);
    internals::create(session);
}

}  // namespace tolvan::sql_fundamentals::key_value_storage
