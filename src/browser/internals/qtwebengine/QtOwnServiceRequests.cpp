#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"

#include "browser/internals/qtwebengine/QtProfileCookieJar.h"
#include "browser/internals/qtwebengine/QtServiceExchange.h"
#include "browser/internals/qtwebengine/QtServiceNetwork.h"

#include <fmt/format.h>

#include <QMap>
#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <chrono>
#include <string>
#include <tuple>
#include <utility>

namespace tolvan::browser::internals::qtwebengine {

namespace {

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

// The mark a mirrored address carries in its fragment.
std::string markOf(const QUrl& mirrored)
{
    return mirrored.fragment(QUrl::FullyEncoded).toStdString();
}

// 128 bits of the system's randomness, as hex: no page can guess another request's mark.
std::string newMark()
{
    std::string mark;
    for (int word = 0; word < 4; ++word) {
        mark += fmt::format("{:08x}", QRandomGenerator::system()->generate());
    }
    return mark;
}

// The engine's `EventSource` asks for its type alone.
bool asksEventStream(const QWebEngineUrlRequestJob& job)
{
    const QMap<QByteArray, QByteArray> headers = job.requestHeaders();
    for (auto header = headers.constBegin(); header != headers.constEnd(); ++header) {
        if (header.key().compare("Accept", Qt::CaseInsensitive) == 0 &&
            header.value().trimmed() == "text/event-stream") {
            return true;
        }
    }
    return false;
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
    // The client's headers go only with a request it can tell the asking document's own script
    // asked for. The engine tells a request's kind, method, address, initiator and first party, and
    // asks what an answer names (a `Link` of any answer, the page's or another origin's sheet,
    // image, script or `fetch`, and an early hint) as the document's own requests, with that
    // document as initiator and the navigation type "link" the page's own markup has too:
    //
    // | kind as the engine tells it  | who may have asked it                               | handed over |
    // | ---------------------------- | --------------------------------------------------- | ----------- |
    // | fetch, XHR, event stream     | the document's script only (no `Link` relation, no  | a GET, HEAD |
    // |                              | early hint, no sheet asks it; `as=fetch` is of none) | w/o fragment|
    // | script (classic or module)   | the markup, or a `Link` preload (`as=script`) or    | no          |
    // |                              | `modulepreload` of any answer: told alike            |             |
    // | prefetch                     | the markup, or a `Link` prefetch of any answer      | no          |
    // | image, font, sheet, no kind  | the markup, a sheet of any origin, a `Link` preload | no          |
    // | anything else                | -                                                   | no          |
    if (info.requestMethod() != "GET" && info.requestMethod() != "HEAD") {
        return false;
    }
    // Whatever its kind, an address with a fragment cannot be told from a hop of a chain the engine
    // sends (QtClientHeaderHops::marksChain).
    if (info.requestUrl().hasFragment()) {
        return false;
    }
    // Read under CORS (QtServiceCors): to any own origin.
    return handOverKind(info.resourceType());
}

bool QtOwnServiceRequests::handOverKind(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type == QWebEngineUrlRequestInfo::ResourceTypeXhr;
}

bool QtOwnServiceRequests::namedKind(QWebEngineUrlRequestInfo::ResourceType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeSubResource:
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch:
        return true;
    default:
        return false;
    }
}

QtOwnServiceRequests::QtOwnServiceRequests(QWebEngineProfile* profile) : QWebEngineUrlSchemeHandler(profile)
{
    // The network owns the jar: the profile's store is the one store of cookies.
    m_jar = new QtProfileCookieJar(profile->cookieStore());
    m_network = std::make_unique<QtServiceNetwork>(m_jar);
    profile->installUrlSchemeHandler(mirroredHttps, this);
    profile->installUrlSchemeHandler(mirroredHttp, this);
}

QtOwnServiceRequests::~QtOwnServiceRequests() = default;

QUrl QtOwnServiceRequests::handOver(const QWebEngineUrlRequestInfo& info, const QUrl& original,
                                    const engine::HeaderMap& headers)
{
    dropExpired();
    QUrl mirrored = mirrorOf(original.adjusted(QUrl::RemoveFragment));
    Held held = heldOf(info, serviceKeyOf(mirrored), original, headers);
    held.givenAt = std::chrono::steady_clock::now();
    std::string mark = newMark();
    mirrored.setFragment(QString::fromStdString(mark));
    m_held.insert_or_assign(std::move(mark), std::move(held));
    return mirrored;
}

void QtOwnServiceRequests::dropExpired()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastSweep < std::chrono::seconds(1)) {
        return;
    }
    m_lastSweep = now;
    const auto lifetime = std::chrono::seconds(markLifetimeSeconds);
    std::erase_if(m_held, [&](const auto& entry) { return now - entry.second.givenAt > lifetime; });
}

