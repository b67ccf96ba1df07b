#include "ui/internals/PageControllers.h"

#include "authentication/OnlineState.h"
#include "authentication/OnlineStateMonitor.h"
#include "communication/Actions.h"
#include "frontend_communication/AccountCommandHandlers.h"
#include "frontend_communication/AccountMessageSenders.h"
#include "frontend_communication/CommandErrorMessageSender.h"
#include "frontend_communication/FrontendInitializationData.h"
#include "frontend_communication/GameMessageHandler.h"
#include "frontend_communication/GameMessageSender.h"
#include "frontend_communication/MetricsCommandHandler.h"
#include "frontend_communication/NavigationMessageSender.h"
#include "frontend_communication/PluginPlatformMessageHandler.h"
#include "frontend_communication/PresenceAndUpdateBridge.h"
#include "frontend_communication/SettingsView.h"
#include "frontend_communication/StatisticsBridge.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"
#include "ui/internals/BasicPageHandler.h"
#include "ui/internals/ClientPageHandler.h"
#include "ui/internals/GameViewJsHandler.h"
#include "ui/internals/JobQueueHandler.h"
#include "ui/internals/ProductDetailsSender.h"
#include "user_library/DataPiecesSender.h"
#include "website_data/UserDataMonitor.h"

namespace tolvan::ui::internals {

using authentication::OnlineState;
using connectivity::ApiStatus;
using service_library::Logger;

namespace {

constexpr std::string_view pageControllersChannel = "JsDebug";

std::uint64_t signedInUserId()
{
    return website_data::UserDataMonitor::Instance().userId();
}

std::string windowTitleOf(const browser::JSPopupWindow& window)
{
    return window.windowName ? *window.windowName : std::string();
}

}  // namespace

ClientPagesController::ClientPagesController(frontend_communication::CefMessageSender& sender,
                                             frontend_communication::CefDataInjector& injector,
                                             const browser::JSPopupWindow& window,
                                             const fundamentals::PauseState& pauseState,
                                             const http::AuthenticatedToken& token)
    : BrowserCommandHandlers(sender, injector, window.name, windowTitleOf(window))
{
    auto& page = static_cast<frontend_communication::MessageSender&>(*this);
    m_commandErrorSender = std::make_unique<frontend_communication::CommandErrorMessageSender>(page);
    m_gameMessageHandler = std::make_unique<frontend_communication::GameMessageHandler>(page, &signedInUserId);
    m_gameMessageSender = std::make_unique<frontend_communication::GameMessageSender>(page);
    m_navigationSender = std::make_unique<frontend_communication::NavigationMessageSender>(page);
    m_gameViewHandler = std::make_unique<GameViewJsHandler>(page);
    m_clientPageHandler = std::make_unique<ClientPageHandler>(page, token);
    m_jobQueueHandler = std::make_unique<JobQueueHandler>(page, pauseState);
    m_productDetailsSender = std::make_unique<ProductDetailsSender>(page);
    m_gameReleaseKeySender = std::make_unique<frontend_communication::GameReleaseKeySender>(page);
    m_dataPiecesSender = std::make_unique<user_library::DataPiecesSender>(page);
    m_settingsView = std::make_unique<frontend_communication::SettingsView>(page, preferences::Preferences::Instance(),
                                                                            &signedInUserId);
    m_activitySender = std::make_unique<frontend_communication::ActivityMessageSender>(page);
    m_statisticsSender = std::make_unique<frontend_communication::StatisticsSender>(page);
    m_authenticationSender = std::make_unique<frontend_communication::AuthenticationMessageSender>(page);
    m_remoteConfigSender = std::make_unique<frontend_communication::RemoteConfigSender>(page);
    m_presenceSender = std::make_unique<frontend_communication::PresenceSender>(page);
    m_selfUpdateSender = std::make_unique<frontend_communication::SelfUpdateMessageSender>(page);
    Logger::ChannelInfo(pageControllersChannel, "ClientPagesController constructor");
    registerHandlers();
    attachSignals();
}

ClientPagesController::~ClientPagesController()
{
    Logger::ChannelInfo(pageControllersChannel, "ClientPagesController destructor");
    dispatcher().unregisterPageHandler(*m_clientPageHandler);
    dispatcher().unregisterPageHandler(*m_jobQueueHandler);
    dispatcher().unregisterPageHandler(*m_settingsView);
    dispatcher().clear();
    m_selfUpdateSender.reset();
    m_presenceSender.reset();
    m_remoteConfigSender.reset();
    m_authenticationSender.reset();
    m_statisticsSender.reset();
    m_activitySender.reset();
    m_settingsView.reset();
    m_dataPiecesSender.reset();
    m_gameReleaseKeySender.reset();
    m_productDetailsSender.reset();
    while (!m_furtherHandlers.empty()) {
        m_furtherHandlers.pop_back();
    }
    m_jobQueueHandler.reset();
    m_clientPageHandler.reset();
    m_gameViewHandler.reset();
    m_navigationSender.reset();
    m_gameMessageSender.reset();
    m_gameMessageHandler.reset();
    m_commandErrorSender.reset();
}

void ClientPagesController::registerHandlers()
{
    dispatcher().registerPageHandler(*m_gameMessageHandler);
    dispatcher().registerPageHandler(*m_clientPageHandler);
    dispatcher().registerPageHandler(*m_jobQueueHandler);
    // The game view's switches and uninstall reach their handler: without it they would be
    // commands nobody handles.
    dispatcher().registerPageHandler(*m_gameViewHandler);
    dispatcher().registerPageHandler(*m_settingsView);
    auto& page = static_cast<frontend_communication::MessageSender&>(*this);
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::AuthenticationMessageHandler>(page));
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::ChatMessageHandler>(page));
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::ActivityMessageHandler>(page));
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::PresenceMessageHandler>(page));
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::PluginPlatformMessageHandler>(page));
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::MetricsCommandHandler>(page));
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::FriendsMessageHandler>(page));
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::SelfUpdateCommandHandler>(page));
    for (const auto& handler : m_furtherHandlers) {
        dispatcher().registerPageHandler(*handler);
    }
    m_gameMessageHandler->registerCommandHandlerForQovProducts(
        "InstallGame", [this](const Poco::SharedPtr<Poco::JSON::Object>& arguments) {
            m_clientPageHandler->onInstallGame(arguments);
        });
    m_gameMessageHandler->registerCommandHandlerForQovProducts(
        "EulaResponse", [this](const Poco::SharedPtr<Poco::JSON::Object>& arguments) {
            m_clientPageHandler->onEulaResponse(arguments);
        });
}

