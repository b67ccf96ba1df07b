#pragma once

#include "fundamentals/Optional.h"
#include "preferences/ConfigMaps.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class ProductId;
}

// The keys of the machine-wide "config.json" that no settings page shows: switches of the embedded
// browser, the overlay program, worker counts, delays and intervals of periodic work, local product
// configuration overrides, the installation-path history and the client instance id. Every reader
// parses the file afresh (only the extra request headers are read once per process); a missing
// file, key or unreadable value gives the reader's default. Any thread may call them; each writer
// is a read-modify-write of the file under the file's mutex.
namespace tolvan::preferences {

struct ProductConfigurationOverride;

namespace config_preferences {

using Seconds = std::chrono::seconds;
using Milliseconds = std::chrono::milliseconds;

bool cefDebug();
bool disableGpuRendering();
bool mainWindowFrameless();
bool keepCommServiceAlive();
bool forceEnableOverlay();
bool downloadLastNotPublishedDependencies();
bool disableDiffPatchingDuringUpdate();
bool allowSystemImpersonation();
bool useReadAllWhenUnlimited();
bool insertOrUpdateUserExperimentsOnSignIn();
bool enableDesktopNotificationsSeparateProcess();
bool shouldRemoveCompatibilityFlags();

Seconds selfUpdateCheckDelay();
Seconds selfUpdateCheckInterval();
Seconds selfUpdateRunInterval();
Seconds externalPlatformSyncDelay();
Seconds periodicCloudSyncDelay();
Seconds periodicCloudSyncInterval();
Seconds eTagsDbPruningDelay();
Seconds eTagsDbPruningInterval();
Seconds eTagsDbPruningAge();
Seconds remoteConfigSyncDelay();
std::int32_t clientServiceTimeout();
std::uint16_t httpManagerParallelizationFactorRegularPriority();
std::uint64_t updateGameFromRepositoryFilesPerTask();
Seconds updateGamePiecesCacheAfterReconnectThreshold();
// How long the application's shut-down waits for each step ("shutdownStepTimeout", 30 s).
Seconds shutdownStepTimeout();
// How long one access to the job list waits for another program's lock on its file, over all of its
// statements ("jobListLockTimeout", 60 s; at least 1 s).
Seconds jobListLockTimeout();
// The least pause of the requests to an address after a failure that names no pause of its own
// (no Retry-After), which lasts up to twice it ("throttledRequestPauseSeconds", 30 s; at least 1 s).
Seconds throttledRequestPause();

// Empty when the key is absent or unreadable; the caller then takes the remote value or its own
// default.
fundamentals::Optional<std::uint16_t> httpManagerParallelizationFactorDownloadPriority();
// The most chunk verifiers and file movers a download keeps busy ("downloadWorkerThreadsLimit"):
// without it a download takes one of each per usable core.
fundamentals::Optional<std::uint16_t> downloadWorkerThreadsLimit();
// The key keeps its historical spelling "downloadRecieveTimeout".
fundamentals::Optional<Seconds> downloadReceiveTimeout();
fundamentals::Optional<Seconds> updateGamePiecesCacheDelay();
fundamentals::Optional<Seconds> updateGamePiecesCacheInterval();
fundamentals::Optional<Seconds> updateGameTimesSyncDelay();
fundamentals::Optional<Seconds> updateGameTimesSyncInterval();
fundamentals::Optional<Seconds> externalPlatformSyncInterval();
fundamentals::Optional<Seconds> friendsRecentPlaySessionsCacheMaxAge();
fundamentals::Optional<Seconds> checkPluginUpdateDelay();
fundamentals::Optional<Seconds> checkPluginUpdateInterval();
fundamentals::Optional<Seconds> remoteConfigSyncInterval();
fundamentals::Optional<Seconds> recentClientLanguagesPruningDelay();
fundamentals::Optional<Seconds> recentClientLanguagesLatestMaxAge();
fundamentals::Optional<Seconds> recentClientLanguagesOtherMaxAge();
fundamentals::Optional<Milliseconds> gamePiecesSinkLastAddTimeoutLow();
fundamentals::Optional<Milliseconds> gamePiecesSinkLastAddTimeoutNormal();
fundamentals::Optional<Milliseconds> gamePiecesSinkLastAddTimeoutHigh();
fundamentals::Optional<Milliseconds> gamePiecesSinkTotalWaitTimeoutLow();
fundamentals::Optional<Milliseconds> gamePiecesSinkTotalWaitTimeoutNormal();
fundamentals::Optional<Milliseconds> gamePiecesSinkTotalWaitTimeoutHigh();

// The overlay program (by default the one beside the client) and the install-script interpreter
// (empty: the built-in location).
std::string overlayExecutableFilePathName();
std::string pathToScriptInterpreter();
// The interpreter that runs the plug-ins of other platforms on Linux: "pluginInterpreter", empty by
// default, which means "python3" found on the PATH.
std::string pluginInterpreter();
// Where the plug-ins of other platforms come from: "availablePluginsListUrl" (the catalogue, an
// https address of one JSON document), "pluginsWebHost" (the code-hosting host that plug-in home
// pages name) and "pluginsApiHost" (the host that serves their releases). The defaults name no
// real host, so nothing is fetched until they are configured.
std::string availablePluginsListUrl();
std::string pluginsWebHost();
std::string pluginsApiHost();
// "pluginPublisherKey": the PEM text of the public key that signs the official plug-ins' archives;
// empty by default, so that no official archive verifies.
std::string pluginPublisherKey();
// The regular expression (ECMAScript) of links to the store's support pages, which are not offered
// as play tasks: "supportLinkPattern", by default the store's web host followed later by "support".
std::string supportLinkPattern();
// "--advanced-features", "--startoverlay", "--startup-url=" and the URL, "--verbose-logging" when
// debug logging is on, then the developer switch's arguments.
std::vector<std::string> overlayExecutableArguments(const std::string& startupUrl);

// The browser switches by name: the built-in ones, replaced or extended (never removed) by the
// file's map; an unreadable map gives the built-in switches with an error line.
std::map<std::string, std::string> cefClientAppArguments();
std::map<std::string, std::string> cefNotificationAppArguments();

ProductConfigurationOverride overrideProductConfiguration(const fundamentals::ProductId& productId);

// The library path (index -1) and up to two other paths chosen before, oldest first.
std::vector<std::string> GetLastInstallationPaths();
void SetLastInstallationPath(const std::string& path);
void SetLastUsedInstallationPath(std::int32_t index);
std::int32_t GetLastUsedInstallationPathIndex();

// Steps of the data migration. The first logs its failures; the second throws TracedError.
void removeDeprecatedConfigs();
void ClearLastAllProductDetailsUpdateTimeStamp();

fundamentals::Optional<std::string> clientInstanceId();
// Writes nothing (after an error line) when the file is missing or unreadable.
void setClientInstanceId(const std::string& id);

}  // namespace config_preferences

// The stored client instance id, or a new random one stored now. Concurrent callers get one id.
std::string initializeClientInstanceId();

}  // namespace tolvan::preferences
