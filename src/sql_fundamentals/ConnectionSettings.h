#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace Poco::Data {
class Session;
}

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// The journal mode of a connection as SQLite names it.
enum class JournalModes : int { Unknown = 0, Delete = 1, Truncate = 2, Persist = 3, Memory = 4, Wal = 5, Off = 6 };

// Settings of one connection. Database failures pass on unchanged; changes SQLite refuses inside a
// transaction are refused here first with a TracedError.

// True only when SQLite answers 1.
bool areForeignKeysEnabled(Poco::Data::Session& session);
void enableForeignKeys(Poco::Data::Session& session, bool on);

// An answer outside the known modes throws std::logic_error "Unrecognized JournalModes value: <text>".
JournalModes journalMode(Poco::Data::Session& session);
bool isWalActivated(Poco::Data::Session& session);
// False for in-memory and switched-off journals.
bool canChangeJournalMode(Poco::Data::Session& session);
void activateWal(Poco::Data::Session& session);

// Compacts the file, under the session's write lock (taken for the call when not yet held). The
// caller commits an open transaction first: SQLite refuses VACUUM inside one. A compaction reads
// and writes the whole file, for as long as the file and the disk make it: with a `bound`, one
// still running then is interrupted, which rolls it back (the file stays as it was), and false is
// returned; true once the file is compacted. The bound cuts the copy into SQLite's temporary file
// only: the write of the compacted file back, its commit and the checkpoint at the connection's
// close do not look at it.
bool vacuum(DatabaseSession& session, std::optional<std::chrono::milliseconds> bound = std::nullopt);

}  // namespace tolvan::sql_fundamentals
