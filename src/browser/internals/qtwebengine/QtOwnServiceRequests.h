#pragma once

#include "browser/internals/engine/HeaderMap.h"

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlSchemeHandler>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvan::browser::internals::qtwebengine {
class QtProfileCookieJar;
class QtServiceNetwork;
}  // namespace tolvan::browser::internals::qtwebengine
class QWebEngineProfile;

namespace tolvan::browser::internals::qtwebengine {

// The page requests for the client's own services that carry the client's headers (the access
// token, the language cookie, the extra headers), sent by the client itself instead of the engine.
// The engine follows a sub-resource's redirects without telling the client which request a hop
// belongs to, with the headers of the first hop; so such a request never reaches the engine's
// network: the page's request check sends it to this profile's scheme handler instead, which sends
// it with the client's HTTP stack, follows a redirect only to an address that may have every header
// it carries and refuses (with a Security line) any other. The page gets the answer's body, type and length;
// an answer that is no success fails the page's request (the engine lets the handler tell no status
// nor headers). Only requests of the client's own documents get the client's headers, so only those
// are handed over.
//
// A request is handed over at its own address under a scheme of the client's that mirrors its
// scheme ("tolvan-https://host:port/path?query#MARK" for "https://host:port/path?query"), with a mark
// of its own in the fragment: a one-time value nobody else knows (the page never reads it: a
// response's address and an XHR's leave the fragment out). No page's security policy applies to that
// scheme (the policy decided the original address before the check handed it over), so only the
// check's own hand-over passes there: its mark admits the one request the check redirected, of the
// same kind, method and document, once, and serves it once. A mark goes when its request starts at
// the handler, or after `markLifetime` when its request never came (the engine gave it up at the
// redirect, as a `fetch` that refuses redirects does). Any other GET or HEAD at a mirrored address
// whose address names no fragment (an address a page or its markup makes up) is sent to its
// original address, where the engine decides the page's policy and the check decides the request as
// any other; the check refuses the rest, which may be hops another origin's redirect sent there
// (QtClientHeaderHops::ask). One handler per profile, owned by it; main thread.
class QtOwnServiceRequests : public QWebEngineUrlSchemeHandler {
public:
    // The mirrored schemes, registered with the engine before it starts.
    static void registerScheme();
    // Whether the address is of a mirrored scheme.
    static bool isOwnAddress(const QUrl& url);
    // The mirrored address of an "https" or "http" address (empty for any other), and back.
    static QUrl mirrorOf(const QUrl& original);
    static QUrl originalOf(const QUrl& mirrored);
    // The profile's handler (installed with the profile), or null.
    static QtOwnServiceRequests* of(QWebEngineProfile* profile);
    // Whether a request may be handed over: a GET or HEAD of `fetch`, XHR or an event stream whose
    // address names no fragment (the table in the definition). Those are the one kind only the
    // document's own script asks: the engine asks what an answer names (a `Link` header's prefetch,
    // preload or modulepreload, an early hint) and what a style sheet names (its `@import`,
    // `@font-face` sources, `url()` and `image-set()` images) as requests of the document itself, of
    // the same kind, initiator and navigation type as the document's own markup, so an answer of
    // another origin would choose requests of those kinds that carry the client's headers: a script
    // (classic or module), a prefetch, an image, a font, a style sheet and a resource of no kind
    // (namedKind) go as the engine's own, without them, whoever named them. A worker's script, a
    // media stream, a beacon and a favicon go through the engine as well. A request read under CORS
    // goes to any own origin, as the client applies CORS to it (QtServiceCors). No request whose
    // address names a fragment is handed over: the engine carries a chain's fragment to every hop
    // whose address names none, and every chain it sends for a document that may have the client's
    // headers begins with one (QtClientHeaderHops::marksChain); so a request with a fragment may be
    // a hop another origin chose, and goes as the engine's own, its answer read by the engine with
    // the chain's tainted origin.
    static bool handsOver(const QWebEngineUrlRequestInfo& info);
    // The kinds of request that may be handed over (see handsOver): those read under CORS (`fetch`,
    // XHR, an event stream).
    static bool handOverKind(QWebEngineUrlRequestInfo::ResourceType type);
    // The kinds a style sheet or an answer may name (an image, a font, a style sheet, a resource of
    // no kind, a script, a prefetch), which are never handed over (see handsOver).
    static bool namedKind(QWebEngineUrlRequestInfo::ResourceType type);
    // How long a mark waits for its request.
    static constexpr int markLifetimeSeconds = 30;

    explicit QtOwnServiceRequests(QWebEngineProfile* profile);
    ~QtOwnServiceRequests() override;

    // Keeps the request to `original` (its method, the document that made it and the headers the
    // client gave it) for the handler under a new mark; the page's request goes to the address
    // returned (the mirrored one with the mark, which serves this request once).
    QUrl handOver(const QWebEngineUrlRequestInfo& info, const QUrl& original, const engine::HeaderMap& headers);
    // Whether a request at a mirrored address carries the mark of a request the check handed over
    // (of the same address, kind of request, method and document) not admitted yet; it is admitted
    // now, and the handler serves it once.
    bool admit(const QWebEngineUrlRequestInfo& info);
    // The marks waiting for their requests or their start at the handler.
    std::size_t marksHeld() const { return m_held.size(); }
    // Whether a request at a mirrored address is an event stream's reconnection: the engine asks a
    // stream's reconnection at the address that answered it, the mirrored one with its spent mark, so
    // a request that names the spent mark of an event stream handed over (of the same address, kind,
    // method and document) is that stream's again. Only a request read under CORS is taken so: its
    // chain is one the client follows itself, so its mark never reaches a chain the engine sends,
    // and the page reads no other answer's mark.
    bool renews(const QWebEngineUrlRequestInfo& info) const;
    // Hands the reconnection over again under its mark with the headers the client gives it now (a
    // token renewed since goes along); the handler serves it once, as any hand-over.
    void renew(const QWebEngineUrlRequestInfo& info, const QUrl& original, const engine::HeaderMap& headers);
    // The event streams whose reconnections are kept at most; the oldest goes first.
    static constexpr std::size_t streamsAtMost = 256;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    struct Held {
        // The mirrored address the page asks (without the mark), and the document's origin.
        QString key;
        QString initiator;
        QUrl url;
        QByteArray method;
        QWebEngineUrlRequestInfo::ResourceType type;
        engine::HeaderMap headers;
        // The asking document's top document is of another site than the address: the request's
        // cookies are decided as the engine decides them there.
        bool crossSite = false;
        // The request check let the page's request at the mirrored address through.
        bool admitted = false;
        std::chrono::steady_clock::time_point givenAt;
    };

private:
    Held heldOf(const QWebEngineUrlRequestInfo& info, const QString& key, const QUrl& original,
                const engine::HeaderMap& headers) const;
    // Drops the marks whose requests did not come in their lifetime (at most once a second).
    void dropExpired();

    // Whether a held request (or a stream's) is the one the request at its mirrored address asks.
    static bool sameRequest(const Held& held, const QWebEngineUrlRequestInfo& info);

    // By mark.
    std::unordered_map<std::string, Held> m_held;
    // The event streams served, by their spent marks, and those marks from the oldest.
    std::unordered_map<std::string, Held> m_streams;
    std::deque<std::string> m_streamOrder;
    std::chrono::steady_clock::time_point m_lastSweep;
    std::unique_ptr<QtServiceNetwork> m_network;
    // The network's (it owns it).
    QtProfileCookieJar* m_jar = nullptr;
};

}  // namespace tolvan::browser::internals::qtwebengine
