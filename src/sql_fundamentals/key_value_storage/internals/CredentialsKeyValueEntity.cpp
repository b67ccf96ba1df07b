/*
 * Binds the generic key-value row to the credentials table and supplies the SQL and row conversion
 * for handling that table as a whole. Single rows go through KeyValueRow, which protects and
 * unprotects values because the table's flag is set; rows read in bulk are unprotected in toEntity
 * instead.
 */
#include "sql_fundamentals/key_value_storage/internals/CredentialsKeyValueEntity.h"

#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"

namespace tolvan::sql_fundamentals::key_value_storage::internals {
namespace {

// Filled by position, so the statements must keep the field order of KeyValueTable. Rows hold a
// pointer to this object, which its static storage keeps valid.
constexpr KeyValueTable credentialsTable{
    "\nSELECT value\nFROM CredentialsKeyValueStorage\nWHERE key = ?;\n\t\t",
    "\nUPDATE CredentialsKeyValueStorage\nSET\n\tvalue = :value\nWHERE\n\tkey = :key;\n\t\t\t",
    "\nINSERT INTO CredentialsKeyValueStorage(key, value)\nVALUES(:key, :value);\n\t\t",
    "\nDELETE FROM CredentialsKeyValueStorage\nWHERE key=:key;\n\t\t",
    "SELECT COUNT(key) FROM CredentialsKeyValueStorage WHERE key = ?;",
    true,
};

}  // namespace

// Takes the plain value; encryption happens when the row is stored.
CredentialsKeyValueEntity::CredentialsKeyValueEntity(std::string key, std::string value)
    : KeyValueRow(std::move(key), std::move(value), credentialsTable)
{
}

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals

namespace tolvan::sql_fundamentals {

using key_value_storage::internals::CredentialsKeyValueEntity;

const std::string& EntityTrait<CredentialsKeyValueEntity>::allEntriesSql()
{
    static const std::string sql = "SELECT key, value FROM CredentialsKeyValueStorage";
    return sql;
}

const std::string& EntityTrait<CredentialsKeyValueEntity>::deleteAllEntriesSql()
{
    static const std::string sql = "DELETE FROM CredentialsKeyValueStorage";
    return sql;
}

CredentialsKeyValueEntity EntityTrait<CredentialsKeyValueEntity>::toEntity(Poco::Data::Row& row, DatabaseSession&)
{
    // Read before the value, which can be unprotected only with the key it was stored under. A
    // value that does not authenticate throws here, so no entity is made for that row.
    std::string key = readColumn<std::string>(row, "key");
    std::string value =
        key_value_storage::internals::CredentialProtection::unprotect(key, readColumn<std::string>(row, "value"));
    return CredentialsKeyValueEntity(std::move(key), std::move(value));
}

}  // namespace tolvan::sql_fundamentals
