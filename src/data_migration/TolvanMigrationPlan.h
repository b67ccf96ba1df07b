#pragma once

#include "data_migration/ApplicationMigrationPlan.h"
#include "data_migration/internals/LegacyClientSteps.h"

#include <vector>

namespace tolvan::data_migration {

// The client's plan: its databases are the main database, the HTTP ETag cache and the plug-ins'
// key-value storage databases of the storage folder.
class TolvanMigrationPlan : public ApplicationMigrationPlan {
public:
    // The client's own steps, in the order they run, over the storage folder of the preferences.
    // The old temporary files of extras downloads stay: this layer knows no job list.
    TolvanMigrationPlan();
    // The same steps; the pre-1.2 step moves the old temporary files of the extras downloads whose
    // sources the factory makes.
    explicit TolvanMigrationPlan(internals::ExtrasDownloadSourcesFactory makeExtrasSources);
    TolvanMigrationPlan(std::vector<VersionMigration> preDatabaseMigrators, file_system::Path storageDirectory,
                        std::vector<VersionMigration> postDatabaseMigrators);

    // Whether the main database, the ETag database or one of the key-value storage databases needs
    // an upgrade attempt, asked in that order.
    bool shouldUpgradeDatabase() const override;
    // True while there is no main database: a machine without an earlier library, or a 1.2 library
    // that the first step did not copy.
    bool shouldCreateDatabase() const override;
    // The ETag database, the main database's start-up check, then each key-value storage database.
    // Their errors pass unchanged.
    void upgradeDatabases() const override;
    // The full integrity check of the main database: MalformedImageError for a corrupted image,
    // DatabaseDataError for an error or a broken foreign key, GeneralDatabaseError for anything
    // else that is not healthy.
    void verifyDatabases() const override;
};

}  // namespace tolvan::data_migration
