#include "browser/internals/qtwebengine/QtServiceExchange.h"

#include "browser/internals/MaskedUrl.h"
#include "browser/internals/qtwebengine/QtClientHeaderHops.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "browser/internals/qtwebengine/QtProfileCookieJar.h"
#include "browser/internals/qtwebengine/QtServiceBody.h"
#include "browser/internals/qtwebengine/QtServiceCors.h"
#include "browser/internals/qtwebengine/QtServiceNetwork.h"
#include "http/LogChannels.h"
#include "http/RequestHeaders.h"
#include "service_library/Logger.h"

#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebEngineUrlRequestJob>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// As the engine's own limit.
constexpr int exchangeRedirectsAtMost = 20;
// An answer that sends nothing for this long ends as failed; an event stream's events count, and a
// service keeps a quiet stream alive with comments far more often.
constexpr int exchangeTransferTimeoutMilliseconds = 3 * 60 * 1000;
// What the reply buffers beyond the page's body: Qt Network stops reading the connection there.
constexpr qint64 exchangeReplyBufferedAtMost = QtServiceBody::bufferedAtMost;
constexpr qint64 exchangePieceAtMost = 64 * 1024;

bool exchangeHeaderIs(const QByteArray& name, const char* wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

// The roots the engine's pages trust: the system's and the configured one.
QSslConfiguration exchangeTls()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const std::string& root = QtEngine::settings().trustedRootCertificateFile;
    if (!root.empty()) {
        configuration.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(root)));
    }
    return configuration;
}

bool exchangeRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct ServiceExchangeState {
    QtServiceNetwork* network = nullptr;
    QPointer<QWebEngineUrlRequestJob> job;
    QMap<QByteArray, QByteArray> pageHeaders;
    QtOwnServiceRequests::Held held;
    int redirects = 0;
    // Sent again once already after its connection closed before any answer.
    bool resent = false;
    // Who asked, as the service hears it, and whether the answer is read.
    QString askerOrigin;
    bool askerReadsAnyOrigin = false;
    bool readsAnswer = false;
    // The request reads its answer under CORS and asked an address of another origin than its
    // asker's: from then on every answer (a redirect's too) must allow the asker, as the engine's
    // tainting of a request stays once set.
    bool corsTainted = false;
    // The page's headers a preflight asks about (none: no preflight).
    QList<QByteArray> unsafeHeaderNames;
    // The most cross of the addresses asked so far, for "Sec-Fetch-Site" (0 same origin, 1 same
    // site, 2 another site).
    int fetchSite = 0;
    // The reply the page's body is filled from, until it ended.
    QPointer<QNetworkReply> reply;
    bool replyFinished = false;
    QPointer<QtServiceBody> body;
};

void exchangeSend(const std::shared_ptr<ServiceExchangeState>& exchange, const QUrl& url);
void exchangeSendNow(const std::shared_ptr<ServiceExchangeState>& exchange, const QUrl& url);

// A reply decided at its headers is cancelled; what it still says is not the exchange's any more.
void exchangeDrop(QNetworkReply* reply)
{
    reply->abort();
    reply->deleteLater();
}

