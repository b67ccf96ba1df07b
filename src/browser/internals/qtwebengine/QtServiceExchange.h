#pragma once

#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

#include <optional>

class QWebEngineUrlRequestJob;

namespace tolvan::browser::internals::qtwebengine {

class QtServiceNetwork;

// What decides whether a page may read a service's answer to a request the client sent for it. The
// engine lets every answer of the client's scheme be read by any page and tells no credentials mode,
// so the client applies the service's answer itself, as a browser would for a request that reads the
// answer (a CORS request).
struct ServiceAnswerReading {
    // The origin of the document that asked, as the service heard it ("null" after a redirect
    // from another origin to a third); empty when the engine named none.
    QString askerOrigin;
    // The client's own local pages read any origin (their settings say so).
    bool askerReadsAnyOrigin = false;
    // The request reads its answer by script (fetch, XHR, an event stream).
    bool readsAnswer = false;
    // The address that answered (the last of the redirects the client followed).
    QUrl answeredFrom;
    // The request asked another origin than the asker's on the way: even an answer of the asker's
    // own origin must allow it then.
    bool crossedOrigins = false;
    // The answer's Access-Control-Allow-Origin and Access-Control-Allow-Credentials, when it has them.
    std::optional<QByteArray> allowOrigin;
    std::optional<QByteArray> allowCredentials;
};

// True when the page may have the answer: a request that does not read it, a local page, an asker
// of the answering origin that it never left, or an answer that allows the asker's origin with
// credentials (exactly, and "true" credentials: the request carried the client's headers and the
// store's cookies, so a "*" does not let the page read it).
bool serviceAnswerReadable(const ServiceAnswerReading& reading);

// Whether the engine would take an answer of that type for the kind of request, by its
// `X-Content-Type-Options` (the header's value, empty for none): under `nosniff` a script must have
// a JavaScript type and a style sheet "text/css"; any other kind, or no `nosniff`, takes any type.
bool serviceAnswerTypeAllowed(QWebEngineUrlRequestInfo::ResourceType kind, const QByteArray& typeOptions,
                              const QByteArray& type);

// The length an answer's `Content-Length` value names, 0 for none or one that is no single
// positive number.
qint64 serviceAnswerLength(const QByteArray& contentLength);

// "scheme://host[:port]" of an address, the port only when it is not the scheme's own; empty for
// an address without a host.
QString serviceOriginOf(const QUrl& url);

// Fails a page's request of the client's scheme before its answer began, as a network error of any
// kind of request: the engine of Debian 12 leaves a `fetch` whose job failed before replying pending
// for good (the page is given a response without a body), so the request is sent on to an address
// no sub-resource may load instead.
void failServiceRequest(QWebEngineUrlRequestJob& job);

// Sends one request the page handed over and answers the page's request (the job) with it: every
// redirect the service answers is followed only to an address that may have every header the
// request carries (else refused with the Security line), at most 20; a success streams to the page
// as it comes (QtServiceBody), with `nosniff` applied and its length told when the answer names it;
// any other answer fails the page's request at its headers, an informational one too, which retires
// its manager (QtServiceNetwork). A request read under CORS (QtServiceCors) that left the asker's
// origin is preflighted where the engine would and passes on only answers that allow the asker, at
// every hop. The
// request carries the engine's fetch metadata (`Sec-Fetch-*`), written from what the job tells.
// The cookies are the manager's jar's (the profile's store), sent and kept by the engine's SameSite
// rules for the asking document's top document. The exchange ends with the job: the service's
// reply is cancelled when the page's request goes (the job ends, or the engine closes its body).
// Main thread.
void exchangeServiceRequest(QtServiceNetwork& network, QWebEngineUrlRequestJob& job, QtOwnServiceRequests::Held held);

}  // namespace tolvan::browser::internals::qtwebengine
