#pragma once

#include "data_migration/VersionMigration.h"
#include "file_system/Path.h"

#include <vector>

namespace tolvan::data_migration {

// What a migration runs: the steps before the database upgrade, the storage folder that is backed
// up first, and the steps after the upgrade, each list in execution order; the upgrade itself and
// the final check are the derived plan's. Only read while a migration runs.
class ApplicationMigrationPlan {
public:
    ApplicationMigrationPlan(std::vector<VersionMigration> preDatabaseMigrators, file_system::Path storageDirectory,
                             std::vector<VersionMigration> postDatabaseMigrators);
    virtual ~ApplicationMigrationPlan();

    const std::vector<VersionMigration>& preDatabaseMigrators() const { return m_preDatabaseMigrators; }
    const file_system::Path& storageDirectory() const { return m_storageDirectory; }
    const std::vector<VersionMigration>& postDatabaseMigrators() const { return m_postDatabaseMigrators; }

    virtual bool shouldUpgradeDatabase() const = 0;
    // Whether a database the later steps work on is missing once the earlier steps ran: the upgrade
    // then makes it at its current schema, so that those steps find an empty store rather than a
    // file without tables. A missing database alone asks for no migration.
    virtual bool shouldCreateDatabase() const { return false; }
    virtual void upgradeDatabases() const = 0;
    virtual void verifyDatabases() const = 0;

protected:
    ApplicationMigrationPlan(const ApplicationMigrationPlan&) = default;
    ApplicationMigrationPlan& operator=(const ApplicationMigrationPlan&) = default;

private:
    std::vector<VersionMigration> m_preDatabaseMigrators;
    file_system::Path m_storageDirectory;
    std::vector<VersionMigration> m_postDatabaseMigrators;
};

}  // namespace tolvan::data_migration
