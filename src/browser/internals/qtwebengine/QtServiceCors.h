#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tolvan::browser::internals::qtwebengine {

// The rules of CORS the engine applies to a page's request of another origin, applied by the client
// to a request it sends for a page (the engine lets any page read its scheme's answers). Every such
// request carries credentials (the client's headers, the access token among them, and the store's
// cookies), whatever mode the page asked for, which the engine does not tell: so they are the rules
// of a request with credentials, which never take a "*" for the origin or the headers.

// Whether an answer lets the origin read it with credentials: its `Access-Control-Allow-Origin` is
// the origin exactly ("null" for an opaque one or one a redirect between two other origins hid) and
// its `Access-Control-Allow-Credentials` is "true". A "*" allows only a request without
// credentials, which the client never sends.
bool corsOriginAllowed(const std::optional<QByteArray>& allowOrigin, const std::optional<QByteArray>& allowCredentials,
                       const QString& askerOrigin);

// The names of the page's headers that make its request one the engine asks a preflight about
// (lowercase, sorted, each once): every header but the CORS-safelisted ones (`Accept`,
// `Accept-Language`, `Content-Language`, `Content-Type` of a form or text, a simple `Range`, and the
// client hints the engine safelists: `DPR` and `Device-Memory` of a number, `Width` and
// `Viewport-Width` of digits, `Save-Data: on`; each of safe bytes and at most 128 of them, all of
// them at most 1,024) and those no page can write (the
// engine's own `User-Agent`, `Cookie`, `Origin`, `Sec-…`, …). An event stream's own headers
// (`Cache-Control: no-cache` and `Last-Event-ID` beside `Accept: text/event-stream`) are not asked
// about: the engine never asks a preflight for an `EventSource`, and the request is the one any
// page's `EventSource` sends there without one.
QList<QByteArray> corsUnsafeHeaderNames(const QMap<QByteArray, QByteArray>& pageHeaders);

// A service's answer to a preflight.
struct CorsPreflightAnswer {
    int status = 0;
    std::optional<QByteArray> allowOrigin;
    std::optional<QByteArray> allowCredentials;
    // Its `Access-Control-Allow-Headers`, empty for none.
    QByteArray allowHeaders;
};

// Whether the preflight lets the origin send the request with those header names: a success that
// allows the origin with credentials (corsOriginAllowed), and every name in the allowed list (case
// aside); a "*" there is a name like any other, as for every request with credentials.
bool corsPreflightAllows(const CorsPreflightAnswer& answer, const QString& askerOrigin,
                         const QList<QByteArray>& unsafeNames);

}  // namespace tolvan::browser::internals::qtwebengine
