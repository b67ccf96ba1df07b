/*
 * Connects the card objects with the notifications page that draws them in the embedded browser.
 * Until the page has loaded, cards wait in a queue and only the latest location, language and
 * volume are remembered; OnLoadingStateChange then sends all of it, and later calls go straight to
 * the page. A card that is sent is kept in m_displayed under its message id, and the page's
 * replies come in through OnProcessMessageReceived and find the card by that id. m_mutex guards
 * the switch from waiting to sending.
 */
#include "desktop_notifications/internals/DesktopNotificationsClient.h"

#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/internals/DesktopNotificationsRenderer.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/AccountCommandHandlers.h"
#include "fundamentals/StringAlgorithms.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <cstddef>
#include <string>

namespace tolvan::desktop_notifications::internals {

using service_library::Logger;
namespace engine = browser::internals::engine;

namespace {

// What a line shows of the notifications page's text or of an error about it: its start, masked.
std::string shownPageText(const std::string& text)
{
    constexpr std::size_t shownBytes = 200;
    // Masked before it is cut: cutting first could split a sensitive value so that the mask no
    // longer recognises it.
    return fundamentals::string_algorithms::truncate(logging::obfuscation::maskSensitiveText(text), shownBytes,
                                                     "\u2026");
}

}  // namespace

DesktopNotificationsClient::DesktopNotificationsClient(std::shared_ptr<DesktopNotificationsRenderer> renderer,
                                                       const BrowserFactory& factory, const std::string& url,
                                                       DesktopNotificationsLocation location,
                                                       const fundamentals::language::Language& language,
                                                       unsigned char volume, std::function<void()> delivered)
    : m_renderer(std::move(renderer)), m_delivered(std::move(delivered)), m_pendingLocation(location),
      m_pendingLanguage(language), m_pendingVolume(volume)
{
    // The engine tells OnAfterCreated while the factory runs; the factory's answer is the same browser.
    BrowserPtr created = factory(*this, url);
    // Also covers a factory that returns the browser without OnAfterCreated having run; otherwise
    // the browser stored there stays.
    if (!m_browser) {
        m_browser = std::move(created);
    }
}

DesktopNotificationsClient::~DesktopNotificationsClient() = default;

void DesktopNotificationsClient::addNotification(const std::shared_ptr<DesktopNotification>& notification)
{
    // The pointer's position matters only to a window of the engine's own input (none here: the
    // page gets its mouse input from the toolkit directly).
    std::lock_guard lock(m_mutex);
    // The test and the push share one lock with the flush in OnLoadingStateChange, so a card is
    // either sent now or already queued when the flush runs; none can fall in between.
    if (m_pageLoaded) {
        sendNotificationToCef(notification);
    } else {
        m_waiting.push_back(notification);
    }
}

void DesktopNotificationsClient::changeLocation(DesktopNotificationsLocation location)
{
    std::lock_guard lock(m_mutex);
    if (m_pageLoaded) {
        sendLocationChangeToCef(location);
    } else {
        // Only the last value counts before the load: TopLeft followed by BottomRight sends the
        // page BottomRight alone. Language and volume work the same way.
        m_pendingLocation = location;
        m_locationPending = true;
    }
}

void DesktopNotificationsClient::changeLanguage(const fundamentals::language::Language& language)
{
    std::lock_guard lock(m_mutex);
    if (m_pageLoaded) {
        sendLanguageChangeToCef(language);
    } else {
        m_pendingLanguage = language;
        m_languagePending = true;
    }
}

void DesktopNotificationsClient::changeVolume(unsigned char volume)
{
    std::lock_guard lock(m_mutex);
    if (m_pageLoaded) {
        sendVolumeChangeToCef(volume);
    } else {
        m_pendingVolume = volume;
        m_volumePending = true;
    }
}

void DesktopNotificationsClient::changeVisibility(bool visible)
{
    // Concerns the window and not the page, so it neither waits for the load nor sends a message.
    m_renderer->changeVisibility(visible);
}

bool DesktopNotificationsClient::isVisible() const
{
    return m_renderer->isVisible();
}

bool DesktopNotificationsClient::isBrowserLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_pageLoaded;
}