void ClientPagesController::attachSignals()
{
    using frontend_communication::SettingsView;
    const auto* view = m_settingsView.get();
    const auto direct = Qt::DirectConnection;
    connect(view, &SettingsView::pauseDownloadsWhenPlayingChanged, this,
            &SettingsChangedPublisher::publishPauseDownloadsWhenPlayingChanged, direct);
    connect(view, &SettingsView::installationPathChanged, this,
            &SettingsChangedPublisher::publishInstallationPathChanged, direct);
    connect(view, &SettingsView::bandwidthLimitValueChanged, this,
            &SettingsChangedPublisher::publishBandwidthLimitValueChanged, direct);
    connect(view, &SettingsView::bandwidthLimitEnabledChanged, this,
            &SettingsChangedPublisher::publishBandwidthLimitEnabledChanged, direct);
    connect(view, &SettingsView::scheduleLimitsChanged, this, &SettingsChangedPublisher::publishScheduleLimitsChanged,
            direct);
    connect(view, &SettingsView::bandwidthLimitScheduleStartChanged, this,
            &SettingsChangedPublisher::publishBandwidthLimitScheduleStartChanged, direct);
    connect(view, &SettingsView::bandwidthLimitScheduleStopChanged, this,
            &SettingsChangedPublisher::publishBandwidthLimitScheduleStopChanged, direct);
    connect(view, &SettingsView::desktopNotificationsPositionChanged, this,
            &SettingsChangedPublisher::publishDesktopNotificationsPositionChanged, direct);
    connect(view, &SettingsView::languageCodeChanged, this, &SettingsChangedPublisher::publishLanguageCodeChanged,
            direct);
    connect(
        view, &SettingsView::showBrowseDefaultInstallPath, this,
        [this](const std::shared_ptr<frontend_communication::BrowsePathRequest>& request) {
            publishBrowsePath(request);
        },
        direct);
    connect(view, &SettingsView::featureAutoUpdateGamesChanged, this,
            &SettingsChangedPublisher::publishFeatureAutoUpdateGamesChanged, direct);
    connect(view, &SettingsView::featureCloudSavesChanged, this,
            &SettingsChangedPublisher::publishFeatureCloudSavesChanged, direct);
    connect(view, &SettingsView::notificationsSoundVolumeChanged, this,
            &SettingsChangedPublisher::publishNotificationsSoundVolumeChanged, direct);
    connect(view, &SettingsView::notifDownloadStatusChanged, this,
            &SettingsChangedPublisher::publishNotifDownloadStatusChanged, direct);
    connect(view, &SettingsView::notifSoundDownloadStatusChanged, this,
            &SettingsChangedPublisher::publishNotifSoundDownloadStatusChangedChanged, direct);
    connect(view, &SettingsView::storeChanged, this, &SettingsChangedPublisher::publishStoreChanged, direct);
    connect(view, &SettingsView::subscriptionVisibilityChanged, this,
            &SettingsChangedPublisher::publishSubscriptionVisibilityChanged, direct);
    connect(view, &SettingsView::failedToPersistSetting, this, &ClientPagesController::failedToPersistPreferences,
            direct);
}

