#include "sql_fundamentals/ConnectionSettings.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ScopeTimer.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace tolvan::sql_fundamentals {
namespace {

using service_library::Logger;
using namespace Poco::Data::Keywords;

constexpr std::array<std::pair<std::string_view, JournalModes>, 7> journalModeTexts{{
    {"unknown", JournalModes::Unknown},
    {"delete", JournalModes::Delete},
    {"truncate", JournalModes::Truncate},
    {"persist", JournalModes::Persist},
    {"memory", JournalModes::Memory},
    {"wal", JournalModes::Wal},
    {"off", JournalModes::Off},
}};

std::string singleText(Poco::Data::Session& session, const std::string& sql)
{
    std::string answer;
    session << sql, into(answer), sql_fundamentals::now;
    return answer;
}

}  // namespace

bool areForeignKeysEnabled(Poco::Data::Session& session)
{
    int enabled = -1;
    session << "PRAGMA foreign_keys;", into(enabled), sql_fundamentals::now;
    return enabled == 1;
}

void enableForeignKeys(Poco::Data::Session& session, bool on)
{
    if (session.isTransaction()) {
        throw error_handling::TracedError("Cannot change the foreign key status within a transaction.");
    }
    session << (on ? "PRAGMA foreign_keys = ON;" : "PRAGMA foreign_keys = OFF;"), sql_fundamentals::now;
    if (on) {
        Logger::Info("Enabled foreign key constraint checks.");
    } else {
        Logger::Info("Disabled foreign key constraint checks.");
    }
}

JournalModes journalMode(Poco::Data::Session& session)
{
    const std::string answer = singleText(session, "PRAGMA journal_mode;");
    for (const auto& [text, mode] : journalModeTexts) {
        if (text == answer) {
            return mode;
        }
    }
    throw std::logic_error("Unrecognized JournalModes value: " + answer);
}

bool isWalActivated(Poco::Data::Session& session)
{
    return journalMode(session) == JournalModes::Wal;
}

bool canChangeJournalMode(Poco::Data::Session& session)
{
    const JournalModes mode = journalMode(session);
    return mode != JournalModes::Memory && mode != JournalModes::Off;
}

void activateWal(Poco::Data::Session& session)
{
    if (session.isTransaction()) {
        throw error_handling::TracedError("Cannot change the journal mode within a transaction.");
    }
    const std::string answer = singleText(session, "PRAGMA journal_mode=WAL;");
    if (answer != "wal") {
        throw error_handling::TracedError("Failed to activate the journal mode WAL, current mode '" + answer + "'.");
    }
}

void vacuum(DatabaseSession& session)
{
    auto guard = DatabaseSessionLockGuard::lockIfUnlocked("SQLite VACUUM", session);
    const fundamentals::ScopeTimer timer("SQLite VACUUM");
    WriteStatement statement(session);
    statement << "VACUUM", sql_fundamentals::now;
}

}  // namespace tolvan::sql_fundamentals
