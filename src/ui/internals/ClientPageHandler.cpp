#include "ui/internals/ClientPageHandler.h"

#include "authentication/ClientAuthenticatedAction.h"
#include "authentication/OnlineState.h"
#include "authentication/OnlineStateMonitor.h"
#include "backend_apis/AccessTokenRefreshedAction.h"
#include "backend_apis/SendFrontEndProblemReportAction.h"
#include "communication/Actions.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/StatisticsBridge.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/TrayState.h"
#include "fundamentals/Utilities.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"
#include "ui/internals/PageArguments.h"
#include "user_library/GamePiecesCommandHandler.h"
#include "user_library/GamesCommandHandler.h"
#include "user_library/QueryPiecesCommandHandler.h"
#include "website_data/UserDataMonitor.h"

#include <Poco/JSON/Object.h>
#include <Poco/URI.h>

#include <stdexcept>

namespace tolvan::ui::internals {

using authentication::OnlineState;
using frontend_communication::BrowserMessageFilter;
using frontend_communication::MessageFromBrowserCallbacks;
using fundamentals::JsonMessageBuilder;
using JsonObjectPtr = Poco::SharedPtr<Poco::JSON::Object>;
using service_library::Logger;

namespace {

constexpr std::string_view clientPageDebugChannel = "JsDebug";

std::string onlineStatePageText(OnlineState state)
{
    switch (state) {
    case OnlineState::Online:
        return "online";
    case OnlineState::Offline:
        return "offline";
    case OnlineState::AuthorizedOffline:
        return "offlineAuth";
    case OnlineState::Anonymous:
        return "anonymous";
    default:
        Logger::Fatal("Unknown onlineState {}", static_cast<int>(state));
        return "offline";
    }
}

std::string trayStatePageText(fundamentals::TrayState state)
{
    switch (state) {
    case fundamentals::TrayState::MinimizedToTray:
        return "minimizedToTray";
    case fundamentals::TrayState::NotMinimizedToTray:
        return "notMinimizedToTray";
    default:
        return "unknown";
    }
}

}  // namespace

ClientPageHandler::ClientPageHandler(frontend_communication::MessageSender& messageSender,
                                     const http::AuthenticatedToken& token)
    : ClientPageHandler(messageSender, token, fundamentals::stdChronoClock)
{
}

ClientPageHandler::ClientPageHandler(frontend_communication::MessageSender& messageSender,
                                     const http::AuthenticatedToken& token,
                                     const UINotificationsDisplayer::Clock& clock)
    : BasicPageHandler(messageSender), m_displayer(messageSender, clock), m_token(token)
{
    m_ownedHandlers.push_back(std::make_unique<user_library::GamesCommandHandler>(messageSender));
    m_ownedHandlers.push_back(std::make_unique<user_library::GamePiecesCommandHandler>(messageSender));
    m_ownedHandlers.push_back(std::make_unique<frontend_communication::StatisticsCommandHandler>(messageSender));
    m_ownedHandlers.push_back(std::make_unique<user_library::QueryPiecesCommandHandler>(messageSender));
}

ClientPageHandler::~ClientPageHandler()
{
    Logger::ChannelInfo(clientPageDebugChannel, "ClientPageHandler destructor");
    while (!m_ownedHandlers.empty()) {
        m_ownedHandlers.pop_back();
    }
}

void ClientPageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    BasicPageHandler::registerMessageFromBrowserCallbacks(callbacks);
    const auto add = [&callbacks, this](const char* name, void (ClientPageHandler::*operation)(const JsonObjectPtr&)) {
        callbacks[BrowserMessageFilter::ForCommand(name)] = [this, operation](const JsonObjectPtr& arguments) {
            (this->*operation)(arguments);
        };
    };
    const auto addBare = [&callbacks, this](const char* name, void (ClientPageHandler::*operation)()) {
        callbacks[BrowserMessageFilter::ForCommand(name)] = [this, operation](const JsonObjectPtr&) {
            (this->*operation)();
        };
    };
    add("ShowPage", &ClientPageHandler::onShowPage);
    add("InstallFreeToPlay", &ClientPageHandler::onInstallFreeToPlay);
    add("DisplayInteractiveNotificationCallback", &ClientPageHandler::onDisplayInteractiveNotificationCallback);
    addBare("AddOfflineGame", &ClientPageHandler::onAddOfflineGame);
    add("LoadExternalUrl", &ClientPageHandler::onLoadExternalUrl);
    // "EulaResponse" comes through the game message handler's route alone, so that one answer of the
    // user reaches the core once.
    add("FetchInstallationData", &ClientPageHandler::onFetchInstallationData);
    add("FocusWindow", &ClientPageHandler::onFocusWindow);
    addBare("FocusMainWindow", &ClientPageHandler::onFocusMainWindow);
    addBare("AbortAddOfflineGame", &ClientPageHandler::onAbortAddOfflineGame);
    add("UpdateNotifications", &ClientPageHandler::onUpdateNotifications);
    add("InstallGameBrowsePath", &ClientPageHandler::onInstallGameBrowsePath);
    add("PusherSubscribeToTypes", &ClientPageHandler::onPusherSubscribeToTypes);
    add("ShowDesktopNotification", &ClientPageHandler::onShowDesktopNotification);
    add("FetchProductDetails", &ClientPageHandler::onFetchProductDetails);
    add("ResolveCloudSyncConflict", &ClientPageHandler::onResolveCloudSyncConflict);
    add("SelfUpdateResponse", &ClientPageHandler::onSelfUpdateResponse);
    callbacks[BrowserMessageFilter::ForCommand("CloudSyncQuotaExceededResponseOnStartPlaying")] =
        [this](const JsonObjectPtr& arguments) {
            onCloudSyncQuotaExceeded(arguments, service_message_interchange::CloudSyncContext::GameStart, false);
        };
    callbacks[BrowserMessageFilter::ForCommand("CloudSyncQuotaExceededResponseOnStopPlaying")] =
        [this](const JsonObjectPtr& arguments) {
            onCloudSyncQuotaExceeded(arguments, service_message_interchange::CloudSyncContext::GameEnd, false);
        };
    callbacks[BrowserMessageFilter::ForCommand("CloudSyncQuotaExceededResponseOnUninstall")] =
        [this](const JsonObjectPtr& arguments) {
            onCloudSyncQuotaExceeded(arguments, service_message_interchange::CloudSyncContext::Uninstall, true);
        };
    add("SendProblemReport", &ClientPageHandler::onSendProblemReport);
    for (const auto& handler : m_ownedHandlers) {
        handler->registerMessageFromBrowserCallbacks(callbacks);
    }
}

