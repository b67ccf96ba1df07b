/*
 * Runs a request through four checks in turn: a running platform, the feature, the login and the
 * imported owned games. The first two drop a request that fails; the last two put it in the base's
 * shared queues to be tried again later. A request that passes them starts the plug-in's importer,
 * whose signals, connected when the platform starts, become published actions, log lines, failure
 * reports and this class's own error signals. Separately, a disconnected account leads to a wipe
 * of the user's stored properties for that platform.
 */
#include "external_platforms/internals/GameLibrarySettingsController.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "fundamentals/ToString.h"
#include "product_storage/TolvanDb.h"
#include "user_library/MyIsHidden.h"
#include "user_library/internals/HeldReleases.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace tolvan::external_platforms::internals {

namespace ef = external_platforms_fundamentals;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using service_library::Logger;

namespace {

// The releases the library records as owned by the user on the platform, in key order.
std::vector<GameReleaseKey> ownedGames(const SupportedPlatform& platform, unsigned long long userId)
{
    // Both conditions count: a release recorded with a false flag is skipped even on the right
    // platform. With keys A (owned, this platform), B (not owned, this platform) and C (owned,
    // another platform), the result is A alone. With no match the vector is empty and is still
    // passed to the importer.
    std::vector<GameReleaseKey> owned;
    for (const auto& [key, isOwned] : user_library::internals::HeldReleases::Instance().releasesOf(userId)) {
        if (isOwned && key.platform() == platform) {
            owned.push_back(key);
        }
    }
    std::sort(owned.begin(), owned.end());
    return owned;
}

}  // namespace

// The user id is fixed for the controller's lifetime, and the provider is kept as a reference that
// must outlive it.
GameLibrarySettingsController::GameLibrarySettingsController(communication::ActionPublisherInterface& publisher,
                                                             Platforms& platforms, unsigned long long userId,
                                                             const PluginInformationProvider& plugins)
    : FeatureController("Game library settings", publisher, platforms), m_userId(userId), m_plugins(plugins)
{
}

GameLibrarySettingsController::~GameLibrarySettingsController() = default;

void GameLibrarySettingsController::visit(const PlatformImportLibrarySettingsAction& action)
{
    // A missing platform drops the request: unlike a game launch, it isn't queued for the
    // plug-in's start.
    const auto platform = platformCheck(action.platform(), "importing game library settings");
    if (!platform) {
        return;
    }
    if (!doesPlatformSupportFeature(*platform, ef::Feature::ImportGameLibrarySettings)) {
        Logger::Warning("Requested game library settings import for a platform that doesn't support it: {}.",
                        platform->name());
        return;
    }
    // False means that the base has taken care of the request: a copy waits for the login unless
    // an equal one was there already. The last argument makes a login started from here a silent
    // one.
    if (!postponeIfNotAuthenticated(*platform, action, "importing game library settings", true)) {
        return;
    }
    // Looked up with find so that asking about a platform adds no entry to the map. This check
    // stands after the login check, so a request may wait twice: first for the login, then for the
    // owned games. The import needs them because its list of games is read from the library
    // records just below.
    const auto imported = m_ownershipImported.find(action.platform());
    if (imported == m_ownershipImported.end() || !imported->second) {
        postponeUntilOwnershipImported(action);
        return;
    }
    Logger::Info("Starting to import game library settings for platform '{}'.", platform->name());
    // A standard exception from reading the library or from the plug-in's importer ends here as a
    // log line, so the publisher of the action doesn't see it and no error signal is emitted.
    // Failures the importer reports itself arrive through the signals connected below.
    try {
        platform->gameLibrarySettingsImporter().startGameLibrarySettingsImport(ownedGames(action.platform(), m_userId));
    } catch (const std::exception& error) {
        Logger::Error("Error while importing game library settings from platform '{}'. Error {}.", platform->name(),
                      error_handling::shortErrorMessage(error));
    }
}

void GameLibrarySettingsController::visit(const OwnedGamesImportedAction& action)
{
    // The flag goes up before the base handles the action. A waiting request that came back to
    // visit while the flag was still down would be postponed once more.
    m_ownershipImported[action.platform()] = true;
    FeatureController::visit(action);
}