// The page's request fails: at once before its answer began, else at its next read.
void exchangeFail(ServiceExchangeState& exchange)
{
    if (!exchange.job) {
        return;
    }
    if (exchange.body) {
        exchange.job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    failServiceRequest(*exchange.job);
}

QtProfileCookieJar::Context exchangeCookieContext(const ServiceExchangeState& exchange)
{
    return exchange.held.crossSite ? QtProfileCookieJar::Context::CrossSite : QtProfileCookieJar::Context::SameSite;
}

// Every answer's cookies (a redirect's and a failure's too) go to the store as the engine would
// take them for the asking document, whatever the request's credentials mode: neither the request
// check nor the scheme handler is told it (the engine gives both the same address, kind, initiator
// and headers for `omit`, `same-origin` and `include`). Where the engine would drop them (`omit`,
// `same-origin` to another origin) they are kept all the same: the cookie is an own service's, for
// its own address, by the engine's rules for the document, and no other origin writes one this way
// (only own documents' requests to own services are handed over), while dropping them would lose
// every sign-in answer's session, which comes by `include` or `same-origin` that cannot be told
// from `omit` either.
void exchangeKeepCookies(const ServiceExchangeState& exchange, const QUrl& url, const QNetworkReply& reply)
{
    auto* jar = dynamic_cast<QtProfileCookieJar*>(exchange.network->cookieJar());
    const QList<QNetworkCookie> cookies = reply.header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    if (jar != nullptr && !cookies.isEmpty()) {
        jar->setCookiesFor(cookies, url, exchangeCookieContext(exchange));
    }
}

// The cookies the profile's store holds for the address, with the client's own pairs (the language)
// in place of the store's of the same name.
QByteArray exchangeCookies(const ServiceExchangeState& exchange, const QUrl& url)
{
    std::string header;
    if (const auto* jar = dynamic_cast<const QtProfileCookieJar*>(exchange.network->cookieJar())) {
        for (const QNetworkCookie& cookie : jar->cookiesFor(url, exchangeCookieContext(exchange))) {
            header += (header.empty() ? "" : "; ") + cookie.name().toStdString() + "=" + cookie.value().toStdString();
        }
    }
    for (const auto& [name, value] : exchange.held.headers) {
        if (!exchangeHeaderIs(QByteArray::fromStdString(name), "Cookie")) {
            continue;
        }
        for (const QByteArray& pair : QByteArray::fromStdString(value).split(';')) {
            const QByteArray trimmed = pair.trimmed();
            const qsizetype equals = trimmed.indexOf('=');
            if (equals > 0) {
                header = http::insertCookieIntoCookieHeader(trimmed.left(equals).toStdString(),
                                                            trimmed.mid(equals + 1).toStdString(), header);
            }
        }
    }
    return QByteArray::fromStdString(header);
}

// Moves what the reply has into the page's body as far as the body has room; ends the body once
// the reply ended and everything it had was moved (or at once when it failed).
void exchangePump(const std::shared_ptr<ServiceExchangeState>& exchange)
{
    QtServiceBody* body = exchange->body;
    QNetworkReply* reply = exchange->reply;
    if (body == nullptr || reply == nullptr) {
        return;
    }
    if (body->closedByEngine()) {
        // The page's request went: the service's reply ends with it, and its connection with that.
        exchange->reply = nullptr;
        exchangeDrop(reply);
        return;
    }
    for (qint64 room = body->room(); room > 0; room = body->room()) {
        const QByteArray piece = reply->read(std::min(room, exchangePieceAtMost));
        if (piece.isEmpty()) {
            break;
        }
        body->append(piece);
    }
    if (!exchange->replyFinished) {
        return;
    }
    const bool succeeded = reply->error() == QNetworkReply::NoError;
    if (succeeded && reply->bytesAvailable() > 0) {
        // The rest follows as the page takes what it has.
        return;
    }
    if (!succeeded) {
        service_library::Logger::Warning("Request to URL '{}' failed: {}",
                                         maskedUrl(reply->url().toString().toStdString()),
                                         reply->errorString().toStdString());
        // Before the body's end, which makes the engine read once more and find the failure.
        exchangeFail(*exchange);
    }
    body->finish(succeeded);
    exchange->reply = nullptr;
    reply->deleteLater();
}

// An answer's header, when it has one.
std::optional<QByteArray> exchangeAnswerHeader(const QNetworkReply& reply, const char* name)
{
    if (!reply.hasRawHeader(name)) {
        return std::nullopt;
    }
    return reply.rawHeader(name);
}

// Whether the answer at `url` may be passed on at all: a request read under CORS that left its
// asker's origin needs the answer's allowance at every hop, as the engine checks it.
bool exchangeCorsAllows(const ServiceExchangeState& exchange, const QUrl& url, const QNetworkReply& reply)
{
    if (!exchange.corsTainted) {
        return true;
    }
    if (corsOriginAllowed(exchangeAnswerHeader(reply, "Access-Control-Allow-Origin"),
                          exchangeAnswerHeader(reply, "Access-Control-Allow-Credentials"), exchange.askerOrigin)) {
        return true;
    }
    service_library::Logger::Warning(
        "Request to URL '{}' failed: its service does not let the origin '{}' read the answer.",
        maskedUrl(url.toString().toStdString()), exchange.askerOrigin.toStdString());
    return false;
}

void exchangeRedirect(const std::shared_ptr<ServiceExchangeState>& exchange, const QUrl& url, QNetworkReply& reply)
{
    const QUrl target = url.resolved(QUrl::fromEncoded(reply.rawHeader("Location")));
    if (++exchange->redirects > exchangeRedirectsAtMost || !target.isValid()) {
        service_library::Logger::Warning("Request to URL '{}' failed: too many or broken redirects.",
                                         maskedUrl(exchange->held.url.toString().toStdString()));
        exchangeFail(*exchange);
        return;
    }
    // Decided by the target alone: whatever its address holds, it gets the request only when it may
    // have every header the request carries.
    const QtClientHeaderHops::Carried carried = QtClientHeaderHops::carriedBy(exchange->held.headers);
    if (static_cast<int>(QtClientHeaderHops::allowedAt(target)) < static_cast<int>(carried)) {
        QtClientHeaderHops::logRefused(target, carried, true);
        exchangeFail(*exchange);
        return;
    }
    if (!exchangeCorsAllows(*exchange, url, reply)) {
        exchangeFail(*exchange);
        return;
    }
    const QString from = serviceOriginOf(url);
    const bool crossOrigin = from != serviceOriginOf(target);
    // A request read under CORS goes to another origin only without credentials in its address.
    if (exchange->readsAnswer && !exchange->askerReadsAnyOrigin && crossOrigin &&
        (!target.userName().isEmpty() || !target.password().isEmpty()) &&
        serviceOriginOf(target) != exchange->askerOrigin) {
        service_library::Logger::Warning("Request to URL '{}' failed: its redirect names credentials.",
                                         maskedUrl(target.toString().toStdString()));
        exchangeFail(*exchange);
        return;
    }
    // From an origin not the asker's to another one: the asker is no longer named, as a browser does.
    if (!exchange->askerOrigin.isEmpty() && crossOrigin && from != exchange->askerOrigin) {
        exchange->askerOrigin = QStringLiteral("null");
    }
    exchangeSend(exchange, target);
}

// The length of the body the page gets, when the answer tells it: its Content-Length, unless its
// body is decoded on the way (its length is then another) or it is a HEAD's or a part's (the
// engine would take the length for a whole body it then awaits).
qint64 exchangeExpectedLength(const ServiceExchangeState& exchange, const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (exchange.held.method != "GET" || status != 200 || reply.hasRawHeader("Content-Encoding") ||
        exchange.pageHeaders.contains("Range") || exchange.pageHeaders.contains("range")) {
        return 0;
    }
    return serviceAnswerLength(reply.rawHeader("Content-Length"));
}

void exchangeSucceed(const std::shared_ptr<ServiceExchangeState>& exchange, const QUrl& url, QNetworkReply& reply)
{
    ServiceAnswerReading reading;
    reading.askerOrigin = exchange->askerOrigin;
    reading.askerReadsAnyOrigin = exchange->askerReadsAnyOrigin;
    reading.readsAnswer = exchange->readsAnswer;
    reading.answeredFrom = url;
    reading.crossedOrigins = exchange->corsTainted;
    reading.allowOrigin = exchangeAnswerHeader(reply, "Access-Control-Allow-Origin");
    reading.allowCredentials = exchangeAnswerHeader(reply, "Access-Control-Allow-Credentials");
    if (!serviceAnswerReadable(reading)) {
        service_library::Logger::Warning(
            "Request to URL '{}' failed: its service does not let the origin '{}' read the answer.",
            maskedUrl(url.toString().toStdString()), exchange->askerOrigin.toStdString());
        exchangeFail(*exchange);
        return;
    }
    if (!serviceAnswerTypeAllowed(exchange->held.type, reply.rawHeader("X-Content-Type-Options"),
                                  reply.rawHeader("Content-Type"))) {
        service_library::Logger::Warning(
            "Request to URL '{}' failed: its answer forbids taking its type '{}' for another (nosniff).",
            maskedUrl(url.toString().toStdString()), reply.rawHeader("Content-Type").toStdString());
        exchangeFail(*exchange);
        return;
    }
    std::weak_ptr<ServiceExchangeState> weak = exchange;
    auto* body = new QtServiceBody(
        [weak] {
            if (const std::shared_ptr<ServiceExchangeState> alive = weak.lock()) {
                exchangePump(alive);
            }
        },
        exchange->job);
    body->setExpectedLength(exchangeExpectedLength(*exchange, reply));
    body->openForEngine();
    exchange->body = body;
    const QByteArray type = reply.rawHeader("Content-Type");
    exchange->job->reply(type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type, body);
    exchangePump(exchange);
}

// At the answer's headers: a redirect, a success handed to the page as it comes, or a failure.
void exchangeHeaders(const std::shared_ptr<ServiceExchangeState>& exchange, const QUrl& url, QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (QtServiceNetwork::informational(status)) {
        // Qt Network took it for the whole answer and left the real one unread on its connection.
        service_library::Logger::Warning("Request to URL '{}' failed: its service answered {} first, an informational "
                                         "answer the client cannot read past; the requests still waiting on its "
                                         "connections fail as well.",
                                         maskedUrl(url.toString().toStdString()), status);
        exchange->network->retire(reply);
        exchangeFail(*exchange);
        if (exchange->reply == &reply) {
            exchange->reply = nullptr;
        }
        exchangeDrop(&reply);
        return;
    }
    exchangeKeepCookies(*exchange, url, reply);
    if (exchange->job && status >= 200 && status < 300) {
        exchangeSucceed(exchange, url, reply);
        if (exchange->body) {
            return;
        }
    } else if (exchange->job && exchangeRedirectStatus(status) && reply.hasRawHeader("Location")) {
        exchangeRedirect(exchange, url, reply);
    } else {
        // The engine lets the client tell no status: the page's request fails.
        exchangeFail(*exchange);
    }
    if (exchange->reply == &reply) {
        exchange->reply = nullptr;
    }
    exchangeDrop(&reply);
}

// How far the address is from the asking document, as "Sec-Fetch-Site" ranks it: the document's
// own origin, its site (the scheme and registrable domain), or another (a file page and an opaque
// document are of no site).
int exchangeFetchSiteOf(const ServiceExchangeState& exchange, const QUrl& url)
{
    const QUrl asker(exchange.askerOrigin);
    if (exchange.askerOrigin.isEmpty() || exchange.askerOrigin == QStringLiteral("null") || !asker.isValid()) {
        return 2;
    }
    if (exchange.askerOrigin == serviceOriginOf(url)) {
        return 0;
    }
    const auto* jar = dynamic_cast<const QtProfileCookieJar*>(exchange.network->cookieJar());
    return jar != nullptr && jar->contextOf(url, asker) == QtProfileCookieJar::Context::SameSite ? 1 : 2;
}

void exchangeWriteFetchMetadata(ServiceExchangeState& exchange, const QUrl& url, QNetworkRequest& request)
{
    // A redirect the client follows counts as the engine counts its hops: the most cross so far.
    exchange.fetchSite = std::max(exchange.fetchSite, exchangeFetchSiteOf(exchange, url));
    static const std::array<QByteArray, 3> sites = {"same-origin", "same-site", "cross-site"};
    request.setRawHeader("Sec-Fetch-Site", sites.at(static_cast<std::size_t>(exchange.fetchSite)));
    // What the engine writes for the kinds handed over (QtOwnServiceRequests::handOverKind: `fetch`,
    // XHR, an event stream). It does not tell a `fetch` of the mode "no-cors" from one of "cors", so
    // that reads as the common one.
    request.setRawHeader("Sec-Fetch-Mode", "cors");
    request.setRawHeader("Sec-Fetch-Dest", "empty");
}

// The request as it leaves for `url`, with the page's headers, the client's, the fetch metadata and
// the cookies.
QNetworkRequest exchangeRequest(ServiceExchangeState& exchange, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The cookies are composed below, and the answer's kept at its headers.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setSslConfiguration(exchangeTls());
    request.setTransferTimeout(exchangeTransferTimeoutMilliseconds);
    for (auto header = exchange.pageHeaders.constBegin(); header != exchange.pageHeaders.constEnd(); ++header) {
        // The page's cookies are the engine's; the store's come below.
        if (!exchangeHeaderIs(header.key(), "Cookie")) {
            request.setRawHeader(header.key(), header.value());
        }
    }
    for (const auto& [name, value] : exchange.held.headers) {
        if (!exchangeHeaderIs(QByteArray::fromStdString(name), "Cookie")) {
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
    }
    exchangeWriteFetchMetadata(exchange, url, request);
    const QByteArray cookies = exchangeCookies(exchange, url);
    if (!cookies.isEmpty()) {
        request.setRawHeader("Cookie", cookies);
    }
    // A request that reads an answer of another origin names its asker, so that the service can
    // answer whether it may (the engine names none for the client's scheme).
    if (exchange.corsTainted && !exchange.askerOrigin.isEmpty() && !request.hasRawHeader("Origin")) {
        request.setRawHeader("Origin", exchange.askerOrigin.toUtf8());
    }
    return request;
}

// The preflight the engine asks before a request of another origin with headers of the page that
// are not safelisted: without credentials (no cookies, none of the client's headers), not redirected.
void exchangePreflight(const std::shared_ptr<ServiceExchangeState>& exchange, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setSslConfiguration(exchangeTls());
    request.setTransferTimeout(exchangeTransferTimeoutMilliseconds);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Origin", exchange->askerOrigin.toUtf8());
    request.setRawHeader("Access-Control-Request-Method", exchange->held.method);
    request.setRawHeader("Access-Control-Request-Headers", exchange->unsafeHeaderNames.join(','));
    for (auto header = exchange->pageHeaders.constBegin(); header != exchange->pageHeaders.constEnd(); ++header) {
        if (exchangeHeaderIs(header.key(), "User-Agent")) {
            request.setRawHeader(header.key(), header.value());
        }
    }
    static const std::array<QByteArray, 3> sites = {"same-origin", "same-site", "cross-site"};
    request.setRawHeader("Sec-Fetch-Site", sites.at(static_cast<std::size_t>(
                                               std::max(exchange->fetchSite, exchangeFetchSiteOf(*exchange, url)))));
    request.setRawHeader("Sec-Fetch-Mode", "cors");
    request.setRawHeader("Sec-Fetch-Dest", "empty");
    QNetworkReply* reply = exchange->network->current().sendCustomRequest(request, "OPTIONS");
    QObject::connect(exchange->job, &QObject::destroyed, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply, url] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (QtServiceNetwork::informational(status)) {
            // As for any answer (exchangeHeaders): its connection holds the real one unread.
            exchange->network->retire(*reply);
        }
        if (!exchange->job) {
            return;
        }
        CorsPreflightAnswer answer;
        answer.status = status;
        answer.allowOrigin = exchangeAnswerHeader(*reply, "Access-Control-Allow-Origin");
        answer.allowCredentials = exchangeAnswerHeader(*reply, "Access-Control-Allow-Credentials");
        answer.allowHeaders = reply->rawHeader("Access-Control-Allow-Headers");
        if (!corsPreflightAllows(answer, exchange->askerOrigin, exchange->unsafeHeaderNames)) {
            service_library::Logger::Warning(
                "Request to URL '{}' failed: its service's preflight does not let the origin '{}' send the "
                "headers '{}'.",
                maskedUrl(url.toString().toStdString()), exchange->askerOrigin.toStdString(),
                exchange->unsafeHeaderNames.join(',').toStdString());
            exchangeFail(*exchange);
            return;
        }
        exchangeSendNow(exchange, url);
    });
}

