#include "preferences/ConfigPreferences.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/Utilities.h"
#include "preferences/Preferences.h"
#include "preferences/ProductConfigurationOverride.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/Logger.h"
#include "system_environment/SystemEnvironment.h"
#include "json/Object.h"

#include <Poco/Exception.h>
#include <QString>

#include <algorithm>
#include <limits>
#include <mutex>

namespace tolvan::preferences {
namespace {

using service_library::Logger;

const std::string& configurationFile()
{
    return fundamentals::constants::globalConfigurationFilePath;
}

constexpr const char* unreadableKeyMessage = "Could not read {} from: '{}'.";

void logUnreadableKey(const std::exception& error, const std::string& key)
{
    Logger::Warning("Could not read {} from: '{}'. {}", key, configurationFile(), error.what());
}

// The key's value as T, or empty when the file is missing, unreadable or lacks the key; a value
// that is not of T's own JSON kind (a truth value only true or false, "no" is no truth value) gives
// the warning and empty, as the other settings files are read.
template <typename T>
fundamentals::Optional<T> readConfigValue(const std::string& key)
{
    const auto object = internals::readSettingsFile(configurationFile());
    if (!object.hasValue() || !object->has(key)) {
        return fundamentals::nullOpt;
    }
    try {
        if (object->isNull(key)) {
            throw json::JsonError("The value of '" + key + "' is null.");
        }
        return object->getExact<T>(key, "Global json config");
    } catch (const std::exception& error) {
        logUnreadableKey(error, key);
        return fundamentals::nullOpt;
    }
}

template <typename T>
T getSetting(const std::string& key, const T& fallback)
{
    return readConfigValue<T>(key).valueOr(fallback);
}

template <typename Duration>
fundamentals::Optional<Duration> getOptionalSetting(const std::string& key)
{
    const auto value = readConfigValue<std::uint32_t>(key);
    if (!value.hasValue()) {
        return fundamentals::nullOpt;
    }
    return Duration(*value);
}

config_preferences::Seconds secondsSetting(const std::string& key, std::int32_t fallback)
{
    return config_preferences::Seconds(getSetting<std::int32_t>(key, fallback));
}

// A read-modify-write of the file under its mutex; a missing or unreadable file starts afresh.
template <typename Change>
void changeConfigurationFile(Change&& change)
{
    const std::lock_guard lock(internals::settingsFileMutex(configurationFile()));
    json::Object object = internals::readSettingsFile(configurationFile()).valueOr(json::Object());
    if (change(object)) {
        internals::writeSettingsFile(configurationFile(), object);
    }
}

std::vector<std::string> installationPathsOf(const json::Object& object)
{
    std::vector<std::string> paths;
    const auto& value = object.underlying().get("installationPaths");
    if (value.type() != typeid(Poco::JSON::Array::Ptr)) {
        return paths;
    }
    for (const auto& element : *value.extract<Poco::JSON::Array::Ptr>()) {
        paths.push_back(element.convert<std::string>());
    }
    return paths;
}

void setLastUsedIndex(json::Object& object, std::int32_t index)
{
    object.remove("lastUsedInstallationPath");
    object.set("lastUsedInstallationPath", index);
}

std::map<std::string, std::string> readMapWithObligatoryValues(const std::string& key,
                                                               const std::map<std::string, std::string>& obligatory)
{
    if (!internals::readSettingsFile(configurationFile()).hasValue()) {
        return obligatory;
    }
    std::map<std::string, std::string> map = readMapFromConfig(key);
    for (const auto& [name, value] : obligatory) {
        map.emplace(name, value);
    }
    return map;
}

std::map<std::string, std::string> browserSwitches(const std::string& key,
                                                   const std::map<std::string, std::string>& builtIn)
{
    try {
        return readMapWithObligatoryValues(key, builtIn);
    } catch (const error_handling::TracedError& error) {
        Logger::Error("{} had to fallback to the default value. {}", key, error.what());
        return builtIn;
    }
}

// Removes the key when the file holds it; a file without it is not rewritten.
void removeSettingIfExists(const std::string& key)
{
    const std::lock_guard lock(internals::settingsFileMutex(configurationFile()));
    auto object = internals::readSettingsFile(configurationFile());
    if (!object.hasValue() || !object->has(key)) {
        return;
    }
    try {
        Logger::Debug("Removing property {} from: '{}'.", key, configurationFile());
        object->remove(key);
        internals::writeSettingsFile(configurationFile(), *object);
    } catch (const Poco::Exception& e) {
        throw error_handling::TracedError("Could not remove property " + key + " from: '" + configurationFile() + "'.",
                                          e);
    }
}

}  // namespace

namespace config_preferences {

bool cefDebug()
{
    return getSetting<bool>("cefDebug", false);
}

bool disableGpuRendering()
{
    return getSetting<bool>("disableGpuRendering", false);
}

bool mainWindowFrameless()
{
    return getSetting<bool>("mainWindowFrameless", true);
}

bool keepCommServiceAlive()
{
    return getSetting<bool>("keepCommServiceAlive", true);
}

bool forceEnableOverlay()
{
    return getSetting<bool>("forceEnableOverlay", false);
}

bool downloadLastNotPublishedDependencies()
{
    return getSetting<bool>("downloadLastNotPublishedDependencies", false);
}

bool disableDiffPatchingDuringUpdate()
{
    return getSetting<bool>("disableDiffPatchingDuringUpdate", false);
}

bool allowSystemImpersonation()
{
    return getSetting<bool>("allowSystemImpersonation", false);
}

bool useReadAllWhenUnlimited()
{
    return getSetting<bool>("useReadAllWhenUnlimited", false);
}

bool insertOrUpdateUserExperimentsOnSignIn()
{
    return getSetting<bool>("insertOrUpdateUserExperimentsOnSignIn", true);
}

bool enableDesktopNotificationsSeparateProcess()
{
    return getSetting<bool>("enableDesktopNotificationsSeparateProcess", true);
}

bool shouldRemoveCompatibilityFlags()
{
    return getSetting<bool>("removeCompatibilityFlags", true);
}

Seconds selfUpdateCheckDelay()
{
    return secondsSetting("selfUpdateCheckDelaySeconds", 300);
}

Seconds selfUpdateCheckInterval()
{
    return secondsSetting("selfUpdateCheckIntervalSeconds", 3600);
}

Seconds selfUpdateRunInterval()
{
    return secondsSetting("selfUpdateRunIntervalSeconds", 21600);
}

Seconds externalPlatformSyncDelay()
{
    return secondsSetting("externalPlatformSyncDelay", 3600);
}

Seconds periodicCloudSyncDelay()
{
    return secondsSetting("periodicCloudSyncDelaySeconds", 60);
}

Seconds periodicCloudSyncInterval()
{
    return secondsSetting("periodicCloudSyncIntervalSeconds", 3600);
}

Seconds eTagsDbPruningDelay()
{
    return secondsSetting("eTagsDbPruningDelay", 900);
}

Seconds eTagsDbPruningInterval()
{
    return secondsSetting("eTagsDbPruningInterval", 86400);
}

Seconds eTagsDbPruningAge()
{
    return secondsSetting("eTagsDbPruningAge", 604800);
}

Seconds remoteConfigSyncDelay()
{
    return secondsSetting("remoteConfigSyncDelay", 10);
}

std::int32_t clientServiceTimeout()
{
    return getSetting<std::int32_t>("clientServiceTimeout", 30);
}

std::uint16_t httpManagerParallelizationFactorRegularPriority()
{
    return getSetting<std::uint16_t>("httpManagerParallelizationFactorRegularPriority", 10);
}

std::uint64_t updateGameFromRepositoryFilesPerTask()
{
    return getSetting<std::uint64_t>("updateGameFromRepositoryFilesPerTask", 250);
}

Seconds shutdownStepTimeout()
{
    return secondsSetting("shutdownStepTimeout", 30);
}

Seconds jobListLockTimeout()
{
    // A bound of nothing would fail every access that meets a reader for a moment.
    return std::max(secondsSetting("jobListLockTimeout", 60), Seconds(1));
}

Seconds throttledRequestPause()
{
    // No pause at all would send the failed requests again at once, over and over.
    return std::max(secondsSetting("throttledRequestPauseSeconds", 30), Seconds(1));
}

Seconds updateGamePiecesCacheAfterReconnectThreshold()
{
    return Seconds(getSetting<std::uint32_t>("updateGamePiecesCacheAfterReconnectThreshold", 1800));
}

fundamentals::Optional<std::uint16_t> httpManagerParallelizationFactorDownloadPriority()
{
    return readConfigValue<std::uint16_t>("httpManagerParallelizationFactorDownloadPriority");
}

fundamentals::Optional<std::uint16_t> downloadWorkerThreadsLimit()
{
    return readConfigValue<std::uint16_t>("downloadWorkerThreadsLimit");
}

#define TOLVAN_OPTIONAL_CONFIG(Duration, name, key)                                                                    \
    fundamentals::Optional<Duration> name()                                                                            \
    {                                                                                                                  \
        return getOptionalSetting<Duration>(key);                                                                      \
    }

TOLVAN_OPTIONAL_CONFIG(Seconds, downloadReceiveTimeout, "downloadRecieveTimeout")
TOLVAN_OPTIONAL_CONFIG(Seconds, updateGamePiecesCacheDelay, "updateGamePiecesCacheDelay")
TOLVAN_OPTIONAL_CONFIG(Seconds, updateGamePiecesCacheInterval, "updateGamePiecesCacheInterval")
TOLVAN_OPTIONAL_CONFIG(Seconds, updateGameTimesSyncDelay, "periodicGameTimesSyncDelay")
TOLVAN_OPTIONAL_CONFIG(Seconds, updateGameTimesSyncInterval, "periodicGameTimesSyncInterval")
TOLVAN_OPTIONAL_CONFIG(Seconds, externalPlatformSyncInterval, "externalPlatformSyncInterval")
TOLVAN_OPTIONAL_CONFIG(Seconds, friendsRecentPlaySessionsCacheMaxAge, "friendsRecentPlaySessionsCacheMaxAge")
TOLVAN_OPTIONAL_CONFIG(Seconds, checkPluginUpdateDelay, "checkPluginUpdateDelay")
TOLVAN_OPTIONAL_CONFIG(Seconds, checkPluginUpdateInterval, "checkPluginUpdateInterval")
TOLVAN_OPTIONAL_CONFIG(Seconds, remoteConfigSyncInterval, "remoteConfigSyncInterval")
TOLVAN_OPTIONAL_CONFIG(Seconds, recentClientLanguagesPruningDelay, "recentClientLanguagesPruningDelay")
TOLVAN_OPTIONAL_CONFIG(Seconds, recentClientLanguagesLatestMaxAge, "recentClientLanguagesLatestMaxAge")
TOLVAN_OPTIONAL_CONFIG(Seconds, recentClientLanguagesOtherMaxAge, "recentClientLanguagesOtherMaxAge")
TOLVAN_OPTIONAL_CONFIG(Milliseconds, gamePiecesSinkLastAddTimeoutLow, "gamePiecesSinkLastAddTimeoutLow")
TOLVAN_OPTIONAL_CONFIG(Milliseconds, gamePiecesSinkLastAddTimeoutNormal, "gamePiecesSinkLastAddTimeoutNormal")
TOLVAN_OPTIONAL_CONFIG(Milliseconds, gamePiecesSinkLastAddTimeoutHigh, "gamePiecesSinkLastAddTimeoutHigh")
TOLVAN_OPTIONAL_CONFIG(Milliseconds, gamePiecesSinkTotalWaitTimeoutLow, "gamePiecesSinkTotalWaitTimeoutLow")
TOLVAN_OPTIONAL_CONFIG(Milliseconds, gamePiecesSinkTotalWaitTimeoutNormal, "gamePiecesSinkTotalWaitTimeoutNormal")
TOLVAN_OPTIONAL_CONFIG(Milliseconds, gamePiecesSinkTotalWaitTimeoutHigh, "gamePiecesSinkTotalWaitTimeoutHigh")

#undef TOLVAN_OPTIONAL_CONFIG

std::string overlayExecutableFilePathName()
{
    return getSetting<std::string>("overlayExecutableFilePathName",
                                   system_environment::tolvanOverlayExePath().string());
}

std::string pathToScriptInterpreter()
{
    return getSetting<std::string>("scriptInterpreterLocation", std::string());
}

std::string pluginInterpreter()
{
    return getSetting<std::string>("pluginInterpreter", std::string());
}

std::string availablePluginsListUrl()
{
    return getSetting<std::string>("availablePluginsListUrl", "https://plugins-config.invalid/config.json");
}

std::string pluginsWebHost()
{
    return getSetting<std::string>("pluginsWebHost", "plugins-web.invalid");
}

std::string pluginsApiHost()
{
    return getSetting<std::string>("pluginsApiHost", "plugins-api.invalid");
}

std::string pluginPublisherKey()
{
    return getSetting<std::string>("pluginPublisherKey", std::string());
}

std::vector<std::string> overlayExecutableArguments(const std::string& startupUrl)
{
    std::vector<std::string> arguments{"--advanced-features", "--startoverlay", "--startup-url=" + startupUrl};
    if (Logger::IsDebugEnabled()) {
        arguments.emplace_back("--verbose-logging");
    }
    try {
        for (const std::string& argument : Preferences::Instance().overlayExecutableArguments()) {
            arguments.push_back(argument);
        }
    } catch (const error_handling::TracedError& error) {
        Logger::Warning("Could not read overlay executable arguments: {}", error.what());
    }
    return arguments;
}

std::map<std::string, std::string> cefClientAppArguments()
{
    std::map<std::string, std::string> builtIn{
        {"no-proxy-server", ""},
        {"no-message-box", ""},
        {"no-sandbox", ""},
        {"enable-smooth-scrolling", ""},
        {"enable-dom-paste", ""},
        {"enable-blink-features", "CSSBackdropFilter,AsyncClipboard"},
        {"disable-spell-checking", ""},
        {"autoplay-policy", "no-user-gesture-required"},
        {"enable-aggressive-domstorage-flushing", ""},
        {"js-flags", "--expose-gc"},
        {"disable-pdf-extension", ""},
        {"allow-file-access-from-files", ""},
        {"disable-threaded-scrolling", ""},
    };
    if (disableGpuRendering()) {
        builtIn.emplace("disable-gpu", "");
        builtIn.emplace("disable-gpu-compositing", "");
    }
    return browserSwitches("cefClientAppArguments", builtIn);
}

std::map<std::string, std::string> cefNotificationAppArguments()
{
    const std::map<std::string, std::string> builtIn{
        {"no-proxy-server", ""},
        {"no-message-box", ""},
        {"no-sandbox", ""},
        {"enable-smooth-scrolling", ""},
        {"disable-spell-checking", ""},
        {"autoplay-policy", "no-user-gesture-required"},
        {"enable-aggressive-domstorage-flushing", ""},
        {"js-flags", "--expose-gc"},
        {"disable-gpu", ""},
        {"disable-gpu-compositing", ""},
        {"single-process", ""},
    };
    return browserSwitches("cefNotificationAppArguments", builtIn);
}

ProductConfigurationOverride overrideProductConfiguration(const fundamentals::ProductId& productId)
{
    const auto object = internals::readSettingsFile(configurationFile());
    ProductConfigurationOverride result;
    if (!object.hasValue() || object->isNull("ProductConfiguration")) {
        return result;
    }
    try {
        const auto& value = object->underlying().get("ProductConfiguration");
        if (value.isEmpty() || value.isString()) {
            if (value.isEmpty() || value.convert<std::string>().empty()) {
                return result;
            }
        }
        const auto products = value.extract<Poco::JSON::Object::Ptr>();
        if (products.isNull() || products->size() == 0) {
            return result;
        }
        const auto product = products->getObject(productId.str());
        if (product.isNull()) {
            return result;
        }
        result.configuration = product->getObject("MacOS");
        if (const auto installation = product->getObject("installation"); !installation.isNull()) {
            result.installation = json::Object::fromPoco(*installation);
        }
        return result;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not read '{}' from '{}'.", "ProductConfiguration", configurationFile());
        return {};
    }
}

std::vector<std::string> GetLastInstallationPaths()
{
    const auto object = internals::readSettingsFile(configurationFile());
    if (!object.hasValue()) {
        return {};
    }
    try {
        return installationPathsOf(*object);
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, unreadableKeyMessage, "installationPaths", configurationFile());
        return {};
    }
}

void SetLastInstallationPath(const std::string& path)
{
    if (path.empty()) {
        return;
    }
    const std::string libraryPath = Preferences::Instance().libraryPath();
    try {
        changeConfigurationFile([&](json::Object& object) {
            std::vector<std::string> paths = installationPathsOf(object);
            if (fundamentals::string_algorithms::matchCaseInsensitive(path, libraryPath)) {
                setLastUsedIndex(object, -1);
                return true;
            }
            for (std::size_t index = 0; index < paths.size(); ++index) {
                if (paths[index] == path) {
                    setLastUsedIndex(object, static_cast<std::int32_t>(index));
                    return true;
                }
            }
            paths.push_back(path);
            while (paths.size() > 2) {
                paths.erase(paths.begin());
            }
            object.remove("installationPaths");
            object.set("installationPaths", paths);
            setLastUsedIndex(object, static_cast<std::int32_t>(paths.size()) - 1);
            return true;
        });
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, unreadableKeyMessage, "installationPaths", configurationFile());
    }
}

