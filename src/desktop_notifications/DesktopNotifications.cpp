/*
 * Decides whether a desktop notification may appear and hands it to the backend that displays it.
 * The game, scan and cloud-sync methods choose a card type, wrap the caller's callback and pass
 * the card to show(), which gives it to the backend or answers it at once as removed. The user's
 * answer returns through the wrapped callback, which publishes an action, logs the response and
 * then, if it was positive, calls the caller. Position, language and volume are kept here and
 * passed on to the backend when they change; screen changes queue a new placement with the current
 * position.
 */
#include "desktop_notifications/DesktopNotifications.h"

#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/DesktopNotificationTriggeredAction.h"
#include "desktop_notifications/FreedesktopNotificationsImpl.h"
#include "desktop_notifications/internals/DesktopNotificationsImplInterface.h"
#include "fundamentals/Constants.h"
#include "game_tracking/GameTrackerInterface.h"
#include "service_library/Logger.h"

#ifdef TOLVAN_BROWSER_QTWEBENGINE
#include "desktop_notifications/internals/qtwebengine/DesktopNotificationsImpl.h"

#include <QApplication>
#endif

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <stdexcept>

namespace tolvan::desktop_notifications {

using product_modification::ProductOperationState;
using service_library::Logger;

namespace {

// The additional parameters of install and update cards.
Poco::JSON::Object prepareAdditionalParams(bool sound)
{
    Poco::JSON::Object params;
    params.set("sound", sound);
    return params;
}

}  // namespace

DesktopNotifications::Backend DesktopNotifications::backendForPlatform()
{
#ifdef TOLVAN_BROWSER_QTWEBENGINE
    const QString platform = QGuiApplication::platformName();
    // The cast gives null when there is no application object or when it is not a QApplication,
    // which Qt widgets need.
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // Both conditions must hold: a widget application on "wayland", for instance, still gets the
    // Freedesktop backend.
    if (widgets && (platform == QStringLiteral("xcb") || platform == QStringLiteral("offscreen"))) {
        return std::make_shared<DesktopNotificationsImpl>();
    }
#endif
    return std::make_shared<FreedesktopNotificationsImpl>();
}

// Supplies the platform's backend and the desktop's do-not-disturb query; the constructor below
// does the work and takes both from its caller.
DesktopNotifications::DesktopNotifications(const std::string& position,
                                           const fundamentals::language::Language& language, unsigned char volume,
                                           bool downloadStatusEnabled, bool soundDownloadStatusEnabled,
                                           const game_tracking::GameTrackerInterface& gameTracker)
    : DesktopNotifications(position, language, volume, downloadStatusEnabled, soundDownloadStatusEnabled, gameTracker,
                           backendForPlatform(), desktopDoNotDisturb)
{
}

// m_location starts with the default, so it already holds a usable corner if `position` fails to
// convert. The default is converted outside the try block, so it must itself be a name that
// stringToLocation() knows.
DesktopNotifications::DesktopNotifications(const std::string& position,
                                           const fundamentals::language::Language& language, unsigned char volume,
                                           bool downloadStatusEnabled, bool soundDownloadStatusEnabled,
                                           const game_tracking::GameTrackerInterface& gameTracker, Backend backend,
                                           DoNotDisturbQuery doNotDisturb)
    : m_backend(std::move(backend)),
      m_location(stringToLocation(fundamentals::constants::default_preferences::defaultDesktopNotificationsPosition)),
      m_language(language), m_volume(volume), m_downloadStatusEnabled(downloadStatusEnabled),
      m_soundDownloadStatusEnabled(soundDownloadStatusEnabled), m_gameTracker(gameTracker),
      m_doNotDisturb(std::move(doNotDisturb))
{
    try {
        m_location = stringToLocation(position);
    } catch (const std::logic_error& error) {
        Logger::Error("Error while converting 'desktopNotificationsPosition': '{}'. Default ('{}') will be used.",
                      error.what(), fundamentals::constants::default_preferences::defaultDesktopNotificationsPosition);
    }
    // Can come before createWindow: a signal sent while the window is being made only queues a
    // refresh, which runs later from the event loop.
    followScreens();
    m_backend->createWindow(m_location, m_language, m_volume);
}

DesktopNotifications::~DesktopNotifications()
{
    // Closed explicitly, because the backend is held by a shared pointer and dropping this
    // reference need not destroy it.
    m_backend->close();
    m_backend.reset();
}

void DesktopNotifications::followScreens()
{
    // Without a GUI application there are no screens to follow, and these connections are skipped.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const auto watchPrimary = [this](QScreen* screen) {
            // Qt reports a null primary screen when none is left.
            if (screen != nullptr) {
                connect(screen, &QScreen::availableGeometryChanged, this, [this] { queueLocationRefresh(); });
            }
        };
        watchPrimary(QGuiApplication::primaryScreen());
        // The inner lambda holds its own copy of watchPrimary, since the local one is gone by the
        // time the signal arrives.
        connect(application, &QGuiApplication::primaryScreenChanged, this, [this, watchPrimary](QScreen* screen) {
            watchPrimary(screen);
            queueLocationRefresh();
        });
    }
