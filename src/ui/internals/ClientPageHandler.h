#pragma once

#include "authentication/UserOnlineState.h"
#include "communication/PushChannel.h"
#include "desktop_notifications/NotificationEnums.h"
#include "desktop_notifications/ShowDesktopNotificationPublisher.h"
#include "ui/InstallationDataMonitor.h"
#include "ui/SleepEventsToFrontendMonitor.h"
#include "ui/UiNotificationMonitor.h"
#include "ui/UserResourceDataMonitor.h"
#include "ui/internals/BasicPageHandler.h"
#include "ui/internals/UINotificationsDisplayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::http {
class AuthenticatedToken;
}

namespace tolvan::ui::internals {

// The installation folders the page offers, in order: the last used remembered folder (else the
// library folder), the other remembered folders as stored, then the library folder when it is
// none of them.
std::vector<std::string> installationPathCandidates(const std::string& libraryPath, std::int32_t lastUsedIndex,
                                                    std::vector<std::string> remembered);

// The command handler of the client's main page: the page's own commands (navigation, windows,
// installation, notifications, push channel, cloud-save answers) besides the basic ones and those
// of the library's handlers it owns, and the page messages of the client's state (online state and
// token, the signed-in user, connectivity, tray, sleep, the push channel, installation data).
// Main thread only.
class ClientPageHandler : public BasicPageHandler,
                          public authentication::UserAuthenticationStatePublisher,
                          public communication::FrontendToPusherPublisher,
                          public communication::PusherToFrontendMonitor,
                          public desktop_notifications::ShowDesktopNotificationPublisher,
                          public InstallationDataMonitor,
                          public UiNotificationMonitor,
                          public UserResourceDataMonitor,
                          public SleepEventsToFrontendMonitor {
public:
    // Answers one desktop notification of the page with "DesktopNotificationResponse".
    class ShowDesktopNotificationHandler {
    public:
        ShowDesktopNotificationHandler(frontend_communication::MessageSender& messageSender, std::string notificationId)
            : m_messageSender(&messageSender), m_notificationId(std::move(notificationId))
        {
        }
        void sendResponse(desktop_notifications::Response response) const;
        const std::string& notificationId() const { return m_notificationId; }

    private:
        frontend_communication::MessageSender* m_messageSender;
        std::string m_notificationId;
    };

    ClientPageHandler(frontend_communication::MessageSender& messageSender, const http::AuthenticatedToken& token);
    ClientPageHandler(frontend_communication::MessageSender& messageSender, const http::AuthenticatedToken& token,
                      const UINotificationsDisplayer::Clock& clock);
    ~ClientPageHandler() override;

    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override;

    void initialize(bool connected);
    void sendOnlineStateAndUserInfo();
    void updateView();
    void serviceCalls();
    void pushUINotification(std::shared_ptr<ClientUiNotification> notification);

    using BasicPageHandler::visit;
    void visit(const authentication::ClientAuthenticatedAction& action) override;
    void visit(const communication::QovAuthenticationFailureAction& action) override;
    void visit(const communication::QovOnlineStateChangedAction& action) override;
    void visit(const communication::InternetConnectivityChangedAction& action) override;
    void visit(const communication::TrayStateChangedAction& action) override;
    void visit(const backend_apis::AccessTokenRefreshedAction& action) override;

    void handleInstallationDataAvailable(const website_data::InstallationData& data) override;
    void handleUiNotification(std::shared_ptr<ClientUiNotification> notification) override;
    void handleResourceUserDataDownloaded(const website_data::UserData& userData) override;
    void handlePusherConnected() override;
    void handlePusherDisconnected() override;
    void handleMessageFromPusher(const std::string& type, const std::string& data,
                                 const fundamentals::Optional<unsigned long long>& id) override;
    void handleSleep() override;
    void handleWake() override;

    // The game message handler's routes: they carry "GameReleaseKey".
    void onInstallGame(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onEulaResponse(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

private:
    void sendOnlineState();
    void sendUserInfo();
    void sendInternetConnectivityState(bool connected);
    void sendCommand(const std::string& name);
    void onShowPage(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onAddOfflineGame();
    void onLoadExternalUrl(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onFocusWindow(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onFocusMainWindow();
    void onAbortAddOfflineGame();
    void onUpdateNotifications(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onSelfUpdateResponse(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onSendProblemReport(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onInstallFreeToPlay(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onFetchInstallationData(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onInstallGameBrowsePath(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onFetchProductDetails(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onDisplayInteractiveNotificationCallback(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onShowDesktopNotification(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onPusherSubscribeToTypes(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onResolveCloudSyncConflict(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onCloudSyncQuotaExceeded(const Poco::SharedPtr<Poco::JSON::Object>& arguments,
                                  service_message_interchange::CloudSyncContext context, bool readResponse);

    UINotificationsDisplayer m_displayer;
    std::vector<std::unique_ptr<frontend_communication::CommandHandler>> m_ownedHandlers;
    const http::AuthenticatedToken& m_token;
    // The folder chooser and the desktop notifications may answer after the page is gone: their
    // callbacks check this first.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace tolvan::ui::internals
