/*
 * Sends cards to the desktop's notification service over D-Bus and turns the service's signals
 * back into answers on those cards. createWindow has to run first: it opens the bus connection and
 * subscribes to both signals, and until that has succeeded addNotification answers a card with
 * Removed. The reply to a Notify call brings the id under which the card is kept in m_shown, and
 * the two signal slots find the card by that id. desktopDoNotDisturb needs no object; it takes its
 * connection from the same helper and reads one property.
 */
#include "desktop_notifications/FreedesktopNotificationsImpl.h"

#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "fundamentals/Constants.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace tolvan::desktop_notifications {

using service_library::Logger;

namespace {

const QString freedesktopService = QStringLiteral("org.freedesktop.Notifications");
const QString freedesktopPath = QStringLiteral("/org/freedesktop/Notifications");
const QString freedesktopInterface = QStringLiteral("org.freedesktop.Notifications");

// The client's own icon as a file URL (no icon theme has one of its name); empty without a resource
// folder, which leaves the icon to the desktop entry that the hint names.
QString freedesktopClientIcon()
{
    const std::string resources = ApplicationEnvironment::GetResourceDirectoryPath();
    if (resources.empty()) {
        return {};
    }
    return QUrl::fromLocalFile(
               QString::fromStdString(resources + "/" + std::string(fundamentals::constants::clientIconResource)))
        .toString();
}

// The session bus named by the environment now (not the one cached when the process started):
// nothing when the address is unset or the bus cannot be reached.
std::optional<QDBusConnection> freedesktopSessionBus()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        return std::nullopt;
    }
    // Qt caches connections by name. With the address in the name, the same address gets the open
    // connection back, while a changed address gets a new one.
    const QString name = QStringLiteral("tolvan-notifications-") + QString::fromUtf8(address);
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    if (!connection.isConnected()) {
        // Qt keeps the name even for a connection that failed; dropping it lets the next call try
        // again instead of getting the dead connection back.
        QDBusConnection::disconnectFromBus(name);
        return std::nullopt;
    }
    return connection;
}