void ClientPageHandler::initialize(bool connected)
{
    sendOnlineState();
    sendUserInfo();
    sendInternetConnectivityState(connected);
}

void ClientPageHandler::sendOnlineStateAndUserInfo()
{
    sendOnlineState();
    sendUserInfo();
}

void ClientPageHandler::updateView()
{
    sendOnlineStateAndUserInfo();
}

void ClientPageHandler::serviceCalls()
{
    m_displayer.dispatchNotifications();
}

void ClientPageHandler::pushUINotification(std::shared_ptr<ClientUiNotification> notification)
{
    m_displayer.pushUINotification(std::move(notification));
}

void ClientPageHandler::handleUiNotification(std::shared_ptr<ClientUiNotification> notification)
{
    pushUINotification(std::move(notification));
}

void ClientPageHandler::sendOnlineState()
{
    const OnlineState state = authentication::OnlineStateMonitor::Instance().state();
    const bool tokenValid = m_token.accessTokenState() == http::TokenState::Valid;
    if (state == OnlineState::Online && !tokenValid) {
        Logger::ChannelInfo(clientPageDebugChannel, "Not sending the SetOnlineStatus(state=Online, accessToken=null).");
        return;
    }
    const std::string text = onlineStatePageText(state);
    Logger::ChannelInfo(clientPageDebugChannel, "Setting client frontend state to {}", text);
    JsonMessageBuilder builder;
    auto& arguments = builder.makeCommand("SetOnlineState");
    arguments.addStringProperty("State", text);
    if (tokenValid) {
        arguments.addStringProperty("AccessToken", m_token.accessToken());
    } else {
        arguments.addProperty("AccessToken", std::make_shared<JsonMessageBuilder::JsonObjectLiteral>("null"));
    }
    messageSender().publishToJs(builder.toString());
}

void ClientPageHandler::sendUserInfo()
{
    const bool loggedIn = authentication::OnlineStateMonitor::Instance().isUserLoggedIn();
    unsigned long long userId = 0;
    std::string username;
    std::string avatar;
    if (loggedIn) {
        auto& user = website_data::UserDataMonitor::Instance();
        userId = user.userId();
        username = user.username();
        avatar = user.avatarPath();
    }
    JsonMessageBuilder builder;
    builder.makeCommand("SetUserInfo")
        .addStringProperty("UserId", std::to_string(userId))
        .addStringProperty("Username", username)
        .addStringProperty("Avatar", avatar)
        .addProperty("State", std::make_shared<JsonMessageBuilder::JsonBoolean>(loggedIn));
    messageSender().publishToJs(builder.toString());
}

void ClientPageHandler::sendInternetConnectivityState(bool connected)
{
    JsonMessageBuilder builder;
    builder.makeCommand("SetInternetConnectivityState")
        .addProperty("State", std::make_shared<JsonMessageBuilder::JsonBoolean>(connected));
    messageSender().publishToJs(builder.toString());
}