#ifdef TOLVAN_BROWSER_QTWEBENGINE
    // The cast is null for any other kind of backend, which then has no window moves to follow.
    if (auto* window = dynamic_cast<DesktopNotificationsImpl*>(m_backend.get())) {
        connect(window, &DesktopNotificationsImpl::windowMoved, this, [this] { queueLocationRefresh(); });
    }
#endif
}

// Returns at once; the placement runs from the event loop of this object's thread. Qt drops the
// queued call if this object is destroyed first.
void DesktopNotifications::queueLocationRefresh()
{
    // The location is read when the call runs, not when it was queued.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_backend) {
                m_backend->changeLocation(m_location);
            }
        },
        Qt::QueuedConnection);
}

// Returns true once the card has gone to show(), even if do-not-disturb then keeps it off the
// screen. On false no card was made and the callback is never called.
bool DesktopNotifications::showGameNotification(const std::pair<std::string, std::string>& titleAndImage,
                                                const fundamentals::ProductId&, const ProductOperationState& state,
                                                bool success, bool gameRunning, std::function<void()> callback)
{
    if (!m_downloadStatusEnabled || gameRunning) {
        return false;
    }
    // The install types and label hold for each state the switch doesn't name.
    NotificationType type = success ? NotificationType::GameInstalled : NotificationType::GameInstallFailure;
    std::string label = "Game installed";
    Poco::JSON::Object params = prepareAdditionalParams(m_soundDownloadStatusEnabled);
    switch (state) {
    // These three share the update card: a failed DlcChange gives GameUpdateFailure. The label
    // "Game updated" only names the card in the log and stays the same on failure.
    case ProductOperationState::Updating:
    case ProductOperationState::DlcChange:
    case ProductOperationState::LanguageChange:
        type = success ? NotificationType::GameUpdated : NotificationType::GameUpdateFailure;
        label = "Game updated";
        break;
    case ProductOperationState::OfflineGameProcessing:
        type = success ? NotificationType::GameImportSuccess : NotificationType::GameImportFailure;
        label = "Game imported";
        // Drops the "sound" parameter prepared above, so import cards carry no additional
        // parameters.
        params = Poco::JSON::Object();
        break;
    case ProductOperationState::Repairing:
        return false;
    default:
        break;
    }
    show(std::make_shared<GameNotification>(type, titleAndImage.first, titleAndImage.second, params,
                                            wrapNotificationCallback(label, std::move(callback))),
         false);
    return true;
}

bool DesktopNotifications::showScanAndImportNotification(bool success, unsigned int importedGamesCount,
                                                         bool gameRunning, std::function<void()> callback)
{
    // The download status setting is not consulted here: it governs the cards of
    // showGameNotification() alone.
    if (gameRunning) {
        return false;
    }
    show(std::make_shared<ScanAndImportNotification>(
             success ? NotificationType::ScanAndImportSuccess : NotificationType::ScanAndImportFailure,
             importedGamesCount, Poco::JSON::Object(), wrapNotificationCallback("Scan & import", std::move(callback))),
         false);
    return true;
}

