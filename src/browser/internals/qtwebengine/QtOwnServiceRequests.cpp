#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"

#include "browser/internals/MaskedUrl.h"
#include "browser/internals/qtwebengine/QtClientHeaderHops.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "service_library/Logger.h"

#include <QBuffer>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <algorithm>
#include <tuple>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Requests handed over whose page request has not come yet (one that never comes is dropped).
constexpr std::size_t heldAtMost = 256;
// As the engine's own limit.
constexpr int redirectsAtMost = 20;

const QByteArray mirroredHttps = QByteArrayLiteral("tolvan-https");
const QByteArray mirroredHttp = QByteArrayLiteral("tolvan-http");

// A document's origin as both the request check and the scheme handler see it (the engine writes a
// trailing "/" in one and not in the other); empty for none or an opaque one.
QString serviceOriginOf(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty()) {
        return QString();
    }
    QString origin = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower();
    if (url.port(-1) != -1) {
        origin += QLatin1Char(':') + QString::number(url.port());
    }
    return origin;
}

QString serviceKeyOf(const QUrl& mirrored)
{
    return mirrored.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// The roots the engine's pages trust: the system's and the configured one.
QSslConfiguration serviceTls()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const std::string& root = QtEngine::settings().trustedRootCertificateFile;
    if (!root.empty()) {
        configuration.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(root)));
    }
    return configuration;
}

bool serviceRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct ServiceExchange {
    QNetworkAccessManager* network = nullptr;
    QPointer<QWebEngineUrlRequestJob> job;
    QMap<QByteArray, QByteArray> pageHeaders;
    QtOwnServiceRequests::Held held;
    int redirects = 0;
};

void sendService(const std::shared_ptr<ServiceExchange>& exchange, const QUrl& url);

void answerService(const std::shared_ptr<ServiceExchange>& exchange, const QUrl& url, QNetworkReply& reply)
{
    QWebEngineUrlRequestJob* job = exchange->job;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (serviceRedirectStatus(status) && reply.hasRawHeader("Location")) {
        const QUrl target = url.resolved(QUrl::fromEncoded(reply.rawHeader("Location")));
        if (++exchange->redirects > redirectsAtMost || !target.isValid()) {
            service_library::Logger::Warning("Request to URL '{}' failed: too many or broken redirects.",
                                             maskedUrl(exchange->held.url.toString().toStdString()));
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        // Decided by the target alone: whatever its address holds, it gets the request only when
        // it may have every header the request carries.
        const QtClientHeaderHops::Carried carried = QtClientHeaderHops::carriedBy(exchange->held.headers);
        if (static_cast<int>(QtClientHeaderHops::allowedAt(target)) < static_cast<int>(carried)) {
            QtClientHeaderHops::logRefused(target, carried, true);
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        sendService(exchange, target);
        return;
    }
    if (status >= 200 && status < 300) {
        // Not handed over as it came (no headers were told before the end).
        auto* body = new QBuffer(job);
        body->setData(reply.readAll());
        const QByteArray type = reply.rawHeader("Content-Type");
        job->reply(type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type, body);
        return;
    }
    if (reply.error() != QNetworkReply::NoError && status == 0) {
        service_library::Logger::Warning("Request to URL '{}' failed: {}", maskedUrl(url.toString().toStdString()),
                                         reply.errorString().toStdString());
    }
    job->fail(status == 404 || status == 410   ? QWebEngineUrlRequestJob::UrlNotFound
              : status == 401 || status == 403 ? QWebEngineUrlRequestJob::RequestDenied
                                               : QWebEngineUrlRequestJob::RequestFailed);
}

void sendService(const std::shared_ptr<ServiceExchange>& exchange, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(serviceTls());
    for (auto header = exchange->pageHeaders.constBegin(); header != exchange->pageHeaders.constEnd(); ++header) {
        // The page's cookies are the engine's; the client's language pair comes with its headers.
        if (header.key().compare("Cookie", Qt::CaseInsensitive) != 0) {
            request.setRawHeader(header.key(), header.value());
        }
    }
    for (const auto& [name, value] : exchange->held.headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    QNetworkReply* reply =
        exchange->held.method == "HEAD" ? exchange->network->head(request) : exchange->network->get(request);
    // The page's request ended first: the reply goes (and is cancelled) with it.
    QObject::connect(exchange->job, &QObject::destroyed, reply, &QObject::deleteLater);
    auto handed = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange, reply, handed] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray type = reply->rawHeader("Content-Type");
        // Only an event stream, which never ends, is handed over as it comes: the engine does not
        // see the end of a reply handed over before it finished, so an image or a script would stay
        // loading for good. Every other answer is handed over whole once it finished.
        if (*handed || !exchange->job || status < 200 || status >= 300 ||
            !type.trimmed().toLower().startsWith("text/event-stream")) {
            return;
        }
        *handed = true;
        exchange->job->reply(type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type, reply);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply, handed, url] {
        if (*handed) {
            return;
        }
        reply->deleteLater();
        if (exchange->job) {
            answerService(exchange, url, *reply);
        }
    });
}

}  // namespace

