#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Tribool.h"
#include "sql_fundamentals/DatabaseOperationResult.h"

#include <Poco/Dynamic/Var.h>

#include <cstddef>
#include <string>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::games_db_data::internals {

// InvalidData with the first message for a key of the unknown platform, with the second for an
// empty product id; empty for a key that may be read and written.
fundamentals::Optional<sql_fundamentals::DatabaseOperationOutcome>
checkReleasePropertyKey(const fundamentals::GameReleaseKey& key, const char* unknownPlatformMessage,
                        const char* emptyIdMessage);

// The stored number of a flag column; std::logic_error for any number that is no Tribool.
fundamentals::Tribool storedTribool(const Poco::Dynamic::Var& value);

// The count the statement text selects for the key, bound as its one parameter. The text is fixed in
// the code: it is compiled once per session.
std::size_t releasePropertyCount(sql_fundamentals::DatabaseSession& session, const std::string& sql,
                                 const fundamentals::GameReleaseKey& key);

// Whether the key has a row, with or without values.
bool hasReleasePropertiesRow(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key);

// The changes of the write statement text (one statement) that binds the value, then the key, or
// the key first.
std::size_t writeReleaseProperty(sql_fundamentals::DatabaseSession& session, const std::string& sql,
                                 const Poco::Dynamic::Var& value, const fundamentals::GameReleaseKey& key,
                                 bool keyFirst);

}  // namespace tolvan::games_db_data::internals
