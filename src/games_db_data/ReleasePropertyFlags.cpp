/*
 * Implements the two three-state flags that live as columns of a release's ReleaseProperties row.
 * Reads go through readReleaseFlag, which tells a missing row from a NULL column; stores go
 * through storeReleaseFlag, which compares with the stored flag and then updates or inserts. Since
 * both flags share the row, the first one stored may insert it and the other then updates it. A
 * flag counts as existing when its column is not NULL, so a stored Unknown exists. Keys are
 * checked before a retrieve or store touches the database.
 */
#include "games_db_data/IsGameDlc.h"
#include "games_db_data/IsVisibleInLibrary.h"
#include "games_db_data/internals/ReleasePropertyRows.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/Types.h>
#include <fmt/format.h>

#include <ostream>

namespace tolvan::games_db_data {

using fundamentals::GameReleaseKey;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

// The flag's column of the key's row: empty without a row, an empty value for NULL.
struct StoredReleaseFlag {
    // Lets IsGameDlc::retrieve choose between its two messages for a flag that is not stored.
    bool hasRow = false;
    fundamentals::Optional<fundamentals::Tribool> value;
};

// The route through a record set, taken when the column holds neither NULL nor an integer; the Var
// then converts the value to a number or throws.
StoredReleaseFlag readReleaseFlagFromRecords(DatabaseSession& session, const std::string& sql,
                                             const GameReleaseKey& key)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> sql, Poco::Data::Keywords::bind(key.str()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    StoredReleaseFlag stored;
    if (records.rowCount() == 0) {
        return stored;
    }
    stored.hasRow = true;
    const Poco::Dynamic::Var value = records.value(0, 0);
    if (!value.isEmpty()) {
        stored.value = internals::storedTribool(value);
    }
    return stored;
}

// Read before every store of a flag, and by every store again: the text, fixed in the code, is
// compiled once per session. A value not stored as a number (or NULL) is read through the record
// set as before, so that both ways give the same flag and the same errors.
StoredReleaseFlag readReleaseFlag(DatabaseSession& session, const std::string& sql, const GameReleaseKey& key)
{
    using sql_fundamentals::internals::PreparedQuery;
    {
        auto& query = session.preparedQuery(sql);
        // Ends this use of the session's shared statement on every way out of the block, also when
        // storedTribool throws, and before the record set route runs the same text.
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, key.str());
        StoredReleaseFlag stored;
        if (!query.step()) {
            return stored;
        }
        // Columns count from 0, whereas the parameter bound above counts from 1.
        const PreparedQuery::Column column{0};
        if (query.isNull(column)) {
            stored.hasRow = true;
            return stored;
        }
        // Text or a real number falls through to the record set below.
        if (query.isInteger(column)) {
            stored.hasRow = true;
            stored.value = internals::storedTribool(Poco::Dynamic::Var(Poco::Int64{query.readInt64(column)}));
            return stored;
        }
    }
    return readReleaseFlagFromRecords(session, sql, key);
}

// The three moves of a flag's store: nothing when the stored flag is equal, an update of the
// key's row when there is one, else the key and then a new row.
struct ReleaseFlagStatements {
    // Binds the value first and the key second, so its placeholders must come in that order; the
    // insert takes the key first.
    const char* update;
    const char* insert;
    std::string updateFailure;
    std::string insertFailure;
};

// With no row, storing Yes writes the key, inserts 1 and gives Inserted; storing Yes again gives
// AlreadyUpToDate without a write; storing No then gives Updated with 0 in the column.
template <typename Flag>
DatabaseOperationOutcome storeReleaseFlag(DatabaseSession& session, const Flag& flag, const GameReleaseKey& key,
                                          fundamentals::Tribool value, const ReleaseFlagStatements& statements)
{
    const int weak = fundamentals::toWeak(value);
    bool update = false;
    // Checked first because reading a flag that is not stored through the session throws.
    if (flag.exists(session)) {
        Flag stored(key);
        session >> stored;
        if (stored == flag) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        update = true;
    } else {
        // The column is NULL or there is no row; a row created by the other flag or a game link is
        // updated, so that the release keeps a single row.
        update = internals::hasReleasePropertiesRow(session, key);
    }
    if (update) {
        // Any count but one becomes a NoRecordsModified result rather than an exception.
        if (internals::writeReleaseProperty(session, statements.update, weak, key, false) != 1) {
            return {DatabaseOperationResult::NoRecordsModified, statements.updateFailure};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    // The key is stored before the row that names it, so that ReleaseKeys holds it when the insert
    // runs.
    session << sql_fundamentals::GameReleaseKeySerialisation(key);
    if (internals::writeReleaseProperty(session, statements.insert, weak, key, true) != 1) {
        return {DatabaseOperationResult::NoRecordsModified, statements.insertFailure};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

}  // namespace

IsGameDlc::~IsGameDlc() = default;

// Changes m_value on success alone; a number that is no Tribool leaves as std::logic_error instead
// of a result.
DatabaseOperationOutcome IsGameDlc::retrieve(DatabaseSession& session)
{
    if (auto refused = internals::checkReleasePropertyKey(m_key, "Cannot retrieve an unknown game DLC.",
                                                          "Cannot retrieve an empty ID game DLC.")) {
        return *refused;
    }
    const StoredReleaseFlag stored = readReleaseFlag(
        session, "\nSELECT\n\tisDlc\n\tFROM ReleaseProperties\n\tWHERE releaseKey = :releaseKey;\n\t\t\t", m_key);
    if (stored.value.hasValue()) {
        m_value = Value::create(*stored.value);
        return {DatabaseOperationResult::Retrieved, {}};
    }
    // The row is there but isDlc is NULL, for instance when just the other flag was stored.
    if (stored.hasRow) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("No DLC release property record found for '{}'.", m_key.str())};
    }
    return {DatabaseOperationResult::MissingEntity,
            fmt::format("No DLC nor release property record found for '{}'.", m_key.str())};
}

DatabaseOperationOutcome IsGameDlc::store(DatabaseSession& session) const
{
    if (auto refused = internals::checkReleasePropertyKey(m_key, "Cannot store an unknown game DLC.",
                                                          "Cannot store an empty ID game DLC.")) {
        return *refused;
    }
    const std::string failure = fmt::format("No records modified for '{}'.", m_key.str());
    return storeReleaseFlag(session, *this, m_key, m_value.value,
                            {"\nUPDATE ReleaseProperties\n\tSET isDlc = :isDlc\n\tWHERE releaseKey = :grk;\n\t\t\t\t",
                             "\nINSERT\n\tINTO ReleaseProperties\n\t(releaseKey, isDlc)\n\tVALUES (:grk, :isDlc);"
                             "\n\t\t\t",
                             failure, failure});
}

// Sets the column to NULL and keeps the row, because the other flag and the game id live in it. A
// second call in a row throws, as exists is false once the column is NULL.
void IsGameDlc::remove(DatabaseSession& session) const
{
    if (!exists(session)) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Cannot remove a game release '{}' that does not exist.", m_key.str()));
    }
    // The empty Var makes the helper bind the key alone, so the last argument has no effect here.
    const std::size_t changes = internals::writeReleaseProperty(
        session, "\nUPDATE ReleaseProperties\n\tSET isDlc = NULL\n\tWHERE releaseKey = :releaseKey;\n\t\t\t",
        Poco::Dynamic::Var(), m_key, true);
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to remove the game release '{}'.", m_key.str()));
    }
}

