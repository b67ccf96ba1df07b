#pragma once

#include "browser/internals/engine/HeaderMap.h"

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlSchemeHandler>

#include <deque>
#include <memory>
#include <string>

class QNetworkAccessManager;
namespace tolvan::browser::internals::qtwebengine {
class QtProfileCookieJar;
}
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
// scheme ("tolvan-https://host:port/path?query" for "https://host:port/path?query"). No page's
// security policy applies to that scheme (the policy decided the original address before the
// check handed it over), so only the check's own hand-over passes there: each one admits one
// request of the same kind, method and document at its mirrored address, once. Any other request
// at a mirrored address (what the page resolves against a handed-over resource: a style sheet's
// imports, fonts and images, a module's imports; or an address a page makes up) is sent to its
// original address, where the engine decides the page's policy and the check decides the request
// as any other. One handler per profile, owned by it; main thread.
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
    // The request types whose GET may be handed over: the page reads them as they come, without
    // a byte range or a redirect of their own (a worker's script, a media stream and a beacon go
    // through the engine, without the client's headers). A favicon goes through the engine as well:
    // the engine decides the page's policy for it again at the client's scheme, which no policy
    // names, so a page whose policy allows its own host would be told of a refusal.
    static bool handsOver(const QWebEngineUrlRequestInfo& info);

    explicit QtOwnServiceRequests(QWebEngineProfile* profile);
    ~QtOwnServiceRequests() override;

    // Keeps the request to `original` (its method, the document that made it and the headers the
    // client gave it) for the handler; the page's request goes to the address returned (the mirrored
    // one, which serves this request once).
    QUrl handOver(const QWebEngineUrlRequestInfo& info, const QUrl& original, const engine::HeaderMap& headers);
    // Whether a request at a mirrored address is one the check handed over (the same kind of
    // request, the same method and by the same document), and not admitted yet; it is admitted
    // now, and the handler serves it once.
    bool admit(const QWebEngineUrlRequestInfo& info);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    struct Held {
        // The mirrored address the page asks, and the document's origin.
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
    };

private:
    Held heldOf(const QWebEngineUrlRequestInfo& info, const QString& key, const QUrl& original,
                const engine::HeaderMap& headers) const;

    std::deque<Held> m_held;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // The manager's (it owns it).
    QtProfileCookieJar* m_jar = nullptr;
};

}  // namespace tolvan::browser::internals::qtwebengine
