#pragma once

#include "browser/internals/engine/HeaderMap.h"

#include <QString>
#include <QUrl>

#include <deque>
#include <string>
#include <utility>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineUrlRequestInfo;

namespace tolvan::browser::internals::qtwebengine {

// Keeps the client's own headers of a page's requests (the access token, the language cookie, the
// extra headers, a game certificate) from following a redirect to a host that may not have them.
// The engine sends every hop of a redirected request with the headers of its first hop, and tells
// the client of a hop only as a request for the hop's address, not which request it belongs to.
// So:
// - a sub-resource that is to carry the client's headers is never sent by the engine: a GET goes
//   to the client's own requests (QtOwnServiceRequests), which see every redirect; any other goes
//   without the client's headers, and the client's check is told so beforehand;
// - a sub-resource's hop is told by its fragment: each chain the engine sends for a document that
//   may have the client's headers begins with a mark there, which the engine carries to every hop
//   whose address names none (marksChain), and an address with any fragment is never given them;
// - a document's redirect is decided when the page is asked about it, before the engine follows
//   it (the request check of its hop may come after the hop left). The question names neither the
//   frame nor the navigation it belongs to (and a frame address a script sets comes as a redirect
//   too), so it is refused when a navigation of the page of that kind (main frame, sub-frame) that
//   was given more of the client's headers than the target may have is still under way: it has not
//   reached its document yet (a frame's document told by the page's reporter, the main frame's by
//   its load), so the decision rests on what is under way, not on which question came first. The request check refuses
//   a hop again by the document that started its navigation (the engine keeps it for every hop). A refused redirect of
//   the page's main frame is loaded as a new navigation instead, without the client's headers.
// One per page; main thread.
class QtClientHeaderHops {
public:
    // How much of the client's headers a request carries; more is more.
    enum class Carried {
        None = 0,
        Headers = 1,
        Token = 2,
    };

    // Same scheme, host and port; any two local files.
    static bool sameOrigin(const QUrl& left, const QUrl& right);
    // Whether headers of the client can go with the request: a document's, and a sub-resource's
    // that the client's own requests can send.
    static bool headersSent(const QWebEngineUrlRequestInfo& info, QWebEngineProfile* profile);
    // Whether a sub-resource request the engine is to send itself begins a chain to be marked: of a
    // document that may have the client's headers (a client page, an own document over https), of
    // a kind the client hands over or a style sheet names, over http(s), its address without a
    // fragment. The engine names
    // no request a hop, but it carries a chain's fragment to every hop whose address names none; so
    // such a request goes on at its address with a mark as its fragment, and every request whose
    // address names a fragment is decided as a hop another origin may have chosen (never handed
    // over, none of the client's headers). A request without one is then the page's own: a chain
    // it sends with the client's headers the client follows itself.
    static bool marksChain(const QWebEngineUrlRequestInfo& info);
    // The client's own headers among the headers of a request (the user agent and the referrer go
    // with every request).
    static Carried carriedBy(const engine::HeaderMap& headers);
    // What the client's check gives a request at that address at most: the token over "https" and
    // the other headers over "http", of its own services only.
    static Carried allowedAt(const QUrl& url);
    // The Security line of a refused hop: one that carries the headers, or one that may.
    static void logRefused(const QUrl& url, Carried carried, bool certain);

    // At the page's question about a redirect of a document, before the engine follows it (its
    // request check comes too late for a hop that races another navigation): true (with the
    // Security line) when a navigation of the page under way was given more of the client's headers
    // than the target may have, as nothing tells which navigation the redirect belongs to; a main
    // frame's target is then loaded anew on `page`.
    bool refusesRedirect(const QUrl& target, bool mainFrame, QWebEnginePage* page);
    // The page was asked about a navigation to the address (before its request comes).
    void navigationAsked(const QUrl& url, bool redirect);
    // What the navigations the page was asked about tell of a document request (each question
    // answers one request); None for any other request.
    enum class Hop {
        // A navigation of its own.
        None,
        // A hop of a server's redirect: the page was asked about its address as a redirect, and the
        // engine gives the request the type of the navigation it belongs to.
        Redirect,
        // A hop or a navigation of its own: a navigation a script started while its document loaded
        // (or a frame address a script set) is asked about as a redirect too, and its requests have
        // the type "redirect"; or nothing was asked of its address (or too much to tell).
        Possible,
    };
    Hop takeHop(const QWebEngineUrlRequestInfo& info);

    // What a page's request check of either kind of window needs to know before it decides.
    struct Asked {
        // Not to be decided: a handed-over request at its mirrored address goes on, any other at
        // one goes to its original address (a document is blocked); already done to `info`.
        bool settled = false;
        // The address the request is decided as.
        QUrl url;
        bool clientStarted = false;
        Hop hop = Hop::None;
    };
    Asked ask(QWebEngineUrlRequestInfo& info, QWebEngineProfile* profile);
    // The client reloads the page's document at that address itself.
    void clientReloads(const QUrl& url);
    // Whether a request is of a main-frame navigation the client started: the engine gives a load
    // the client asked for the type "typed" (no page can give its navigations that type) and no
    // document; a reload without a document is the client's only when the client asked for one of
    // that address (a page of an opaque origin reloads without a document too). Used once.
    bool startedByClient(const QWebEngineUrlRequestInfo& info);
    enum class Step {
        Sent,
        HandedOver,
        // Sent on to its own address with the chain's mark, where it is asked again.
        Marked,
        Refused,
    };
    // After the client's check of the request at `url` (its address): `headers` are what it wants
    // written (its own headers, the user agent and the referrer among them); `hop` as takeHop
    // answered. Writes them, hands the request to the client's own requests, or refuses it.
    Step apply(QWebEngineUrlRequestInfo& info, const QUrl& url, const engine::HeaderMap& headers, QWebEnginePage* page,
               Hop hop);
    // The main frame loaded a document: refused hops loaded anew count from none again, and no
    // main-frame navigation is under way any more.
    void mainDocumentLoaded();
    // A frame's document at that address began: the navigation that brought it has no hop to come.
    void subFrameDocumentStarted(const QUrl& url);

private:
    // Navigations the page was asked about and whose request has not come: (address, redirect).
    std::deque<std::pair<QString, bool>> m_asked;
    bool m_askedOverflowed = false;
    // The navigations given the client's headers whose hops may still come: of which kind and which
    // starter ("main" or "sub", a line break and the address of the document that started it), at
    // which address it is, and what it carries. One ends when a document at its address begins in a
    // frame of its kind; its hops are navigations of its own here. One that never ends so (a
    // failed load) stays until the page's next main document, on the side of refusing.
    struct UnderWay {
        QString starter;
        QString url;
        Carried carried;
    };
    std::deque<UnderWay> m_underWay;
    bool m_startersOverflowed = false;
    // The most the navigations under way of the starter (or of every starter of a kind, when the
    // starter is only the kind) carry.
    Carried underWayCarried(const QString& starterOrKind) const;
    void underWayStarted(const QString& starter, const QUrl& url, Carried carried);
    // Refused main-frame hops loaded anew since the last main document (a redirect loop ends).
    int m_loadsAnew = 0;
    // The addresses the client reloads whose requests have not come (a few only).
    std::deque<QString> m_clientReloads;
};

}  // namespace tolvan::browser::internals::qtwebengine
