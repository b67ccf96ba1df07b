#include "data_migration/internals/SettingsSteps.h"

#include "error_handling/TracedError.h"
#include "file_system/DirectoryListing.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/StoreType.h"
#include "preferences/PreferenceFile.h"
#include "preferences/Preferences.h"
#include "preferences/SettingsDataKeys.h"
#include "preferences/StoragePolicies.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <QTime>

#include <exception>
#include <string>

namespace tolvan::data_migration::internals {

namespace {

using service_library::Logger;

const std::string storeQovTolvan = "qovTolvan";
const std::string emailSettingKey = "email";
constexpr const char* startingPageHome = "home";

using UserTextFile = preferences::PreferenceFile<std::string, preferences::LocalStoragePolicy>;

}  // namespace

void fixLanguagePreferences()
{
    preferences::Preferences& preferences = preferences::Preferences::Instance();
    preferences.setLanguage(preferences.language());
    preferences.setPreferredGameLanguage(preferences.preferredGameLanguage());
}

void installAppleClientService()
{
    Logger::Info("No privileged client service is installed on this platform.");
}

void removeOldHelpers()
{
    const std::string directory = ApplicationEnvironment::GetExecutableDirectoryPath();
    for (const char* name : {"QOV Tolvan Helper EH.app", "QOV Tolvan Helper NP.app"}) {
        const file_system::Path helper(directory + "/" + name);
        if (helper.doesExist() && !file_system::deleteFileOrDirectory(helper, true)) {
            Logger::Error("Failed removing folder at path '{}' when migrating.", name);
        }
    }
}

void removeSharedListEntries()
{
    Logger::Info("Removing shared list entries in the login items.");
}

void removeOldPlugins()
{
    const file_system::Path root(fundamentals::constants::pluginsUserRootPath);
    if (!root.doesExist()) {
        return;
    }
    for (const file_system::Path& folder : file_system::listSubDirectories(root, {"TolvanPlugin*"})) {
        file_system::deleteDirectory(folder, false);
    }
}

void performJumpListMigration()
{
    try {
        preferences::Preferences& preferences = preferences::Preferences::Instance();
        // What the jump list would show; publishing one has no effect on this platform.
        [[maybe_unused]] const auto language = preferences.language();
        [[maybe_unused]] const bool storeShown = !(preferences.store() == fundamentals::storeNone);
    } catch (const std::exception& error) {
        Logger::Error("Failed to create jump list during migration: {}", error_handling::shortErrorMessage(error));
    }
}

void remove2_0BetaEnabledSetting()
{
    try {
        preferences::Preferences::Instance().removeTolvan2_0BetaEnabled();
    } catch (const std::exception& error) {
        Logger::Warning("Failed to remove the temporary 2.0 beta enabled setting: {}",
                        error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Warning("Failed to remove the temporary 2.0 beta enabled setting.");
    }
}

void fixRunAtStartup()
{
    preferences::Preferences& preferences = preferences::Preferences::Instance();
    if (!preferences.runAtStartup()) {
        return;
    }
    preferences.setRunAtStartup(fundamentals::nullOpt);
    preferences.setRunAtStartup(
        fundamentals::Optional<std::string>(ApplicationEnvironment::GetExecutableDirectoryPath()));
}

void renameAutorunKey()
{
    throw error_handling::TracedError("renameAutorunKey should only be used on Windows.");
}

void removeOldUpdaterDirs()
{
    throw error_handling::TracedError("removeOldUpdaterDirs should not be called on current platform");
}

void migrateStorePreference()
{
    try {
        std::string store = fundamentals::storeQovCom.str();
        UserTextFile().read(preferences::settings_data_keys::storeKey, store);
        if (store == storeQovTolvan) {
            preferences::Preferences::Instance().setStore(fundamentals::storeQovCom);
            Logger::Info("Migrated store preference to Qovcorp store.");
        }
    } catch (const std::exception& error) {
        Logger::Warning("Failed to change value for store setting: {}", error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Warning("Failed to change value for store setting.");
    }
}

void fixBandwidthLimitSchedule()
{
    Logger::Info("Checking if bandwidth limit schedule is valid.");
    preferences::Preferences& preferences = preferences::Preferences::Instance();
    try {
        static_cast<void>(preferences.bandwidthLimitScheduleStart());
        static_cast<void>(preferences.bandwidthLimitScheduleStop());
        Logger::Info("Bandwidth limit schedule was parsed successfully.");
    } catch (const std::exception& error) {
        Logger::Info("Bandwidth limit schedule failed parsing: {}", error_handling::shortErrorMessage(error));
        preferences.resetBandwidthLimitSchedule();
        Logger::Info("Bandwidth limit schedule times were reset.");
    }
}

void removeEmailFromConfigJson()
{
    Logger::Info("Removing user email setting.");
    try {
        UserTextFile().remove(emailSettingKey);
    } catch (const std::exception& error) {
        Logger::Error("Failed to remove email: {}", error_handling::shortErrorMessage(error));
    }
}

void resetStartupPageToDefaultIfNeeded()
{
    preferences::Preferences& preferences = preferences::Preferences::Instance();
    const std::string page = preferences.startingPage();
    if (page == startingPageHome || page == fundamentals::constants::startupPageRecent) {
        Logger::Info("Resetting the starting page value ({}) to the default ({}).", page,
                     fundamentals::constants::default_preferences::defaultStartingPage);
        preferences.setStartingPage(fundamentals::constants::default_preferences::defaultStartingPage);
        return;
    }
    Logger::Info("Starting page value ({}) should not be changed. Leaving as-is.", page);
}

void restoreDefaultInstallationPathPrivileges() {}
void removeDependencies() {}
void fixEveryoneGlobalRedist() {}
void resetPermissionsOnDefaultPaths() {}
void resetPermissionsOnDefaultPaths2() {}
void resetPermissionsOnRegistry() {}

}  // namespace tolvan::data_migration::internals
