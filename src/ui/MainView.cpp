/*
 * Drives the client's login and main windows in one of two modes, settled in the constructor: if
 * m_windowed is set, operations go to the embedded browser's host and the page manager; if it is
 * null, they only change fields. Calls that would load a page in windowless mode set a pending
 * flag, and processData() later turns that flag into the matching action or signal, so the owner
 * has to keep calling it. The fields behind the state getters are shared by both modes. Shutdown
 * also has two routes: the host reports its end through a callback, while the windowless view
 * reports it from processData(). Both routes end in the same MainViewShutdownCompleteAction.
 */
#include "ui/MainView.h"

#include "service_library/ApplicationEnvironment.h"

#include "browser/AbstractWindow.h"
#include "browser/ClientCefApplication.h"
#include "browser/ClientCefWindow.h"
#include "browser/PageResource.h"
#include "browser/internals/WindowManager.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/WindowIds.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "service_library/Logger.h"
#include "ui/HeadlessProgressView.h"
#include "ui/UiActions.h"
#include "ui/internals/BrowserManager.h"
#include "ui/internals/UiEventsPublisher.h"
#include "ui/internals/WindowTitle.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace tolvan::ui {

using service_library::Logger;

namespace {

namespace main_view_ids = frontend_communication::constants;

// Each type other than Main maps to the authentication id, so Authentication and
// AuthenticationBranded share one id. That is why openLoginWindow() and closeLoginWindow() need
// not know which of the two was created.
const std::string& topLevelWindowId(browser::WindowType type)
{
    return type == browser::WindowType::Main ? main_view_ids::mainWindowId : main_view_ids::authenticationWindowId;
}

}  // namespace

// The window layer: the embedded browser's host first, then the manager of the pages over its
// windows; the manager goes first.
struct MainView::Windowed {
    std::unique_ptr<browser::ClientCefApplication> host;
    // Built over the host's window manager, so it must stay declared after the host: members are
    // destroyed in reverse order.
    std::unique_ptr<internals::BrowserManager> manager;
    // Set once by requestShutdown() and not cleared again. It turns a second request into a no-op
    // and stops processData() from refreshing the progress view.
    bool shutdownRequested = false;
};

// Delegates to the windowless constructor first, so the fields passed to the host below are
// already filled. Once that constructor has finished, an exception thrown in this body still runs
// ~MainView(), which therefore has to cope with a half-built Windowed.
MainView::MainView(const fundamentals::Optional<std::string>& campaignParams, std::string browserLogLevel,
                   browser::ResourceProvider& resourceProvider, browser::WindowListener& windowListener,
                   fundamentals::Optional<frontend_communication::LoginTypes> loginType,
                   fundamentals::Optional<fundamentals::GameReleaseKey> launcherReleaseKey,
                   std::string clientInstanceId, std::string loginVisitId,
                   const http::AuthenticatedToken& authenticatedToken,
                   http::ExtraHeadersProvider metricsHeadersProvider, std::function<bool()> isAsleep,
                   fundamentals::SingleGameMode singleGameMode, const BrowserHostFactory& hostFactory)
    : MainView(campaignParams, std::move(browserLogLevel), resourceProvider, windowListener, std::move(loginType),
               std::move(launcherReleaseKey), std::move(clientInstanceId), std::move(loginVisitId), authenticatedToken,
               std::move(metricsHeadersProvider), std::move(isAsleep), singleGameMode)
{
    // Without a host the view stays windowless (a client without a display or engine).
    if (!hostFactory) {
        return;
    }
    m_windowed = std::make_unique<Windowed>();
    // Copied so that the lambda given to the host captures the provider itself and no pointer to
    // this view.
    const http::ExtraHeadersProvider headers = m_metricsHeadersProvider;
    m_windowed->host = std::make_unique<browser::ClientCefApplication>(
        m_browserLogLevel, m_resourceProvider, m_windowListener, m_loginType, m_launcherReleaseKey, m_clientInstanceId,
        m_loginVisitId, m_authenticatedToken,
        [headers] {
            // The provider runs on each call, so the headers are those of the moment. Its result
            // is kept in a local because begin() and end() must come from the same map; calling
            // headers() twice would pair iterators of two different temporaries.
            const auto unordered = headers();
            return std::map<std::string, std::string>(unordered.begin(), unordered.end());
        },
        m_isAsleep, m_singleGameMode, hostFactory);
    m_windowed->manager =
        std::make_unique<internals::BrowserManager>(m_windowed->host->windowManager(), m_authenticatedToken);
    internals::BrowserManager& manager = *m_windowed->manager;
    // The connections to the manager are direct: the receiver runs inside the emit, before the
    // manager continues. Queued delivery would run later from the event loop and would need
    // argument types such as BrowserPtr to be known to Qt's meta-type system.
    connect(&manager, &internals::BrowserManager::makeWindowVisible, this, &MainView::onMakeWindowVisible,
            Qt::DirectConnection);
    // Signal to signal: the manager's event is passed on as this view's own
    // browserPagesInitialised, which the windowless mode emits from processData().
    connect(&manager, &internals::BrowserManager::clientPagesControllerInitialized, this,
            &MainView::browserPagesInitialised, Qt::DirectConnection);
    connect(&manager, &internals::BrowserManager::browserTitleChanged, this, &MainView::onBrowserTitleChanged,
            Qt::DirectConnection);
    connect(
        &manager, &internals::BrowserManager::failedToPersistPreferences, this,
        [this](const std::string& key) { emit failedToPersistPreferences(key); }, Qt::DirectConnection);
    connect(
        &manager, &internals::BrowserManager::popupWindowCreated, this,
        [this](const std::string& windowId, const std::string& title, const BrowserPtr& browser, bool) {
            // The type lookup sits inside the guarded action too, so an exception from it is
            // logged rather than thrown through Qt's signal delivery, which does not support that.
            guarded("onPopupWindowCreated", windowId, [&] {
                m_windowed->host->onPopupWindowCreated(browser::windowTypeFromId(windowId), windowId, title, browser);
            });
        },
        Qt::DirectConnection);
    // Windowed mode only, since the windowless path has returned by now, and after the connections
    // so that they are in place when the action goes out.
    publishAction(
        std::make_unique<communication::ClientLanguageChangedAction>(preferences::Preferences::Instance().language()));
}

