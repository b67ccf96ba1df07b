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
class QWebEngineProfile;

namespace tolvan::browser::internals::qtwebengine {

// The page requests for the client's own services that carry the client's headers (the access
// token, the language cookie, the extra headers), sent by the client itself instead of the engine.
// The engine follows a sub-resource's redirects without telling the client which request a hop
// belongs to, with the headers of the first hop; so such a request never reaches the engine's
// network: the page's request check sends it to this profile's scheme handler instead, which sends
// it with the client's HTTP stack, follows a redirect only to an address that may have every header
// it carries and refuses (with a Security line) any other. The page gets the answer's body and type;
// an answer that is no success fails the page's request (the engine lets the handler tell no status
// nor headers). One per profile, owned by it; main thread.
class QtOwnServiceRequests : public QWebEngineUrlSchemeHandler {
public:
    // The scheme of the handed-over requests; registered with the engine before it starts.
    static const QByteArray& scheme();
    static void registerScheme();
    // The profile's handler (installed with the profile), or null.
    static QtOwnServiceRequests* of(QWebEngineProfile* profile);
    // The request types whose GET may be handed over: the page reads them as they come, without
    // a byte range or a redirect of their own (a worker's script, a media stream and a beacon go
    // through the engine, without the client's headers).
    static bool handsOver(const QWebEngineUrlRequestInfo& info);

    explicit QtOwnServiceRequests(QWebEngineProfile* profile);
    ~QtOwnServiceRequests() override;

    // Keeps the request (its address, method and the headers the client gave it) for the handler;
    // the page's request goes to the address returned (of this scheme, for one use only).
    QUrl handOver(const QWebEngineUrlRequestInfo& info, const engine::HeaderMap& headers);
    // Whether a request of this scheme is one handed over (and for the same kind of request).
    bool admits(const QWebEngineUrlRequestInfo& info) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    struct Held {
        std::string key;
        QUrl url;
        QByteArray method;
        QWebEngineUrlRequestInfo::ResourceType type;
        engine::HeaderMap headers;
    };

private:
    std::deque<Held> m_held;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

}  // namespace tolvan::browser::internals::qtwebengine
