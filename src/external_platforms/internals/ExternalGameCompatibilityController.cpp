#include "external_platforms/internals/ExternalGameCompatibilityController.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/PluginNotFoundError.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "fundamentals/ToString.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_storage/ExternalGameCompatibility.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <fmt/format.h>

#include <exception>
#include <string>

namespace tolvan::external_platforms::internals {

namespace ef = external_platforms_fundamentals;
using fundamentals::GameReleaseKey;
using fundamentals::OsCompatibility;
using fundamentals::SupportedPlatform;
using service_library::Logger;

ExternalGameCompatibilityController::ExternalGameCompatibilityController(
    communication::ActionPublisherInterface& publisher, Platforms& platforms, const PluginInformationProvider& plugins)
    : FeatureController("External game compatibilities", publisher, platforms), m_plugins(plugins)
{
}

ExternalGameCompatibilityController::~ExternalGameCompatibilityController() = default;

void ExternalGameCompatibilityController::visit(const ImportExternalGameCompatibilitiesAction& action)
{
    const auto platform = platformCheck(action.platform(), "ExternalGameCompatibilities");
    if (!platform) {
        return;
    }
    if (!doesPlatformSupportFeature(*platform, ef::Feature::ImportOsCompatibility)) {
        return;
    }
    if (!postponeIfNotAuthenticated(*platform, action, "importing external game compatibilities", false)) {
        return;
    }
    if (action.games().empty()) {
        Logger::Info("Skipping import of 0 games compatibilities for platform '{}'.", action.platform());
        return;
    }
    Logger::Info("Starting to import external game compatibilities for platform '{}'.", action.platform());
    try {
        platform->osCompatibilityImporter().startOsCompatibilityImport(action.games());
    } catch (const std::exception& error) {
        Logger::Error("Error while importing external game compatibilities from platform '{}'. Error {}",
                      platform->name(), error_handling::shortErrorMessage(error));
    }
}

void ExternalGameCompatibilityController::connectPlatformToSignals(ef::PlatformInterface& platform)
{
    if (!platform.hasFeature(ef::Feature::ImportOsCompatibility)) {
        return;
    }
    auto& importer = platform.osCompatibilityImporter();
    const SupportedPlatform platformKey = platform.platform();
    connect(
        &importer, &ef::OsCompatibilityImporter::startOsCompatibilityImportSuccess, this,
        [platformKey] {
            Logger::Debug("Successfully started importing external games compatibilities for platform '{}'.",
                          platformKey);
        },
        Qt::DirectConnection);
    connect(
        &importer, &ef::OsCompatibilityImporter::startOsCompatibilityImportFailure, this,
        [this, platformKey](const ef::PlatformStartOsCompatibilityImportErrorReason& reason,
                            const ef::PluginErrorText& type,
                            const ef::PluginErrorText& message) { startFailed(platformKey, reason, type, message); },
        Qt::DirectConnection);
    connect(
        &importer, &ef::OsCompatibilityImporter::osCompatibilityImportSuccess, this,
        [this](const GameReleaseKey& key, const OsCompatibility& compatibility) { gameImported(key, compatibility); },
        Qt::DirectConnection);
    connect(
        &importer, &ef::OsCompatibilityImporter::osCompatibilityImportFailure, this,
        [this](const GameReleaseKey& key, const ef::PlatformOsCompatibilityImportErrorReason& reason,
               const ef::PluginErrorText& type,
               const ef::PluginErrorText& message) { gameFailed(key, reason, type, message); },
        Qt::DirectConnection);
    connect(
        &importer, &ef::OsCompatibilityImporter::osCompatibilityImportFinished, this,
        [platformKey] {
            Logger::Info("Finished importing external game compatibilities for platform '{}'.", platformKey);
        },
        Qt::DirectConnection);
}

void ExternalGameCompatibilityController::gameImported(const GameReleaseKey& key, const OsCompatibility& compatibility)
{
    const std::string text = fundamentals::string_algorithms::toString(compatibility);
    Logger::Debug("Successfully imported external game compatibility ({}) for game '{}'.", text, key);
    if (compatibility == OsCompatibility::Unknown) {
        Logger::Debug("Game compatibility value for game '{}' is '{}' - won't store.", key, text);
        return;
    }
    storeExternalGameCompatibility(key, compatibility);
}

void ExternalGameCompatibilityController::storeExternalGameCompatibility(const GameReleaseKey& key,
                                                                         const OsCompatibility& compatibility)
{
    try {
        const ExternalGameCompatibility entity(platforms().pluginId(key.platform()), key, compatibility);
        product_storage::tolvan_db::TolvanDb database("Storing external game compatibility");
        database.session() << entity;
        communication::message_queues::pushExternalGameCompatibilityChangedForGrk(key);
        database.release();
    } catch (const PluginNotFoundError& error) {
        Logger::Error("Failed to store external game compatibility for platform '{}' for game '{}', error {}.",
                      key.platform(), key, error_handling::shortErrorMessage(error));
    } catch (const std::exception& error) {
        Logger::Error("Failed to store external game compatibility for game '{}', error {}.", key,
                      error_handling::shortErrorMessage(error));
    }
}

void ExternalGameCompatibilityController::startFailed(const SupportedPlatform& platform,
                                                      ef::PlatformStartOsCompatibilityImportErrorReason reason,
                                                      const ef::PluginErrorText& pluginErrorInternalType,
                                                      const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Warning("Failed to start importing external games compatibilities for platform '{}'.Reason: {}.", platform,
                    reasonName);
    if (reason != ef::PlatformStartOsCompatibilityImportErrorReason::NetworkError) {
        reportPlatformOperationFailure(m_plugins, platform, "Starting importing OS compatibility - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
}

void ExternalGameCompatibilityController::gameFailed(const GameReleaseKey& key,
                                                     ef::PlatformOsCompatibilityImportErrorReason reason,
                                                     const ef::PluginErrorText& pluginErrorInternalType,
                                                     const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Warning("Failed to import external game compatibility for game '{}', reason: {}.", key, reasonName);
    if (reason != ef::PlatformOsCompatibilityImportErrorReason::Network) {
        reportPlatformOperationFailure(m_plugins, key.platform(), "Importing OS compatibility - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
}

}  // namespace tolvan::external_platforms::internals