// Runs the action at once, so callers may capture locals by reference. Only exceptions derived
// from std::exception are caught; others pass through. The result matters to
// createTopLevelWindow(), while the other callers carry on after a failure.
bool MainView::guarded(const char* operation, const std::string& windowId, const std::function<void()>& action) const
{
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        Logger::Warning("The window operation {} failed for the window {}: {}", operation, windowId,
                        error_handling::shortErrorMessage(error));
        return false;
    }
}

// Precondition: m_windowed is set; the callers check it.
void MainView::createTopLevelWindow(browser::WindowType type, const std::string& url)
{
    const std::string& id = topLevelWindowId(type);
    Logger::Debug("Creating top-level window of type '{}'.", id);
    m_windowed->manager->createBrowserForTopLevelWindow(type);
    // A new window is hidden straight away and stays so until one of the open or bring-to-front
    // calls shows it. A failure of hide() counts as a failure to create the window.
    if (!guarded("createTopLevelWindow", id, [&] { m_windowed->host->createTopLevelWindow(url, type).hide(); })) {
        // Without its sign-in or main window nobody can use or even see the client: it says so and
        // ends rather than run on unseen.
        Logger::Error("The client stops: its window {} could not be made.", id);
        // This only publishes a request. The method returns normally, and the caller's state
        // fields keep saying that the window was created.
        publishAction(std::make_unique<communication::RequestClientShutdownAction>());
    }
}

void MainView::sendMaximizedState(browser::AbstractWindow& window)
{
    if (m_windowed) {
        m_windowed->manager->publishMaximizedStateOfWindow(window);
    }
}

bool MainView::isWindowOfType(const browser::AbstractWindow& window, browser::WindowType type) const
{
    // The name is checked before the type, so a window the window manager does not know by name
    // gives false whatever its type. Without windows the answer is also false.
    return m_windowed && m_windowed->host->windowManager().wellKnownWindowExists(window.windowName()) &&
           window.windowType() == type;
}

void MainView::createPluginAuthWindow(fundamentals::SupportedPlatform platform, std::string title, std::uint32_t width,
                                      std::uint32_t height, std::string startUri, std::string endUriRegex,
                                      fundamentals::Optional<std::string> errorUriRegex,
                                      std::vector<http::Cookie> cookies,
                                      std::unordered_multimap<std::string, std::string> js, bool shouldAttachQovHeaders)
{
    // Recorded before anything can fail, so pluginAuthWindows() lists the platform in windowless
    // mode and after a failed opening too, until closePluginAuthWindow() removes it. It is a set:
    // a second call for the same platform adds no entry but still asks the host for a window.
    m_pluginAuthWindows.insert(platform);
    if (!m_windowed) {
        return;
    }
    try {
        m_windowed->host->createPluginAuthWindow(platform, title, width, height, startUri, endUriRegex, errorUriRegex,
                                                 cookies, js, shouldAttachQovHeaders);
    } catch (const std::exception& error) {
        Logger::Error("Failed to open plugin window for platform {}: {}", platform,
                      error_handling::shortErrorMessage(error));
    }
}

