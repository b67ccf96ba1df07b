/*
 * Binds the generic key-value row to the general table and supplies the SQL and row conversion for
 * handling that table as a whole. Values are written and read as they are, without encryption.
 */
#include "sql_fundamentals/key_value_storage/internals/KeyValueEntity.h"

#include "sql_fundamentals/ColumnReading.h"

namespace tolvan::sql_fundamentals::key_value_storage::internals {
namespace {

// Positional, in the field order of KeyValueTable; the closing false turns value protection off.
// KeyValueRow keeps a pointer to it, so it has to outlive the rows.
constexpr KeyValueTable keyValueTable{
    "\nSELECT value\nFROM KeyValueStorage\nWHERE key = ?;\n\t\t",
    "\nUPDATE KeyValueStorage\nSET\n\tvalue = :value\nWHERE\nkey = :key;\n\t\t\t",
    "\nINSERT INTO KeyValueStorage(key, value)\nVALUES(:key, :value);\n\t\t",
    "\nDELETE FROM KeyValueStorage\nWHERE key=:key;\n\t\t",
    "SELECT COUNT(key) FROM KeyValueStorage WHERE key = ?;",
    false,
};

}  // namespace

KeyValueEntity::KeyValueEntity(std::string key, std::string value)
    : KeyValueRow(std::move(key), std::move(value), keyValueTable)
{
}

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals

namespace tolvan::sql_fundamentals {

using key_value_storage::internals::KeyValueEntity;

const std::string& EntityTrait<KeyValueEntity>::allEntriesSql()
{
    static const std::string sql = "SELECT key, value FROM KeyValueStorage";
    return sql;
}

const std::string& EntityTrait<KeyValueEntity>::deleteAllEntriesSql()
{
    static const std::string sql = "DELETE FROM KeyValueStorage";
    return sql;
}

// The session is not needed, since both columns come from the row itself.
KeyValueEntity EntityTrait<KeyValueEntity>::toEntity(Poco::Data::Row& row, DatabaseSession&)
{
    std::string key = readColumn<std::string>(row, "key");
    std::string value = readColumn<std::string>(row, "value");
    return KeyValueEntity(std::move(key), std::move(value));
}

}  // namespace tolvan::sql_fundamentals
