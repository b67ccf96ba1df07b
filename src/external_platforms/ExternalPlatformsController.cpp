#include "external_platforms/ExternalPlatformsController.h"

#include "authentication/OnlineStateMonitor.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/AchievementsController.h"
#include "external_platforms/internals/AuthenticationController.h"
#include "external_platforms/internals/ChatController.h"
#include "external_platforms/internals/ExternalGameCompatibilityController.h"
#include "external_platforms/internals/GameLaunchController.h"
#include "external_platforms/internals/GameLibrarySettingsController.h"
#include "external_platforms/internals/GameTimeController.h"
#include "external_platforms/internals/ImportationController.h"
#include "external_platforms/internals/InstallationController.h"
#include "external_platforms/internals/LocalSizeController.h"
#include "external_platforms/internals/PlatformClientKillerController.h"
#include "external_platforms/internals/PluginLifecycleController.h"
#include "external_platforms/internals/PresenceController.h"
#include "external_platforms/internals/SubscriptionGamesController.h"
#include "external_platforms/internals/SubscriptionsController.h"
#include "external_platforms/internals/UserImportationController.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "fundamentals/TypeName.h"
#include "http/RequestSender.h"
#include "plugin_platform/PluginManagerInterface.h"
#include "preferences/Preferences.h"
#include "product_storage/ExternalPlatformRows.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"

#include <exception>
#include <typeinfo>
#include <utility>