void exchangeSend(const std::shared_ptr<ServiceExchangeState>& exchange, const QUrl& url)
{
    // Read under CORS at another origin than the asker's: tainted from here on, and asked first
    // whether the page's own headers may go there.
    if (exchange->readsAnswer && !exchange->askerReadsAnyOrigin && serviceOriginOf(url) != exchange->askerOrigin) {
        exchange->corsTainted = true;
    }
    if (exchange->corsTainted && !exchange->unsafeHeaderNames.isEmpty()) {
        exchangePreflight(exchange, url);
        return;
    }
    exchangeSendNow(exchange, url);
}

void exchangeSendNow(const std::shared_ptr<ServiceExchangeState>& exchange, const QUrl& url)
{
    const QNetworkRequest request = exchangeRequest(*exchange, url);
    QNetworkReply* reply = exchange->held.method == "HEAD" ? exchange->network->current().head(request)
                                                           : exchange->network->current().get(request);
    reply->setReadBufferSize(exchangeReplyBufferedAtMost);
    exchange->reply = reply;
    exchange->replyFinished = false;
    // The page's request ended first: the reply goes (and is cancelled) with it.
    QObject::connect(exchange->job, &QObject::destroyed, reply, &QObject::deleteLater);
    auto decided = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange, reply, decided, url] {
        if (*decided) {
            return;
        }
        *decided = true;
        QtServiceNetwork::answerBegan(*reply);
        exchangeHeaders(exchange, url, *reply);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange] { exchangePump(exchange); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply, decided, url] {
        if (!*decided) {
            *decided = true;
            // A connection kept alive may close as a request goes out on it, and Qt Network fails
            // the requests waiting for it too: one of them (a GET or a HEAD) goes once more on a
            // new one, as a browser does.
            if (reply->error() == QNetworkReply::RemoteHostClosedError && !exchange->resent && exchange->job) {
                exchange->resent = true;
                reply->deleteLater();
                exchangeSendNow(exchange, url);
                return;
            }
            // No headers came: the service was not reached, or the connection failed.
            service_library::Logger::Warning("Request to URL '{}' failed: {}", maskedUrl(url.toString().toStdString()),
                                             reply->errorString().toStdString());
            exchangeFail(*exchange);
            exchange->reply = nullptr;
            reply->deleteLater();
            return;
        }
        if (exchange->reply == reply) {
            exchange->replyFinished = true;
            exchangePump(exchange);
        }
    });
}

