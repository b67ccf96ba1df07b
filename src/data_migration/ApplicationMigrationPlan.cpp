/*
 * Stores a plan's two step lists and its storage folder by moving the by-value arguments into the
 * members, so a caller that passes temporaries or moves its vectors in pays for no copy of the
 * steps.
 */
#include "data_migration/ApplicationMigrationPlan.h"

#include <utility>

namespace tolvan::data_migration {

ApplicationMigrationPlan::ApplicationMigrationPlan(std::vector<VersionMigration> preDatabaseMigrators,
                                                   file_system::Path storageDirectory,
                                                   std::vector<VersionMigration> postDatabaseMigrators)
    : m_preDatabaseMigrators(std::move(preDatabaseMigrators)), m_storageDirectory(std::move(storageDirectory)),
      m_postDatabaseMigrators(std::move(postDatabaseMigrators))
{
}

ApplicationMigrationPlan::~ApplicationMigrationPlan() = default;

}  // namespace tolvan::data_migration
