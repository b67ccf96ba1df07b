/*
 * Holds the key check, number conversion, counting and writing that the release property entities
 * share. Counts run on a statement the session keeps prepared, while writes go through a
 * WriteStatement and report how many rows they changed. Parameters are bound by position, so a
 * caller's SQL must list its placeholders in the order it announces with keyFirst.
 */
#include "games_db_data/internals/ReleasePropertyRows.h"

#include "games_db_data/ReleaseProperties.h"
#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Data/Binding.h>

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace tolvan::games_db_data::internals {

using sql_fundamentals::DatabaseOperationResult;

namespace {

template <typename Value>
void runReleasePropertyWrite(sql_fundamentals::WriteStatement& statement, const std::string& sql,
                             const std::string& keyText, const Value& value, bool keyFirst)
{
    if (keyFirst) {
        statement << sql, Poco::Data::Keywords::bind(keyText), Poco::Data::Keywords::bind(value), sql_fundamentals::now;
    } else {
        statement << sql, Poco::Data::Keywords::bind(value), Poco::Data::Keywords::bind(keyText), sql_fundamentals::now;
    }
}

}  // namespace

fundamentals::Optional<sql_fundamentals::DatabaseOperationOutcome>
checkReleasePropertyKey(const fundamentals::GameReleaseKey& key, const char* unknownPlatformMessage,
                        const char* emptyIdMessage)
{
    // The platform is tested first, so a key failing both tests gets the unknown-platform message.
    if (key.platform() == fundamentals::known_platform::Unknown) {
        return sql_fundamentals::DatabaseOperationOutcome{DatabaseOperationResult::InvalidData, unknownPlatformMessage};
    }
    if (key.platformProductId().empty()) {
        return sql_fundamentals::DatabaseOperationOutcome{DatabaseOperationResult::InvalidData, emptyIdMessage};
    }
    return {};
}

fundamentals::Tribool storedTribool(const Poco::Dynamic::Var& value)
{
    const auto number = value.convert<Poco::Int64>();
    // Checked before the cast, which would otherwise wrap: 257 would become 1 and pass for Yes.
    // The bounds let -128 to 127 through, so 2 is refused by toTribool instead.
    if (number < std::numeric_limits<signed char>::min() || number > std::numeric_limits<signed char>::max()) {
        // The same failure as for a byte that is no Tribool, with the number as stored.
        throw std::logic_error("Unrecognised Tribool, " + std::to_string(number) + ", to enumeration mapping.");
    }
    return fundamentals::toTribool(static_cast<signed char>(number));
}

std::size_t releasePropertyCount(sql_fundamentals::DatabaseSession& session, const std::string& sql,
                                 const fundamentals::GameReleaseKey& key)
{
    // Asked several times for every release the games database or the library stores: the texts
    // are fixed in the code, so each is compiled once per session.
    auto& query = session.preparedQuery(sql);
    // Frees the shared statement for its next use once the count has been read.
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, key.str());
    if (!query.step()) {
        return 0;
    }
    return static_cast<std::size_t>(query.readUInt64(sql_fundamentals::internals::PreparedQuery::Column{0}));
}

bool hasReleasePropertiesRow(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key)
{
    // A key-only entity is enough, since ReleaseProperties::exists looks at nothing but the key.
    return sql_fundamentals::hasEntry(session, ReleaseProperties(key));
}

std::size_t writeReleaseProperty(sql_fundamentals::DatabaseSession& session, const std::string& sql,
                                 const Poco::Dynamic::Var& value, const fundamentals::GameReleaseKey& key,
                                 bool keyFirst)
{
    // One statement without result rows: the session runs it on its compiled copy, and its
    // changes are read from the connection.
    {
        // The inner block destroys the statement before the changes are read.
        sql_fundamentals::WriteStatement statement(session);
        const std::string keyText = key.str();
        // NULL is written in the SQL text itself, so an empty value leaves the key as the one
        // parameter and keyFirst unused.
        if (value.isEmpty()) {
            statement << sql, Poco::Data::Keywords::bind(keyText), sql_fundamentals::now;
        } else if (value.type() == typeid(std::string)) {
            runReleasePropertyWrite(statement, sql, keyText, value.extract<std::string>(), keyFirst);
        } else {
            // Other types are bound as int; a flag arrives here as -1, 0 or 1.
            runReleasePropertyWrite(statement, sql, keyText, value.convert<int>(), keyFirst);
        }
    }
    // Read right after the write, before another statement on the connection could replace the
    // count.
    return static_cast<std::size_t>(sql_fundamentals::changedRows(session));
}

}  // namespace tolvan::games_db_data::internals
