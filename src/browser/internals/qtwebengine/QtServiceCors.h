#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tolvan::browser::internals::qtwebengine {

// The rules of CORS the engine applies to a page's request of another origin, applied by the client
// to a request it sends for a page (the engine lets any page read its scheme's answers). As the
// engine tells the client no credentials mode, they are those of a request without credentials.

// Whether an answer's `Access-Control-Allow-Origin` lets the origin read it: "*", or the origin
// exactly ("null" for an opaque one or one a redirect between two other origins hid).
bool corsOriginAllowed(const std::optional<QByteArray>& allowOrigin, const QString& askerOrigin);

// The names of the page's headers that make its request one the engine asks a preflight about
// (lowercase, sorted, each once): every header but the CORS-safelisted ones (`Accept`,
// `Accept-Language`, `Content-Language`, `Content-Type` of a form or text, a simple `Range`, each of
// safe bytes and at most 128 of them, all of them at most 1,024) and those no page can write (the
// engine's own `User-Agent`, `Cookie`, `Origin`, `Sec-…`, …).
QList<QByteArray> corsUnsafeHeaderNames(const QMap<QByteArray, QByteArray>& pageHeaders);

// A service's answer to a preflight.
struct CorsPreflightAnswer {
    int status = 0;
    std::optional<QByteArray> allowOrigin;
    // Its `Access-Control-Allow-Headers`, empty for none.
    QByteArray allowHeaders;
};

// Whether the preflight lets the origin send the request with those header names: a success, an
// allowed origin, and every name in the allowed list (case aside) or a "*" there, which names every
// header but `Authorization`.
bool corsPreflightAllows(const CorsPreflightAnswer& answer, const QString& askerOrigin,
                         const QList<QByteArray>& unsafeNames);

}  // namespace tolvan::browser::internals::qtwebengine
