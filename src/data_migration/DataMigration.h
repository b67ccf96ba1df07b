#pragma once

#include "fundamentals/Version.h"

#include <string>
#include <string_view>

namespace tolvan::file_system {
class Path;
}

namespace tolvan::data_migration {

class ApplicationMigrationPlan;
struct VersionMigration;

// Appended to the storage folder's last component: the backup of a running migration.
inline constexpr std::string_view oldStorageSuffix = ".old";

// Appended to the backup folder's name: the marker file beside it that says the backup is complete
// and its run has not finished yet.
inline constexpr std::string_view backupInUseSuffix = ".inuse";

// The backup folder of a storage folder: beside it, its name with ".old" appended.
file_system::Path backupDirectory(const file_system::Path& storageDirectory);
// The marker of a complete backup whose run has not finished: "Storage.old.inuse" beside it.
file_system::Path backupInUseMarker(const file_system::Path& storageDirectory);

// A version as the migration writes it: "major.minor.patch", and ".build" only when the build
// number is not 0.
std::string versionText(const fundamentals::Version& version);

// False when `previous` is not older than the step; otherwise the step's condition, when it has
// one, decides.
bool shouldExecute(const VersionMigration& migration, const fundamentals::Version& previous);

// Whether a database needs an upgrade or any step of the plan would run for `previous`. The walk
// goes from the last step to the first and stops at the first that would run; conditions are
// asked only of steps newer than `previous`.
bool isDataMigrationNeeded(const fundamentals::Version& previous, const ApplicationMigrationPlan& plan);

// Backs the storage folder up (a failed backup is reported and the run goes on; the complete backup
// of an earlier run that did not finish is kept instead), runs the due
// pre-database steps, the database upgrade when one is needed, the due post-database steps and
// the final check, and removes the backup. The first exception of a step, the upgrade or the
// check leaves at once and keeps the backup; nothing done is rolled back.
void migrateData(const fundamentals::Version& previous, const ApplicationMigrationPlan& plan);

}  // namespace tolvan::data_migration