void ClientPagesController::handleClientPageInitialize(
    const std::deque<website_data_legacy::ProductDetails>& /*products*/,
    const fundamentals::Optional<LauncherModeProduct>& launcherModeProduct, ApiStatus apiStatus,
    const fundamentals::Optional<std::string>& changelogBasePath)
{
    fundamentals::ProductId startProduct;
    if (launcherModeProduct) {
        startProduct = fundamentals::tryToProductId(launcherModeProduct->releaseKey).valueOr(fundamentals::ProductId());
    }
    frontend_communication::sendFrontendInitializationData(static_cast<frontend_communication::MessageSender&>(*this),
                                                           preferences::Preferences::Instance(), startProduct,
                                                           changelogBasePath, signedInUserId());
    m_jobQueueHandler->initialize();
    m_clientPageHandler->initialize(apiStatus == ApiStatus::Online);

    auto& online = authentication::OnlineStateMonitor::Instance();
    const OnlineState state = online.state();
    const auto offlineThenLogin = [this, apiStatus] {
        publishAction(std::make_unique<communication::ShowOfflinePageAction>());
        if (apiStatus == ApiStatus::Online) {
            publishAction(std::make_unique<communication::ShowLoginFormAction>(fundamentals::nullOpt));
        }
    };
    const auto startForm = [this, apiStatus, &launcherModeProduct] {
        if (apiStatus != ApiStatus::Online) {
            return;
        }
        if (launcherModeProduct->loginType == frontend_communication::LoginTypes::Login) {
            publishAction(std::make_unique<communication::ShowLoginFormAction>(launcherModeProduct->releaseKey));
        } else {
            publishAction(std::make_unique<communication::ShowRegisterFormAction>(launcherModeProduct->releaseKey));
        }
    };
    if (state == OnlineState::Offline || online.hasSignInFailed()) {
        if (launcherModeProduct) {
            startForm();
        } else {
            offlineThenLogin();
        }
    } else if (!launcherModeProduct && state == OnlineState::AuthorizedOffline) {
        publishAction(std::make_unique<communication::ShowOfflinePageAction>());
    }
    m_productDetailsSender->clearSentHistory();
    Logger::Info("The client pages controller is initialized.");
    emit controllerInitialized();
}

void ClientPagesController::handleTopFrameLoaded()
{
    publishTopFrameLoadedEvent();
}

void ClientPagesController::sendBrowserDestroyedMessage(const std::string& windowId)
{
    fundamentals::JsonMessageBuilder builder;
    builder.makeCommand("BrowserDestroyed").addStringProperty("WindowId", windowId);
    publishToJs(builder.toString());
}

void ClientPagesController::serviceCalls()
{
    m_clientPageHandler->serviceCalls();
    m_jobQueueHandler->serviceCalls();
}

void ClientPagesController::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

LoginPagesController::LoginPagesController(frontend_communication::CefMessageSender& sender,
                                           frontend_communication::CefDataInjector& injector,
                                           const browser::JSPopupWindow& window,
                                           const fundamentals::PauseState& /*pauseState*/,
                                           const http::AuthenticatedToken& /*token*/)
    : BrowserCommandHandlers(sender, injector, window.name, windowTitleOf(window))
{
    auto& page = static_cast<frontend_communication::MessageSender&>(*this);
    m_basicPageHandler = std::make_unique<BasicPageHandler>(page);
    m_authenticationSender = std::make_unique<frontend_communication::AuthenticationMessageSender>(page);
    m_navigationSender = std::make_unique<frontend_communication::NavigationMessageSender>(page);
    Logger::ChannelInfo(pageControllersChannel, "LoginPagesController constructor");
    registerHandlers();
}

LoginPagesController::~LoginPagesController()
{
    Logger::ChannelInfo(pageControllersChannel, "LoginPagesController destructor");
    dispatcher().unregisterPageHandler(*m_basicPageHandler);
    dispatcher().clear();
    m_navigationSender.reset();
    m_authenticationSender.reset();
    m_basicPageHandler.reset();
    while (!m_furtherHandlers.empty()) {
        m_furtherHandlers.pop_back();
    }
}

void LoginPagesController::registerHandlers()
{
    dispatcher().registerPageHandler(*m_basicPageHandler);
    m_furtherHandlers.push_back(std::make_unique<frontend_communication::AuthenticationMessageHandler>(
        static_cast<frontend_communication::MessageSender&>(*this)));
    for (const auto& handler : m_furtherHandlers) {
        dispatcher().registerPageHandler(*handler);
    }
}

void LoginPagesController::handleTopFrameLoaded()
{
    publishAction(std::make_unique<communication::LoginTopLevelFrameLoadedAction>());
}

CommonPopupController::CommonPopupController(frontend_communication::CefMessageSender& sender,
                                             frontend_communication::CefDataInjector& injector,
                                             const browser::JSPopupWindow& window,
                                             const fundamentals::PauseState& /*pauseState*/,
                                             const http::AuthenticatedToken& /*token*/)
    : BrowserCommandHandlers(sender, injector, window.name, windowTitleOf(window))
{
}

}  // namespace tolvan::ui::internals
