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

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <optional>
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
    // Starts as neither on nor off, so an answer that is never filled in does not count as
    // enabled.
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
    // Unknown counts as changeable. An answer outside the table does not get this far, since
    // journalMode throws on it.
    return mode != JournalModes::Memory && mode != JournalModes::Off;
}

void activateWal(Poco::Data::Session& session)
{
    if (session.isTransaction()) {
        throw error_handling::TracedError("Cannot change the journal mode within a transaction.");
    }
    const std::string answer = singleText(session, "PRAGMA journal_mode=WAL;");
    // SQLite answers with the mode now in force and need not fail when it keeps the old one: an
    // in-memory database answers "memory". Hence the comparison.
    if (answer != "wal") {
        throw error_handling::TracedError("Failed to activate the journal mode WAL, current mode '" + answer + "'.");
    }
}

namespace {

// How many of SQLite's steps a bounded compaction takes between two looks at the clock.
constexpr int vacuumStepsBetweenLooks = 1000;

// Shared by vacuum and its progress callback: the callback sets `passed`, and vacuum reads it
// afterwards to tell a compaction that ran out of time from other failures.
struct VacuumDeadline {
    std::chrono::steady_clock::time_point at;
    bool passed = false;
};

int interruptVacuumPastItsDeadline(void* context)
{
    auto* deadline = static_cast<VacuumDeadline*>(context);
    // Once set, `passed` stays set and the clock is no longer read. The non-zero return is what
    // makes SQLite interrupt the running statement.
    deadline->passed = deadline->passed || std::chrono::steady_clock::now() >= deadline->at;
    return deadline->passed ? 1 : 0;
}

}  // namespace

bool vacuum(DatabaseSession& session, std::optional<std::chrono::milliseconds> bound)
{
    auto guard = DatabaseSessionLockGuard::lockIfUnlocked("SQLite VACUUM", session);
    const fundamentals::ScopeTimer timer("SQLite VACUUM");
    // Taken after the lock, so time spent getting the lock does not use up the bound. Without a
    // bound the deadline is due at once, but no callback is installed to look at it and `passed`
    // stays false.
    VacuumDeadline deadline{std::chrono::steady_clock::now() + bound.value_or(std::chrono::milliseconds::zero())};
    // The deadline's look is taken off the connection however the compaction ends.
    struct ProgressLook {
        sqlite3* handle;
        ~ProgressLook()
        {
            if (handle != nullptr) {
                sqlite3_progress_handler(handle, 0, nullptr, nullptr);
            }
        }
    };
    // Declared after `deadline` and so destroyed before it: the callback is removed while the
    // object it points to still exists. A null handle, as when there is no bound, means nothing to
    // install or remove.
    const ProgressLook look{bound ? session.handle() : nullptr};
    if (look.handle != nullptr) {
        sqlite3_progress_handler(look.handle, vacuumStepsBetweenLooks, &interruptVacuumPastItsDeadline, &deadline);
    }
    try {
        WriteStatement statement(session);
        statement << "VACUUM", sql_fundamentals::now;
    } catch (...) {
        if (deadline.passed) {
            return false;
        }
        throw;
    }
    return true;
}

}  // namespace tolvan::sql_fundamentals
