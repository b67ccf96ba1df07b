#include "ui/MainView.h"

#include "communication/Actions.h"
#include "fundamentals/StdChronoClock.h"
#include "service_library/Logger.h"
#include "ui/HeadlessProgressView.h"
#include "ui/UiActions.h"
#include "ui/internals/UiEventsPublisher.h"

#include <utility>

namespace tolvan::ui {

using service_library::Logger;

MainView::MainView(const fundamentals::Optional<std::string>& campaignParams, std::string browserLogLevel,
                   browser::ResourceProvider& resourceProvider, browser::WindowListener& windowListener,
                   fundamentals::Optional<frontend_communication::LoginTypes> loginType,
                   fundamentals::Optional<fundamentals::GameReleaseKey> launcherReleaseKey,
                   std::string clientInstanceId, std::string loginVisitId,
                   const http::AuthenticatedToken& authenticatedToken,
                   http::ExtraHeadersProvider metricsHeadersProvider, std::function<bool()> isAsleep,
                   fundamentals::SingleGameMode singleGameMode)
    : m_campaignParams(campaignParams), m_browserLogLevel(std::move(browserLogLevel)),
      m_resourceProvider(resourceProvider), m_windowListener(windowListener), m_loginType(std::move(loginType)),
      m_launcherReleaseKey(std::move(launcherReleaseKey)), m_clientInstanceId(std::move(clientInstanceId)),
      m_loginVisitId(std::move(loginVisitId)), m_authenticatedToken(authenticatedToken),
      m_metricsHeadersProvider(std::move(metricsHeadersProvider)), m_isAsleep(std::move(isAsleep)),
      m_singleGameMode(singleGameMode)
{
}

MainView::~MainView() = default;

void MainView::createLogin(browser::WindowType type)
{
    m_loginWindow = type;
    m_loginFrameLoadPending = true;
}

void MainView::createLoginWindow()
{
    createLogin(browser::WindowType::Authentication);
}

void MainView::createBrandedLoginWindow()
{
    createLogin(browser::WindowType::AuthenticationBranded);
}

void MainView::openLoginWindow(AuthenticationState state, WindowState windowState)
{
    m_loginWindowOpen = true;
    m_loginWindowState = windowState;
    sendAuthenticationState(state);
}

void MainView::closeLoginWindow()
{
    m_loginWindowOpen = false;
}

void MainView::createMainWindow()
{
    m_mainWindowCreated = true;
    m_mainPagesPending = true;
    // Without an embedded browser the downloads page is the progress lines on standard output.
    if (m_progressView == nullptr) {
        m_progressView = HeadlessProgressView::onStandardOutput(fundamentals::stdChronoClock);
    }
}

void MainView::openMainWindow()
{
    if (m_mainWindowCreated) {
        m_mainWindowOpen = true;
    }
}

void MainView::hideMainWindow()
{
    m_mainWindowOpen = false;
}

void MainView::bringTopLevelWindowToFront(browser::WindowType type, bool force)
{
    m_lastBroughtToFront = std::make_pair(type, force);
    if (type == browser::WindowType::Main) {
        openMainWindow();
    } else if (m_loginWindow) {
        m_loginWindowOpen = true;
    }
}

void MainView::sendAuthenticationState(AuthenticationState state)
{
    m_authenticationState = state;
    publishAction(std::make_unique<AuthenticationStateAction>(state));
}

void MainView::updateNotificationCount(unsigned count, bool allowAlert)
{
    m_notificationCount = count;
    const bool enable = count != 0;
    if (enable != m_trayNotificationEnabled) {
        m_trayNotificationEnabled = enable;
        if (enable) {
            emit enableTrayNotification();
        } else {
            emit disableTrayNotification();
        }
    }
    if (allowAlert && count != 0 && m_mainWindowCreated) {
        ++m_alertCount;
    }
}

bool MainView::hasTopLevelWindow() const
{
    return m_loginWindow.hasValue() || m_mainWindowCreated;
}

std::string MainView::storeLocale() const
{
    return "en-US";
}

void MainView::createPluginAuthWindow(fundamentals::SupportedPlatform platform, const std::string&)
{
    m_pluginAuthWindows.insert(platform);
}

void MainView::closePluginAuthWindow(fundamentals::SupportedPlatform platform)
{
    m_pluginAuthWindows.erase(platform);
}

void MainView::processData()
{
    if (m_shutDown) {
        return;
    }
    if (m_progressView != nullptr) {
        m_progressView->refresh();
    }
    if (m_loginFrameLoadPending) {
        m_loginFrameLoadPending = false;
        publishAction(std::make_unique<communication::LoginTopLevelFrameLoadedAction>());
    }
    if (m_mainPagesPending) {
        m_mainPagesPending = false;
        emit browserPagesInitialised();
        // The core hears it on the next service step, as every page event.
        internals::UiEventsPublisher().publishTopFrameLoadedEvent();
    }
    if (m_shutdownPending) {
        m_shutdownPending = false;
        m_shutDown = true;
        m_loginWindowOpen = false;
        m_mainWindowOpen = false;
        m_loginWindow.reset();
        m_mainWindowCreated = false;
        m_progressView.reset();
        publishAction(std::make_unique<communication::MainViewShutdownCompleteAction>());
    }
}

void MainView::requestShutdown()
{
    if (m_shutDown || m_shutdownPending) {
        Logger::Debug("The main view is already shutting down.");
        return;
    }
    m_shutdownPending = true;
}

}  // namespace tolvan::ui
