#pragma once

#include <QSet>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>
#include <string>

namespace tolvan::browser::internals::qtwebengine {

class QtBrowser;

// The request check of one page: every request it makes goes to its browser's client before it is
// sent, with the frame it is for as far as the page's frame registry knows it (a sub-frame
// document of an unknown frame counts as one of the client's own frames); a cancelled request is
// blocked, the headers of one that goes on are written into it. The engine cannot tell a request's
// own headers: the client sees the page's user agent only. The language cookie of an own host is
// also kept in the profile's cookie store. The document a frame is redirected to is of the frame
// the redirect came from; no hop of a redirect carries the client's headers to a host that may not
// have them (QtClientHeaderHops). Main thread (where the engine asks).
class QtRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    QtRequestInterceptor(std::weak_ptr<QtBrowser> browser, QObject* parent);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    std::weak_ptr<QtBrowser> m_browser;
    // The hosts whose cookie store holds the language cookie of that text ("host\nlanguage pair").
    QSet<QString> m_cookiesSet;
};

}  // namespace tolvan::browser::internals::qtwebengine
