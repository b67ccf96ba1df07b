#pragma once

#include "browser/internals/engine/HeaderMap.h"

#include <QString>
#include <QUrl>

#include <deque>
#include <optional>
#include <string>
#include <utility>

class QWebEnginePage;
class QWebEngineUrlRequestInfo;

namespace tolvan::browser::internals::qtwebengine {

class QtBrowser;

// Keeps the client's own headers of a page's requests (the access token, the language cookie, the
// extra headers, a game certificate) from following a redirect to a host that may not have them.
// The engine sends every hop of a redirected request with the headers its first hop was given,
// whatever the check says for a later hop, and shows a sub-resource's redirect only as a new request
// for the target. So a sub-resource request that is given the client's headers is first sent again
// to its own address with a mark in its fragment (never sent to the server), which its redirects
// keep; a document's redirect is decided when the page is asked about it, before the engine follows
// it. A hop is decided afresh by the same rules as a new request: one that would get fewer of the
// client's headers than its request already carries is refused, and a refused hop of the page's main
// frame is loaded as a new navigation instead. One per page; main thread.
class QtClientHeaderHops {
public:
    // What the check knows of a request besides its address.
    struct Request {
        bool document = false;
        bool mainFrame = false;
        // A document's redirect: the address it came from.
        std::optional<std::string> redirectedFrom;
    };
    enum class Step {
        Sent,
        Marked,
        Refused,
    };

    // Same scheme, host and port; any two local files.
    static bool sameOrigin(const QUrl& left, const QUrl& right);
    // Whether headers added to the request would be sent at all: the engine drops them from a
    // script's request to another origin, and the redirects of a sub-resource whose address names a
    // fragment of its own could not be told.
    static bool headersSent(const QWebEngineUrlRequestInfo& info);
    // The address without this guard's mark (as the client is told it).
    static QUrl withoutMark(const QUrl& url);
    // The document facts of the request in its browser.
    static Request describe(const QWebEngineUrlRequestInfo& info, const QtBrowser* browser);

    // At the page's redirect of a document from `source` to `target`, before the engine follows it:
    // true (with the Security line) when the document carries more of the client's headers than the
    // target may have; a main frame's target is then loaded anew on `page`.
    bool refusesRedirect(const std::string& source, const QUrl& target, QWebEnginePage* page);
    // True when the request is one this guard sent again with its mark: the headers the client
    // decided for it are written, without asking the client again.
    bool writeResent(QWebEngineUrlRequestInfo& info);
    // After the client's check: `headers` are what it wants written (its own headers, the user agent
    // and the referrer among them). Writes them, sends the request again marked, or refuses it.
    Step apply(QWebEngineUrlRequestInfo& info, const Request& request, const engine::HeaderMap& headers,
               QWebEnginePage* page);

private:
    // Requests sent again with their mark and the headers they are to get, oldest first (a few).
    std::deque<std::pair<QString, engine::HeaderMap>> m_resent;
    // Documents sent with the client's headers: (address, whether the token was among them).
    std::deque<std::pair<std::string, bool>> m_documents;
};

}  // namespace tolvan::browser::internals::qtwebengine
