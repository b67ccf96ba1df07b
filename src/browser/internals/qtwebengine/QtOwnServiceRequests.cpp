#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"

#include "browser/internals/qtwebengine/QtProfileCookieJar.h"
#include "browser/internals/qtwebengine/QtServiceExchange.h"

#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <fmt/format.h>

#include <algorithm>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Requests handed over whose page request has not come yet (one that never comes is dropped).
constexpr std::size_t heldAtMost = 256;

std::string serviceRequestKey()
{
    std::string key;
    for (int index = 0; index < 4; ++index) {
        key += fmt::format("{:08x}", QRandomGenerator::system()->generate());
    }
    return key;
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
    // The manager owns the jar: the profile's store is the one store of cookies.
    m_network->setCookieJar(new QtProfileCookieJar(profile->cookieStore()));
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
    Held held = std::move(*found);
    // Each handed-over address serves one request.
    m_held.erase(found);
    exchangeServiceRequest(*m_network, *job, std::move(held));
}

}  // namespace tolvan::browser::internals::qtwebengine
