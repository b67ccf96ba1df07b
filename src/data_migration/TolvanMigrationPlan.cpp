/*
 * Builds the client's ordered step lists and answers the base plan's questions about the client's
 * databases. The constructors build both lists at once and hand them to ApplicationMigrationPlan
 * with the storage folder; conditions are stored there as callables and are not asked yet. Steps
 * before the database upgrade are kept apart from those after it, because the first group works
 * around the main database's existence while the second edits its rows, settings and files.
 * shouldUpgradeDatabase and upgradeDatabases cover the same three kinds of database, so a new kind
 * has to be added to both. verifyDatabases opens the main database alone and turns its status into
 * an exception type.
 */
#include "data_migration/TolvanMigrationPlan.h"

#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/internals/LegacyClientSteps.h"
#include "data_migration/internals/SettingsSteps.h"
#include "fundamentals/OperatingSystem.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"

#include "etags_caching/ETagsDb.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Join.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/IntegrityChecks.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::data_migration {

namespace {

namespace key_value_storage = sql_fundamentals::key_value_storage;
using sql_fundamentals::DatabaseIntegrityStatus;

// A named function because planStep takes conditions as plain function pointers.
// shouldCreateDatabase asks the same question through it, so the copy step and the creation
// decision share one test.
bool tolvanDbDoesNotExist()
{
    return !product_storage::tolvan_db::exists();
}

// Three repairs under one version, run as a single step. An exception from one of them skips those
// after it: a failed commit in removeProductLinksFromCache, for example, leaves the startup page
// as it was.
void v2_0_51_Migration()
{
    internals::fixMissingProductConfiguration();
    internals::removeProductLinksFromCache();
    internals::resetStartupPageToDefaultIfNeeded();
}

// This and the next function give the platform tests the signature planStep expects of a
// condition.
bool planRunsOnMacOs()
{
    return fundamentals::platform::isMacOs();
}

bool planRunsOnWindows()
{
    return fundamentals::platform::isWindows();
}

VersionMigration planStep(const char* version, void (*step)(), bool (*condition)() = nullptr)
{
    VersionMigration migration{fundamentals::Version(version), step, fundamentals::nullOpt};
    // A step without a condition must keep an empty Optional. Wrapping the null pointer would give
    // a filled Optional holding an empty std::function, and calling that throws
    // std::bad_function_call.
    if (condition != nullptr) {
        migration.condition = std::function<bool()>(condition);
    }
    return migration;
}

std::vector<VersionMigration> preDatabaseSteps()
{
    // The two conditions are opposites: the copy is for a machine without a main database, while
    // saving the user id needs one. A previous version such as 1.2.60 is older than both entries,
    // so there the conditions alone decide.
    return {
        planStep("2.0.0", &internals::copy1_2DatabaseTo2_0, &tolvanDbDoesNotExist),
        planStep("2.0.14", &internals::saveCurrentUserId, &product_storage::tolvan_db::exists),
    };
}

VersionMigration pre1_2Step(internals::ExtrasDownloadSourcesFactory makeExtrasSources)
{
    // Without a factory the plain variant of the step is used; the default constructor ends up
    // here.
    if (!makeExtrasSources) {
        return planStep("1.2.0", &internals::runPre_1_2_Migration);
    }
    // The lambda captures the factory, so it cannot become the plain function pointer that
    // planStep takes, and the struct is filled directly. The factory lives inside the step and is
    // copied with it.
    return VersionMigration{
        fundamentals::Version("1.2.0"),
        [makeExtrasSources = std::move(makeExtrasSources)] { internals::runPre_1_2_MigrationWith(makeExtrasSources); },
        fundamentals::nullOpt};
}

std::vector<VersionMigration> postDatabaseSteps(internals::ExtrasDownloadSourcesFactory makeExtrasSources)
{
    namespace config = preferences::config_preferences;
    // Entries stand in ascending version order, and a new one belongs after those of lower
    // versions. Order matters between steps too: fixRelativePathsInDb can remove an installed base
    // product, and removeMissingBaseProducts then drops the DLCs left without it. Some functions
    // are listed under two versions, so they must bear running twice: on Windows, a previous
    // version of 1.2.50 is due for fixEveryoneGlobalRedist at 1.2.59 and at 2.0.5, one of 2.0.1
    // only for the latter.
    return {
        pre1_2Step(std::move(makeExtrasSources)),
        planStep("1.2.11", &internals::fixLanguagePreferences),
        planStep("1.2.22", &internals::installAppleClientService, &planRunsOnMacOs),
        planStep("1.2.29", &config::removeDeprecatedConfigs),
        planStep("1.2.38", &preferences::makeMainWindowPositionSignedInt),
        planStep("1.2.42", &internals::runIndexToTolvanDbMigration),
        planStep("1.2.45", &internals::fixRelativePathsInDb),
        planStep("1.2.46", &internals::removeMissingBaseProducts),
        planStep("1.2.48", &internals::restoreDefaultInstallationPathPrivileges),
        planStep("1.2.52", &internals::removeDependencies, &planRunsOnWindows),
        planStep("1.2.52", &internals::removeOldHelpers, &planRunsOnMacOs),
        planStep("1.2.58", &internals::removeSharedListEntries, &planRunsOnMacOs),
        planStep("1.2.59", &internals::fixEveryoneGlobalRedist, &planRunsOnWindows),
        planStep("1.2.59", &internals::removeOldUpdaterDirs, &planRunsOnWindows),
        planStep("1.2.63", &internals::resetPermissionsOnDefaultPaths, &planRunsOnWindows),
        planStep("2.0.0", &internals::migrateToRelease2_0),
        planStep("2.0.0.787", &internals::removeOldPlugins, &planRunsOnMacOs),
        planStep("2.0.5", &internals::fixEveryoneGlobalRedist, &planRunsOnWindows),
        planStep("2.0.6", &internals::removeSharedListEntries, &planRunsOnMacOs),
        planStep("2.0.6", &internals::removeOldUpdaterDirs, &planRunsOnWindows),
        planStep("2.0.9", &internals::performJumpListMigration),
        planStep("2.0.10", &internals::resetPermissionsOnDefaultPaths2, &planRunsOnWindows),
        planStep("2.0.12", &internals::removeUnknownIsDlc),
        planStep("2.0.13", &internals::remove2_0BetaEnabledSetting),
        planStep("2.0.14", &internals::createPlayTasksForInstalledGames),
        planStep("2.0.15", &internals::fixRunAtStartup),
        planStep("2.0.16", &internals::renameAutorunKey, &planRunsOnWindows),
        planStep("2.0.16", &internals::epicMigration),
        planStep("2.0.21", &internals::markNotInstalledDlcsAsUninstalled),
        planStep("2.0.41", &config::ClearLastAllProductDetailsUpdateTimeStamp),
        planStep("2.0.44", &internals::migrateStorePreference),
        planStep("2.0.51", &v2_0_51_Migration),
        planStep("2.0.62", &internals::fixBandwidthLimitSchedule),
        planStep("2.0.68", &internals::migrateToStoreProductState),
        planStep("2.0.75", &internals::resetPermissionsOnRegistry, &planRunsOnWindows),
        planStep("2.0.76", &internals::removeEmailFromConfigJson),
    };
}

}  // namespace

