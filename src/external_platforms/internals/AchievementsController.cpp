#include "external_platforms/internals/AchievementsController.h"

#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/ToString.h"
#include "service_library/Logger.h"

#include <exception>
#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::AchievementsImporter;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::PlatformAchievementsImportErrorReason;
using external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason;
using external_platforms_fundamentals::PluginErrorText;
using external_platforms_fundamentals::UnlockedAchievement;
using external_platforms_fundamentals::UnlockedAchievements;
using fundamentals::GameReleaseKey;
using service_library::Logger;

AchievementsController::AchievementsController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                               std::function<unsigned long long()> userId,
                                               const PluginInformationProvider& provider)
    : FeatureController("Achievements", publisher, platforms), m_userId(std::move(userId)), m_provider(provider)
{
}

AchievementsController::~AchievementsController() = default;

void AchievementsController::visit(const ImportAchievementsAction& action)
{
    const auto platform = platformCheck(action.platform(), "importing achievements");
    if (!platform || !doesPlatformSupportFeature(*platform, Feature::ImportAchievements) ||
        !postponeIfNotAuthenticated(*platform, action, "importing achievements", false)) {
        return;
    }
    if (action.games().empty()) {
        Logger::Info("Skipping import of 0 games achievements for platform '{}'.", action.platform());
        return;
    }
    Logger::Info("Starting to import achievements for platform '{}'.", platform->name());
    try {
        platform->achievementsImporter().startAchievementsImport(action.games());
    } catch (const std::exception& error) {
        Logger::Error("Error while importing achievements from platform '{}'. Error {}", platform->name(),
                      error.what());
    }
}

void AchievementsController::visit(const ExternalAccountDisconnectedAction& action)
{
    Logger::Info("Attempting to wipe Achievements for external platform {} because of Global disconnect.",
                 action.platform());
    publishAction(std::make_unique<PruneAchievementsAction>(action.platform(), m_userId()));
}

void AchievementsController::connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform)
{
    if (!doesPlatformSupportFeature(platform, Feature::ImportAchievements)) {
        return;
    }
    AchievementsImporter& importer = platform.achievementsImporter();
    const fundamentals::SupportedPlatform from = platform.platform();
    connect(&importer, &AchievementsImporter::importError, this, &AchievementsController::onImportError,
            Qt::DirectConnection);
    connect(
        &importer, &AchievementsImporter::achievementUnlocked, this,
        [this](const GameReleaseKey& key, const UnlockedAchievement& achievement) {
            Logger::Info("Achievement (apikey '{}', name '{}') unlocked for game {}.", achievement.apiKey,
                         achievement.name, key);
            publishAchievements(key, {achievement});
        },
        Qt::DirectConnection);
    connect(
        &importer, &AchievementsImporter::startImportSuccess, this,
        [from] { Logger::Info("Importing achievements for platform '{}' started", from); }, Qt::DirectConnection);
    connect(
        &importer, &AchievementsImporter::startImportFailure, this,
        [this, from](const PlatformAchievementsStartImportErrorReason& reason, const PluginErrorText& internalType,
                     const PluginErrorText& message) { onStartImportFailure(from, reason, internalType, message); },
        Qt::DirectConnection);
    connect(
        &importer, &AchievementsImporter::gameAchievementsImportSuccess, this,
        [this](const GameReleaseKey& key, const UnlockedAchievements& achievements) {
            Logger::Info("Importing unlocked achievements for game {} succeeded.", key);
            publishAchievements(key, achievements);
        },
        Qt::DirectConnection);
    connect(&importer, &AchievementsImporter::gameAchievementsImportFailure, this,
            &AchievementsController::onGameAchievementsImportFailure, Qt::DirectConnection);
    connect(
        &importer, &AchievementsImporter::importFinished, this,
        [from] { Logger::Info("Importing Achievements for platform '{}' finished", from); }, Qt::DirectConnection);
}

void AchievementsController::onImportError(const GameReleaseKey& key, PlatformAchievementsImportErrorReason reason)
{
    Logger::Error("Importing achievement for game '{}' failed. Error {}", key,
                  fundamentals::string_algorithms::toString(reason));
    emit achievementImportError(key, reason);
}

void AchievementsController::onStartImportFailure(const fundamentals::SupportedPlatform& platform,
                                                  PlatformAchievementsStartImportErrorReason reason,
                                                  const PluginErrorText& pluginErrorInternalType,
                                                  const PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("Starting importing achievements for platform '{}' failed. Error {}", platform, reasonName);
    if (reason != PlatformAchievementsStartImportErrorReason::NetworkError) {
        reportPlatformOperationFailure(m_provider, platform, "Starting importing unlocked achievements - {}",
                                       reasonName, pluginErrorInternalType, pluginErrorMessage);
    }
    emit achievementStartImportError(platform, reason);
}

void AchievementsController::onGameAchievementsImportFailure(const GameReleaseKey& key,
                                                             PlatformAchievementsImportErrorReason reason,
                                                             const PluginErrorText& pluginErrorInternalType,
                                                             const PluginErrorText& pluginErrorMessage)
{
    Logger::Warning("Failed to import an unlocked achievement for game {}.", key);
    if (reason != PlatformAchievementsImportErrorReason::Network) {
        reportPlatformOperationFailure(m_provider, key.platform(), "Importing unlocked achievements - {}",
                                       fundamentals::string_algorithms::toString(reason), pluginErrorInternalType,
                                       pluginErrorMessage);
    }
}

void AchievementsController::publishAchievements(const GameReleaseKey& key, UnlockedAchievements achievements)
{
    const auto& platform = key.platform();
    publishAction(std::make_unique<ImportedUnlockedAchievementsAction>(
        key, std::move(achievements), m_provider.id(platform), m_provider.version(platform)));
}

}  // namespace tolvan::external_platforms::internals
