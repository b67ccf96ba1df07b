#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tolvan::data_migration {
class ApplicationMigrationPlan;
}

namespace tolvan::client_application {

// The process's migration of an earlier installation's settings and data ("--migrateDataFrom"):
// the one migration run of the data migration layer with the client's plan, without a window on
// this platform. A database error during the migration sets the main database aside and creates
// it anew, which counts as success; the user is then told that the library database was created
// anew. True for success.
bool migrateData(const std::string& versionText);

// The same with the plan that `makePlan` builds.
bool migrateData(const std::string& versionText,
                 const std::function<std::unique_ptr<data_migration::ApplicationMigrationPlan>()>& makePlan);

}  // namespace tolvan::client_application
