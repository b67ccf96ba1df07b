#include "browser/internals/qtwebengine/QtProfileCookieJar.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QWebEngineCookieStore>

#include <algorithm>

namespace tolvan::browser::internals::qtwebengine {

QtProfileCookieJar::QtProfileCookieJar(QWebEngineCookieStore* store, QObject* parent)
    : QNetworkCookieJar(parent), m_store(store)
{
    if (store == nullptr) {
        return;
    }
    // The base jar's list is the mirror: the same cookie (name, domain, path) is replaced.
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, this,
                     [this](const QNetworkCookie& cookie) { QNetworkCookieJar::insertCookie(cookie); });
    // The engine reports an overwrite as the old cookie's removal, then the new one's addition: a
    // removal of a value the mirror no longer holds (the client's copy of the new one took its
    // place) is that overwrite's, and the addition follows.
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
        const QList<QNetworkCookie> held = allCookies();
        const bool same = std::any_of(held.begin(), held.end(), [&cookie](const QNetworkCookie& entry) {
            return entry.hasSameIdentifier(cookie) && entry.value() == cookie.value();
        });
        if (same) {
            QNetworkCookieJar::deleteCookie(cookie);
        }
    });
    // Asks the store to announce what it holds already (the engine of Debian 12 announces nothing).
    store->loadAllCookies();
}

QtProfileCookieJar::~QtProfileCookieJar() = default;

QtProfileCookieJar::Context QtProfileCookieJar::contextOf(const QUrl& request, const QUrl& topDocument) const
{
    const QString host = request.host().toLower();
    const QString top = topDocument.host().toLower();
    if (request.scheme() != topDocument.scheme() || host.isEmpty() || top.isEmpty()) {
        return Context::CrossSite;
    }
    if (host == top) {
        return Context::SameSite;
    }
    // The registrable domain of the request's host: the shortest of its parent domains the base jar
    // lets a cookie name (no public suffix); an address has none but itself.
    QString registrable = host;
    const QStringList labels = host.split(QLatin1Char('.'));
    if (!QHostAddress(host).isNull() || labels.size() < 2) {
        return Context::CrossSite;
    }
    for (qsizetype first = labels.size() - 1; first > 0; --first) {
        const QString candidate = labels.mid(first).join(QLatin1Char('.'));
        QNetworkCookie probe("probe", "1");
        probe.setDomain(QLatin1Char('.') + candidate);
        if (validateCookie(probe, request)) {
            registrable = candidate;
            break;
        }
    }
    return top == registrable || top.endsWith(QLatin1Char('.') + registrable) ? Context::SameSite : Context::CrossSite;
}

bool QtProfileCookieJar::accepts(const QNetworkCookie& cookie, const QUrl& url, Context context) const
{
    // As the engine: a SameSite=None cookie must be Secure, a secure one comes over https, and the
    // prefixes say what the cookie must be.
    const bool none = cookie.sameSitePolicy() == QNetworkCookie::SameSite::None;
    if ((none || cookie.name().startsWith("__Secure-") || cookie.name().startsWith("__Host-")) && !cookie.isSecure()) {
        return false;
    }
    if (cookie.isSecure() && url.scheme() != QStringLiteral("https")) {
        return false;
    }
    if (cookie.name().startsWith("__Host-") && (!cookie.domain().isEmpty() || cookie.path() != QStringLiteral("/"))) {
        return false;
    }
    // Of another site only a cookie meant for other sites is set (one without SameSite is Lax).
    if (context == Context::CrossSite && !none) {
        return false;
    }
    QNetworkCookie normalized = cookie;
    normalized.normalize(url);
    return validateCookie(normalized, url);
}

QList<QNetworkCookie> QtProfileCookieJar::cookiesFor(const QUrl& url, Context context) const
{
    QList<QNetworkCookie> cookies = cookiesForUrl(url);
    if (context == Context::CrossSite) {
        cookies.removeIf([this](const QNetworkCookie& cookie) { return !crossSiteCarries(cookie); });
    }
    return cookies;
}

