/*
 * Reads a whole ReleaseProperties row into one entity and renders it as text. A retrieve refuses
 * unusable keys first, then selects the row and hands it to EntityTrait::toEntity, whose result
 * replaces the entity; the trait's allEntriesSql selects the same four columns for reading the
 * whole table. A NULL flag or game id becomes an empty Optional. The single-row select,
 * allEntriesSql and toEntity share one column order and have to change together.
 */
#include "games_db_data/ReleaseProperties.h"

#include "games_db_data/internals/ReleasePropertyRows.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Row.h>
#include <fmt/format.h>

#include <ostream>

namespace tolvan::games_db_data {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

// gameIdFromDatabaseFormat compares the column with this text; a NULL column is filtered out
// earlier, in toEntity, yet both give an empty Optional.
const std::string unknownGameId;

namespace {

template <typename T>
std::string releasePropertyText(const fundamentals::Optional<T>& value)
{
    return value.hasValue() ? fmt::format("{}", *value) : std::string("<NULL>");
}

// NULL stays apart from a stored Unknown: NULL gives an empty Optional, -1 a value holding
// Tribool::Unknown, and 2 makes storedTribool throw.
template <typename Value>
fundamentals::Optional<Value> releasePropertyFlag(const Poco::Dynamic::Var& value)
{
    if (value.isEmpty()) {
        return {};
    }
    return Value::create(internals::storedTribool(value));
}

}  // namespace

namespace internals {

fundamentals::Optional<GameId> gameIdFromDatabaseFormat(const std::string& text)
{
    if (text == unknownGameId) {
        return {};
    }
    return GameId(text);
}

}  // namespace internals

ReleaseProperties::~ReleaseProperties() = default;

// A refused key or a missing row leaves the entity as it was, since the assignment comes last.
DatabaseOperationOutcome ReleaseProperties::retrieve(DatabaseSession& session)
{
    if (auto refused =
            internals::checkReleasePropertyKey(m_key, "Cannot retrieve ReleaseProperties for unknown platform.",
                                               "Cannot retrieve ReleaseProperties for empty platform product ID.")) {
        return *refused;
    }
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT releaseKey, isDlc, isVisibleInLibrary, gameId\n\tFROM ReleaseProperties\n\tWHERE releaseKey "
                 "= ?;\n\t\t",
        Poco::Data::Keywords::bind(m_key.str()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Entity for product '{}' is missing.", m_key.str())};
    }
    *this = sql_fundamentals::EntityTrait<ReleaseProperties>::toEntity(records.row(0), session);
    return {DatabaseOperationResult::Retrieved, {}};
}

// Counts the row whatever its columns hold, so a release whose flags were set back to NULL still
// exists here.
bool ReleaseProperties::exists(DatabaseSession& session) const
{
    return internals::releasePropertyCount(
               session, "\nSELECT COUNT(releaseKey) FROM ReleaseProperties\n\tWHERE releaseKey = :releaseKey;\n\t\t",
               m_key) > 0;
}

std::string toText(const ReleaseProperties& properties)
{
    return fmt::format("(GRK={}, isDlc={}, isVisibleInLibrary={}, gameId={})", properties.game().str(),
                       releasePropertyText(properties.isDlc()), releasePropertyText(properties.isVisibleInLibrary()),
                       releasePropertyText(properties.gameId()));
}

std::ostream& operator<<(std::ostream& stream, const ReleaseProperties& properties)
{
    return stream << toText(properties);
}

}  // namespace tolvan::games_db_data

namespace tolvan::sql_fundamentals {

const std::string& EntityTrait<games_db_data::ReleaseProperties>::allEntriesSql()
{
    // A function-local static, so the returned reference stays valid after the call.
    static const std::string sql =
        "\nSELECT releaseKey, isDlc, isVisibleInLibrary, gameId\n\tFROM ReleaseProperties;\n\t";
    return sql;
}

games_db_data::ReleaseProperties EntityTrait<games_db_data::ReleaseProperties>::toEntity(Poco::Data::Row& row,
                                                                                         DatabaseSession& /*session*/)
{
    // By position: the columns are those of allEntriesSql and of the single-row read, in this order.
    fundamentals::Optional<games_db_data::GameId> gameId;
    // NULL has to be caught before the conversion, because converting an empty Var to a string
    // throws.
    const Poco::Dynamic::Var& storedGameId = row.get(3);
    if (!storedGameId.isEmpty()) {
        gameId = games_db_data::internals::gameIdFromDatabaseFormat(storedGameId.convert<std::string>());
    }
    return games_db_data::ReleaseProperties(
        fundamentals::GameReleaseKey(row.get(0).convert<std::string>()),
        games_db_data::releasePropertyFlag<games_db_data::IsGameDlc::Value>(row.get(1)),
        games_db_data::releasePropertyFlag<games_db_data::IsVisibleInLibrary::Value>(row.get(2)), std::move(gameId));
}

}  // namespace tolvan::sql_fundamentals