void GameLibrarySettingsController::visit(const ExternalAccountDisconnectedAction& action)
{
    Logger::Info("Attempting to wipe game library settings from external platform {} because of global disconnect.",
                 action.platform());
    // Opening the database is inside the try as well, so a failure there is logged just like a
    // failed wipe. The release is reached only when the wipe has returned without throwing.
    try {
        product_storage::tolvan_db::TolvanDb database(
            "GameLibrarySettingsController::ExternalAccountDisconnectedAction");
        user_library::wipeUserReleasePropertiesFor(database.session(), m_userId, action.platform());
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Failure while handling ExternalAccountDisconnectedAction within GameLibrarySettingsController. "
                      "Error {}.",
                      error_handling::shortErrorMessage(error));
    }
}

void GameLibrarySettingsController::connectPlatformToSignals(ef::PlatformInterface& platform)
{
    // Checked before the importer is fetched, so a platform without the feature is never asked for
    // one and gets no connections.
    if (!doesPlatformSupportFeature(platform, ef::Feature::ImportGameLibrarySettings)) {
        return;
    }
    auto& importer = platform.gameLibrarySettingsImporter();
    // Copied, because the lambdas run long after this method has returned. The start and finish
    // signals carry no platform, so their handlers depend on this copy; the signals for a single
    // game carry a key that names it.
    const SupportedPlatform platformKey = platform.platform();
    // With `this` as the context object, Qt drops these connections when the controller is
    // destroyed. A direct connection runs the handler on the emitting thread, before the emit
    // returns.
    connect(
        &importer, &ef::GameLibrarySettingsImporter::gameLibrarySettingsImportFailure, this,
        [this](const GameReleaseKey& key, const ef::PlatformGameLibrarySettingsImportErrorReason& reason,
               const ef::PluginErrorText& type,
               const ef::PluginErrorText& message) { gameImportFailed(key, reason, type, message); },
        Qt::DirectConnection);
    connect(
        &importer, &ef::GameLibrarySettingsImporter::startImportSuccess, this,
        [platformKey] { Logger::Info("Importing game library settings for platform '{}' started.", platformKey); },
        Qt::DirectConnection);
    connect(
        &importer, &ef::GameLibrarySettingsImporter::startImportFailure, this,
        [this, platformKey](const ef::PlatformStartGameLibrarySettingsImportErrorReason& reason,
                            const ef::PluginErrorText& type,
                            const ef::PluginErrorText& message) { startFailed(platformKey, reason, type, message); },
        Qt::DirectConnection);
    // Each imported game is published as an action of its own as soon as its settings arrive,
    // without waiting for importFinished, which only writes a log line.
    connect(
        &importer, &ef::GameLibrarySettingsImporter::gameLibrarySettingsImportSuccess, this,
        [this](const GameReleaseKey& key, const ef::GameLibrarySettings& settings) {
            publishAction(std::make_unique<ImportedGameLibrarySettingsAction>(key, settings));
        },
        Qt::DirectConnection);
    connect(
        &importer, &ef::GameLibrarySettingsImporter::importFinished, this,
        [platformKey] { Logger::Info("Importing game library settings for platform '{}' finished.", platformKey); },
        Qt::DirectConnection);
}

void GameLibrarySettingsController::gameImportFailed(const GameReleaseKey& key,
                                                     ef::PlatformGameLibrarySettingsImportErrorReason reason,
                                                     const ef::PluginErrorText& pluginErrorInternalType,
                                                     const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("Importing game library settings for game '{}' failed. Error {}.", key, reasonName);
    // A network error is logged and signalled but not reported as a failure of the plug-in's
    // operation. For every other reason the report is made first and the signal follows.
    if (reason != ef::PlatformGameLibrarySettingsImportErrorReason::NetworkError) {
        reportPlatformOperationFailure(m_plugins, key.platform(), "Importing game library settings - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
    emit gameLibrarySettingsImportError(key, reason);
}

// Concerns the import as a whole, so it is keyed by platform and not by game. The network error is
// treated as in gameImportFailed: no report, but the signal is still emitted.
void GameLibrarySettingsController::startFailed(const SupportedPlatform& platform,
                                                ef::PlatformStartGameLibrarySettingsImportErrorReason reason,
                                                const ef::PluginErrorText& pluginErrorInternalType,
                                                const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("Starting importing game library settings for platform '{}' failed. Error {}.", platform, reasonName);
    if (reason != ef::PlatformStartGameLibrarySettingsImportErrorReason::NetworkError) {
        reportPlatformOperationFailure(m_plugins, platform, "Starting game library settings import - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
    emit gameLibrarySettingsStartImportError(platform, reason);
}

}  // namespace tolvan::external_platforms::internals
