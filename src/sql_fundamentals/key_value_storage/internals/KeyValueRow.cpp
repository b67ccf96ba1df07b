/*
 * Reads, writes and removes one row by its key, with the SQL taken from the KeyValueTable that the
 * derived entity passes in. Keys and values cross the database boundary as BLOBs, and tables that
 * protect values have them encrypted just before writing and decrypted just after reading.
 * Retrieving and storing report expected failures as outcomes, whereas removing a missing key
 * throws.
 */
#include "sql_fundamentals/key_value_storage/internals/KeyValueRow.h"

#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"

#include <Poco/Data/LOB.h>
#include <fmt/format.h>

#include <vector>

namespace tolvan::sql_fundamentals::key_value_storage::internals {
namespace {

using namespace Poco::Data::Keywords;

// The explicit size keeps zero bytes, with which every protected value begins. Keys must be bound
// as BLOBs throughout, since SQLite never treats a BLOB as equal to a text of the same bytes.
Poco::Data::BLOB toBlob(const std::string& bytes)
{
    return Poco::Data::BLOB(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string fromBlob(const Poco::Data::BLOB& blob)
{
    return std::string(reinterpret_cast<const char*>(blob.rawContent()), blob.size());
}

}  // namespace

// Keeps only the address of the table, which must outlive the row.
KeyValueRow::KeyValueRow(std::string key, std::string value, const KeyValueTable& table)
    : m_key(std::move(key)), m_value(std::move(value)), m_table(&table)
{
}

// Replaces the value only on success; after any other outcome it is as before.
DatabaseOperationOutcome KeyValueRow::retrieve(DatabaseSession& session)
{
    if (m_key.empty()) {
        return {DatabaseOperationResult::InvalidData, "Cannot retrieve value under empty key."};
    }
    const Poco::Data::BLOB key = toBlob(m_key);
    // A vector, so that a missing row shows as no elements rather than as an empty value.
    std::vector<Poco::Data::BLOB> values;
    ReadStatement statement(session);
    statement >> std::string(m_table->retrieveSql), useRef(key), into(values), sql_fundamentals::now;
    if (values.empty()) {
        return {DatabaseOperationResult::MissingEntity, fmt::format("Could not find key '{}' in the database", m_key)};
    }
    const std::string stored = fromBlob(values.front());
    m_value = m_table->protectsValues ? CredentialProtection::unprotect(m_key, stored) : stored;
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome KeyValueRow::store(DatabaseSession& session) const
{
    if (m_key.empty()) {
        return {DatabaseOperationResult::InvalidData, "Cannot store a value under an empty key."};
    }
    if (m_value.empty()) {
        return {DatabaseOperationResult::InvalidData, fmt::format("Cannot store an empty value (key: '{}').", m_key)};
    }
    const Poco::Data::BLOB key = toBlob(m_key);
    // Encrypted anew on each store, so the column changes even when the plain value does not.
    const Poco::Data::BLOB value =
        toBlob(m_table->protectsValues ? CredentialProtection::protect(m_key, m_value) : m_value);
    if (exists(session)) {
        WriteStatement statement(session);
        // Values are bound in order of appearance: the update names the value first, the insert
        // below the key first. useRef does not copy, so both BLOBs must live until the statement
        // has run.
        statement << std::string(m_table->updateSql), useRef(value), useRef(key), sql_fundamentals::now;
        // Another connection may have removed the row since it was found.
        if (changedRows(session) == 0) {
            return {DatabaseOperationResult::NoRecordsModified,
                    fmt::format("The value of key '{}' was not updated: the key is no longer stored.", m_key)};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    WriteStatement statement(session);
    statement << std::string(m_table->insertSql), useRef(key), useRef(value), sql_fundamentals::now;
    return {DatabaseOperationResult::Inserted, {}};
}

void KeyValueRow::remove(DatabaseSession& session) const
{
    if (!exists(session)) {
        throw GeneralDatabaseError("Trying to remove non existing key.");
    }
    const Poco::Data::BLOB key = toBlob(m_key);
    WriteStatement statement(session);
    statement << std::string(m_table->removeSql), useRef(key), sql_fundamentals::now;
}

// The key column is unique, so the count is 0 or 1. The value is not read, hence no credentials
// key is needed.
bool KeyValueRow::exists(DatabaseSession& session) const
{
    const Poco::Data::BLOB key = toBlob(m_key);
    Poco::Int64 count = 0;
    ReadStatement statement(session);
    statement >> std::string(m_table->existsSql), useRef(key), into(count), sql_fundamentals::now;
    return count != 0;
}

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
