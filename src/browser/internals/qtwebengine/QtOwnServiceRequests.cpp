#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"

#include "browser/internals/qtwebengine/QtProfileCookieJar.h"
#include "browser/internals/qtwebengine/QtServiceExchange.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <algorithm>
#include <tuple>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Requests handed over whose page request has not come yet (one that never comes is dropped).
constexpr std::size_t heldAtMost = 256;

const QByteArray mirroredHttps = QByteArrayLiteral("tolvan-https");
const QByteArray mirroredHttp = QByteArrayLiteral("tolvan-http");

// A document's origin as both the request check and the scheme handler see it (the engine writes a
// trailing "/" in one and not in the other); empty for none or an opaque one.
QString heldOriginOf(const QUrl& url)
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
        // answers; the handler applies the service's own CORS answer instead. A page's security
        // policy was applied at the original address before the request was handed over (the engine
        // decides it before the request check), and no page's policy names this scheme, so it is not
        // checked here: the request check lets through only its own hand-overs and sends any other
        // request at a mirrored address to its original, where the policy is decided.
        const QWebEngineUrlScheme::Flags flags =
            QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::ContentSecurityPolicyIgnored;
        own.setFlags(secure ? flags | QWebEngineUrlScheme::SecureScheme : flags);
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
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch:
        return true;
    default:
        return false;
    }
}

QtOwnServiceRequests::QtOwnServiceRequests(QWebEngineProfile* profile)
    : QWebEngineUrlSchemeHandler(profile), m_network(std::make_unique<QNetworkAccessManager>())
{
    // The manager owns the jar: the profile's store is the one store of cookies.
    m_jar = new QtProfileCookieJar(profile->cookieStore());
    m_network->setCookieJar(m_jar);
    // As the engine, which runs without a proxy: one route for every request of a page.
    m_network->setProxy(QNetworkProxy::NoProxy);
    profile->installUrlSchemeHandler(mirroredHttps, this);
    profile->installUrlSchemeHandler(mirroredHttp, this);
}

QtOwnServiceRequests::~QtOwnServiceRequests() = default;

QUrl QtOwnServiceRequests::handOver(const QWebEngineUrlRequestInfo& info, const QUrl& original,
                                    const engine::HeaderMap& headers)
{
    const QUrl mirrored = mirrorOf(original);
    m_held.push_back(heldOf(info, serviceKeyOf(mirrored), original, headers));
    if (m_held.size() > heldAtMost) {
        m_held.pop_front();
    }
    return mirrored;
}

QtOwnServiceRequests::Held QtOwnServiceRequests::heldOf(const QWebEngineUrlRequestInfo& info, const QString& key,
                                                        const QUrl& original, const engine::HeaderMap& headers) const
{
    // The engine names the top document of the page that asked (its visible address).
    const bool crossSite = m_jar->contextOf(original, info.firstPartyUrl()) == QtProfileCookieJar::Context::CrossSite;
    return Held{
        key,  heldOriginOf(info.initiator()), original, info.requestMethod(), info.resourceType(), headers, crossSite,
        false};
}

bool QtOwnServiceRequests::admit(const QWebEngineUrlRequestInfo& info)
{
    const QString key = serviceKeyOf(info.requestUrl());
    const QString initiator = heldOriginOf(info.initiator());
    // The oldest not yet admitted: each hand-over lets one request at its address through.
    const auto found = std::find_if(m_held.begin(), m_held.end(), [&](const Held& held) {
        return !held.admitted && held.key == key && held.type == info.resourceType() &&
               held.method == info.requestMethod() && held.initiator == initiator;
    });
    if (found == m_held.end()) {
        return false;
    }
    found->admitted = true;
    return true;
}

void QtOwnServiceRequests::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QString key = serviceKeyOf(job->requestUrl());
    const QString initiator = heldOriginOf(job->initiator());
    // The oldest of the same address, method and document: each handed-over request serves one.
    const auto found = std::find_if(m_held.begin(), m_held.end(), [&](const Held& held) {
        return held.admitted && held.key == key && held.method == job->requestMethod() && held.initiator == initiator;
    });
    if (found == m_held.end()) {
        // Made up or replayed: a network error for every kind of request.
        failServiceRequest(*job);
        return;
    }
    Held held = std::move(*found);
    // Each handed-over address serves one request.
    m_held.erase(found);
    exchangeServiceRequest(*m_network, *job, std::move(held));
}

}  // namespace tolvan::browser::internals::qtwebengine
