/*
 * Runs a plain list of migration steps against the version the data comes from.
 * isDataMigrationNeeded and migrateData draw the same line between old and new steps, so a run
 * that was found necessary has at least one step to execute. Finished steps are not recorded here:
 * after a failure, a new call with the same version starts again at the first due step.
 */
#include "data_migration/MigrationPlan.h"

#include "service_library/Logger.h"

#include <utility>

namespace tolvan::data_migration {

ApplicationMigrationPlan::ApplicationMigrationPlan(std::vector<VersionMigration> migrations)
    : m_migrations(std::move(migrations))
{
}

ApplicationMigrationPlan::~ApplicationMigrationPlan() = default;

TolvanMigrationPlan::TolvanMigrationPlan() = default;

bool isDataMigrationNeeded(const fundamentals::Version& previous, const ApplicationMigrationPlan& plan)
{
    for (const VersionMigration& migration : plan.migrations()) {
        if (migration.version > previous) {
            return true;
        }
    }
    return false;
}

void migrateData(const fundamentals::Version& previous, const ApplicationMigrationPlan& plan)
{
    for (const VersionMigration& migration : plan.migrations()) {
        // From 2.0.0, the steps for 1.9.0 and 2.0.0 are skipped and the one for 2.1.0 runs.
        if (migration.version <= previous) {
            continue;
        }
        service_library::Logger::Info("Running migration to {}.", migration.version.str(false));
        migration.run();
    }
    service_library::Logger::Info("Finished data migration.");
}

}  // namespace tolvan::data_migration