void SetLastUsedInstallationPath(std::int32_t index)
{
    try {
        changeConfigurationFile([index](json::Object& object) {
            setLastUsedIndex(object, index);
            return true;
        });
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, unreadableKeyMessage, "lastUsedInstallationPath", configurationFile());
    }
}

std::int32_t GetLastUsedInstallationPathIndex()
{
    return getSetting<std::int32_t>("lastUsedInstallationPath", -1);
}

void removeDeprecatedConfigs()
{
    try {
        removeSettingIfExists("lastErrorTimestamp");
        removeSettingIfExists("overlayExecutableArguments");
    } catch (const std::exception& error) {
        Logger::Warning("Problem while removing deprecated configs from config.json: {}", error.what());
    }
}

void ClearLastAllProductDetailsUpdateTimeStamp()
{
    removeSettingIfExists("lastAllProductDetailsUpdateTimeStamp");
}

fundamentals::Optional<std::string> clientInstanceId()
{
    return readConfigValue<std::string>("clientInstanceId");
}

void setClientInstanceId(const std::string& id)
{
    const std::lock_guard lock(internals::settingsFileMutex(configurationFile()));
    auto object = internals::readSettingsFile(configurationFile());
    if (!object.hasValue()) {
        Logger::Error("Could not deserialize file '{}'.", configurationFile());
        return;
    }
    try {
        object->remove("clientInstanceId");
        object->set("clientInstanceId", id);
        internals::writeSettingsFile(configurationFile(), *object);
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Could not write {} to: '{}'.", "clientInstanceId", configurationFile());
    }
}

}  // namespace config_preferences

std::string initializeClientInstanceId()
{
    static std::mutex creation;
    const std::lock_guard lock(creation);
    if (auto stored = config_preferences::clientInstanceId(); stored.hasValue()) {
        return *stored;
    }
    const std::string id = fundamentals::generateUuid().toStdString();
    config_preferences::setClientInstanceId(id);
    return id;
}

}  // namespace tolvan::preferences