namespace tolvan::external_platforms {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::ImportExternalPlatformsDataEvent;
using external_platforms_fundamentals::PlatformInterface;
using external_platforms_fundamentals::PluginId;
using service_library::Logger;

ExternalPlatformsController::ExternalPlatformsController(scheduling::OperationExecutor& executor,
                                                         scheduling::ActionThread& thread,
                                                         plugin_platform::PluginManagerInterface& pluginManager,
                                                         std::function<bool()> isSignedIn,
                                                         http::AuthenticatedRequestSender& sender,
                                                         const fundamentals::AbortSignal& abort)
    : ActionThreadProcessor(thread), m_executor(executor), m_detailsCache(thread),
      m_accountsSynchronizer(sender, executor),
      m_informationProvider(
          [this](const fundamentals::SupportedPlatform& platform) -> fundamentals::Optional<PluginId> {
              try {
                  return pluginId(platform);
              } catch (const std::exception&) {
                  return fundamentals::nullOpt;
              }
          },
          [this](const fundamentals::SupportedPlatform& platform) -> fundamentals::Optional<fundamentals::Version> {
              try {
                  return m_pluginManager.findInstalledPluginVersion(pluginId(platform));
              } catch (const std::exception&) {
                  return fundamentals::nullOpt;
              }
          }),
      m_lifecycleController(std::make_unique<internals::PluginLifecycleController>(
          m_platforms, m_detailsCache, pluginManager, thread, std::move(isSignedIn),
          [this](const fundamentals::SupportedPlatform& platform) {
              return m_accountsSynchronizer.isPlatformDuringDisconnect(platform);
          })),
      m_errorHandler(m_platforms, m_detailsCache, thread), m_pluginManager(pluginManager), m_sender(sender),
      m_abort(abort)
{
}

ExternalPlatformsController::~ExternalPlatformsController()
{
    // The feature controllers go from the last visited to the first.
    while (!m_controllers.empty()) {
        m_controllers.pop_back();
    }
}

void ExternalPlatformsController::init()
{
    connectPluginLifecycleController();
    createAndConnectPlatformControllers();
    m_lifecycleController->initializePlugins();
    m_initialized = true;
}

void ExternalPlatformsController::connectPluginLifecycleController()
{
    const auto* lifecycle = m_lifecycleController.get();
    connect(lifecycle, &internals::PluginLifecycleController::pluginStarted, this,
            &ExternalPlatformsController::onPluginStarted, Qt::DirectConnection);
    connect(lifecycle, &internals::PluginLifecycleController::pluginStopped, this,
            &ExternalPlatformsController::onPluginStopped, Qt::DirectConnection);
    connect(lifecycle, &internals::PluginLifecycleController::restartRequested, this,
            &ExternalPlatformsController::onRestartRequest, Qt::DirectConnection);
}

void ExternalPlatformsController::createAndConnectPlatformControllers()
{
    using namespace internals;
    ActionPublisherInterface& publisher = *this;
    const auto userIdSource = [this] { return m_pluginManager.userId(); };
    auto& preferences = preferences::Preferences::Instance();

    auto achievements =
        std::make_unique<AchievementsController>(publisher, m_platforms, userIdSource, m_informationProvider);
    auto authentication =
        std::make_unique<AuthenticationController>(publisher, m_platforms, m_executor, m_sender, m_informationProvider);
    auto chat = std::make_unique<ChatController>(publisher, m_platforms, m_informationProvider);
    auto clientKiller = std::make_unique<PlatformClientKillerController>(publisher, m_platforms);
    auto compatibility =
        std::make_unique<ExternalGameCompatibilityController>(publisher, m_platforms, m_informationProvider);
    auto gameTime = std::make_unique<GameTimeController>(publisher, m_platforms, userIdSource, m_informationProvider);
    auto importation = std::make_unique<ImportationController>(publisher, m_platforms, m_sender, m_abort,
                                                               m_sender.userId(), m_informationProvider);
    auto installation = std::make_unique<InstallationController>(publisher, m_platforms);
    auto launch = std::make_unique<GameLaunchController>(publisher, m_platforms);
    auto users = std::make_unique<UserImportationController>(publisher, m_platforms, m_informationProvider);
    auto presence = std::make_unique<PresenceController>(publisher, m_platforms, m_informationProvider);
    auto librarySettings = std::make_unique<GameLibrarySettingsController>(publisher, m_platforms, m_sender.userId(),
                                                                           m_informationProvider);
    auto subscriptions = std::make_unique<SubscriptionsController>(publisher, m_platforms, preferences,
                                                                   m_sender.userId(), m_informationProvider);
    auto subscriptionGames = std::make_unique<SubscriptionGamesController>(publisher, m_platforms, preferences,
                                                                           m_sender.userId(), m_informationProvider);
    auto localSize = std::make_unique<LocalSizeController>(publisher, m_platforms, m_informationProvider);

    connectAchievements(achievements);
    connectAuthentication(authentication);
    connectClientKiller(clientKiller, importation);
    connectGameTime(gameTime);
    connectImportation(importation);
    connectInstallation(installation, importation);
    connectLaunch(launch, importation);
    connectUsers(users);
    connectGameLibrarySettings(librarySettings);
    connectSubscriptions(subscriptions);
    connectSubscriptionGames(subscriptionGames);

    std::vector<std::unique_ptr<FeatureController>> controllers;
    controllers.reserve(15);
    controllers.push_back(std::move(achievements));
    controllers.push_back(std::move(authentication));
    controllers.push_back(std::move(chat));
    controllers.push_back(std::move(clientKiller));
    controllers.push_back(std::move(compatibility));
    controllers.push_back(std::move(gameTime));
    controllers.push_back(std::move(importation));
    controllers.push_back(std::move(installation));
    controllers.push_back(std::move(launch));
    controllers.push_back(std::move(users));
    controllers.push_back(std::move(librarySettings));
    controllers.push_back(std::move(presence));
    controllers.push_back(std::move(subscriptions));
    controllers.push_back(std::move(subscriptionGames));
    controllers.push_back(std::move(localSize));
    m_controllers = std::move(controllers);
}

void ExternalPlatformsController::connectAuthentication(
    const std::unique_ptr<internals::AuthenticationController>& authentication)
{
    using internals::AuthenticationController;
    using internals::PluginLifecycleController;
    const auto* source = authentication.get();
    auto* lifecycle = m_lifecycleController.get();
    connect(source, &AuthenticationController::platformLoginAborted, lifecycle,
            &PluginLifecycleController::onPlatformLoginAborted, Qt::DirectConnection);
    connect(source, &AuthenticationController::platformLoginError, lifecycle,
            &PluginLifecycleController::onPlatformLoginError, Qt::DirectConnection);
    connect(source, &AuthenticationController::platformLoginLost, lifecycle,
            &PluginLifecycleController::onPlatformLoginLost, Qt::DirectConnection);
    connect(source, &AuthenticationController::platformLoginSuccess, lifecycle,
            &PluginLifecycleController::onPlatformLoginSuccess, Qt::DirectConnection);
    connect(source, &AuthenticationController::platformLoginSuccess, this,
            &ExternalPlatformsController::onPlatformLoginSuccess, Qt::DirectConnection);
    connect(source, &AuthenticationController::platformAlreadyLoggedIn, lifecycle,
            &PluginLifecycleController::onPlatformAlreadyLoggedIn, Qt::DirectConnection);
    connect(source, &AuthenticationController::platformAlreadyLoggedIn, this,
            &ExternalPlatformsController::onPlatformAlreadyLoggedIn, Qt::DirectConnection);
    connect(source, &AuthenticationController::platformLoggedOut, lifecycle,
            &PluginLifecycleController::onPlatformLoggedOut, Qt::DirectConnection);
    connect(source, &AuthenticationController::platformUserDataRetrieved, lifecycle,
            &PluginLifecycleController::onPlatformUserDataRetrieved, Qt::DirectConnection);
}

void ExternalPlatformsController::connectAchievements(
    const std::unique_ptr<internals::AchievementsController>& achievements)
{
    using internals::AchievementsController;
    using internals::PlatformSynchronizationErrorHandler;
    connect(achievements.get(), &AchievementsController::achievementImportError, &m_errorHandler,
            &PlatformSynchronizationErrorHandler::onAchievementsImportError, Qt::DirectConnection);
    connect(achievements.get(), &AchievementsController::achievementStartImportError, &m_errorHandler,
            &PlatformSynchronizationErrorHandler::onAchievementsStartImportError, Qt::DirectConnection);
}

void ExternalPlatformsController::connectClientKiller(
    const std::unique_ptr<internals::PlatformClientKillerController>& clientKiller,
    const std::unique_ptr<internals::ImportationController>& importation)
{
    connect(importation.get(), &internals::ImportationController::gameClosed, clientKiller.get(),
            &internals::PlatformClientKillerController::onGameClosed, Qt::DirectConnection);
}

void ExternalPlatformsController::connectGameTime(const std::unique_ptr<internals::GameTimeController>& gameTime)
{
    using internals::GameTimeController;
    using internals::PlatformSynchronizationErrorHandler;
    connect(gameTime.get(), &GameTimeController::gameTimeImportError, &m_errorHandler,
            &PlatformSynchronizationErrorHandler::onGameTimeImportError, Qt::DirectConnection);
    connect(gameTime.get(), &GameTimeController::gameTimeStartImportError, &m_errorHandler,
            &PlatformSynchronizationErrorHandler::onGameTimeStartImportError, Qt::DirectConnection);
}

void ExternalPlatformsController::connectImportation(
    const std::unique_ptr<internals::ImportationController>& importation)
{
    connect(importation.get(), &internals::ImportationController::ownedGamesImportError, &m_errorHandler,
            &internals::PlatformSynchronizationErrorHandler::onOwnedGamesImportError, Qt::DirectConnection);
}

void ExternalPlatformsController::connectInstallation(
    const std::unique_ptr<internals::InstallationController>& installation,
    const std::unique_ptr<internals::ImportationController>& importation)
{
    connect(installation.get(), &internals::InstallationController::gameInstallationStarted, importation.get(),
            &internals::ImportationController::onGameInstallationStarted, Qt::DirectConnection);
}

void ExternalPlatformsController::connectLaunch(const std::unique_ptr<internals::GameLaunchController>& launch,
                                                const std::unique_ptr<internals::ImportationController>& importation)
{
    connect(launch.get(), &internals::GameLaunchController::gameLaunchStarted, importation.get(),
            &internals::ImportationController::onGameLaunchStarted, Qt::DirectConnection);
}

void ExternalPlatformsController::connectUsers(const std::unique_ptr<internals::UserImportationController>& users)
{
    using internals::PlatformSynchronizationErrorHandler;
    using internals::UserImportationController;
    connect(users.get(), &UserImportationController::friendsImportError, &m_errorHandler,
            &PlatformSynchronizationErrorHandler::onFriendsImportError, Qt::DirectConnection);
    connect(users.get(), &UserImportationController::userInfoImportError, &m_errorHandler,
            &PlatformSynchronizationErrorHandler::onUserInfoImportError, Qt::DirectConnection);
}

void ExternalPlatformsController::connectGameLibrarySettings(
    const std::unique_ptr<internals::GameLibrarySettingsController>& librarySettings)
{
    using internals::GameLibrarySettingsController;
    using internals::PlatformSynchronizationErrorHandler;
    connect(librarySettings.get(), &GameLibrarySettingsController::gameLibrarySettingsImportError, &m_errorHandler,
            &PlatformSynchronizationErrorHandler::onGameLibrarySettingsImportError, Qt::DirectConnection);
    connect(librarySettings.get(), &GameLibrarySettingsController::gameLibrarySettingsStartImportError, &m_errorHandler,
            &PlatformSynchronizationErrorHandler::onGameLibrarySettingsStartImportError, Qt::DirectConnection);
}

void ExternalPlatformsController::connectSubscriptions(
    const std::unique_ptr<internals::SubscriptionsController>& subscriptions)
{
    connect(subscriptions.get(), &internals::SubscriptionsController::subscriptionsImportError, &m_errorHandler,
            &internals::PlatformSynchronizationErrorHandler::onSubscriptionsImportError, Qt::DirectConnection);
}

void ExternalPlatformsController::connectSubscriptionGames(
    const std::unique_ptr<internals::SubscriptionGamesController>& subscriptionGames)
{
    connect(subscriptionGames.get(), &internals::SubscriptionGamesController::subscriptionGamesStartImportError,
            &m_errorHandler, &internals::PlatformSynchronizationErrorHandler::onSubscriptionGamesStartImportError,
            Qt::DirectConnection);
}

void ExternalPlatformsController::execute(const communication::Action& action)
{
    try {
        m_lifecycleController->execute(action);
    } catch (const std::exception& error) {
        Logger::Error("Error while handling action: {}", error.what());
    }
    try {
        action.execute(m_detailsCache);
    } catch (const std::exception& error) {
        Logger::Error("Error while handling action: {}", error.what());
    }
    for (const auto& controller : m_controllers) {
        try {
            action.execute(*controller);
        } catch (const std::exception& error) {
            Logger::Error("Error while handling action: {}", error.what());
        }
    }
}

void ExternalPlatformsController::processData()
{
    try {
        m_pluginManager.processData();
    } catch (const std::exception& error) {
        Logger::Error("There was a problem while processData of PluginManager, {}", error.what());
    }
    for (const auto& reference : m_platforms.platforms()) {
        const auto platform = reference.lock();
        if (!platform) {
            continue;
        }
        try {
            platform->processData();
        } catch (const std::exception& error) {
            Logger::Warning("There was a problem while processData of platform {}: {}", platform->platform(),
                            error.what());
        }
    }
    // A missing queue throws to the action thread, which logs it; a queue that went meanwhile gives nothing.
    std::vector<ImportExternalPlatformsDataEvent> events;
    if (const auto queue =
            communication::MessageQueuesRegistry::Instance()
                .queue<ImportExternalPlatformsDataEvent>(communication::MessageQueueId::ImportExternalPlatformsData)
                .lock()) {
        while (auto event = queue->tryPop()) {
            events.push_back(std::move(*event));
        }
    }
    for (const auto& controller : m_controllers) {
        try {
            for (const auto& event : events) {
                controller->processEvent(event);
            }
            controller->processData();
        } catch (const std::exception& error) {
            Logger::Error("Error in process data of '{}': {}", fundamentals::typeName(typeid(*controller)),
                          error.what());
        }
    }
}

std::weak_ptr<PlatformInterface> ExternalPlatformsController::platform(const fundamentals::SupportedPlatform& platform)
{
    return m_platforms.platform(platform);
}

std::weak_ptr<PlatformInterface>
ExternalPlatformsController::platform(const fundamentals::SupportedPlatform& platform) const
{
    return m_platforms.platform(platform);
}

PluginId ExternalPlatformsController::pluginId(const fundamentals::SupportedPlatform& platform) const
{
    return m_platforms.pluginId(platform);
}

void ExternalPlatformsController::reauthenticateOfflinePlugins()
{
    m_lifecycleController->reauthenticateOfflinePlugins();
}

void ExternalPlatformsController::onPluginStarted(PluginId pluginId, std::weak_ptr<PlatformInterface> platform,
                                                  bool isSilent)
{
    const auto started = platform.lock();
    if (!started) {
        Logger::Warning("Plugin '{}' is dead on arrival.", pluginId);
        return;
    }
    {
        product_storage::tolvan_db::TolvanDb database("ExternalPlatformsController::onPlatformAdded");
        database.session() << external_platforms_fundamentals::PlatformEntity(started->platform());
        database.release();
    }
    for (const auto& controller : m_controllers) {
        controller->platformStarted(*started, isSilent);
    }
    if (isSilent) {
        Logger::Info("Plugin '{}' was started silently. Performing automatic import.", pluginId);
        publishAction(std::make_unique<StartPlatformImportAction>(pluginId.platform(), true));
    }
}

void ExternalPlatformsController::onPluginStopped(PluginId pluginId)
{
    publishAction(std::make_unique<RemoveLocallyImportedAction>(pluginId.platform()));
    publishAction(std::make_unique<PlatformStoppedAction>(pluginId.platform()));
}

void ExternalPlatformsController::onRestartRequest(PluginId pluginId)
{
    publishAction(std::make_unique<StartPluginAction>(std::move(pluginId)));
}

void ExternalPlatformsController::onPlatformRemoved(PluginId pluginId)
{
    publishAction(std::make_unique<RemoveLocallyImportedAction>(pluginId.platform()));
}

void ExternalPlatformsController::onPlatformLoginSuccess(ExternalUserId userId,
                                                         fundamentals::Optional<std::string> userName, bool isSilent)
{
    const PluginId id = pluginId(userId.platform());
    linkLoggedInAccount(id, userId, std::move(userName), false, isSilent);
}

void ExternalPlatformsController::onPlatformAlreadyLoggedIn(fundamentals::SupportedPlatform platform,
                                                            ExternalUserId userId,
                                                            fundamentals::Optional<std::string> userName, bool isSilent)
{
    const PluginId id = pluginId(platform);
    linkLoggedInAccount(id, userId, std::move(userName), true, isSilent);
}

void ExternalPlatformsController::linkLoggedInAccount(const PluginId& pluginId, const ExternalUserId& userId,
                                                      fundamentals::Optional<std::string> userName,
                                                      bool alreadyLoggedIn, bool isSilent)
{
    if (authentication::OnlineStateMonitor::Instance().isOffline()) {
        m_lifecycleController->setPluginOffline(pluginId);
        return;
    }
    publishAction(std::make_unique<PlatformLoginLinkAccountAction>(
        userId, pluginId, std::move(userName), PlatformLoginLinkAccountAction::AlreadyLoggedIn(alreadyLoggedIn),
        PlatformLoginLinkAccountAction::IsSilentLogin(isSilent)));
}

}  // namespace tolvan::external_platforms
