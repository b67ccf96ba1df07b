#include "data_migration/internals/ExtrasTemporaryFiles.h"
#include "data_migration/internals/LegacyClientSteps.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "preferences/PreferenceImpl.h"
#include "preferences/Preferences.h"
#include "preferences/StoragePolicies.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"

#include <Poco/Path.h>

#include <exception>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using service_library::Logger;

using LegacyAppText = preferences::PreferenceImpl<std::string, preferences::legacy::AppStoragePolicy>;
using LegacyUserText = preferences::PreferenceImpl<std::string, preferences::legacy::UserStoragePolicy>;
using LegacyUserNumber = preferences::PreferenceImpl<unsigned int, preferences::legacy::UserStoragePolicy>;
using LegacyUserList = preferences::PreferenceImpl<std::vector<std::string>, preferences::legacy::UserStoragePolicy>;

template <typename Backend, typename T>
T readLegacy(const std::string& key, T fallback)
{
    T value = fallback;
    if (!Backend().read(key, value)) {
        return fallback;
    }
    return value;
}

// Removes one old key; nothing that goes wrong here stops the clean-up of the others.
template <typename Backend>
void safeRemoveSetting(const std::string& key)
{
    try {
        Backend().remove(key);
    } catch (const std::exception& error) {
        Logger::Debug("Could not remove setting '{}': {}", key, error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Debug("Could not remove setting '{}': unknown error", key);
    }
}

std::string newStartingPage(const std::string& old)
{
    if (old == "Library") {
        return fundamentals::constants::startupPageLibrary;
    }
    if (old == "Continue previous session") {
        return fundamentals::constants::startupPageContinuePreviousSession;
    }
    return fundamentals::constants::startupPageStore;
}

std::string expandedPath(const std::string& path)
{
    return Poco::Path::expand(path);
}

}  // namespace

void runPre_1_2_Migration()
{
    // The job list and the product details live in the layers above; the client built on this
    // layer supplies none, so the old temporary files of extras stay.
    runPre_1_2_MigrationWith(ExtrasDownloadSourcesFactory());
}

void runPre_1_2_MigrationWith(const ExtrasDownloadSourcesFactory& makeExtrasSources)
{
    Logger::Info("Starting pre-1.2 data migration.");
    // Held to the end of the step: the job list store's access and the HTTP client they hold end
    // with it, also when a later part of the step throws.
    const ExtrasDownloadSources extrasSources = makeExtrasSources ? makeExtrasSources() : ExtrasDownloadSources{};
    data::initializeTolvanDb();
    product_management_legacy::index::createOrUpgradeIndexDbIfNeeded();

    moveOldExtrasTemporaryFiles(extrasSources, readLegacy<LegacyAppText>("downloadsPath", std::string()));

    preferences::Preferences& preferences = preferences::Preferences::Instance();
    preferences.setupDefaultPerUserValues(fundamentals::nullOpt);

    Logger::Info("Migrating old settings...");
    preferences.setUsername(readLegacy<LegacyUserText>("username", std::string()));
    preferences.setUserId(readLegacy<LegacyUserText>("userId", std::string()));
    preferences.setSupportPath(readLegacy<LegacyAppText>("supportPath", fundamentals::constants::defaultSupportPath));
    preferences.setLibraryPath(readLegacy<LegacyAppText>("libraryPath", fundamentals::constants::defaultLibraryPath));
    preferences.setStoragePath(readLegacy<LegacyAppText>("storagePath", fundamentals::constants::defaultStoragePath));

    const std::string extras = readLegacy<LegacyAppText>("extrasPath", std::string());
    if (!extras.empty() && expandedPath(extras) != expandedPath("~/Downloads")) {
        preferences.setExtrasDirectoryPath(fundamentals::Optional<std::string>(extras));
    }
    preferences.setStartingPage(newStartingPage(readLegacy<LegacyAppText>("startingPage", std::string("Store"))));
    preferences.setLanguage(
        fundamentals::language::Language(readLegacy<LegacyUserText>("language", std::string("en-US"))));
    preferences.setLaunchParams(readLegacy<LegacyUserList>("launchParams", std::vector<std::string>()));
    preferences.setProblemReportsDisallowed(readLegacy<LegacyUserNumber>("disallowProblemReports", 0u) != 0);
    preferences.setFeatureOverlay(readLegacy<LegacyUserNumber>("inGameOverlayEnabled", 1u) != 0);
    preferences.setPublicBetasEnabled(readLegacy<LegacyUserNumber>("previewBuildsEnabled", 0u) != 0);

    Logger::Info("Cleaning up old settings...");
    safeRemoveSetting<LegacyAppText>("downloadsPath");
    safeRemoveSetting<LegacyAppText>("extrasPath");
    safeRemoveSetting<LegacyUserList>("launchParams");
    safeRemoveSetting<LegacyUserText>("language");
    for (const char* key :
         {"disallowProblemReports", "allowLimitedLanguages", "inGameOverlayEnabled", "showedTrayBubble", "window.width",
          "window.height", "window.x", "window.y", "window.maximized", "terminateOnClose",
          "manuallyManageDownloadFolders", "downloadThreadsCount", "downloadSpeedLimit", "previewBuilds"}) {
        safeRemoveSetting<LegacyUserNumber>(key);
    }
    Logger::Info("Successfully finished pre-1.2 data migration.");
}

}  // namespace tolvan::data_migration::internals
