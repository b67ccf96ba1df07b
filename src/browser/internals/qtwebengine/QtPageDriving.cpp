#include "browser/internals/qtwebengine/QtPageDriving.h"

#include "browser/internals/engine/PageDriving.h"
#include "operating_system/LocalPeers.h"
#include "service_library/Logger.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLocalSocket>
#include <QPixmap>
#include <QSocketNotifier>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tolvan::browser::internals::qtwebengine {

using service_library::Logger;

struct QtPageDriving::Connection {
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    // A request is being carried out: the lines after it wait, so that answers keep their order.
    bool busy = false;
    // Refused: nothing more of it is read or answered.
    bool ended = false;
    pid_t peer = 0;
};

namespace {

// Whether a program listens at the path now: a client that runs already keeps its channel.
bool pageDrivingSomeoneListens(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return answered;
}

std::string pageDrivingFolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool pageDrivingEndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

QtPageDriving::QtPageDriving(const std::string& socketPath, Pages pages) : m_path(socketPath), m_pages(std::move(pages))
{
    std::string why;
    if (m_path.empty() || m_path.front() != '/') {
        Logger::Warning("Page driving stays off: its socket '{}' is not an absolute path.", m_path);
        return;
    }
    const std::string folder = pageDrivingFolderOf(m_path);
    m_name = m_path.substr(m_path.find_last_of('/') + 1);
    if (m_name.empty() || m_name == "." || m_name == "..") {
        Logger::Warning("Page driving stays off: its socket '{}' names no file.", m_path);
        return;
    }
    if (!engine::pageDrivingFolderPrivate(folder, why)) {
        Logger::Warning("Page driving stays off: the folder of its socket {} is not private to this user ({}).", m_path,
                        why);
        return;
    }
    // The folder as it was checked is held from here on: the socket is made in it and, at the end,
    // removed from it, whatever its path names by then (a link turned meanwhile leads nowhere of ours).
    m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        Logger::Warning("Page driving stays off: its folder {} cannot be opened: {}", folder, std::strerror(errno));
        return;
    }
    const std::string heldPath = "/proc/self/fd/" + std::to_string(m_folder) + "/" + m_name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Its programs connect by the path as named, which must fit the kernel's address as well.
    if (heldPath.size() >= sizeof(address.sun_path) || m_path.size() >= sizeof(address.sun_path)) {
        Logger::Warning("Page driving stays off: the name of its socket {} is too long.", m_path);
        closeListener();
        return;
    }
    std::memcpy(address.sun_path, heldPath.c_str(), heldPath.size() + 1);
    struct stat status {};
    if (::fstatat(m_folder, m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            Logger::Warning("Page driving stays off: {} is there already and is no socket.", m_path);
            closeListener();
            return;
        }
        if (pageDrivingSomeoneListens(heldPath)) {
            Logger::Warning("Page driving stays off: another program drives pages at {}.", m_path);
            closeListener();
            return;
        }
        // Left by a client that ended without removing it.
        ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        Logger::Warning("Page driving stays off: cannot listen at {}: {}", m_path, std::strerror(errno));
        closeListener();
        return;
    }
    // Only this user may connect, besides the folder's own mode and the check of every peer.
    if (::fchmodat(m_folder, m_name.c_str(), S_IRUSR | S_IWUSR, 0) != 0 ||
        ::fstatat(m_folder, m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(status.st_mode) ||
        ::listen(m_listener, 16) != 0) {
        Logger::Warning("Page driving stays off: cannot listen at {}: {}", m_path, std::strerror(errno));
        ::unlinkat(m_folder, m_name.c_str(), 0);
        closeListener();
        return;
    }
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { accept(); });
    Logger::Info("Page driving is on at {}: programs of this user can evaluate scripts in the pages.", m_path);
}

QtPageDriving::~QtPageDriving()
{
    // Each abort says the connection is gone, which takes it out of the list: the list is set aside first.
    const std::vector<std::shared_ptr<Connection>> connections = std::move(m_connections);
    for (const auto& connection : connections) {
        if (connection->socket) {
            connection->socket->abort();
        }
    }
    delete m_notifier;
    m_notifier = nullptr;
    if (m_listener >= 0) {
        // Only the socket made here goes, from the folder it was made in: whatever lies at its name
        // now (another program's socket, a link) stays.
        struct stat status {};
        if (::fstatat(m_folder, m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(status.st_mode) &&
            status.st_dev == m_device && status.st_ino == m_inode) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
        }
    }
    closeListener();
}

