#pragma once

#include "sql_fundamentals/DbInitializationResult.h"

#include <string>

namespace tolvan::ui {

// The main database's start-up check as the windowless runs use it: creates, checks or upgrades
// the file (a damaged one is replaced and the user told through the installed notifier) and
// returns what it did. Fails as the check does.
sql_fundamentals::DbInitializationResult runCreateOrUpgradeTolvanDbProcedure();

// "Created", "Upgraded", "UpToDate" or "Recreated": the result as the logs name it.
std::string dbInitializationResultName(sql_fundamentals::DbInitializationResult result);

}  // namespace tolvan::ui
