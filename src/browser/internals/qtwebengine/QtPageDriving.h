#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QWebEnginePage;
class QWebEngineView;

namespace tolvan::browser::internals::qtwebengine {

// The page-driving channel of the client (see engine/PageDriving.h) over Qt's local sockets, on
// the main thread: each request is carried out in the page it names, one at a time per
// connection, and answered in order. Peers of another user are refused before a byte of theirs is
// read. The socket goes with the object.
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

private:
    struct Connection;
    void accept();
    void serve(const std::shared_ptr<Connection>& connection);
    void carryOut(const std::shared_ptr<Connection>& connection, const std::string& line);
    void answer(const std::shared_ptr<Connection>& connection, const std::string& line);
    // Answers why and ends the connection.
    void refuse(const std::shared_ptr<Connection>& connection, const std::string& why);

    std::string m_path;
    Pages m_pages;
    QLocalServer* m_server = nullptr;
    std::vector<std::shared_ptr<Connection>> m_connections;
};

}  // namespace tolvan::browser::internals::qtwebengine
