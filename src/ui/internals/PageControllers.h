#pragma once

#include "browser/JSPopupWindow.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/PauseState.h"
#include "ui/ClientPageMonitor.h"
#include "ui/internals/BrowserCommandHandlers.h"
#include "ui/internals/SettingsChangedPublisher.h"
#include "ui/internals/UiEventsPublisher.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvan::http {
class AuthenticatedToken;
}

namespace tolvan::frontend_communication {
class AuthenticationMessageSender;
class CommandErrorMessageSender;
class CommandHandler;
class GameMessageHandler;
class GameMessageSender;
class NavigationMessageSender;
class GameReleaseKeySender;
class SettingsView;
class ActivityMessageSender;
class StatisticsSender;
class RemoteConfigSender;
class PresenceSender;
class SelfUpdateMessageSender;
}  // namespace tolvan::frontend_communication

namespace tolvan::user_library {
class DataPiecesSender;
}

namespace tolvan::ui::internals {

class BasicPageHandler;
class ClientPageHandler;
class GameViewJsHandler;
class JobQueueHandler;
class ProductDetailsSender;

// The page controller of the main window ("mainWindow"): builds every handler and sender the main
// page talks to, registers the handlers with the window's dispatcher, turns the settings page's
// change signals into settings actions, starts the page once the core reports it ready and drives
// the page's notices. Main thread only.
class ClientPagesController : public SettingsChangedPublisher,
                              public BrowserCommandHandlers,
                              public UiEventsPublisher,
                              public ClientPageMonitor,
                              public communication::ActionMonitor,
                              public communication::ActionVisitor {
    Q_OBJECT

public:
    ClientPagesController(frontend_communication::CefMessageSender& sender,
                          frontend_communication::CefDataInjector& injector, const browser::JSPopupWindow& window,
                          const fundamentals::PauseState& pauseState, const http::AuthenticatedToken& token);
    ~ClientPagesController() override;

    void handleClientPageInitialize(const std::deque<website_data_legacy::ProductDetails>& products,
                                    const fundamentals::Optional<LauncherModeProduct>& launcherModeProduct,
                                    connectivity::ApiStatus apiStatus,
                                    const fundamentals::Optional<std::string>& changelogBasePath) override;
    void handleTopFrameLoaded() override;
    void sendBrowserDestroyedMessage(const std::string& windowId);
    void serviceCalls() override;
    void handleAction(const communication::Action& action) override;

signals:
    void controllerInitialized();
    void failedToPersistPreferences(std::string settingKey);

private:
    void registerHandlers();
    void attachSignals();

    std::unique_ptr<frontend_communication::CommandErrorMessageSender> m_commandErrorSender;
    std::unique_ptr<frontend_communication::GameMessageHandler> m_gameMessageHandler;
    std::unique_ptr<frontend_communication::GameMessageSender> m_gameMessageSender;
    std::unique_ptr<frontend_communication::NavigationMessageSender> m_navigationSender;
    std::unique_ptr<GameViewJsHandler> m_gameViewHandler;
    std::unique_ptr<ClientPageHandler> m_clientPageHandler;
    std::unique_ptr<JobQueueHandler> m_jobQueueHandler;
    std::vector<std::unique_ptr<frontend_communication::CommandHandler>> m_furtherHandlers;
    std::unique_ptr<ProductDetailsSender> m_productDetailsSender;
    std::unique_ptr<frontend_communication::GameReleaseKeySender> m_gameReleaseKeySender;
    std::unique_ptr<user_library::DataPiecesSender> m_dataPiecesSender;
    std::unique_ptr<frontend_communication::SettingsView> m_settingsView;
    std::unique_ptr<frontend_communication::ActivityMessageSender> m_activitySender;
    std::unique_ptr<frontend_communication::StatisticsSender> m_statisticsSender;
    std::unique_ptr<frontend_communication::AuthenticationMessageSender> m_authenticationSender;
    std::unique_ptr<frontend_communication::RemoteConfigSender> m_remoteConfigSender;
    std::unique_ptr<frontend_communication::PresenceSender> m_presenceSender;
    std::unique_ptr<frontend_communication::SelfUpdateMessageSender> m_selfUpdateSender;
};

// The page controller of the sign-in window: the basic page commands and the sign-in page's own.
class LoginPagesController : public BrowserCommandHandlers, public communication::ActionPublisher {
public:
    LoginPagesController(frontend_communication::CefMessageSender& sender,
                         frontend_communication::CefDataInjector& injector, const browser::JSPopupWindow& window,
                         const fundamentals::PauseState& pauseState, const http::AuthenticatedToken& token);
    ~LoginPagesController() override;

    void handleTopFrameLoaded() override;

private:
    void registerHandlers();

    std::vector<std::unique_ptr<frontend_communication::CommandHandler>> m_furtherHandlers;
    std::unique_ptr<BasicPageHandler> m_basicPageHandler;
    std::unique_ptr<frontend_communication::AuthenticationMessageSender> m_authenticationSender;
    std::unique_ptr<frontend_communication::NavigationMessageSender> m_navigationSender;
};

// The page controller of a pop-up window: the commands every window has, nothing more.
class CommonPopupController : public BrowserCommandHandlers {
public:
    CommonPopupController(frontend_communication::CefMessageSender& sender,
                          frontend_communication::CefDataInjector& injector, const browser::JSPopupWindow& window,
                          const fundamentals::PauseState& pauseState, const http::AuthenticatedToken& token);
    void handleTopFrameLoaded() override {}
};

}  // namespace tolvan::ui::internals
