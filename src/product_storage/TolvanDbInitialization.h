#pragma once

#include "fundamentals/Optional.h"
#include "sql_fundamentals/DbInitializationResult.h"

#include <functional>
#include <string>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The main database's start-up check: it creates the file, checks it, brings it to the current
// schema or, when it is damaged, sets it aside as "tolvan.db.corrupt" and starts a new one.
// Everything runs on the caller's thread, one session at a time.
namespace tolvan::product_storage::tolvan_db {

inline constexpr unsigned currentTolvanDbSchema = 39;

// After the upgrade the check adds the compatible columns a file of the current version may lack
// (internals::compatibleColumns: the identity of a play's pending row), which keeps the version and
// so the file readable and writable by a client of it that lacks them; a failure to add one is
// logged and the file kept, and the client works without the column until a later start adds it.
// Only damage recreates the file: a failed integrity check, a version above the current one or
// zero, or a failing upgrade step. A database that cannot be reached (busy or locked past the
// busy time-out, read-only, full, I/O errors, cannot be opened, out of memory) is logged, the
// error reaches the caller and the file stays as it is; so do failures to create a new file.
sql_fundamentals::DbInitializationResult createOrUpgradeTolvanDbIfNeeded();

// Where the start-up check put a main database it could not use, and why, in a person's words.
struct TolvanDbSetAside {
    std::string path;
    std::string reason;
};

// The start-up check, and the set-aside file when it had to replace it.
struct TolvanDbCheck {
    sql_fundamentals::DbInitializationResult result;
    fundamentals::Optional<TolvanDbSetAside> setAside;
};
TolvanDbCheck checkOrRecreateTolvanDb();

// What the user is told: the library was set aside, where and why, and what took its place.
std::string setAsideNotice(const TolvanDbSetAside& setAside);
// Sets the present file (with its companions) aside as "tolvan.db.corrupt", replacing an older
// one, and creates an empty file in the current schema.
void recreateTolvanDb();
// Where recreateTolvanDb() puts the file it sets aside: "tolvan.db.corrupt" in the storage folder.
std::string tolvanDbSetAsidePath();
// Commits the session's open transaction, then drops every view and table and creates the
// current schema.
void dropCreate(sql_fundamentals::DatabaseSession& session);
bool exists();
// False without a file (none is created); otherwise whether its stored version is not current.
bool shouldAttemptTolvanDbUpgrade();

}  // namespace tolvan::product_storage::tolvan_db

namespace tolvan::data {

// Called once on the calling thread after the start-up check had to replace the file, with where
// the old one went and why, so that the user learns why the library is empty (the client's start
// installs one that tells the terminal). None is set at first.
void setTolvanDbRecreationNotifier(std::function<void(const product_storage::tolvan_db::TolvanDbSetAside&)> notifier);

// The start-up check, the notifier after a replacement, and after anything but UpToDate the
// operating-system compatibility and platform rows. Its failures are those of the check.
product_storage::tolvan_db::TolvanDbCheck checkTolvanDb();
// checkTolvanDb's result alone.
sql_fundamentals::DbInitializationResult initializeTolvanDb();

}  // namespace tolvan::data
