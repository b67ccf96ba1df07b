#pragma once

#include <string_view>

namespace Poco::Data {
class Session;
}

namespace tolvan::sql_fundamentals::key_value_storage::internals {

namespace schema_version1 {
extern const std::string_view createTableKeyValueStorageSql;
}

namespace schema_version2 {
extern const std::string_view createTableCredentialsKeyValueStorageSql;
}

// The current schema version of a key-value storage database.
inline constexpr unsigned currentSchemaVersion = 2;

// Creates both tables and records the current version; GeneralDatabaseError on failure.
void create(Poco::Data::Session& session);
// Drops every view and table (by the names the file lists, quoted) and records version 0;
// foreign-key enforcement is off meanwhile and on again afterwards, also on failure.
void drop(Poco::Data::Session& session);

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