// The page's own "Origin", were the engine to give one.
std::optional<QByteArray> exchangePageOrigin(const QMap<QByteArray, QByteArray>& pageHeaders)
{
    for (auto header = pageHeaders.constBegin(); header != pageHeaders.constEnd(); ++header) {
        if (exchangeHeaderIs(header.key(), "Origin")) {
            return header.value();
        }
    }
    return std::nullopt;
}

// The asker's origin as its document has it: "null" for an opaque one.
QString exchangeAskerOrigin(const QWebEngineUrlRequestJob& job, const QMap<QByteArray, QByteArray>& pageHeaders)
{
    if (const std::optional<QByteArray> origin = exchangePageOrigin(pageHeaders)) {
        return QString::fromUtf8(*origin);
    }
    const QUrl initiator = job.initiator();
    if (!initiator.host().isEmpty()) {
        return serviceOriginOf(initiator);
    }
    return initiator.isEmpty() ? QString() : QStringLiteral("null");
}

}  // namespace

void failServiceRequest(QWebEngineUrlRequestJob& job)
{
    job.redirect(QUrl(QStringLiteral("about:blank")));
}

QString serviceOriginOf(const QUrl& url)
{
    if (url.host().isEmpty()) {
        return {};
    }
    QUrl origin;
    const QString scheme = url.scheme().toLower();
    origin.setScheme(scheme);
    origin.setHost(url.host());
    const int defaultPort = scheme == QStringLiteral("https") ? 443 : scheme == QStringLiteral("http") ? 80 : -1;
    if (url.port() != -1 && url.port() != defaultPort) {
        origin.setPort(url.port());
    }
    return origin.toString(QUrl::FullyEncoded);
}