void MainView::onBrowserTitleChanged(std::string title, std::string windowId, BrowserPtr browser)
{
    if (!browser || !m_windowed) {
        return;
    }
    // The main window's title is composed here and does not depend on the title the page reported.
    const std::string composed = internals::mainWindowTitle();
    const int browserId = browser->identifier();
    // The event may name a browser that is no longer alive, so the identifier is checked before
    // the window is looked up.
    if (m_windowed->host->aliveBrowsers().count(browserId) == 0) {
        Logger::Warning("Tried to change title on a dead browser, ID {}.", browserId);
        return;
    }
    try {
        browser::AbstractWindow& window = m_windowed->host->windowManager().windowForBrowser(browser);
        // Only the main window gets the composed title; other windows take the page's title as it
        // came.
        window.setTitle(window.windowType() == browser::WindowType::Main ? composed : title);
    } catch (const std::exception& error) {
        Logger::Error("Failed to change title for browser ID {} and window name {}. Error {}", browserId, windowId,
                      error_handling::shortErrorMessage(error));
    }
}

void MainView::onMakeWindowVisible(std::string windowId, std::string, BrowserPtr browser, bool bringToTop)
{
    if (!m_windowed) {
        return;
    }
    // The window is found through the browser; windowId serves only to name it in the warning.
    guarded("onMakeWindowVisible", windowId, [&] {
        browser::AbstractWindow& window = m_windowed->host->windowManager().windowForBrowser(browser);
        if (bringToTop) {
            window.forceToTop();
        } else {
            // Without bringToTop the window is shown first and then deactivated, rather than
            // forced above the others.
            window.show();
            window.deactivate();
        }
    });
}

// Leaves m_windowed null, which is what makes a view windowless. The resource provider, the window
// listener and the authenticated token are kept as references, so they must outlive the view; the
// other arguments are stored by value.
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

MainView::~MainView()
{
    // The explicit resets take the manager down before the host it works on, while the view's
    // other members still exist. Either pointer may be null if construction stopped halfway.
    if (m_windowed) {
        m_windowed->manager.reset();
        m_windowed->host.reset();
    }
}

void MainView::createLogin(browser::WindowType type)
{
    // Set in both modes and before the window is made, so loginWindowType() tells what was asked
    // for even if the creation fails.
    m_loginWindow = type;
    if (m_windowed) {
        createTopLevelWindow(type, browser::page_resource::loginPageUrl());
        return;
    }
    // A flag, not a counter: two calls before the next processData() lead to one frame-loaded
    // action.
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
    if (m_windowed) {
        Logger::Debug("Showing top-level window of type '{}'.", main_view_ids::authenticationWindowId);
        guarded("openLoginWindow", main_view_ids::authenticationWindowId, [&] {
            browser::AbstractWindow& window =
                m_windowed->host->windowManager().wellKnownWindow(main_view_ids::authenticationWindowId);
            // Values other than the two enumerators are accepted and simply show the window.
            // ShownThenMinimised needs show() first, as minimize() alone is not relied on to bring
            // the window up.
            switch (windowState) {
            case WindowState::ForcedToTop:
                window.forceToTop();
                break;
            case WindowState::ShownThenMinimised:
                window.show();
                window.minimize();
                break;
            default:
                window.show();
                break;
            }
        });
    }
    // Sent last, after the attempt to show the window, and also when that attempt failed, because
    // guarded() swallows the error.
    sendAuthenticationState(state);
}

void MainView::closeLoginWindow()
{
    m_loginWindowOpen = false;
    if (m_windowed) {
        // The login window is destroyed, unlike the main window, which hideMainWindow() only puts
        // away. To show a login window again it has to be created again.
        const bool closed = m_windowed->host->windowManager().destroyWindow(main_view_ids::authenticationWindowId);
        // The placeholder carries its own spaces: " " gives "was closed" and " not " gives "was
        // not closed".
        Logger::Debug("The authentication window was{}closed.", closed ? " " : " not ");
    }
}