// Replaces the first occurrence only, which is enough for the card table, where a placeholder
// stands at most once in a text. A text without it comes back unchanged.
std::string freedesktopReplace(std::string text, const std::string& from, const std::string& to)
{
    if (const auto at = text.find(from); at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// Asks anew on each call, so a quiet switch turned between two cards is noticed.
bool desktopDoNotDisturb()
{
    const std::optional<QDBusConnection> bus = freedesktopSessionBus();
    if (!bus) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        freedesktopService, freedesktopPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << freedesktopInterface << QStringLiteral("Inhibited");
    // Asking must not start a notification daemon.
    get.setAutoStartService(false);
    // Blocks the calling thread for at most 2000 ms; a timeout comes back as an error message and
    // so reads as false.
    const QDBusMessage reply = bus->call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    // Properties.Get wraps its result in a variant, which has to be unwrapped before the type can
    // be tested. The type test matters because QVariant would also turn a text such as "yes" into
    // true.
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

FreedesktopCardText freedesktopCardText(const DesktopNotification& card)
{
    // A page's card brings its own text, so it is handled before the table. With no data or no
    // "title" the summary stays empty, and addNotification then refuses the card.
    if (const auto* page = dynamic_cast<const NotificationFromFrontend*>(&card)) {
        const Poco::JSON::Object::Ptr data = page->data();
        FreedesktopCardText text;
        if (data && data->has("title")) {
            text.summary = data->getValue<std::string>("title");
        }
        if (data && data->has("body")) {
            text.body = data->getValue<std::string>("body");
        }
        return text;
    }
    const auto* game = dynamic_cast<const GameNotification*>(&card);
    const auto* scan = dynamic_cast<const ScanAndImportNotification*>(&card);
    // A card of another class leaves the defaults, an empty name and "0"; they show up only if its
    // row has the placeholder.
    const std::string name = game != nullptr ? game->gameName() : std::string();
    const std::string count = scan != nullptr ? std::to_string(scan->importedGamesCount()) : std::string("0");
    struct Row {
        NotificationType type;
        const char* summary;
        const char* body;
    };
    // A new card type needs a row here, or the desktop cannot show it.
    static constexpr Row rows[] = {
        {NotificationType::GameUpdated, "Game updated", "{game} is up to date."},
        {NotificationType::GameUpdateFailure, "Update failed", "{game} could not be updated."},
        {NotificationType::GameInstalled, "Game installed", "{game} is ready to play."},
        {NotificationType::GameInstallFailure, "Installation failed", "{game} could not be installed."},
        {NotificationType::ScanAndImportSuccess, "Scan finished", "{n} games imported."},
        {NotificationType::ScanAndImportFailure, "Scan failed", "No games could be imported."},
        {NotificationType::GameImportSuccess, "Game imported", "{game} was added to your library."},
        {NotificationType::GameImportFailure, "Import failed", "{game} could not be imported."},
        {NotificationType::GameCloudStorageSynced, "Cloud saves synced", "{game}: your saves are up to date."},
        {NotificationType::GameCloudStorageSyncedFailed, "Cloud sync failed",
         "{game}: your saves could not be synced."},
    };
    for (const Row& row : rows) {
        if (row.type == card.type()) {
            // Both placeholders are tried on each body: GameUpdated for a game "Chess" gives
            // "Chess is up to date.", a successful scan of 3 games gives "3 games imported.", and
            // "No games could be imported." passes through as it is.
            return {row.summary, freedesktopReplace(freedesktopReplace(row.body, "{game}", name), "{n}", count)};
        }
    }
    return {};
}

FreedesktopNotificationsImpl::FreedesktopNotificationsImpl() = default;

FreedesktopNotificationsImpl::~FreedesktopNotificationsImpl() = default;

void FreedesktopNotificationsImpl::close()
{
    // Forgets the cards without answering them. A signal that comes later for one of their ids
    // finds no entry and is ignored.
    m_shown.clear();
}

void FreedesktopNotificationsImpl::createWindow(DesktopNotificationsLocation, const fundamentals::language::Language&,
                                                unsigned char volume)
{
    // Stored before the bus is tried, so the volume is kept even when there is no connection.
    m_volume = volume;
    const std::optional<QDBusConnection> bus = freedesktopSessionBus();
    if (!bus) {
        return;
    }
    m_connectionName = bus->name();
    QDBusConnection connection = *bus;
    // Both subscriptions must succeed: without ActionInvoked a click would be lost, and without
    // NotificationClosed a card would stay in m_shown.
    m_connected =
        connection.connect(freedesktopService, freedesktopPath, freedesktopInterface, QStringLiteral("ActionInvoked"),
                           this, SLOT(onActionInvoked(uint, QString))) &&
        connection.connect(freedesktopService, freedesktopPath, freedesktopInterface,
                           QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
}

// Ends a card that never reached the screen, so that its owner still gets a final answer.
void FreedesktopNotificationsImpl::answerRemoved(const std::shared_ptr<DesktopNotification>& notification,
                                                 const std::string& why)
{
    Logger::Warning("The desktop notification ({}) cannot be shown by the desktop: {}", notification->type(), why);
    notification->handleResponse(Response::Removed);
}

void FreedesktopNotificationsImpl::addNotification(const std::shared_ptr<DesktopNotification>& notification)
{
    if (!notification) {
        return;
    }
    const FreedesktopCardText text = freedesktopCardText(*notification);
    if (text.summary.empty()) {
        answerRemoved(notification, "it has no title.");
        return;
    }
    if (!m_connected) {
        answerRemoved(notification, "there is no notification service on the session bus.");
        return;
    }
    QVariantMap hints;
    // The desktop finds the client's name and icon by its desktop entry ("com.qov.tolvan.desktop").
    hints.insert(QStringLiteral("desktop-entry"), QString::fromUtf8(fundamentals::constants::clientIdentifier.data(),
                                                                    fundamentals::constants::clientIdentifier.size()));
    // The service takes no loudness, only this hint to stay silent; volumes from 1 up leave the
    // sound to the desktop.
    if (m_volume == 0) {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(freedesktopService, freedesktopPath, freedesktopInterface,
                                                         QStringLiteral("Notify"));
    // The argument types must match the signature of Notify, hence the explicit uint and int. The
    // id 0 asks for a new card rather than replacing one, the actions are a flat list of key and
    // label pairs, and -1 leaves the display time to the desktop.
    notify << QStringLiteral("Tolvan") << uint(0) << freedesktopClientIcon() << QString::fromStdString(text.summary)
           << QString::fromStdString(text.body)
           << QStringList{QStringLiteral("default"), QString::fromStdString(text.summary)} << hints << int(-1);
    const QDBusPendingCall call = QDBusConnection(m_connectionName).asyncCall(notify);
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    // The lambda holds the card until the reply is there. With this object as context and as the
    // watcher's parent, nothing runs after it is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notification](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            answerRemoved(notification, reply.error().message().toStdString());
            return;
        }
        m_shown[reply.value()] = notification;
    });
}

void FreedesktopNotificationsImpl::onActionInvoked(uint id, const QString& actionKey)
{
    const auto card = m_shown.find(id);
    // The service's signals also report other programs' notifications, so an unknown id is normal
    // and not an error.
    if (card == m_shown.end()) {
        return;
    }
    if (actionKey == QStringLiteral("default")) {
        // The card's callback may lead to close(), which empties m_shown; this copy keeps the card
        // alive through the call. The entry itself stays, because NotificationClosed still has to
        // find it for the final Removed.
        const std::shared_ptr<DesktopNotification> kept = card->second;
        kept->handleResponse(Response::Accepted);
    }
}

void FreedesktopNotificationsImpl::onNotificationClosed(uint id, uint reason)
{
    const auto card = m_shown.find(id);
    if (card == m_shown.end()) {
        return;
    }
    const std::shared_ptr<DesktopNotification> kept = card->second;
    // Erased before the answers go out, so the callbacks see a map without this card and a
    // repeated signal for the id does nothing.
    m_shown.erase(card);
    // 1 expired, 2 dismissed by the user, 3 closed by a call, 4 undefined.
    if (reason == 2) {
        kept->handleResponse(Response::Declined);
    } else if (reason != 1 && reason != 3 && reason != 4) {
        Logger::Warning("The desktop closed notification {} for an unknown reason {}.", id, reason);
    }
    // Reached for any reason: 1 gives only Removed, 2 gives Declined first, and an unlisted 7 is
    // logged and still ends in Removed.
    kept->handleResponse(Response::Removed);
}

void FreedesktopNotificationsImpl::changeLocation(DesktopNotificationsLocation location)
{
    Logger::Debug("The desktop places its notifications itself: the location {} is not used.", location);
}

// Nothing to switch: the table's texts exist in one language, and a page's card brings its own.
void FreedesktopNotificationsImpl::changeLanguage(const fundamentals::language::Language&) {}

void FreedesktopNotificationsImpl::changeVolume(unsigned char volume)
{
    // Takes effect with the next card; cards already handed over keep the hint they were sent
    // with.
    m_volume = volume;
}

// There is no window of the client's own here to show or hide.
void FreedesktopNotificationsImpl::changeVisibility(bool) {}

}  // namespace tolvan::desktop_notifications