namespace {

// A path as the store names it: a folder without its last "/", the root as "/".
QString keyPath(QString path)
{
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

}  // namespace

QString QtProfileCookieJar::keyOf(const QNetworkCookie& cookie)
{
    const QString path = keyPath(cookie.path());
    QString domain = cookie.domain().toLower();
    if (domain.startsWith(QLatin1Char('.'))) {
        domain.remove(0, 1);
    }
    return QString::fromLatin1(cookie.name().toPercentEncoding()) + QLatin1Char('\n') + domain + QLatin1Char('\n') +
           path;
}

bool QtProfileCookieJar::crossSiteCarries(const QNetworkCookie& cookie) const
{
    QNetworkCookie::SameSite policy = cookie.sameSitePolicy();
    if (policy == QNetworkCookie::SameSite::Default) {
        const auto found = m_policies.find(keyOf(cookie));
        if (found == m_policies.end()) {
            return cookie.isSecure();
        }
        policy = found->second;
    }
    return policy == QNetworkCookie::SameSite::None;
}

bool QtProfileCookieJar::mirroredAsTheStoreNamesIt(const QNetworkCookie& cookie, const QNetworkCookie& mirrored,
                                                   const QUrl& url) const
{
    // A host and a path in plain ASCII, a name of domains (no address of six groups, no single
    // label): the store names those as the copy does. The store's bound on a cookie's size, and
    // its keeping a Secure cookie from an answer that is not, are its own refusals.
    const QString host = url.host();
    const QString domain =
        mirrored.domain().startsWith(QLatin1Char('.')) ? mirrored.domain().mid(1) : mirrored.domain();
    if (url.host(QUrl::FullyEncoded) != host || url.path(QUrl::FullyEncoded) != url.path() ||
        QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol || !domain.contains(QLatin1Char('.')) ||
        cookie.toRawForm().size() > 4096) {
        return false;
    }
    const QList<QNetworkCookie> held = allCookies();
    return cookie.isSecure() || std::none_of(held.begin(), held.end(), [&mirrored](const QNetworkCookie& entry) {
               return entry.isSecure() && entry.hasSameIdentifier(mirrored);
           });
}

bool QtProfileCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    return setCookiesFor(cookies, url, Context::SameSite);
}

bool QtProfileCookieJar::setCookiesFor(const QList<QNetworkCookie>& cookies, const QUrl& url, Context context)
{
    if (!m_store) {
        return false;
    }
    bool written = false;
    for (const QNetworkCookie& cookie : cookies) {
        if (!accepts(cookie, url, context)) {
            continue;
        }
        QNetworkCookie normalized = cookie;
        normalized.normalize(url);
        m_policies[keyOf(normalized)] = cookie.sameSitePolicy();
        // As the answer gave it: without a domain it stays the answering host's alone. An expired
        // one removes the cookie it names from the store.
        m_store->setCookie(cookie, url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment));
        // The store reports it later, on a later turn of the event loop: a request sent before then
        // (the page's next one, as soon as this answer reached it) carries what this answer set, as
        // the engine's own requests do. The report replaces the same cookie (name, domain, path), so
        // the copy takes the store's default path (the answer's folder without its last "/"). Where
        // the store may name it otherwise or refuse it, the report alone brings it: a copy the store
        // never reports would be sent for the whole run.
        QNetworkCookie mirrored = normalized;
        if (cookie.path().isEmpty()) {
            mirrored.setPath(keyPath(normalized.path()));
        }
        const bool expired =
            mirrored.expirationDate().isValid() && mirrored.expirationDate() <= QDateTime::currentDateTimeUtc();
        if (mirroredAsTheStoreNamesIt(cookie, mirrored, url)) {
            if (expired) {
                QNetworkCookieJar::deleteCookie(mirrored);
            } else {
                QNetworkCookieJar::insertCookie(mirrored);
            }
        }
        written = true;
    }
    return written;
}

}  // namespace tolvan::browser::internals::qtwebengine
