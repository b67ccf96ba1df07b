#pragma once

#include "sql_fundamentals/DbInitializationResult.h"

#include <string>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The key-value storage databases: one SQLite file "<prefix>-storage.db" per prefix in the folder
// "plugins" of the client's storage folder. Every function that takes a prefix refuses an empty
// one with TracedError "Unable to get key value storage DB with no prefix." before touching a file.
namespace tolvan::sql_fundamentals::key_value_storage {

// The folder of all storage databases, read anew on every call.
std::string keyValueStorageDbDirectory();
std::string keyValueStorageDbFile(const std::string& prefix);
bool exists(const std::string& prefix);

// The prefixes of the files present directly in the folder, in listing order (a missing folder
// lists nothing). The names compare case-sensitively, as the file system does.
std::vector<std::string> findAllKeyValueStorageDbPrefixes();

// Makes the file of the prefix exist at the current schema version (created, upgraded, or set
// aside and recreated; see createOrUpgradeDatabaseIfNeeded).
DbInitializationResult createOrUpgradeKeyValueStorageDbIfNeeded(const std::string& prefix);
// True when the file exists and its version is not the current one.
bool shouldAttemptKeyValueStorageDbUpgrade(const std::string& prefix);

// Drops everything in the database and creates the current schema; takes no write lock.
void dropCreate(DatabaseSession& session);

}  // namespace tolvan::sql_fundamentals::key_value_storage