void QtOwnServiceRequests::registerScheme()
{
    for (const auto& [name, port, secure] :
         {std::tuple{mirroredHttps, 443, true}, std::tuple{mirroredHttp, 80, false}}) {
        if (QWebEngineUrlScheme::schemeByName(name).name() == name) {
            continue;
        }
        QWebEngineUrlScheme own(name);
        // With a host and a port, as the address it mirrors: references resolve as they would there,
        // and each host is an origin of its own.
        own.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
        own.setDefaultPort(port);
        // As secure as the scheme it mirrors (an "http" one is mixed content in an "https" page, as
        // the original would be). The engine lets every document read a CORS-enabled scheme's
        // answers; the handler applies the service's own CORS answer instead.
        own.setFlags(secure ? QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
                            : QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(own);
    }
}

bool QtOwnServiceRequests::isOwnAddress(const QUrl& url)
{
    const QByteArray scheme = url.scheme().toLatin1();
    return scheme == mirroredHttps || scheme == mirroredHttp;
}

QUrl QtOwnServiceRequests::mirrorOf(const QUrl& original)
{
    const QString scheme = original.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return QUrl();
    }
    QUrl mirrored = original;
    mirrored.setScheme(QString::fromLatin1(scheme == QLatin1String("https") ? mirroredHttps : mirroredHttp));
    return mirrored;
}

QUrl QtOwnServiceRequests::originalOf(const QUrl& mirrored)
{
    const QByteArray scheme = mirrored.scheme().toLatin1();
    if (scheme != mirroredHttps && scheme != mirroredHttp) {
        return QUrl();
    }
    QUrl original = mirrored;
    original.setScheme(scheme == mirroredHttps ? QStringLiteral("https") : QStringLiteral("http"));
    return original;
}

QtOwnServiceRequests* QtOwnServiceRequests::of(QWebEngineProfile* profile)
{
    if (profile == nullptr) {
        return nullptr;
    }
    return dynamic_cast<QtOwnServiceRequests*>(
        const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(mirroredHttps)));
}

bool QtOwnServiceRequests::handsOver(const QWebEngineUrlRequestInfo& info)
{
    if (info.requestMethod() != "GET" && info.requestMethod() != "HEAD") {
        return false;
    }
    switch (info.resourceType()) {
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeSubResource:
    case QWebEngineUrlRequestInfo::ResourceTypeXhr:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch:
        return true;
    default:
        return false;
    }
}

QtOwnServiceRequests::QtOwnServiceRequests(QWebEngineProfile* profile)
    : QWebEngineUrlSchemeHandler(profile), m_network(std::make_unique<QNetworkAccessManager>())
{
    profile->installUrlSchemeHandler(mirroredHttps, this);
    profile->installUrlSchemeHandler(mirroredHttp, this);
}

QtOwnServiceRequests::~QtOwnServiceRequests() = default;

QUrl QtOwnServiceRequests::handOver(const QWebEngineUrlRequestInfo& info, const QUrl& original,
                                    const engine::HeaderMap& headers)
{
    const QUrl mirrored = mirrorOf(original);
    m_held.push_back(Held{serviceKeyOf(mirrored), serviceOriginOf(info.initiator()), original, info.requestMethod(),
                          info.resourceType(), headers});
    if (m_held.size() > heldAtMost) {
        m_held.pop_front();
    }
    return mirrored;
}

void QtOwnServiceRequests::hold(const QWebEngineUrlRequestInfo& info, const QUrl& original,
                                const engine::HeaderMap& headers)
{
    m_held.push_back(Held{serviceKeyOf(info.requestUrl()), serviceOriginOf(info.initiator()), original,
                          info.requestMethod(), info.resourceType(), headers});
    if (m_held.size() > heldAtMost) {
        m_held.pop_front();
    }
}

bool QtOwnServiceRequests::admits(const QWebEngineUrlRequestInfo& info) const
{
    const QString key = serviceKeyOf(info.requestUrl());
    const QString initiator = serviceOriginOf(info.initiator());
    return std::any_of(m_held.begin(), m_held.end(), [&](const Held& held) {
        return held.key == key && held.type == info.resourceType() && held.method == info.requestMethod() &&
               held.initiator == initiator;
    });
}

void QtOwnServiceRequests::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QString key = serviceKeyOf(job->requestUrl());
    const QString initiator = serviceOriginOf(job->initiator());
    // The oldest of the same address, method and document: each handed-over request serves one.
    const auto found = std::find_if(m_held.begin(), m_held.end(), [&](const Held& held) {
        return held.key == key && held.method == job->requestMethod() && held.initiator == initiator;
    });
    if (found == m_held.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    auto exchange = std::make_shared<ServiceExchange>();
    exchange->network = m_network.get();
    exchange->job = job;
    exchange->pageHeaders = job->requestHeaders();
    exchange->held = std::move(*found);
    // Each handed-over address serves one request.
    m_held.erase(found);
    sendService(exchange, exchange->held.url);
}

}  // namespace tolvan::browser::internals::qtwebengine
