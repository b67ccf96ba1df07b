#include "games_db_data/internals/ReleasePropertyRows.h"

#include "games_db_data/ReleaseProperties.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <limits>
#include <stdexcept>

namespace tolvan::games_db_data::internals {

using sql_fundamentals::DatabaseOperationResult;

fundamentals::Optional<sql_fundamentals::DatabaseOperationOutcome>
checkReleasePropertyKey(const fundamentals::GameReleaseKey& key, const char* unknownPlatformMessage,
                        const char* emptyIdMessage)
{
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
    if (number < std::numeric_limits<signed char>::min() || number > std::numeric_limits<signed char>::max()) {
        // The same failure as for a byte that is no Tribool, with the number as stored.
        throw std::logic_error("Unrecognised Tribool, " + std::to_string(number) + ", to enumeration mapping.");
    }
    return fundamentals::toTribool(static_cast<signed char>(number));
}

std::size_t releasePropertyCount(sql_fundamentals::DatabaseSession& session, const std::string& sql,
                                 const fundamentals::GameReleaseKey& key)
{
    std::size_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> sql, Poco::Data::Keywords::bind(key.str()), Poco::Data::Keywords::into(count),
        Poco::Data::Keywords::now;
    return count;
}

bool hasReleasePropertiesRow(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key)
{
    return sql_fundamentals::hasEntry(session, ReleaseProperties(key));
}

std::size_t writeReleaseProperty(sql_fundamentals::DatabaseSession& session, const std::string& sql,
                                 const Poco::Dynamic::Var& value, const fundamentals::GameReleaseKey& key,
                                 bool keyFirst)
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    const std::string keyText = key.str();
    if (value.isEmpty()) {
        statement << sql, Poco::Data::Keywords::bind(keyText), Poco::Data::Keywords::into(changes),
            Poco::Data::Keywords::now;
    } else if (value.type() == typeid(std::string)) {
        const std::string text = value.extract<std::string>();
        if (keyFirst) {
            statement << sql, Poco::Data::Keywords::bind(keyText), Poco::Data::Keywords::bind(text),
                Poco::Data::Keywords::into(changes), Poco::Data::Keywords::now;
        } else {
            statement << sql, Poco::Data::Keywords::bind(text), Poco::Data::Keywords::bind(keyText),
                Poco::Data::Keywords::into(changes), Poco::Data::Keywords::now;
        }
    } else {
        const int number = value.convert<int>();
        if (keyFirst) {
            statement << sql, Poco::Data::Keywords::bind(keyText), Poco::Data::Keywords::bind(number),
                Poco::Data::Keywords::into(changes), Poco::Data::Keywords::now;
        } else {
            statement << sql, Poco::Data::Keywords::bind(number), Poco::Data::Keywords::bind(keyText),
                Poco::Data::Keywords::into(changes), Poco::Data::Keywords::now;
        }
    }
    return changes;
}

}  // namespace tolvan::games_db_data::internals
