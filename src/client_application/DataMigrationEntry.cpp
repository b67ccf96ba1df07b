/*
 * Runs the data migration with a plan factory and a local window, then reports a database failure
 * in the log and in a dialog. The one-argument overload only supplies the client's own plan and
 * leaves the rest to the other.
 */
#include "client_application/DataMigrationEntry.h"

#include "data_migration/ApplicationMigrationPlan.h"
#include "data_migration/MigrationRun.h"
#include "data_migration/MigrationWindow.h"
#include "data_migration/TolvanMigrationPlan.h"
#include "operating_system/DialogDisplayer.h"
#include "preferences/StoragePath.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"

namespace tolvan::client_application {

using service_library::Logger;

bool migrateData(const std::string& versionText)
{
    return migrateData(versionText, [] { return std::make_unique<data_migration::TolvanMigrationPlan>(); });
}

bool migrateData(const std::string& versionText,
                 const std::function<std::unique_ptr<data_migration::ApplicationMigrationPlan>()>& makePlan)
{
    // There is no native migration window on this platform: the default one logs its texts.
    data_migration::MigrationWindow window;
    // The factory is handed on instead of a finished plan, so building the plan is left to the
    // run. The window is a local and lives until the result has been reported.
    const data_migration::MigrationTaskResult result = data_migration::runDataMigration(versionText, makePlan, window);
    if (result.databaseFailure) {
        Logger::Error("The main database could not be migrated: it was set aside as '{}' and created anew.",
                      product_storage::tolvan_db::tolvanDbSetAsidePath());
        operating_system::DialogDisplayer::current().displayDialog(
            operating_system::DialogSeverity::Error, "Database upgrade failure",
            "The library database could not be migrated from the earlier version and was created anew.");
    }
    // The database failure above is only reported; the returned status is the run's own.
    return result.exitStatus;
}

}  // namespace tolvan::client_application