QtOwnServiceRequests::Held QtOwnServiceRequests::heldOf(const QWebEngineUrlRequestInfo& info, const QString& key,
                                                        const QUrl& original, const engine::HeaderMap& headers) const
{
    // The engine names the top document of the page that asked (its visible address).
    const bool crossSite = m_jar->contextOf(original, info.firstPartyUrl()) == QtProfileCookieJar::Context::CrossSite;
    return Held{key,
                heldOriginOf(info.initiator()),
                original,
                info.requestMethod(),
                info.resourceType(),
                headers,
                crossSite,
                false,
                {}};
}

bool QtOwnServiceRequests::sameRequest(const Held& held, const QWebEngineUrlRequestInfo& info)
{
    return held.key == serviceKeyOf(info.requestUrl()) && held.type == info.resourceType() &&
           held.method == info.requestMethod() && held.initiator == heldOriginOf(info.initiator());
}

bool QtOwnServiceRequests::admit(const QWebEngineUrlRequestInfo& info)
{
    dropExpired();
    // Only the request that carries its mark, and only as the check handed it over.
    const auto found = m_held.find(markOf(info.requestUrl()));
    if (found == m_held.end()) {
        return false;
    }
    Held& held = found->second;
    if (held.admitted || !sameRequest(held, info)) {
        return false;
    }
    held.admitted = true;
    held.givenAt = std::chrono::steady_clock::now();
    return true;
}

bool QtOwnServiceRequests::renews(const QWebEngineUrlRequestInfo& info) const
{
    const auto found = m_streams.find(markOf(info.requestUrl()));
    // A reconnection the engine gave up before it started leaves its hand-over held: the next one
    // takes its place.
    return isOwnAddress(info.requestUrl()) && found != m_streams.end() && sameRequest(found->second, info);
}

void QtOwnServiceRequests::renew(const QWebEngineUrlRequestInfo& info, const QUrl& original,
                                 const engine::HeaderMap& headers)
{
    if (!renews(info)) {
        return;
    }
    dropExpired();
    Held held = heldOf(info, serviceKeyOf(info.requestUrl()), original.adjusted(QUrl::RemoveFragment), headers);
    held.admitted = true;
    held.givenAt = std::chrono::steady_clock::now();
    m_held.insert_or_assign(markOf(info.requestUrl()), std::move(held));
}

void QtOwnServiceRequests::requestStarted(QWebEngineUrlRequestJob* job)
{
    const auto found = m_held.find(markOf(job->requestUrl()));
    if (found == m_held.end() || !found->second.admitted || found->second.key != serviceKeyOf(job->requestUrl()) ||
        found->second.method != job->requestMethod() || found->second.initiator != heldOriginOf(job->initiator())) {
        // Made up or replayed: a network error for every kind of request.
        failServiceRequest(*job);
        return;
    }
    Held held = std::move(found->second);
    const std::string mark = found->first;
    // Each mark serves one request.
    m_held.erase(found);
    const bool stream = held.type == QWebEngineUrlRequestInfo::ResourceTypeXhr && asksEventStream(*job);
    if (stream && m_streams.find(mark) == m_streams.end()) {
        m_streams.emplace(mark, Held{held.key, held.initiator, held.url, held.method, held.type, {}, false, false, {}});
        m_streamOrder.push_back(mark);
        if (m_streamOrder.size() > streamsAtMost) {
            m_streams.erase(m_streamOrder.front());
            m_streamOrder.pop_front();
        }
    }
    exchangeServiceRequest(*m_network, *job, std::move(held));
}

}  // namespace tolvan::browser::internals::qtwebengine
