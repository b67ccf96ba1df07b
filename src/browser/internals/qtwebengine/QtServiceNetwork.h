#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;

namespace tolvan::browser::internals::qtwebengine {

// The Qt Network managers that send the requests the client hands over, on connections they keep
// alive. Qt 6.4's reader takes an informational answer (a `103 Early Hints`, a `102 Processing`;
// only a `100 Continue` it reads past over HTTP/1.1) for the whole answer, without a body, and keeps its connection
// for the next request with the service's real answer unread on it, which that next request would
// read as its own. Qt Network does not tell which connection a request goes on, so a manager that
// heard an informational answer is retired:
//
// | a reply of that manager                                | outcome                               |
// | ------------------------------------------------------ | ------------------------------------- |
// | the one answered so                                    | the page's request fails (its real    |
// |                                                        | answer is never read)                 |
// | one whose answer began before (its headers were read)  | goes on: its connection was its own   |
// |                                                        | while it was answered                 |
// | anything else: one waiting, sent, or a preflight       | cancelled: any of them may be the     |
// |                                                        | next on that connection; its page's   |
// |                                                        | request fails                         |
//
// and every later request, a redirect's hop of one that goes on too, is sent by a new manager, on
// connections of its own. A retired manager goes once none of its replies is left. The cookie jar
// (the profile's store) is shared by every manager and owned here. Main thread.
class QtServiceNetwork : public QObject {
public:
    explicit QtServiceNetwork(QNetworkCookieJar* jar, QObject* parent = nullptr);
    ~QtServiceNetwork() override;
    QtServiceNetwork(const QtServiceNetwork&) = delete;
    QtServiceNetwork& operator=(const QtServiceNetwork&) = delete;

    // The manager a request goes out on now.
    QNetworkAccessManager& current();
    QNetworkCookieJar* cookieJar() const { return m_jar; }
    // The reply's answer began: its headers were read, of its connection's own answer.
    static void answerBegan(QNetworkReply& reply);
    // Whether the status is of an informational answer that Qt Network took for the whole answer.
    static bool informational(int status) { return status >= 100 && status < 200; }
    // The reply's manager heard an informational answer in it: retired as the table says.
    void retire(QNetworkReply& informational);

private:
    QNetworkAccessManager* newManager();
    // Deletes the retired managers that no reply is left of.
    void sweep();

    QNetworkCookieJar* m_jar;
    QNetworkAccessManager* m_current;
    std::vector<QPointer<QNetworkAccessManager>> m_retired;
};

}  // namespace tolvan::browser::internals::qtwebengine
