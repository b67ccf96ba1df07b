/*
 * Decides whether data of an earlier version needs migrating and carries the migration out around
 * a backup of the storage folder. migrateData copies the folder, runs the due steps with the
 * database upgrade between them, checks the databases, then deletes marker and backup.
 * shouldExecute decides both in isDataMigrationNeeded and in the run itself, so a step's condition
 * can be asked more than once. The marker file carries state from one run to the next: it tells a
 * later run not to replace the backup it finds.
 */
#include "data_migration/DataMigration.h"

#include "data_migration/ApplicationMigrationPlan.h"
#include "data_migration/FailedDataMigrationReport.h"
#include "data_migration/VersionMigration.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tolvan::data_migration {

namespace {

using service_library::Logger;

// Throws when the old copy cannot be deleted; backUpStorage catches it, so nothing is copied over
// the leftovers.
void removeBackup(const file_system::Path& backup)
{
    Logger::Info("Removing old migration storage.");
    if (!file_system::deleteFileOrDirectory(backup, true)) {
        throw error_handling::TracedError(fmt::format("Could not remove the earlier backup '{}'.", backup.string()));
    }
}

// Written once the backup is complete: the marker stands for a run that has not finished.
void markBackupInUse(const file_system::Path& storage)
{
    const std::string marker = backupInUseMarker(storage).string();
    const int descriptor = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        // Saved first, since close() may overwrite errno before the message is built.
        const int error = errno;
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        throw error_handling::TracedError(
            fmt::format("Could not write the backup marker '{}': errno {}.", marker, error));
    }
    ::close(descriptor);
}

// A copy of the storage folder beside it. The backup of a run that did not finish (its marker is
// still there) holds the data from before that run and is kept: the storage folder may be half
// migrated by now. Any other earlier copy goes first, so that the backup holds only what this run
// started from. Failures are reported and the run goes on.
void backUpStorage(const fundamentals::Version& previous, const file_system::Path& storage)
{
    try {
        const file_system::Path backup = backupDirectory(storage);
        if (file_system::directoryExists(backup) && file_system::fileExists(backupInUseMarker(storage))) {
            Logger::Info("Keeping the backup '{}' of an earlier migration run that did not finish.", backup.string());
            return;
        }
        // With no marker the copy may be partial, for example when a run stopped inside
        // copyFileOrDirectory, so it cannot be relied on.
        if (file_system::directoryExists(backup)) {
            removeBackup(backup);
        }
        file_system::copyFileOrDirectory(storage, backup);
        // Last, after the whole copy: a marker written earlier would make the next run keep a
        // partial backup.
        markBackupInUse(storage);
    } catch (const std::exception& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Failed to back-up storage before upgrade: {}", text);
        problem_reports::ProblemReportSender::instance().send<FailedDataMigrationReport>(
            text, "Failed to back-up storage.", versionText(previous));
    }
}

void runDueSteps(const std::vector<VersionMigration>& steps, const fundamentals::Version& previous,
                 const char* logPrefix)
{
    for (const VersionMigration& step : steps) {
        // The condition is asked right before its step, so it sees what the steps ahead of it have
        // changed.
        if (!shouldExecute(step, previous)) {
            continue;
        }
        Logger::Info("{} {}.", logPrefix, versionText(step.version));
        step.migration();
    }
}

}  // namespace

file_system::Path backupDirectory(const file_system::Path& storageDirectory)
{
    std::string text = storageDirectory.string();
    // "Storage/" names the folder itself: the backup goes beside it, never into it.
    while (text.size() > 1 && text.back() == '/') {
        // "/data/Storage//" becomes "/data/Storage" and gives "/data/Storage.old"; a lone "/" is
        // left as it is.
        text.pop_back();
    }
    return file_system::Path(text) + oldStorageSuffix;
}

file_system::Path backupInUseMarker(const file_system::Path& storageDirectory)
{
    return backupDirectory(storageDirectory) + backupInUseSuffix;
}

std::string versionText(const fundamentals::Version& version)
{
    std::string text = fmt::format("{:s}", version);
    if (version.buildNumber() != 0) {
        text += fmt::format(".{}", version.buildNumber());
    }
    return text;
}

bool shouldExecute(const VersionMigration& migration, const fundamentals::Version& previous)
{
    // Strictly newer: for a previous 2.1.0 the step for 2.1.0 is not due, while the one for 2.1.1
    // is, unless its condition says no.
    if (!(previous < migration.version)) {
        return false;
    }
    if (!migration.condition) {
        return true;
    }
    return (*migration.condition)();
}

bool isDataMigrationNeeded(const fundamentals::Version& previous, const ApplicationMigrationPlan& plan)
{
    if (plan.shouldUpgradeDatabase()) {
        return true;
    }
    const auto anyDue = [&previous](const std::vector<VersionMigration>& steps) {
        return std::any_of(steps.rbegin(), steps.rend(),
                           [&previous](const VersionMigration& step) { return shouldExecute(step, previous); });
    };
    return anyDue(plan.postDatabaseMigrators()) || anyDue(plan.preDatabaseMigrators());
}

void migrateData(const fundamentals::Version& previous, const ApplicationMigrationPlan& plan)
{
    Logger::Info("Starting data migration from {}.", versionText(previous));
    Logger::Debug("Backing up storage '{}'...", plan.storageDirectory().string());
    backUpStorage(previous, plan.storageDirectory());

    runDueSteps(plan.preDatabaseMigrators(), previous, "Running pre-database migration to");
    // Asked only now, after the pre-database steps, which may have changed the database files; the
    // answer can differ from the one isDataMigrationNeeded got.
    if (plan.shouldUpgradeDatabase() || plan.shouldCreateDatabase()) {
        Logger::Info("Upgrading database during data migration.");
        plan.upgradeDatabases();
    }
    runDueSteps(plan.postDatabaseMigrators(), previous, "Running migration to");
    plan.verifyDatabases();

    Logger::Info("Finished data migration.");
    // The marker goes before the backup: if the process stopped midway through deleting the backup
    // with the marker still there, the next run would keep the damaged copy as complete.
    const file_system::Path marker = backupInUseMarker(plan.storageDirectory());
    if (file_system::fileExists(marker)) {
        try {
            file_system::deleteFile(marker);
        } catch (const std::exception& error) {
            Logger::Error("Could not remove the backup marker '{}': {}", marker.string(),
                          error_handling::shortErrorMessage(error));
        }
    }
    const file_system::Path backup = backupDirectory(plan.storageDirectory());
    if (file_system::directoryExists(backup)) {
        Logger::Info("Removing old migration storage.");
        // The data is already migrated and checked, so a backup that cannot be deleted is only
        // logged and does not fail the run.
        if (!file_system::deleteFileOrDirectory(backup, true)) {
            Logger::Error("Could not remove the migration backup '{}'.", backup.string());
        }
    }
}

}  // namespace tolvan::data_migration
