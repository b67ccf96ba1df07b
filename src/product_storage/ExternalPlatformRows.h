#pragma once

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The reference rows of other platforms that the main database's start-up fills in. They live
// with the main database because the component of the external-platform model sits below the
// database layer.
namespace tolvan::external_platforms_fundamentals {

// Inserts the missing rows "Windows", "MacOs" and "Linux" of OsCompatibilities. Never throws: a
// failure is logged as "Adding missing OS compatibilities to Tolvan DB failed: {}".
void addOsCompatibilitiesToDatabase(sql_fundamentals::DatabaseSession& session);
// Inserts a Platforms row for every known platform that is a valid external platform, in the
// list's order, until the first failure, which is logged as "Adding missing platforms to Tolvan DB
// failed: {}" and not thrown.
void addPlatformsToDatabase(sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::external_platforms_fundamentals
