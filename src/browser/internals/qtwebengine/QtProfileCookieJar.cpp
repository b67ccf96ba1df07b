#include "browser/internals/qtwebengine/QtProfileCookieJar.h"

#include <QWebEngineCookieStore>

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
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                     [this](const QNetworkCookie& cookie) { QNetworkCookieJar::deleteCookie(cookie); });
    // Asks the store to announce what it holds already (the engine of Debian 12 announces nothing).
    store->loadAllCookies();
}

QtProfileCookieJar::~QtProfileCookieJar() = default;

bool QtProfileCookieJar::accepts(const QNetworkCookie& cookie, const QUrl& url) const
{
    QNetworkCookie normalized = cookie;
    normalized.normalize(url);
    return validateCookie(normalized, url);
}

bool QtProfileCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    if (!m_store) {
        return false;
    }
    bool written = false;
    for (const QNetworkCookie& cookie : cookies) {
        if (!accepts(cookie, url)) {
            continue;
        }
        // As the answer gave it: without a domain it stays the answering host's alone. An expired
        // one removes the cookie it names from the store.
        m_store->setCookie(cookie, url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment));
        written = true;
    }
    return written;
}

}  // namespace tolvan::browser::internals::qtwebengine
