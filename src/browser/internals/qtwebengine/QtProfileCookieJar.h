#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QWebEngineCookieStore;

namespace tolvan::browser::internals::qtwebengine {

// The cookies of the requests the client sends for a profile's pages: the profile's own store, the
// one the engine's requests and `document.cookie` use. Nothing is kept here but a mirror of that
// store, told of every cookie added or removed: the requests carry what the store holds for their
// address, and the cookies their answers set are checked as the base jar checks them (the domain
// defaults to the answering host and must match it, and no public suffix) and written into the
// store for the answering address, HttpOnly ones too (the store keeps those from
// `document.cookie`). The mirror learns of them when the store reports them. Made with its profile,
// before the store holds anything of this run; the engine of Debian 12 does not announce the
// cookies it reads back from an earlier run's files (nor any on `loadAllCookies`), so those reach
// the client's requests only once set again.
//
// The engine does not tell the credentials mode of a request it gives the client to send; only the
// requests of the client's own documents are given to it, and they carry the store's cookies as a
// request in the mode `include` would (SameSite is not applied). Main thread, as the manager that
// owns it.
class QtProfileCookieJar : public QNetworkCookieJar {
public:
    // The store may be null (nothing is kept, nothing is sent).
    explicit QtProfileCookieJar(QWebEngineCookieStore* store, QObject* parent = nullptr);
    ~QtProfileCookieJar() override;

    // Writes every acceptable cookie into the store; true when any was written.
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    // Whether an answer from the address may set the cookie, by the base jar's rules.
    bool accepts(const QNetworkCookie& cookie, const QUrl& url) const;
    // Every cookie the store has reported and not removed.
    QList<QNetworkCookie> storeCookies() const { return allCookies(); }

private:
    QPointer<QWebEngineCookieStore> m_store;
};

}  // namespace tolvan::browser::internals::qtwebengine