// A row alone is not enough: NULL in isDlc counts as not stored, while -1 for Unknown counts as
// stored.
bool IsGameDlc::exists(DatabaseSession& session) const
{
    return internals::releasePropertyCount(
               session,
               "\nSELECT\n\tCOUNT(releaseKey)\n\tFROM ReleaseProperties\n\tWHERE releaseKey = "
               ":releaseKey\n\t\tAND isDlc IS NOT NULL;\n\t\t\t",
               m_key) > 0;
}

std::ostream& operator<<(std::ostream& stream, const IsGameDlc& entity)
{
    return stream << fmt::format("(GRK={}, isDlc={})", entity.grk().str(), entity.isDlc());
}

IsVisibleInLibrary::~IsVisibleInLibrary() = default;

DatabaseOperationOutcome IsVisibleInLibrary::retrieve(DatabaseSession& session)
{
    if (auto refused =
            internals::checkReleasePropertyKey(m_key, "Cannot retrieve IsVisibleInLibrary for unknown platform.",
                                               "Cannot retrieve IsVisibleInLibrary for empty platform product ID.")) {
        return *refused;
    }
    const StoredReleaseFlag stored = readReleaseFlag(
        session, "\nSELECT isVisibleInLibrary\n\tFROM ReleaseProperties\n\tWHERE releaseKey = ?;\n\t\t", m_key);
    // Unlike for isDlc, a missing row and a NULL column give the same message here.
    if (!stored.value.hasValue()) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Entity for product '{}' is missing.", m_key.str())};
    }
    m_value = Value::create(*stored.value);
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome IsVisibleInLibrary::store(DatabaseSession& session) const
{
    if (auto refused =
            internals::checkReleasePropertyKey(m_key, "Cannot store IsVisibleInLibrary for unknown platform.",
                                               "Cannot store IsVisibleInLibrary for empty platform product ID.")) {
        return *refused;
    }
    // The entity itself serves for the exists check and the comparison, while the plain Tribool is
    // what gets written.
    return storeReleaseFlag(
        session, *this, m_key, m_value.value,
        {"\nUPDATE ReleaseProperties\n\tSET isVisibleInLibrary = :isVisibleInLibrary\n\tWHERE releaseKey = "
         ":releaseKey;\n\t\t",
         "\nINSERT INTO ReleaseProperties(releaseKey, isVisibleInLibrary)\n\tVALUES(:releaseKey, "
         ":isVisibleInLibrary);\n\t\t",
         "No records modified when updating IsVisibleInLibrary for " + m_key.str(),
         "No records modified when inserting IsVisibleInLibrary for " + m_key.str()});
}

// storeReleaseFlag relies on the NULL test: without it a row with just isDlc would pass for a
// stored visibility, and reading that back would throw.
bool IsVisibleInLibrary::exists(DatabaseSession& session) const
{
    return internals::releasePropertyCount(session,
                                           "\nSELECT COUNT(releaseKey) FROM ReleaseProperties\n\tWHERE releaseKey = "
                                           ":releaseKey AND isVisibleInLibrary IS NOT NULL;\n\t\t",
                                           m_key) > 0;
}

std::string toText(const IsVisibleInLibrary& entity)
{
    return fmt::format("(GRK={}, isVisibleInLibrary={})", entity.game().str(), entity.isVisibleInLibrary());
}

std::ostream& operator<<(std::ostream& stream, const IsVisibleInLibrary& entity)
{
    return stream << toText(entity);
}

}  // namespace tolvan::games_db_data