void ClientPageHandler::sendCommand(const std::string& name)
{
    JsonMessageBuilder builder;
    builder.makeCommand(name);
    messageSender().publishToJs(builder.toString());
}

void ClientPageHandler::visit(const authentication::ClientAuthenticatedAction&)
{
    sendOnlineStateAndUserInfo();
}

void ClientPageHandler::visit(const communication::QovAuthenticationFailureAction&)
{
    sendOnlineStateAndUserInfo();
}

void ClientPageHandler::visit(const communication::QovOnlineStateChangedAction&)
{
    sendOnlineStateAndUserInfo();
}

void ClientPageHandler::visit(const communication::InternetConnectivityChangedAction& action)
{
    sendInternetConnectivityState(action.isConnected());
}

void ClientPageHandler::visit(const communication::TrayStateChangedAction& action)
{
    JsonMessageBuilder builder;
    builder.makeCommand("SetTrayState").addStringProperty("state", trayStatePageText(action.trayState()));
    messageSender().publishToJs(builder.toString());
}

void ClientPageHandler::visit(const backend_apis::AccessTokenRefreshedAction& action)
{
    if (action.result().isSuccess()) {
        sendOnlineState();
    }
}

void ClientPageHandler::handleResourceUserDataDownloaded(const website_data::UserData&)
{
    sendOnlineStateAndUserInfo();
}

void ClientPageHandler::handleSleep()
{
    JsonMessageBuilder builder;
    builder.makeCommand("SleepEvent").addStringProperty("State", "Sleep");
    messageSender().publishToJs(builder.toString());
}

void ClientPageHandler::handleWake()
{
    JsonMessageBuilder builder;
    builder.makeCommand("SleepEvent").addStringProperty("State", "Wake");
    messageSender().publishToJs(builder.toString());
}

void ClientPageHandler::onShowPage(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "ShowPage");
    const auto url = object.getValue<std::string>("Url");
    const auto name = object.getValue<std::string>("Name");
    const auto key = object.getValue<std::string>("Key");
    Logger::ChannelInfo(clientPageDebugChannel, "Received ShowPage command \"{}\" (key {}) for URL {}", name, key, url);
    if (authentication::OnlineStateMonitor::Instance().state() != OnlineState::Online) {
        publishAction(std::make_unique<communication::ShowOfflinePageAction>());
    } else if (key == "library") {
        publishAction(std::make_unique<communication::ShowLibraryAction>());
    } else if (key == "store") {
        publishAction(std::make_unique<communication::ShowStoreAction>(fundamentals::nullOpt));
    } else {
        Logger::Warning("Received unknown pageRequest: {}", key);
    }
}

void ClientPageHandler::onAddOfflineGame()
{
    publishAddOfflineGameRequested();
}

void ClientPageHandler::onLoadExternalUrl(const JsonObjectPtr& arguments)
{
    const auto url = requiredPageArguments(arguments, "LoadExternalUrl").getValue<std::string>("url");
    // A page may ask only for web pages: a file or another program's scheme would run local code.
    std::string scheme;
    try {
        scheme = Poco::URI(url).getScheme();
    } catch (const Poco::Exception&) {
        scheme.clear();
    }
    if (scheme != "http" && scheme != "https") {
        Logger::Warning("Refusing to open external URL with scheme '{}'.", scheme);
        return;
    }
    Logger::Info("Loading external web page: {}", url);
    fundamentals::utilities::LoadExternalUrl(url);
}

void ClientPageHandler::onFocusWindow(const JsonObjectPtr& arguments)
{
    publishFocusWindowEvent(requiredPageArguments(arguments, "FocusWindow").getValue<std::string>("windowName"));
}

void ClientPageHandler::onFocusMainWindow()
{
    publishFocusMainWindow();
}

void ClientPageHandler::onAbortAddOfflineGame()
{
    throw std::logic_error("To be implemented");
}

void ClientPageHandler::onUpdateNotifications(const JsonObjectPtr& arguments)
{
    publishUpdateNotifications(
        requiredPageArguments(arguments, "UpdateNotifications").get("count").convert<std::uint32_t>());
}

void ClientPageHandler::onSelfUpdateResponse(const JsonObjectPtr& arguments)
{
    if (requiredPageArguments(arguments, "SelfUpdateResponse").getValue<bool>("updateNow")) {
        publishApplicationUpdateRequested();
    }
}

void ClientPageHandler::onSendProblemReport(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "SendProblemReport");
    auto type = object.getValue<std::string>("Type");
    auto context = object.getValue<std::string>("Context");
    auto error = object.getValue<std::string>("Error");
    publishAction(std::make_unique<backend_apis::SendFrontEndProblemReportAction>(std::move(type), std::move(context),
                                                                                  std::move(error)));
}

}  // namespace tolvan::ui::internals
