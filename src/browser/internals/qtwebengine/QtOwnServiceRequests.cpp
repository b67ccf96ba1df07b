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
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <fmt/format.h>

#include <algorithm>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Requests handed over whose page request has not come yet (one that never comes is dropped).
constexpr std::size_t heldAtMost = 256;
// As the engine's own limit.
constexpr int redirectsAtMost = 20;

std::string serviceRequestKey()
{
    std::string key;
    for (int index = 0; index < 4; ++index) {
        key += fmt::format("{:08x}", QRandomGenerator::system()->generate());
    }
    return key;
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

const QByteArray& QtOwnServiceRequests::scheme()
{
    static const QByteArray name = QByteArrayLiteral("tolvan-service");
    return name;
}

void QtOwnServiceRequests::registerScheme()
{
    if (QWebEngineUrlScheme::schemeByName(scheme()).name() == scheme()) {
        return;
    }
    QWebEngineUrlScheme own(scheme());
    own.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // As secure as the https pages that ask, and readable by their scripts as their request was.
    own.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(own);
}

QtOwnServiceRequests* QtOwnServiceRequests::of(QWebEngineProfile* profile)
{
    if (profile == nullptr) {
        return nullptr;
    }
    return dynamic_cast<QtOwnServiceRequests*>(
        const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(scheme())));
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
    profile->installUrlSchemeHandler(scheme(), this);
}

QtOwnServiceRequests::~QtOwnServiceRequests() = default;

QUrl QtOwnServiceRequests::handOver(const QWebEngineUrlRequestInfo& info, const engine::HeaderMap& headers)
{
    Held held{serviceRequestKey(), info.requestUrl(), info.requestMethod(), info.resourceType(), headers};
    QUrl address;
    address.setScheme(QString::fromLatin1(scheme()));
    address.setPath(QString::fromStdString(held.key));
    m_held.push_back(std::move(held));
    if (m_held.size() > heldAtMost) {
        m_held.pop_front();
    }
    return address;
}

bool QtOwnServiceRequests::admits(const QWebEngineUrlRequestInfo& info) const
{
    const std::string key = info.requestUrl().path().toStdString();
    return std::any_of(m_held.begin(), m_held.end(), [&](const Held& held) {
        return held.key == key && held.type == info.resourceType() && held.method == info.requestMethod();
    });
}

void QtOwnServiceRequests::requestStarted(QWebEngineUrlRequestJob* job)
{
    const std::string key = job->requestUrl().path().toStdString();
    const auto found = std::find_if(m_held.begin(), m_held.end(), [&](const Held& held) { return held.key == key; });
    if (found == m_held.end() || found->method != job->requestMethod()) {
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
