/*
 * Keeps page controllers and moves them through their life: createPending stores one without a
 * browser, handleBrowserCreated matches it to a browser and files it in m_controllers under the
 * browser's identifier, and handleBrowserDestroyed removes it. Events that carry a browser id are
 * looked up in that map, while those that carry a window id scan it. Show timers run on their own
 * threads and only append ids to m_loadedWindows; serviceCalls must be called repeatedly on the
 * main thread to act on them. Actions enter through handleAction and come back to the visit
 * overloads.
 */
#include "ui/internals/BrowserManager.h"

#include "browser/AbstractWindowProvider.h"
#include "browser/MaximizedState.h"
#include "browser/TCefIPC.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/WindowIds.h"
#include "fundamentals/Constants.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "preferences/Preferences.h"
#include "scheduling/JobActions.h"
#include "scheduling/Timer.h"
#include "service_library/Logger.h"
#include "ui/UiActions.h"
#include "ui/internals/PageControllers.h"
#include "ui/internals/StoreLocaleNetwork.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <type_traits>
#include <utility>

namespace tolvan::ui::internals {

namespace {

using service_library::Logger;
namespace window_ids = frontend_communication::constants;

}  // namespace

// Never the arguments: they may hold a password or a problem report.
std::string BrowserManager::commandNameForLog(const std::string& text)
{
    // Text that does not parse, is not an object or has no string under "Command" ends at the last
    // return. For example, a "Command" of "OpenChat" gives OpenChat, while a "Command" of 7 gives
    // "<not a page command>". Exceptions are swallowed because this runs while a log line is being
    // built.
    try {
        // The page's text: counted at a page text's bounds before a document is built of it.
        const Poco::Dynamic::Var parsed = json::parseBoundedText(text, json::pageTextBounds, "The page's command");
        const Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
        if (object && object->has("Command") && object->get("Command").isString()) {
            return object->getValue<std::string>("Command");
        }
    } catch (const std::exception&) {
    }
    return "<not a page command>";
}

// A one-shot timer on its own thread that hands its browser id to the main thread.
class BrowserManager::ShowTimer {
public:
    // The callback runs on the timer's thread, so it may touch only state that a mutex guards.
    ShowTimer(const std::string& name, std::function<void()> fired)
        : m_timer(name, std::chrono::milliseconds(0), std::move(fired), showWindowDelay)
    {
    }

private:
    scheduling::Timer<std::chrono::milliseconds, std::chrono::milliseconds, 1> m_timer;
};

// Both arguments are kept as references, so the window provider and the token must outlive the
// manager.
BrowserManager::BrowserManager(browser::AbstractWindowProvider& windowProvider, const http::AuthenticatedToken& token)
    : m_windowProvider(windowProvider), m_token(token)
{
}

BrowserManager::~BrowserManager()
{
    // The timers go first because their callbacks capture this and append to m_loadedWindows. The
    // controllers were given *this when they were made, so they are destroyed here, while the
    // manager's members still exist.
    m_showWindowTimers.clear();
    m_controllers.clear();
    m_pendingTopLevel.clear();
    m_pendingPopups.clear();
}

// A top-level window waits under its name. A pop-up waits under its URL, because
// handleBrowserCreated has only the new browser's main frame URL to match it by. A second request
// under a key that is still waiting gets null; the key is free again once the first controller has
// attached. The returned pointer is borrowed: the map, and later m_controllers, owns the
// controller.
template <typename T>
T* BrowserManager::createPending(const browser::JSPopupWindow& window, bool topLevel)
{
    auto& pending = topLevel ? m_pendingTopLevel : m_pendingPopups;
    const std::string& key = topLevel ? window.name : window.url;
    if (pending.count(key) != 0) {
        Logger::Warning("Unexpected BrowserManager entry for URL {}; cannot create new window", key);
        return nullptr;
    }
    auto controller = std::make_unique<T>(*this, *this, window, m_pauseState, m_token);
    // Taken before the move, which leaves the unique_ptr null.
    T* result = controller.get();
    pending.emplace(key, std::move(controller));
    return result;
}

template <typename T>
T* BrowserManager::create(const browser::JSPopupWindow& window)
{
    // The exact type decides at compile time: CommonPopupController waits by URL, and any other T
    // counts as top-level and waits by name.
    return createPending<T>(window, !std::is_same_v<T, CommonPopupController>);
}

// The template bodies are in this source file, so other translation units can link only to the
// types instantiated here. Using create with a further controller type elsewhere needs another
// line, and the same goes for createOrShow and findController below.
template ClientPagesController* BrowserManager::create<ClientPagesController>(const browser::JSPopupWindow&);
template LoginPagesController* BrowserManager::create<LoginPagesController>(const browser::JSPopupWindow&);
template CommonPopupController* BrowserManager::create<CommonPopupController>(const browser::JSPopupWindow&);

// Only attached controllers are searched, by window name. A pop-up that still waits for its
// browser is not found, so the call goes on to create, which refuses it with a Warning if the URL
// is the same. A controller found without a browser is left as it is.
template <typename T>
void BrowserManager::createOrShow(const browser::JSPopupWindow& window)
{
    if (T* existing = findController<T>(window.name)) {
        if (existing->browser()) {
            makePopupWindowVisible(existing->browser()->identifier(), true);
        }
        return;
    }
    create<T>(window);
}

template void BrowserManager::createOrShow<CommonPopupController>(const browser::JSPopupWindow&);

template <typename T>
T* BrowserManager::findController(const std::string& windowId)
{
    // Only the first match is tested against T. If it is of another class the result is null, even
    // if a further controller with that window id were a T.
    BrowserCommandHandlers* found = firstController(windowId);
    if constexpr (std::is_same_v<T, BrowserCommandHandlers>) {
        return found;
    } else {
        return dynamic_cast<T*>(found);
    }
}

template ClientPagesController* BrowserManager::findController<ClientPagesController>(const std::string&);
template CommonPopupController* BrowserManager::findController<CommonPopupController>(const std::string&);
template BrowserCommandHandlers* BrowserManager::findController<BrowserCommandHandlers>(const std::string&);

// Looks at attached controllers only, not at pending ones. The map is unordered, so if two
// controllers shared a window id, which one is found would not be defined.
BrowserCommandHandlers* BrowserManager::firstController(const std::string& windowId)
{
    for (const auto& [browserId, controller] : m_controllers) {
        if (controller->getWindowId() == windowId) {
            return controller.get();
        }
    }
    return nullptr;
}

// The result may have no browser yet: publishToJs copes with that by queueing, but a caller that
// needs the browser itself must check it. Null means that no main controller is attached or
// waiting.
ClientPagesController* BrowserManager::mainController()
{
    if (ClientPagesController* attached = findController<ClientPagesController>(window_ids::mainWindowId)) {
        return attached;
    }
    // Before the main page has its browser, what it is told waits in its controller.
    const auto pending = m_pendingTopLevel.find(window_ids::mainWindowId);
    return pending == m_pendingTopLevel.end() ? nullptr : dynamic_cast<ClientPagesController*>(pending->second.get());
}

// Makes only the controller, which then waits for handleBrowserCreated. Any type other than Main
// gets the login controller under the authentication window's id.
void BrowserManager::createBrowserForTopLevelWindow(const browser::WindowType& type)
{
    browser::JSPopupWindow window;
    window.name = type == browser::WindowType::Main ? window_ids::mainWindowId : window_ids::authenticationWindowId;
    if (type != browser::WindowType::Main) {
        create<LoginPagesController>(window);
        return;
    }
    // Null when a main controller is already waiting; that one was connected when it was made.
    // Both connections lead to signals of this class, so the manager passes the controller's
    // signals on, and DirectConnection does so synchronously in the emitting thread.
    if (ClientPagesController* controller = create<ClientPagesController>(window)) {
        connect(controller, &ClientPagesController::controllerInitialized, this,
                &BrowserManager::clientPagesControllerInitialized, Qt::DirectConnection);
        connect(controller, &ClientPagesController::failedToPersistPreferences, this,
                &BrowserManager::failedToPersistPreferences, Qt::DirectConnection);
    }
}

void BrowserManager::serviceCalls()
{
    // A controller's serviceCalls must not add or remove entries of m_controllers, as that could
    // invalidate the iterator of this loop.
    for (const auto& [browserId, controller] : m_controllers) {
        controller->serviceCalls();
    }
    std::vector<int> loaded;
    {
        // The list is swapped out under the lock and handled after it is released, so timers are
        // not held up while windows are shown. An id appended after the swap waits for the next
        // call.
        const std::lock_guard<std::mutex> lock(m_loadedWindowsMutex);
        loaded.swap(m_loadedWindows);
    }
    for (const int browserId : loaded) {
        // The browser may have been destroyed after its timer fired, so the id is looked up again
        // and skipped when it is gone.
        const auto found = m_controllers.find(browserId);
        if (found != m_controllers.end()) {
            handleWindowLoaded(*found->second);
        }
    }
}

void BrowserManager::shutdown()
{
    // Set before the controllers go, so title changes that arrive from here on are dropped by
    // handleBrowserTitleChanged.
    m_shuttingDown = true;
    clearAllBrowsers();
}

void BrowserManager::clearAllBrowsers()
{
    m_pendingTopLevel.clear();
    m_pendingPopups.clear();
    m_controllers.clear();
    // The timers are destroyed before the lock is taken, because their callbacks need the same
    // mutex. Emptying the list comes last, so that no id from a timer is left in it.
    m_showWindowTimers.clear();
    const std::lock_guard<std::mutex> lock(m_loadedWindowsMutex);
    m_loadedWindows.clear();
}

bool BrowserManager::anyBrowserExists() const
{
    // Pending controllers are not counted, as they have no browser yet.
    return std::any_of(m_controllers.begin(), m_controllers.end(),
                       [](const auto& entry) { return entry.second->browser() != nullptr; });
}

BrowserCommandHandlers* BrowserManager::retrievePageController(const int& browserId)
{
    const auto found = m_controllers.find(browserId);
    return found == m_controllers.end() ? nullptr : found->second.get();
}

void BrowserManager::publishToJs(const BrowserPtr& browser, const std::string& text)
{
    publishSendToJs(browser, text);
}

void BrowserManager::injectIntoJs(const BrowserPtr& browser, const std::string& id, const std::string& data)
{
    publishInjectIntoJs(browser, id, data);
}

// The pointer is borrowed from the window provider. Callers must test it for null, since a failed
// lookup is logged here and not thrown.
browser::AbstractWindow* BrowserManager::windowOf(const BrowserCommandHandlers& controller, const char* operation)
{
    try {
        return &m_windowProvider.windowForBrowser(controller.browser());
    } catch (const std::exception& error) {
        Logger::Warning("windowForBrowser failed during {} for the browser (id={}) of window {}: {}", operation,
                        controller.browser() ? controller.browser()->identifier() : 0, controller.getWindowId(),
                        error_handling::shortErrorMessage(error));
        return nullptr;
    }
}

// Compares the identifier of the window held under windowId with that of the browser, which must
// not be null. Existence is asked first, so a window that is simply not there gives false without
// a Warning. A failure of the provider also counts as no match.
bool BrowserManager::isTopLevelBrowser(const BrowserPtr& browser, const std::string& windowId) const
{
    try {
        return m_windowProvider.wellKnownWindowExists(windowId) &&
               m_windowProvider.wellKnownWindow(windowId).identifier() == browser->identifier();
    } catch (const std::exception& error) {
        Logger::Warning("wellKnownWindow failed for {} and the browser (id={}): {}", windowId, browser->identifier(),
                        error_handling::shortErrorMessage(error));
        return false;
    }
}

void BrowserManager::handleBrowserCreated(BrowserPtr browser)
{
    if (!browser) {
        return;
    }
    const int browserId = browser->identifier();
    Logger::ChannelInfo(browser::browserChannel, "handleBrowserCreated, browser {}", browserId);
    std::unique_ptr<BrowserCommandHandlers> controller;
    bool popup = false;
    // Top-level controllers are matched by asking the provider, not by URL. The erase invalidates
    // entry, so the loop must end right there.
    for (auto entry = m_pendingTopLevel.begin(); entry != m_pendingTopLevel.end(); ++entry) {
        if (isTopLevelBrowser(browser, entry->first)) {
            controller = std::move(entry->second);
            m_pendingTopLevel.erase(entry);
            break;
        }
    }
    // A main or authentication browser that found no waiting controller must not take a pop-up's
    // controller just because the URLs are equal, so both windows are ruled out first.
    if (!controller && !isTopLevelBrowser(browser, window_ids::mainWindowId) &&
        !isTopLevelBrowser(browser, window_ids::authenticationWindowId)) {
        // The match is on the whole string: a URL that differs only by a trailing slash finds
        // nothing, and the controller goes on waiting.
        const auto found = m_pendingPopups.find(browser->mainFrameUrl());
        if (found != m_pendingPopups.end()) {
            controller = std::move(found->second);
            m_pendingPopups.erase(found);
            popup = true;
        }
    }
    if (!controller) {
        return;
    }
    // The reference stays valid after the move, because only ownership passes to the map and the
    // object itself stays where it is.
    BrowserCommandHandlers& attached = *controller;
    m_controllers[browserId] = std::move(controller);
    // The browser must be set first: processPostponedMessages throws a TracedError without one.
    // The controller is already in m_controllers by now, so a lookup by id that the sending leads
    // to will find it.
    attached.setBrowser(browser);
    attached.processPostponedMessages();
    if (popup) {
        emit popupWindowCreated(attached.getWindowId(), attached.getWindowTitle(), browser, false);
    }
    startShowTimer(browserId, attached);
}

// A second way to show a chat or settings window, beside handleOnLoadingStateLoaded. For example,
// the timer of chat browser 7 appends 7 to m_loadedWindows, and the next serviceCalls passes that
// controller to handleWindowLoaded. The entry stays in the map after firing, until the browser is
// destroyed, so a browser gets one timer at most.
void BrowserManager::startShowTimer(int browserId, const BrowserCommandHandlers& controller)
{
    const std::string& windowId = controller.getWindowId();
    const bool chat = frontend_communication::isChatWindow(windowId);
    if ((!chat && !frontend_communication::isSettingsWindow(windowId)) || m_showWindowTimers.count(browserId) != 0) {
        return;
    }
    const std::string name =
        chat ? "Delay Showing Chat Window " + controller.getWindowTitle() : "Delay Showing Settings Window";
    // The callback captures the id and not the controller, which may be gone by the time it runs.
    m_showWindowTimers.emplace(browserId, std::make_unique<ShowTimer>(name, [this, browserId] {
                                   const std::lock_guard<std::mutex> lock(m_loadedWindowsMutex);
                                   m_loadedWindows.push_back(browserId);
                               }));
}

// Reached from the loading event and from the show timer, so it can run twice for one window.
// Recent customization windows get no timer and come here through the loading event. A window that
// is minimized by then stays minimized.
void BrowserManager::handleWindowLoaded(BrowserCommandHandlers& controller)
{
    const std::string& windowId = controller.getWindowId();
    if (!frontend_communication::isChatWindow(windowId) && !frontend_communication::isSettingsWindow(windowId) &&
        !frontend_communication::isRecentCustomizationWindow(windowId)) {
        return;
    }
    Logger::ChannelInfo(browser::browserChannel, "handleWindowLoaded, window: {}", windowId);
    browser::AbstractWindow* window = windowOf(controller, "handleWindowLoaded");
    if (window != nullptr && !window->isMinimized()) {
        window->show();
    }
}

void BrowserManager::handleBrowserDestroyed(int browserId)
{
    Logger::ChannelInfo(browser::browserChannel, "handleBrowserDestroyed, browser {}", browserId);
    // Done before the lookup, so the timer goes even when no controller is found. An id it has
    // already appended does no harm, as serviceCalls skips ids without a controller.
    m_showWindowTimers.erase(browserId);
    const auto found = m_controllers.find(browserId);
    if (found == m_controllers.end()) {
        return;
    }
    // These are copies because the getters return references into the controller, which is
    // destroyed below while windowId is still needed for the message.
    const std::string windowId = found->second->getWindowId();
    const std::string windowTitle = found->second->getWindowTitle();
    emit popupWindowDestroyed(windowId, windowTitle);
    // Erased by key and not through found: a slot run by the signal above may have changed the map
    // and invalidated the iterator. The main controller is looked up only after this, so a main
    // window that has just been destroyed is not told of its own end.
    m_controllers.erase(browserId);
    if (ClientPagesController* main = mainController()) {
        main->sendBrowserDestroyedMessage(windowId);
    } else {
        Logger::Error("Couldn't find main window controller during handleBrowserDestroyed");
    }
}

void BrowserManager::handleOnBeforePopup(const browser::JSPopupWindow& window)
{
    create<CommonPopupController>(window);
}

void BrowserManager::handleBrowserTitleChanged(int browserId, const std::string& title)
{
    if (m_shuttingDown) {
        return;
    }
    const auto found = m_controllers.find(browserId);
    if (found != m_controllers.end()) {
        emit browserTitleChanged(title, found->second->getWindowId(), found->second->browser());
    }
}

void BrowserManager::handleOnLoadingStateLoaded(int browserId)
{
    const auto found = m_controllers.find(browserId);
    if (found != m_controllers.end()) {
        handleWindowLoaded(*found->second);
    }
}

// The page that is told and the window described may differ: target receives the text, and
// windowId names the window whose state it carries. False is sent as Restored.
void BrowserManager::sendMaximizedState(const BrowserPtr& target, const std::string& windowId, bool maximised)
{
    fundamentals::JsonMessageBuilder builder;
    builder.makeCommand("SetWindowMaximizedState")
        .addStringProperty("windowName", windowId)
        .addStringProperty("state", fmt::format("{}", maximised ? browser::MaximizedState::Maximized
                                                                : browser::MaximizedState::Restored));
    publishToJs(target, builder.toString());
}

// Full screen is reported to the window's own page as the Maximized state, and leaving it as
// Restored.
void BrowserManager::handleFullscreenStateChanged(const std::string& windowId, bool fullscreen)
{
    BrowserCommandHandlers* controller = firstController(windowId);
    // A pop-up's page does not follow full screen.
    if (controller == nullptr || !controller->browser() ||
        (!isTopLevelBrowser(controller->browser(), window_ids::mainWindowId) &&
         !isTopLevelBrowser(controller->browser(), window_ids::authenticationWindowId))) {
        return;
    }
    sendMaximizedState(controller->browser(), windowId, fullscreen);
}

void BrowserManager::publishMaximizedStateOfWindow(browser::AbstractWindow& window)
{
    // A window's identifier equals that of its browser, which is the key of m_controllers;
    // isTopLevelBrowser relies on the same equality.
    const auto found = m_controllers.find(window.identifier());
    if (found != m_controllers.end()) {
        publishMaximizedStateOfController(*found->second);
    }
}

// The state goes to the main page, whichever window it describes. Nothing is queued: without a
// browser on both sides, the call does nothing.
void BrowserManager::publishMaximizedStateOfController(BrowserCommandHandlers& controller)
{
    ClientPagesController* main = mainController();
    if (!controller.browser() || main == nullptr || !main->browser()) {
        return;
    }
    const browser::AbstractWindow* window = windowOf(controller, "publishMaximizedStateOfController");
    if (window == nullptr) {
        return;
    }
    sendMaximizedState(main->browser(), controller.getWindowId(), window->isMaximized());
}

void BrowserManager::handleMessageFromJs(int browserId, const std::string& message)
{
    const auto found = m_controllers.find(browserId);
    if (found == m_controllers.end()) {
        Logger::Warning("Received JS message for non-existent controller (id={}), message={}", browserId,
                        commandNameForLog(message));
        return;
    }
    // Standard exceptions from handling the message are caught and logged inside onMessageFromJs.
    found->second->onMessageFromJs(message);
}

void BrowserManager::handleTopFrameLoaded(int browserId)
{
    const auto found = m_controllers.find(browserId);
    if (found == m_controllers.end()) {
        Logger::Error("Received JS message top frame loaded for a browser (id={}) without controller", browserId);
        return;
    }
    found->second->handleTopFrameLoaded();
}

// Unlike handleOnBeforePopup, which always asks for a new controller, this brings an attached
// pop-up of the same name to the front.
void BrowserManager::handlePopupWindowRequest(const browser::JSPopupWindow& window)
{
    createOrShow<CommonPopupController>(window);
}

void BrowserManager::handlePassMessageToMainWindow(const std::string& message)
{
    // A main controller that still waits for its browser queues the message, so the Error below is
    // logged only when there is no main controller at all.
    if (ClientPagesController* main = mainController()) {
        main->publishToJs(message);
        return;
    }
    Logger::Error("Couldn't find main window controller during handlePassMessageToMainWindow");
}

void BrowserManager::handleFocusWindowEvent(const std::string& windowId)
{
    // Controllers without a browser are passed over and the search goes on, whereas
    // firstController would stop at them. The return right after the call also keeps the loop from
    // using an iterator that a slot may have invalidated.
    for (const auto& [browserId, controller] : m_controllers) {
        if (controller->getWindowId() == windowId && controller->browser()) {
            makePopupWindowVisible(controller->browser()->identifier(), true);
            return;
        }
    }
}

// Shows nothing itself: it emits makeWindowVisible, and the connected slots do the rest.
void BrowserManager::makePopupWindowVisible(int browserId, bool bringToTop)
{
    const auto found = m_controllers.find(browserId);
    if (found == m_controllers.end() || !found->second->browser()) {
        Logger::Warning("Attempted to bring pop-up window with id={} which does not exist (or its handler isnull).",
                        browserId);
        return;
    }
    emit makeWindowVisible(found->second->getWindowId(), found->second->getWindowTitle(), found->second->browser(),
                           bringToTop);
}

// Applies a title-bar button to the window of that id. Maximize and restore treat all windows
// alike, while close and minimize follow the user's preferences for the main window and act
// directly on any other. Without an attached controller, a browser or a window, nothing happens.
void BrowserManager::handleWindowManipulationEvent(const std::string& windowId, const std::string& buttonId)
{
    namespace ui_constants = fundamentals::constants::ui;
    BrowserCommandHandlers* controller = firstController(windowId);
    if (controller == nullptr || !controller->browser()) {
        return;
    }
    browser::AbstractWindow* window = windowOf(*controller, "handleWindowManipulationEvent");
    if (window == nullptr) {
        return;
    }
    const bool main = window->windowType() == browser::WindowType::Main;
    const preferences::Preferences& settings = preferences::Preferences::Instance();
    if (buttonId == ui_constants::closeWindowCommand) {
        if (!main) {
            window->close();
            return;
        }
        const preferences::WhenClosingMainWindow onClose = settings.whenClosingMainWindow();
        Logger::Info("Closing main window requested. Will {:d}.", onClose);
        // Only the shutdown request is published here; the window is not closed in this branch.
        if (onClose == preferences::WhenClosingMainWindow::ExitTolvan) {
            publishAction(std::make_unique<communication::RequestClientShutdownAction>());
            return;
        }
        // An unknown setting is logged and then handled as MinimizeToTray, so the button still has
        // an effect.
        if (onClose != preferences::WhenClosingMainWindow::MinimizeToTray) {
            Logger::Warning("Unrecognized action on closing main window: '{}'. Minimizing to tray.", onClose);
        }
        publishAction(
            std::make_unique<communication::TrayStateChangedAction>(fundamentals::TrayState::MinimizedToTray));
        window->close();
    } else if (buttonId == ui_constants::maximizeWindowCommand) {
        // The button toggles: on a maximized window it restores.
        if (window->isMaximized()) {
            window->restore();
        } else {
            window->maximize();
        }
    } else if (buttonId == ui_constants::minimizeWindowCommand) {
        if (!main) {
            window->minimize();
            return;
        }
        const preferences::WhenMinimizingMainWindow onMinimize = settings.whenMinimizingMainWindow();
        Logger::Debug("Minimizing main window requested. Will {:d}.", onMinimize);
        // Going to the tray takes two steps, closing the window and publishing the tray state. The
        // taskbar needs only minimize(), which is also what an unknown setting falls back to.
        if (onMinimize == preferences::WhenMinimizingMainWindow::MinimizeToTray) {
            window->close();
            publishAction(
                std::make_unique<communication::TrayStateChangedAction>(fundamentals::TrayState::MinimizedToTray));
            return;
        }
        if (onMinimize != preferences::WhenMinimizingMainWindow::MinimizeToTaskbar) {
            Logger::Warning("Unrecognized action on minimizing main window: '{}'. Minimizing to taskbar.", onMinimize);
        }
        window->minimize();
    } else if (buttonId == ui_constants::restoreWindowCommand) {
        window->restore();
    } else {
        Logger::Critical("Unrecognized top bar button id! Received id: '{}'.", buttonId);
    }
}

void BrowserManager::handleGameLaunched(const fundamentals::GameReleaseKey& key)
{
    Logger::Debug("BrowserManager: game {} launched.", key);
    // A launch with no main window (a game started from the command line) leaves the windows alone.
    if (!m_windowProvider.wellKnownWindowExists(window_ids::mainWindowId)) {
        Logger::Warning("wellKnownWindow not available during handleGameLaunched: no window {}",
                        window_ids::mainWindowId);
        return;
    }
    browser::AbstractWindow* window = nullptr;
    // The lookup can still throw although the window was reported to exist, so the failure ends in
    // a Warning and the launch goes on without touching the window.
    try {
        window = &m_windowProvider.wellKnownWindow(window_ids::mainWindowId);
    } catch (const std::exception& error) {
        Logger::Warning("wellKnownWindow failed during handleGameLaunched for {}: {}", window_ids::mainWindowId,
                        error_handling::shortErrorMessage(error));
        return;
    }
    const preferences::WhenLaunchingGame onLaunch = preferences::Preferences::Instance().whenLaunchingGame();
    Logger::Info("Launching game. Will {:d}", onLaunch);
    // The switch has no default, so a stored value outside the enumeration falls out of it and
    // reaches the Warning at the end.
    switch (onLaunch) {
    case preferences::WhenLaunchingGame::DoNothing:
        return;
    case preferences::WhenLaunchingGame::MinimizeToTaskbar:
    case preferences::WhenLaunchingGame::MinimizeToTray:
        // A main window that is already hidden is left alone, so no second tray state is published
        // for it.
        if (!window->isVisible()) {
            Logger::Info("Main window is already hidden. Will not {:d}", onLaunch);
            return;
        }
        if (onLaunch == preferences::WhenLaunchingGame::MinimizeToTaskbar) {
            window->minimize();
            return;
        }
        window->close();
        publishAction(
            std::make_unique<communication::TrayStateChangedAction>(fundamentals::TrayState::MinimizedToTray));
        return;
    }
    Logger::Warning("Unrecognized action on launching game: '{}'.", onLaunch);
}

// Double dispatch: the action calls back the visit overload for its own type. To react to another
// type of action, override its visit.
void BrowserManager::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void BrowserManager::visit(const communication::GameLaunchedAction& action)
{
    handleGameLaunched(action.key());
}

void BrowserManager::visit(const scheduling::JobPauseStateChangedAction& action)
{
    // Kept for createPending, which passes it to the controllers it makes.
    m_pauseState = action.pauseState();
}

void BrowserManager::visit(const WindowManipulationAction& action)
{
    // A button press that arrives as an action takes the same path as one reported by a page.
    handleWindowManipulationEvent(action.windowName, action.buttonId);
}

}  // namespace tolvan::ui::internals