void MainView::createMainWindow()
{
    m_mainWindowCreated = true;
    // The running jobs are shown on standard output too, with a window or without (where they are
    // all the downloads page there is).
    if (m_progressView == nullptr) {
        // A game that holds the downloads by its play is named by its folder, as the jobs' games are.
        m_progressView = HeadlessProgressView::onStandardOutput(
            fundamentals::stdChronoClock, ApplicationEnvironment::GetLogsPath() + "/TolvanClient.log",
            [](const fundamentals::GameReleaseKey& key) {
                // An empty name is returned both for a key that has no product id and for a
                // product that is not installed. Otherwise the name is the last part of the
                // install path: /games/Foo gives Foo.
                const auto productId = fundamentals::tryToProductId(key);
                if (!productId) {
                    return std::string();
                }
                const auto installed = product_management::InstalledProducts::Instance().tryProduct(*productId);
                return installed ? std::filesystem::path(installed->installPath()).filename().string() : std::string();
            });
    }
    if (m_windowed) {
        createTopLevelWindow(browser::WindowType::Main, browser::page_resource::mainPageUrl());
        return;
    }
    // processData() picks this up and reports the pages as initialised, so the signal is not
    // emitted from inside this call.
    m_mainPagesPending = true;
}

void MainView::openMainWindow()
{
    // Opening a main window that was not created leaves the state closed. With windows the lookup
    // below is still tried, and a failure there is logged.
    if (m_mainWindowCreated) {
        m_mainWindowOpen = true;
    }
    if (m_windowed) {
        Logger::Debug("Showing top-level window of type '{}'.", main_view_ids::mainWindowId);
        guarded("openMainWindow", main_view_ids::mainWindowId,
                [&] { m_windowed->host->windowManager().wellKnownWindow(main_view_ids::mainWindowId).forceToTop(); });
    }
}

void MainView::hideMainWindow()
{
    m_mainWindowOpen = false;
    if (m_windowed) {
        // The main window is kept when closed: it puts itself away.
        guarded("hideMainWindow", main_view_ids::mainWindowId,
                [&] { m_windowed->host->windowManager().wellKnownWindow(main_view_ids::mainWindowId).close(); });
    }
}

void MainView::minimiseHiddenMainWindow()
{
    // Checked first so that a missing main window is a quiet no-op and not a warning from
    // guarded().
    if (!m_windowed || !m_windowed->host->windowManager().wellKnownWindowExists(main_view_ids::mainWindowId)) {
        return;
    }
    guarded("minimiseHiddenMainWindow", main_view_ids::mainWindowId, [&] {
        browser::AbstractWindow& window =
            m_windowed->host->windowManager().wellKnownWindow(main_view_ids::mainWindowId);
        // A visible window is left as it is; only a hidden one would be out of the user's reach.
        if (!window.isVisible()) {
            Logger::Info("The main window was hidden to the tray that went away: it is minimised instead.");
            window.minimize();
        }
    });
}

void MainView::setTrayIconShown(std::function<bool()> query)
{
    // Without windows the query is dropped, not kept for later.
    if (m_windowed) {
        m_windowed->host->windowManager().setTrayIconShown(std::move(query));
    }
}

void MainView::bringTopLevelWindowToFront(browser::WindowType type, bool force)
{
    // Records the request, not its outcome: it is set in both modes, and also when the window
    // cannot be found.
    m_lastBroughtToFront = std::make_pair(type, force);
    if (m_windowed) {
        const std::string& id = topLevelWindowId(type);
        guarded("bringTopLevelWindowToFront", id, [&] {
            browser::AbstractWindow& window = m_windowed->host->windowManager().wellKnownWindow(id);
            if (force) {
                window.forceToTop();
            } else {
                window.show();
            }
        });
        return;
    }
    // The windowless path keeps the open flags instead. A login window counts as open only if one
    // was created before, just as openMainWindow() demands for the main window.
    if (type == browser::WindowType::Main) {
        openMainWindow();
    } else if (m_loginWindow) {
        m_loginWindowOpen = true;
    }
}

void MainView::sendAuthenticationState(AuthenticationState state)
{
    // Stored before publishing, so code reached by the action already reads the new state from
    // authenticationState().
    m_authenticationState = state;
    publishAction(std::make_unique<AuthenticationStateAction>(state));
}