bool serviceAnswerTypeAllowed(QWebEngineUrlRequestInfo::ResourceType kind, const QByteArray& typeOptions,
                              const QByteArray& type)
{
    const QList<QByteArray> options = typeOptions.split(',');
    if (options.front().trimmed().toLower() != "nosniff") {
        return true;
    }
    const qsizetype semicolon = type.indexOf(';');
    const QByteArray essence = (semicolon < 0 ? type : type.left(semicolon)).trimmed().toLower();
    if (kind == QWebEngineUrlRequestInfo::ResourceTypeStylesheet) {
        return essence == "text/css";
    }
    if (kind != QWebEngineUrlRequestInfo::ResourceTypeScript) {
        return true;
    }
    static const std::array<const char*, 16> javaScript = {
        "application/ecmascript", "application/javascript", "application/x-ecmascript", "application/x-javascript",
        "text/ecmascript",        "text/javascript",        "text/javascript1.0",       "text/javascript1.1",
        "text/javascript1.2",     "text/javascript1.3",     "text/javascript1.4",       "text/javascript1.5",
        "text/jscript",           "text/livescript",        "text/x-ecmascript",        "text/x-javascript"};
    return std::any_of(javaScript.begin(), javaScript.end(),
                       [&essence](const char* known) { return essence == known; });
}

