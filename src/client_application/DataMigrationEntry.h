#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tolvan::data_migration {
class ApplicationMigrationPlan;
}

namespace tolvan::client_application {

// The process's migration of an earlier installation's settings and data ("--migrateDataFrom"):
// decides whether the client's plan has anything to do for that version, runs the migration on one
// worker thread while the calling (main) thread waits in steps of `waitStep`, and reports failures.
// A database error during the migration sets the main database aside and creates it anew, which
// counts as success: the client then starts with an empty library. True for success.
bool migrateData(const std::string& versionText);

// The same with the plan that `makePlan` builds.
bool migrateData(const std::string& versionText,
                 const std::function<std::unique_ptr<data_migration::ApplicationMigrationPlan>()>& makePlan,
                 std::chrono::milliseconds waitStep = std::chrono::seconds(2));

}  // namespace tolvan::client_application