void QtPageDriving::closeListener()
{
    for (int* descriptor : {&m_listener, &m_folder}) {
        if (*descriptor >= 0) {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
}

bool QtPageDriving::listening() const
{
    return m_listener >= 0 && m_notifier != nullptr;
}

std::size_t QtPageDriving::refusedPeers() const
{
    return m_refusedPeers.count();
}

void QtPageDriving::accept()
{
    for (;;) {
        // Nothing of a peer of another user is read: its program never reaches a page.
        const operating_system::AcceptedConnection accepted =
            operating_system::acceptLocalConnection(m_listener, SOCK_CLOEXEC | SOCK_NONBLOCK, m_refusedPeers);
        if (accepted.refused) {
            continue;
        }
        if (accepted.descriptor < 0) {
            // None is waiting any more (or the one that was left already).
            return;
        }
        const int descriptor = accepted.descriptor;
        const operating_system::LocalPeer& peer = accepted.peer;
        if (m_connections.size() >= engine::pageDrivingConnectionLimit) {
            m_refusedOverLimit.refused(peer);
            ::close(descriptor);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(descriptor);
            delete socket;
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->peer = peer.pid;
        m_connections.push_back(connection);
        const std::weak_ptr<Connection> weak = connection;
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, weak] {
            if (const auto alive = weak.lock()) {
                serve(alive);
            }
        });
        QObject::connect(socket, &QLocalSocket::bytesWritten, this, [this, weak] {
            if (const auto alive = weak.lock()) {
                serve(alive);
            }
        });
        QObject::connect(socket, &QLocalSocket::disconnected, this, [this, weak] {
            if (const auto gone = weak.lock()) {
                std::erase(m_connections, gone);
                if (gone->socket) {
                    gone->socket->deleteLater();
                }
            }
        });
    }
}

void QtPageDriving::serve(const std::shared_ptr<Connection>& connection)
{
    if (!connection->socket || connection->ended) {
        return;
    }
    connection->buffer += connection->socket->readAll();
    // Lines that wait behind a request being carried out are bounded too.
    if (static_cast<std::size_t>(connection->buffer.size()) > 4 * engine::pageDrivingLineLimit) {
        Logger::Warning("Ended the page-driving connection of process {}: it sent more than {} bytes ahead.",
                        connection->peer, 4 * engine::pageDrivingLineLimit);
        refuse(connection, "too much was sent ahead of the answers");
        return;
    }
    // The next request is carried out once the answers before it have left: a peer that does not
    // read them holds its own requests, never the client's memory.
    while (!connection->busy && !connection->ended && connection->socket && connection->socket->bytesToWrite() == 0) {
        const qsizetype end = connection->buffer.indexOf('\n');
        if (end < 0) {
            if (static_cast<std::size_t>(connection->buffer.size()) > engine::pageDrivingLineLimit) {
                Logger::Warning("Ended the page-driving connection of process {}: its request is longer than {} bytes.",
                                connection->peer, engine::pageDrivingLineLimit);
                refuse(connection, "the request is too long");
            }
            return;
        }
        const std::string line = connection->buffer.left(end).toStdString();
        connection->buffer.remove(0, end + 1);
        carryOut(connection, line);
    }
}

void QtPageDriving::carryOut(const std::shared_ptr<Connection>& connection, const std::string& line)
{
    std::string why;
    const std::optional<engine::PageDrivingRequest> request = engine::pageDrivingRequestFromLine(line, why);
    if (!request) {
        Logger::Warning("Ended the page-driving connection of process {}: {}.", connection->peer, why);
        refuse(connection, why);
        return;
    }
    std::optional<DrivenPage> driven;
    for (const DrivenPage& candidate : m_pages()) {
        if (candidate.page && pageDrivingEndsWith(candidate.page->url().toString().toStdString(), request->page)) {
            driven = candidate;
            break;
        }
    }
    if (!driven) {
        answer(connection, engine::pageDrivingNotFound());
        return;
    }
    switch (request->action) {
    case engine::PageDrivingRequest::Action::Evaluate: {
        connection->busy = true;
        // The engine drops the evaluation of a document that goes away before it answers (its
        // renderer ended, another document replaced it): the request is answered then, once.
        struct Pending {
            bool answered = false;
            std::vector<QMetaObject::Connection> watches;
        };
        const auto pending = std::make_shared<Pending>();
        const QPointer<QtPageDriving> self = this;
        const std::weak_ptr<Connection> weak = connection;
        const auto finish = [self, weak, pending](const std::optional<std::string>& text) {
            if (pending->answered) {
                return;
            }
            pending->answered = true;
            for (const QMetaObject::Connection& watch : pending->watches) {
                QObject::disconnect(watch);
            }
            const auto alive = weak.lock();
            if (self.isNull() || !alive) {
                return;
            }
            self->answer(alive, engine::pageDrivingEvaluated(text));
            alive->busy = false;
            self->serve(alive);
        };
        QWebEnginePage* page = driven->page.data();
        pending->watches.push_back(
            QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this, [finish] { finish(std::nullopt); }));
        pending->watches.push_back(
            QObject::connect(page, &QWebEnginePage::loadFinished, this, [finish] { finish(std::nullopt); }));
        pending->watches.push_back(
            QObject::connect(page, &QObject::destroyed, this, [finish] { finish(std::nullopt); }));
        page->runJavaScript(QString::fromStdString(engine::pageDrivingEvaluation(request->script)),
                            QWebEngineScript::MainWorld, [finish](const QVariant& result) {
                                std::optional<std::string> text;
                                if (result.typeId() == QMetaType::QString) {
                                    text = result.toString().toStdString();
                                }
                                finish(text);
                            });
        return;
    }
    case engine::PageDrivingRequest::Action::Screenshot: {
        std::string png;
        if (driven->view) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            const QImage image = driven->view->grab().toImage();
            if (!image.isNull() && image.save(&buffer, "PNG")) {
                png = bytes.toStdString();
            }
        }
        answer(connection, engine::pageDrivingScreenshot(png));
        return;
    }
    case engine::PageDrivingRequest::Action::Resize: {
        QWidget* window = driven->view ? driven->view->window() : nullptr;
        if (window != nullptr) {
            window->resize(request->width, request->height);
        }
        answer(connection, engine::pageDrivingResized(window != nullptr));
        return;
    }
    }
}

void QtPageDriving::refuse(const std::shared_ptr<Connection>& connection, const std::string& why)
{
    answer(connection, engine::pageDrivingRefusal(why));
    connection->ended = true;
    connection->buffer.clear();
    if (connection->socket) {
        connection->socket->disconnectFromServer();
    }
}

void QtPageDriving::answer(const std::shared_ptr<Connection>& connection, const std::string& line)
{
    if (connection->socket && !connection->ended) {
        connection->socket->write(QByteArray::fromStdString(line + "\n"));
    }
}

}  // namespace tolvan::browser::internals::qtwebengine