TolvanMigrationPlan::TolvanMigrationPlan() : TolvanMigrationPlan(internals::ExtrasDownloadSourcesFactory()) {}

// The storage path is read from the preferences here, during construction, so they must be usable
// before the plan is built.
TolvanMigrationPlan::TolvanMigrationPlan(internals::ExtrasDownloadSourcesFactory makeExtrasSources)
    : TolvanMigrationPlan(preDatabaseSteps(), file_system::Path(preferences::Preferences::Instance().storagePath()),
                          postDatabaseSteps(std::move(makeExtrasSources)))
{
}

// The other two constructors end here. The lists are passed on as given, neither sorted nor
// checked, so the caller is responsible for their order.
TolvanMigrationPlan::TolvanMigrationPlan(std::vector<VersionMigration> preDatabaseMigrators,
                                         file_system::Path storageDirectory,
                                         std::vector<VersionMigration> postDatabaseMigrators)
    : ApplicationMigrationPlan(std::move(preDatabaseMigrators), std::move(storageDirectory),
                               std::move(postDatabaseMigrators))
{
}

// Stops at the first database that wants an upgrade, so a true answer does not tell which one it
// was.
bool TolvanMigrationPlan::shouldUpgradeDatabase() const
{
    if (product_storage::tolvan_db::shouldAttemptTolvanDbUpgrade()) {
        return true;
    }
    if (etags_caching::shouldAttemptETagsDbUpgrade(fundamentals::constants::clientETagsDbFilenameSuffix)) {
        return true;
    }
    // With no key-value storage databases the loop has nothing to ask and the answer stays false.
    for (const std::string& prefix : key_value_storage::findAllKeyValueStorageDbPrefixes()) {
        if (key_value_storage::shouldAttemptKeyValueStorageDbUpgrade(prefix)) {
            return true;
        }
    }
    return false;
}

bool TolvanMigrationPlan::shouldCreateDatabase() const
{
    return tolvanDbDoesNotExist();
}

// Goes through all the databases, whichever one made shouldUpgradeDatabase say yes. Nothing is
// caught, so an error ends the sequence: if the second of three prefixes fails, the third is not
// visited, while the ETag and main databases have already been handled.
void TolvanMigrationPlan::upgradeDatabases() const
{
    etags_caching::createOrUpgradeETagsDbIfNeeded(fundamentals::constants::clientETagsDbFilenameSuffix);
    data::initializeTolvanDb();
    for (const std::string& prefix : key_value_storage::findAllKeyValueStorageDbPrefixes()) {
        key_value_storage::createOrUpgradeKeyValueStorageDbIfNeeded(prefix);
    }
}

void TolvanMigrationPlan::verifyDatabases() const
{
    product_storage::tolvan_db::TolvanDb database("verifyTolvanIntegrity");
    const sql_fundamentals::IntegrityCheckResult result = sql_fundamentals::fullIntegrityStatus(database.session());
    // The result is held by value, so the session can be given back before the status is judged
    // and the message built.
    database.release();
    if (result.status == DatabaseIntegrityStatus::Healthy) {
        return;
    }
    // The separator closes and reopens the quotes: the errors a and b are shown as 'a', 'b'.
    std::string message =
        fmt::format("The tolvan database failed its full integrity check, {}. Errors: '{}'.",
                    fundamentals::enum_traits::EnumTraits<DatabaseIntegrityStatus>::toValueName(result.status),
                    fundamentals::string_algorithms::join(result.errors.begin(), result.errors.end(), "', '"));
    // The exception type carries the status to the caller. Healthy has already returned, so the
    // default branch takes the remaining statuses, including one added to the enum later.
    switch (result.status) {
    case DatabaseIntegrityStatus::CorruptedImage:
        throw sql_fundamentals::MalformedImageError(std::move(message));
    case DatabaseIntegrityStatus::Error:
    case DatabaseIntegrityStatus::ForeignKeyConstraintError:
        throw sql_fundamentals::DatabaseDataError(std::move(message));
    default:
        throw sql_fundamentals::GeneralDatabaseError(std::move(message));
    }
}

}  // namespace tolvan::data_migration
