#include "external_platforms/internals/LocalSizeController.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/ToString.h"
#include "product_storage/DiskSizeEntity.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {

namespace ef = external_platforms_fundamentals;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using service_library::Logger;

LocalSizeController::LocalSizeController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                         const PluginInformationProvider& plugins, const Clock& clock)
    : FeatureController("External game local size", publisher, platforms), m_clock(clock), m_plugins(plugins)
{
}

LocalSizeController::~LocalSizeController() = default;

void LocalSizeController::processData()
{
    if (m_importInProgress) {
        return;
    }
    for (auto& [platform, sink] : m_sinks) {
        if (sink->signalIfExpired()) {
            return;
        }
    }
}

void LocalSizeController::processEvent(const ef::ImportExternalPlatformsDataEvent& event)
{
    if (event.type != ef::ExternalPlatformsDataType::LocalSize) {
        return;
    }
    Logger::Debug("Adding {} games to local size import queue due to import event: '{}'", event.keys.size(),
                  fmt::join(event.keys, "', '"));
    addToSink(event.keys);
}

void LocalSizeController::visit(const ImportExternalGameLocalSizesAction& action)
{
    Logger::Debug("Adding {} games to local size import queue due to import action: '{}'", action.games().size(),
                  fmt::join(action.games(), "', '"));
    addToSink(action.games());
}

void LocalSizeController::visit(const PlatformStoppedAction& action)
{
    FeatureController::visit(action);
    if (m_importingPlatform.hasValue() && *m_importingPlatform == action.platform()) {
        importEnded();
    }
}

void LocalSizeController::addToSink(const std::vector<GameReleaseKey>& keys)
{
    for (const auto& key : keys) {
        emplaceSink(key.platform()).add(key);
    }
}

LocalSizeController::Sink& LocalSizeController::emplaceSink(const SupportedPlatform& platform)
{
    auto found = m_sinks.find(platform);
    if (found == m_sinks.end()) {
        found = m_sinks
                    .emplace(platform, std::make_unique<Sink>(
                                           fmt::format("'{}' local size import", platform),
                                           std::chrono::milliseconds(5000), std::chrono::milliseconds(1000), m_clock,
                                           [this](std::set<GameReleaseKey> batch) { importLocalSizes(batch); }))
                    .first;
    }
    return *found->second;
}

void LocalSizeController::importLocalSizes(const std::set<GameReleaseKey>& keys)
{
    if (keys.empty()) {
        return;
    }
    const SupportedPlatform platformKey = keys.begin()->platform();
    const auto platform = platformCheck(platformKey, "LocalSizeController::importLocalSizes");
    if (!platform) {
        return;
    }
    if (!doesPlatformSupportFeature(*platform, ef::Feature::ImportLocalSize)) {
        return;
    }
    const std::vector<GameReleaseKey> games(keys.begin(), keys.end());
    if (!postponeIfNotAuthenticated(*platform, ImportExternalGameLocalSizesAction(platformKey, games),
                                    "importing external game local sizes", false)) {
        return;
    }
    Logger::Info("Starting to import external game local sizes for platform '{}'.", platformKey);
    try {
        platform->localSizeImporter().startLocalSizeImport(games);
        m_importInProgress = true;
        m_importingPlatform = platformKey;
    } catch (const std::exception& error) {
        Logger::Error("Error while importing external game disk sizes from platform '{}'. Error {}", platform->name(),
                      error_handling::shortErrorMessage(error));
    }
}

void LocalSizeController::importEnded()
{
    m_importInProgress = false;
    m_importingPlatform = fundamentals::nullOpt;
}

void LocalSizeController::connectPlatformToSignals(ef::PlatformInterface& platform)
{
    if (!platform.hasFeature(ef::Feature::ImportLocalSize)) {
        return;
    }
    auto& importer = platform.localSizeImporter();
    const SupportedPlatform platformKey = platform.platform();
    connect(
        &importer, &ef::LocalSizeImporter::startLocalSizeImportSuccess, this,
        [platformKey] {
            Logger::Debug("Successfully started importing game local sizes for platform '{}'.", platformKey);
        },
        Qt::DirectConnection);
    connect(
        &importer, &ef::LocalSizeImporter::startLocalSizeImportFailure, this,
        [this, platformKey](const ef::PlatformStartLocalSizeImportErrorReason& reason, const ef::PluginErrorText& type,
                            const ef::PluginErrorText& message) { startFailed(platformKey, reason, type, message); },
        Qt::DirectConnection);
    connect(
        &importer, &ef::LocalSizeImporter::localSizeImportSuccess, this,
        [this](const GameReleaseKey& key, const fundamentals::Optional<std::uint64_t>& size) {
            Logger::Debug("Successfully imported game ('{}') local size - {} bytes.", key, size);
            storeExternalLocalSize(key, size);
        },
        Qt::DirectConnection);
    connect(
        &importer, &ef::LocalSizeImporter::localSizeImportFailure, this,
        [this](const GameReleaseKey& key, const ef::PlatformLocalSizeImportErrorReason& reason,
               const ef::PluginErrorText& type,
               const ef::PluginErrorText& message) { gameFailed(key, reason, type, message); },
        Qt::DirectConnection);
    connect(
        &importer, &ef::LocalSizeImporter::localSizeImportFinished, this,
        [this, platformKey] {
            Logger::Info("Finished importing external local sizes for platform '{}'.", platformKey);
            importEnded();
        },
        Qt::DirectConnection);
}

void LocalSizeController::startFailed(const SupportedPlatform& platform,
                                      ef::PlatformStartLocalSizeImportErrorReason reason,
                                      const ef::PluginErrorText& pluginErrorInternalType,
                                      const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Warning("Failed to start importing game local sizes for platform '{}', reason '{}'.", platform, reasonName);
    importEnded();
    if (reason != ef::PlatformStartLocalSizeImportErrorReason::NetworkError) {
        reportPlatformOperationFailure(m_plugins, platform, "Starting importing local sizes - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
}

void LocalSizeController::gameFailed(const GameReleaseKey& key, ef::PlatformLocalSizeImportErrorReason reason,
                                     const ef::PluginErrorText& pluginErrorInternalType,
                                     const ef::PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("Failed to import external local size for game '{}', reason '{}'.", key, reasonName);
    importEnded();
    if (reason != ef::PlatformLocalSizeImportErrorReason::Network) {
        reportPlatformOperationFailure(m_plugins, key.platform(), "Importing local sizes - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
}

void LocalSizeController::storeExternalLocalSize(const GameReleaseKey& key,
                                                 const fundamentals::Optional<std::uint64_t>& size)
{
    try {
        product_storage::tolvan_db::TolvanDb database("Storing external local size");
        database.session() << product_storage::DiskSizeEntity(key, size, fundamentals::nullOpt);
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Failed to store external local size for game '{}', error {}.", key,
                      error_handling::shortErrorMessage(error));
    }
}

void LocalSizeController::visit(const communication::NotifyGameUninstalledAction& action)
{
    if (!fundamentals::isValidExternalPlatform(action.platform())) {
        return;
    }
    try {
        product_storage::tolvan_db::TolvanDb database(
            "Removing external local size after external game uninstall action");
        const product_storage::DiskSizeEntity entity(action.key());
        if (sql_fundamentals::hasEntry(database.session(), entity)) {
            sql_fundamentals::deleteEntry(database.session(), entity);
        }
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Failed to remove external local size for game '{}', error {}.", action.key(),
                      error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::external_platforms::internals
