/*
 * Reads, writes and clears the gameId column of a release's ReleaseProperties row, which links the
 * release to its game. The row can exist without a link, in which case gameId is NULL, and the
 * methods keep these two conditions apart. Retrieve and store report their result as an outcome,
 * while remove throws.
 */
#include "games_db_data/OriginalGameLink.h"

#include "games_db_data/ReleaseProperties.h"
#include "games_db_data/internals/ReleasePropertyRows.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"

#include <Poco/Data/RecordSet.h>

namespace tolvan::games_db_data {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

OriginalGameLink::~OriginalGameLink() = default;

// A missing row and a row with a NULL gameId both give MissingEntity, and m_target then keeps its
// previous value.
DatabaseOperationOutcome OriginalGameLink::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT gameId\n\tFROM ReleaseProperties\n\tWHERE releaseKey = :grk AND gameId IS NOT NULL;\n\t\t",
        Poco::Data::Keywords::bind(m_source.str()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity, "Failed to find game link for '" + m_source.str() + "'."};
    }
    m_target = internals::gameIdFromDatabaseFormat(records.value(0, 0).convert<std::string>());
    return {DatabaseOperationResult::Retrieved, {}};
}

// Validates the key before touching the database, then inserts, skips or updates depending on what
// is already stored.
DatabaseOperationOutcome OriginalGameLink::store(DatabaseSession& session) const
{
    const std::string key = m_source.str();
    if (m_source.platform() == fundamentals::known_platform::Unknown) {
        return {DatabaseOperationResult::InvalidData,
                "Failed to store game link for '" + key + "' due to invalid platform."};
    }
    if (m_source.platformProductId().empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Failed to store game link for '" + key + "' due to invalid platform product identifier."};
    }
    // A link without a target is written as unknownGameId, not as NULL, so it still counts as
    // stored for exists and retrieve.
    const std::string gameId = m_target.hasValue() ? m_target->str() : unknownGameId;
    // Counts the row whatever its gameId is. Using exists here would send a row with a NULL gameId
    // to the INSERT, although its releaseKey is already present.
    const std::size_t rows = internals::releasePropertyCount(
        session, "\nSELECT COUNT(releaseKey)\n\tFROM ReleaseProperties\n\tWHERE releaseKey = :grk;\n\t\t\t", m_source);
    if (rows == 0) {
        // The key itself is passed to the session before the row that carries it; only the insert
        // path does this.
        session << sql_fundamentals::GameReleaseKeySerialisation(m_source);
        const std::size_t changes = internals::writeReleaseProperty(
            session, "\nINSERT INTO ReleaseProperties(releaseKey, gameId)\n\tVALUES (:grk, :gameId);\n\t\t\t", gameId,
            m_source, true);
        if (changes != 1) {
            return {DatabaseOperationResult::NoRecordsModified, "Failed to insert new game link for '" + key + "'."};
        }
        return {DatabaseOperationResult::Inserted, {}};
    }
    // Compares only when a link is stored. After remove the row count is 1 but exists is false, so
    // store goes straight to the UPDATE and reports Updated.
    if (exists(session)) {
        OriginalGameLink stored(m_source, {});
        session >> stored;
        if (stored.m_target == m_target) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    const std::size_t changes = internals::writeReleaseProperty(
        session, "\nUPDATE ReleaseProperties\n\tSET gameId = :gameId\n\tWHERE releaseKey = :grk;\n\t\t\t", gameId,
        m_source, false);
    if (changes != 1) {
        return {DatabaseOperationResult::NoRecordsModified, "Failed to update game link for '" + key + "'."};
    }
    return {DatabaseOperationResult::Updated, {}};
}

// Clears the column and keeps the row with its other properties. A second call in a row throws,
// because exists is false once gameId is NULL.
void OriginalGameLink::remove(DatabaseSession& session) const
{
    const std::string key = m_source.str();
    if (!exists(session)) {
        throw sql_fundamentals::GeneralDatabaseError("Failed to delete original game ID of '" + key +
                                                     "' release because itsrelease properties don't exist.");
    }
    // NULL is written in the SQL text and there is no :gameId placeholder; the empty Var only
    // fills the value argument.
    const std::size_t changes = internals::writeReleaseProperty(
        session, "\nUPDATE ReleaseProperties\n\tSET gameId = NULL\n\tWHERE releaseKey = :grk;\n\t\t\t",
        Poco::Dynamic::Var(), m_source, true);
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError("Failed to delete original game ID of '" + key + "' release.");
    }
}

// True only for a non-NULL gameId, so a bare row does not count but a stored unknownGameId does.
bool OriginalGameLink::exists(DatabaseSession& session) const
{
    return internals::releasePropertyCount(session,
                                           "\nSELECT COUNT(releaseKey)\n\tFROM ReleaseProperties\n\tWHERE releaseKey = "
                                           ":grk AND gameId IS NOT NULL;\n\t\t",
                                           m_source) > 0;
}

}  // namespace tolvan::games_db_data
