#pragma once

#include "operating_system/LocalPeers.h"

#include <QObject>
#include <QPointer>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalSocket;
class QSocketNotifier;
class QWebEnginePage;
class QWebEngineView;

namespace tolvan::browser::internals::qtwebengine {

// The page-driving channel of the client (see engine/PageDriving.h) over Qt's local sockets, on
// the main thread: each request is carried out in the page it names, one at a time per
// connection, and answered in order. Peers of another user are refused before a byte of theirs is
// read, and counted rather than each logged. The socket is made in the folder as it was checked and
// goes with the object from that folder, only while it is still the one made here.
class QtPageDriving : public QObject {
public:
    struct DrivenPage {
        QPointer<QWebEnginePage> page;
        QPointer<QWebEngineView> view;
    };
    // The pages that may be driven, in the order they are looked through.
    using Pages = std::function<std::vector<DrivenPage>()>;

    // Listens at the path when its folder is a private folder of the user and no other client
    // listens there; says in the log why not otherwise (`listening` is then false).
    QtPageDriving(const std::string& socketPath, Pages pages);
    ~QtPageDriving() override;
    QtPageDriving(const QtPageDriving&) = delete;
    QtPageDriving& operator=(const QtPageDriving&) = delete;

    bool listening() const;
    // Connections refused as another user's (or no one's) so far.
    std::size_t refusedPeers() const;

private:
    struct Connection;
    void accept();
    void closeListener();
    void serve(const std::shared_ptr<Connection>& connection);
    void carryOut(const std::shared_ptr<Connection>& connection, const std::string& line);
    void answer(const std::shared_ptr<Connection>& connection, const std::string& line);
    // Answers why and ends the connection.
    void refuse(const std::shared_ptr<Connection>& connection, const std::string& why);

    std::string m_path;
    Pages m_pages;
    // The socket's name in its folder, the folder as it was checked, and the socket file made there.
    std::string m_name;
    int m_folder = -1;
    int m_listener = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QSocketNotifier* m_notifier = nullptr;
    operating_system::PeerRefusalLog m_refusedPeers{"the page-driving channel"};
    operating_system::PeerRefusalLog m_refusedOverLimit{"the page-driving channel, all of whose connections are open"};
    std::vector<std::shared_ptr<Connection>> m_connections;
};

}  // namespace tolvan::browser::internals::qtwebengine