qint64 serviceAnswerLength(const QByteArray& contentLength)
{
    bool known = false;
    const qint64 length = contentLength.trimmed().toLongLong(&known);
    return known && length > 0 ? length : 0;
}

bool serviceAnswerReadable(const ServiceAnswerReading& reading)
{
    if (!reading.readsAnswer || reading.askerReadsAnyOrigin) {
        return true;
    }
    if (!reading.crossedOrigins && !reading.askerOrigin.isEmpty() &&
        reading.askerOrigin == serviceOriginOf(reading.answeredFrom)) {
        return true;
    }
    return corsOriginAllowed(reading.allowOrigin, reading.allowCredentials, reading.askerOrigin);
}

void exchangeServiceRequest(QtServiceNetwork& network, QWebEngineUrlRequestJob& job, QtOwnServiceRequests::Held held)
{
    auto exchange = std::make_shared<ServiceExchangeState>();
    exchange->network = &network;
    exchange->job = &job;
    exchange->pageHeaders = job.requestHeaders();
    exchange->held = std::move(held);
    exchange->askerOrigin = exchangeAskerOrigin(job, exchange->pageHeaders);
    const QUrl initiator = job.initiator();
    exchange->askerReadsAnyOrigin = initiator.isLocalFile() || initiator.scheme() == QStringLiteral("file");
    exchange->readsAnswer = exchangePageOrigin(exchange->pageHeaders).has_value() ||
                            exchange->held.type == QWebEngineUrlRequestInfo::ResourceTypeXhr;
    exchange->unsafeHeaderNames = corsUnsafeHeaderNames(exchange->pageHeaders);
    exchangeSend(exchange, exchange->held.url);
}

}  // namespace tolvan::browser::internals::qtwebengine