void DesktopNotificationsClient::close()
{
    // m_browser is not cleared here but in OnBeforeClose, when the engine is done with it; a close
    // after that does nothing.
    if (m_browser) {
        m_browser->close();
    }
}

void DesktopNotificationsClient::stopProcessingMessages()
{
    Logger::Info("Desktop notification client will no longer process notification messages.");
    // Stops only what comes from the page; cards and changes can still be sent to it.
    m_stopped.exchange(true);
}

void DesktopNotificationsClient::OnAfterCreated(BrowserPtr browser)
{
    Logger::Info("Desktop notifications window content created.");
    m_browser = std::move(browser);
}

bool DesktopNotificationsClient::DoClose(BrowserPtr)
{
    // False lets the engine go on with its normal close.
    return false;
}

void DesktopNotificationsClient::OnBeforeClose(BrowserPtr)
{
    // Gives up the reference before the engine destroys the browser. From here on sendToPage drops
    // its messages.
    m_browser.reset();
}

void DesktopNotificationsClient::OnLoadingStateChange(BrowserPtr, bool isLoading, bool, bool)
{
    // The engine reports both the start and the end of a load; only the end matters here.
    if (isLoading) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Logger::Info("Desktop notifications window content loaded. Enabling CEF Painting.");
    // The settings go out before the waiting cards, so that the first card already appears in the
    // right corner, language and volume.
    if (m_locationPending) {
        sendLocationChangeToCef(m_pendingLocation);
        m_locationPending = false;
    }
    if (m_languagePending) {
        sendLanguageChangeToCef(m_pendingLanguage);
        m_languagePending = false;
    }
    if (m_volumePending) {
        sendVolumeChangeToCef(m_pendingVolume);
        m_volumePending = false;
    }
    // Sent from the front, so the page gets the cards in the order in which they were added.
    while (!m_waiting.empty()) {
        const std::shared_ptr<DesktopNotification> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        sendNotificationToCef(next);
    }
    // Set while the lock is still held: a caller that was waiting for it finds the queue empty and
    // sends directly, behind the older cards.
    m_pageLoaded = true;
}

void DesktopNotificationsClient::sendNotificationToCef(const std::shared_ptr<DesktopNotification>& notification)
{
    Logger::Debug("Sending DesktopNotification request ({}) to CEF.", notification->type());
    // Only the step from no card to one shows the window; a second card sent while the first is
    // still in m_displayed leaves the window as it is.
    if (m_displayed.empty()) {
        Logger::Debug("Notifications to be displayed. Window will be shown.");
        m_renderer->changeVisibility(true);
    }
    std::string id;
    // Builds the message and fills in the id that the page will send back as "NotificationId".
    const std::string text = addDesktopNotificationMessage(*notification, id);
    // Entered before the message is sent, so that a reply from the page finds the card.
    m_displayed[id] = notification;
    sendToPage(text);
}

void DesktopNotificationsClient::sendLocationChangeToCef(DesktopNotificationsLocation location)
{
    Logger::Debug("Sending location ({}) change request to CEF.", location);
    sendToPage(locationChangeMessage(location));
}

void DesktopNotificationsClient::sendLanguageChangeToCef(const fundamentals::language::Language& language)
{
    Logger::Debug("Sending language ({}) change request to CEF.", language.code());
    sendToPage(languageChangeMessage(language.code()));
}

void DesktopNotificationsClient::sendVolumeChangeToCef(unsigned char volume)
{
    Logger::Debug("Sending volume ({}) change request to CEF.", static_cast<unsigned>(volume));
    sendToPage(volumeChangeMessage(volume));
}

void DesktopNotificationsClient::sendToPage(const std::string& text)
{
    if (!m_browser) {
        // Without a browser the text is dropped and m_delivered is not called.
        return;
    }
    m_ipc.dispatchSendToRenderer(*m_browser, text);
    if (m_delivered) {
        // Runs with m_mutex held when reached from addNotification, the change methods or the load
        // handler, so it must not wait for a thread that needs this lock.
        m_delivered();
    }
}

