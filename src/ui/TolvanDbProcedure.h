#pragma once

#include "sql_fundamentals/DbInitializationResult.h"

#include <string>

namespace tolvan::ui {

// The main database's start-up check: creates, checks or upgrades the file and returns what it
// did. Only a damaged file that had to be replaced shows the user the reset dialog; a database
// that cannot be reached (busy, locked, full) fails as the check does, with no dialog.
sql_fundamentals::DbInitializationResult runCreateOrUpgradeTolvanDbProcedure();

// Tells the user, in their language, that the library database had to be reset (a warning
// dialog through the process's dialog displayer).
void displayDatabaseUpgradeFailure();

// "Created", "Upgraded", "UpToDate" or "Recreated": the result as the logs name it.
std::string dbInitializationResultName(sql_fundamentals::DbInitializationResult result);

}  // namespace tolvan::ui