bool DesktopNotifications::showCloudSyncNotification(const std::pair<std::string, std::string>& titleAndImage,
                                                     const fundamentals::ProductId&, bool success, bool gameRunning,
                                                     std::function<void()> callback)
{
    // A running game is only logged and doesn't hold this card back; do-not-disturb still can, in
    // show().
    if (gameRunning) {
        Logger::Info("CloudSync notification will be shown even though hasGameRunning is true.");
    }
    show(std::make_shared<GameNotification>(success ? NotificationType::GameCloudStorageSynced
                                                    : NotificationType::GameCloudStorageSyncedFailed,
                                            titleAndImage.first, titleAndImage.second, Poco::JSON::Object(),
                                            wrapNotificationCallback("Cloud sync", std::move(callback))),
         false);
    return true;
}

void DesktopNotifications::handleShowDesktopNotificationRequest(
    const std::shared_ptr<DesktopNotification>& notification)
{
    // Any tracked game suppresses the card, but it still gets an answer, Removed, through show().
    show(notification, !m_gameTracker.trackedGames().empty());
}

void DesktopNotifications::show(const std::shared_ptr<DesktopNotification>& notification, bool suppress)
{
    if (!notification) {
        return;
    }
    // The order matters: do-not-disturb is not queried for a card that is already suppressed. An
    // empty query counts as switched off.
    if (!suppress && !(m_doNotDisturb && m_doNotDisturb())) {
        m_backend->addNotification(notification);
        return;
    }
    // Tells the card's callback that it is over, as no answer will come from the backend. For a
    // wrapped callback, Removed publishes no action and doesn't reach the caller.
    notification->handleResponse(Response::Removed);
}

std::function<void(Response)> DesktopNotifications::wrapNotificationCallback(const std::string& label,
                                                                             std::function<void()> callback)
{
    // The card may outlive the service in the backend's hands: then the action goes out through a
    // publisher of its own.
    return [self = QPointer<DesktopNotifications>(this), label, callback = std::move(callback)](Response response) {
        // The QPointer turns null when the service is destroyed, so this test is what keeps a late
        // answer from using a dead object.
        if (self) {
            self->publishDesktopNotificationTriggeredAction(response);
        } else if (response != Response::Removed) {
            communication::ActionPublisher().publishAction(std::make_unique<DesktopNotificationTriggeredAction>());
        }
        Logger::Info("{} notification response: '{}'.", label, response);
        // Other responses end with the log line. The caller's callback may be empty and comes
        // last, after the action has been published.
        if ((response == Response::Acknowledged || response == Response::Accepted) && callback) {
            callback();
        }
    };
}

void DesktopNotifications::publishDesktopNotificationTriggeredAction(Response response)
{
    if (response != Response::Removed) {
        publishAction(std::make_unique<DesktopNotificationTriggeredAction>());
    }
}

void DesktopNotifications::changeLocation(const std::string& position)
{
    try {
        // A failed conversion throws before the assignment, so the old corner stays in m_location
        // and the return below leaves the backend as it was.
        m_location = stringToLocation(position);
    } catch (const std::logic_error& error) {
        Logger::Error("Error while converting 'desktopNotificationsPosition': '{}'. Location won't be changed.",
                      error.what());
        return;
    }
    m_backend->changeLocation(m_location);
}

void DesktopNotifications::changeLanguage(const fundamentals::language::Language& language)
{
    m_language = language;
    m_backend->changeLanguage(language);
}

void DesktopNotifications::changeVolume(unsigned int volume)
{
    // Keeps the low eight bits: 100 stays 100, 300 becomes 44. The backend gets the stored value,
    // so both agree.
    m_volume = static_cast<unsigned char>(volume & 0xFFU);
    m_backend->changeVolume(m_volume);
}

void DesktopNotifications::changeVisibility(bool visible)
{
    m_backend->changeVisibility(visible);
}

void DesktopNotifications::changeDownloadStatusEnabled(bool enabled)
{
    // Read at the next showGameNotification() call; cards already handed to the backend are not
    // withdrawn.
    m_downloadStatusEnabled = enabled;
}

void DesktopNotifications::changeSoundDownloadStatusEnabled(bool enabled)
{
    // The setting is copied into a card's parameters when the card is made, so it affects only
    // later install and update cards.
    m_soundDownloadStatusEnabled = enabled;
}

}  // namespace tolvan::desktop_notifications