bool DesktopNotificationsClient::OnProcessMessageReceived(BrowserPtr, engine::ProcessId,
                                                          const engine::ProcessMessage& message)
{
    Logger::Debug("Message received from 'desktop notifications' renderer (CEF).");
    if (m_stopped.load()) {
        Logger::Info("Ignoring received message from 'desktop notifications' renderer (CEF) as the notification "
                     "client is no longer processing notification messages.");
        return false;
    }
    // The message carries a function name at index 1 and the JSON text at index 2; other functions
    // count as handled and are ignored.
    if (message.getString(1) != "messageClient") {
        return true;
    }
    const std::string text = message.getString(2);
    try {
        // Nothing derived from std::exception leaves this handler, whether it comes from the
        // parsing or from a card's callback, which runs inside this call.
        handlePageText(text);
    } catch (const std::exception& error) {
        const auto* poco = dynamic_cast<const Poco::Exception*>(&error);
        // what() of a Poco exception gives only the name of its class; displayText() adds the
        // message.
        const std::string description =
            poco != nullptr ? poco->displayText() : error_handling::shortErrorMessage(error);
        // A page's text may be of any size within its bounds; the line shows its start, masked.
        Logger::Error(
            "Message from DesktopNotifications Renderer failed during parsing JSON: {}. Error: '{}' (the text has {} "
            "bytes)",
            shownPageText(text), shownPageText(description), text.size());
    }
    return true;
}

void DesktopNotificationsClient::handlePageText(const std::string& text)
{
    // The page's text: counted at a page text's bounds before a document is built of it.
    const Poco::JSON::Object::Ptr object =
        json::parseBoundedText(text, json::pageTextBounds, "The notifications page's message")
            .extract<Poco::JSON::Object::Ptr>();
    if (object.isNull()) {
        throw error_handling::TracedError("The page's message is not an object.");
    }
    // A missing "Command" throws here and ends up in the caller's log line.
    const std::string command = object->getValue<std::string>("Command");
    // This command and "Log" concern no single card, so they are handled before the arguments and
    // the id are required.
    if (command == "DesktopNotificationsRenderingStopped") {
        Logger::Debug("No notifications displayed. Window will be hidden.");
        m_renderer->changeVisibility(false);
        return;
    }
    if (command == "Log") {
        if (!object->has("Arguments")) {
            Logger::Error("Cannot log: JSON did not contain property: 'Arguments'");
            return;
        }
        frontend_communication::LogCommandHandler::handle(object->getObject("Arguments"));
        return;
    }
    const Poco::JSON::Object::Ptr arguments = object->getObject("Arguments");
    if (arguments.isNull()) {
        throw Poco::NotFoundException("JSON did not contain property: 'Arguments'");
    }
    const std::string id = arguments->getValue<std::string>("NotificationId");
    const auto card = m_displayed.find(id);
    // Happens, for example, when the page answers again for a card whose Removed has already been
    // handled.
    if (card == m_displayed.end()) {
        Logger::Error("Unknown notification received. NotificationId '{}'.", id);
        return;
    }
    // Removed is the starting value, so the last branch only has to reject other commands:
    // "DesktopNotificationRemoved" passes all four tests and leaves it unchanged. An unknown
    // command throws before the card is touched.
    Response response = Response::Removed;
    if (command == "DesktopNotificationAcknowledged") {
        response = Response::Acknowledged;
    } else if (command == "DesktopNotificationAccepted") {
        response = Response::Accepted;
    } else if (command == "DesktopNotificationDeclined") {
        response = Response::Declined;
    } else if (command != "DesktopNotificationRemoved") {
        throw error_handling::TracedError("Unknown command: '" + command + "'.");
    }
    // The card may be forgotten by its own callback's consequences: keep it alive for the call.
    const std::shared_ptr<DesktopNotification> kept = card->second;
    // Only Removed ends a card. After Accepted, Declined or Acknowledged the entry stays, so that
    // a later message with the same id still finds it. The erase makes the iterator invalid, which
    // is why the call below goes through the copy.
    if (response == Response::Removed) {
        m_displayed.erase(card);
    }
    kept->handleResponse(response);
}

void DesktopNotificationsClient::OnBeforeContextMenu(BrowserPtr, const engine::FrameInfo&,
                                                     engine::ContextMenuModel& model)
{
    // An empty model means that a right click on a card opens no browser menu.
    model.clear();
}

}  // namespace tolvan::desktop_notifications::internals