// The modes differ in when they signal. For the counts 3, 5, 0 from the initial state, the
// windowed view emits enable, enable, disable, once per call; the windowless one emits enable at
// 3, nothing at 5 and disable at 0. With allowAlert set and a main window present, both end with
// two alerts, since a count of zero raises none.
void MainView::updateNotificationCount(unsigned count, bool allowAlert)
{
    m_notificationCount = count;
    const bool enable = count != 0;
    if (m_windowed) {
        m_trayNotificationEnabled = enable;
        if (enable) {
            emit enableTrayNotification();
        } else {
            emit disableTrayNotification();
        }
        if (allowAlert && enable &&
            m_windowed->host->windowManager().wellKnownWindowExists(main_view_ids::mainWindowId)) {
            // Counted before the alert is displayed, so alertCount() includes alerts whose display
            // failed.
            ++m_alertCount;
            guarded("updateNotificationCount", main_view_ids::mainWindowId, [&] {
                m_windowed->host->windowManager().wellKnownWindow(main_view_ids::mainWindowId).displayAlert();
            });
        }
        return;
    }
    // The flag starts as false, so a first call with a count of zero emits nothing here.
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
    // With windows the window manager is asked, so a destroyed window no longer counts. Without
    // them the creation fields decide, and processData() clears these when the shutdown completes.
    if (m_windowed) {
        const browser::internals::WindowManager& windows = m_windowed->host->windowManager();
        return windows.wellKnownWindowExists(main_view_ids::mainWindowId) ||
               windows.wellKnownWindowExists(main_view_ids::authenticationWindowId);
    }
    return m_loginWindow.hasValue() || m_mainWindowCreated;
}

std::string MainView::storeLocale() const
{
    // Fixed, and independent of the language held in the preferences.
    return "en-US";
}

// This overload only records the platform, in both modes; the one with the window's size and URIs
// is the one that asks the host for a window.
void MainView::createPluginAuthWindow(fundamentals::SupportedPlatform platform, const std::string&)
{
    m_pluginAuthWindows.insert(platform);
}

void MainView::closePluginAuthWindow(fundamentals::SupportedPlatform platform)
{
    // Erasing a platform that is not in the set does nothing, and the host is asked to close its
    // window regardless.
    m_pluginAuthWindows.erase(platform);
    if (!m_windowed) {
        return;
    }
    try {
        m_windowed->host->closePluginAuthWindow(platform);
    } catch (const std::exception& error) {
        Logger::Error("Failed to close plugin window for platform {}: {}", platform,
                      error_handling::shortErrorMessage(error));
    }
}

void MainView::processData()
{
    if (m_windowed) {
        // The progress view is null until createMainWindow() and again after requestShutdown().
        // The manager is serviced below even while shutting down.
        if (m_progressView != nullptr && !m_windowed->shutdownRequested) {
            m_progressView->refresh();
        }
        m_windowed->manager->serviceCalls();
        return;
    }
    // Once the shutdown has been reported, further steps do nothing, so the completion action goes
    // out once.
    if (m_shutDown) {
        return;
    }
    if (m_progressView != nullptr) {
        m_progressView->refresh();
    }
    if (m_loginFrameLoadPending) {
        // Pending flags are cleared before the event goes out. A handler that creates the window
        // again then sets the flag for the next step, instead of having it wiped afterwards.
        m_loginFrameLoadPending = false;
        publishAction(std::make_unique<communication::LoginTopLevelFrameLoadedAction>());
    }
    if (m_mainPagesPending) {
        m_mainPagesPending = false;
        // Listeners to the signal run before the top-frame event is published.
        emit browserPagesInitialised();
        // The core hears it on the next service step, as every page event.
        internals::UiEventsPublisher().publishTopFrameLoadedEvent();
    }
    // Handled last, so pending page loads are still reported first. For example,
    // createLoginWindow(), requestShutdown() and one processData() publish the login frame's load
    // and then the completed shutdown; the next processData() returns early.
    if (m_shutdownPending) {
        m_shutdownPending = false;
        m_shutDown = true;
        // The window states are reset before the completion is published, so whoever reacts to it
        // finds no window open or created.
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
    if (m_windowed) {
        if (m_windowed->shutdownRequested) {
            Logger::Debug("The main view is already shutting down.");
            return;
        }
        // Set before the calls below, so a request made while they run returns at the check above.
        m_windowed->shutdownRequested = true;
        m_progressView.reset();
        // The manager shuts down before the host, the same order as in the destructor.
        m_windowed->manager->shutdown();
        // The callback captures this, so the view has to stay alive for as long as the host may
        // still call it.
        m_windowed->host->shutdown(
            [this] { publishAction(std::make_unique<communication::MainViewShutdownCompleteAction>()); });
        m_loginWindowOpen = false;
        m_mainWindowOpen = false;
        return;
    }
    // Covers both a shutdown still waiting for processData() and one already finished.
    if (m_shutDown || m_shutdownPending) {
        Logger::Debug("The main view is already shutting down.");
        return;
    }
    m_shutdownPending = true;
}

}  // namespace tolvan::ui
