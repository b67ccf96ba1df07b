#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <map>

class QWebEngineCookieStore;

namespace tolvan::browser::internals::qtwebengine {

// The cookies of the requests the client sends for a profile's pages: the profile's own store, the
// one the engine's requests and `document.cookie` use. Nothing is kept here but a mirror of that
// store, told of every cookie added or removed: the requests carry what the store holds for their
// address, and the cookies their answers set are checked as the base jar checks them (the domain
// defaults to the answering host and must match it, and no public suffix) and written into the
// store for the answering address, HttpOnly ones too (the store keeps those from
// `document.cookie`). The mirror takes them at once, and again when the store reports them. Made with its profile,
// before the store holds anything of this run; the engine of Debian 12 does not announce the
// cookies it reads back from an earlier run's files (nor any on `loadAllCookies`), so those reach
// the client's requests only once set again.
//
// The engine does not tell the credentials mode of a request it gives the client to send; only the
// requests of the client's own documents are given to it, and they carry the store's cookies as a
// request in the mode `include` would. What a request carries and what its answer may set follow
// the engine's SameSite rules for the document that asked: a request whose top document is of
// another site (a frame of a client page, which is a file) sends and sets only `SameSite=None`
// cookies, which must be Secure; the prefixes "__Secure-" and "__Host-" hold as in the engine.
// Main thread, as the manager that owns it.
class QtProfileCookieJar : public QNetworkCookieJar {
public:
    // The store may be null (nothing is kept, nothing is sent).
    explicit QtProfileCookieJar(QWebEngineCookieStore* store, QObject* parent = nullptr);
    ~QtProfileCookieJar() override;

    // Of a request whose top document is of the request's own site (same scheme and registrable
    // domain) or of another; any other top document (a file, none) is another site.
    enum class Context {
        SameSite,
        CrossSite,
    };
    Context contextOf(const QUrl& request, const QUrl& topDocument) const;

    // Writes every cookie acceptable for a request of the same site into the store; true when any
    // was written.
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    // The same for a request of that context.
    bool setCookiesFor(const QList<QNetworkCookie>& cookies, const QUrl& url, Context context);
    // Whether an answer from the address may set the cookie, by the base jar's rules (domain and
    // public suffix), the prefixes' and the context's.
    bool accepts(const QNetworkCookie& cookie, const QUrl& url, Context context = Context::SameSite) const;
    // What a request of that context to the address carries.
    QList<QNetworkCookie> cookiesFor(const QUrl& url, Context context) const;
    // Every cookie the store has reported and not removed.
    QList<QNetworkCookie> storeCookies() const { return allCookies(); }

private:
    // A cookie's name, domain and path, as the store reports it.
    static QString keyOf(const QNetworkCookie& cookie);
    // Whether the store, once it reports the cookie an answer from the address set, names it as
    // the mirror's copy (`mirrored`) does, and takes it: only then is the copy made at once.
    bool mirroredAsTheStoreNamesIt(const QNetworkCookie& cookie, const QNetworkCookie& mirrored, const QUrl& url) const;
    // Whether a request of another site carries the cookie: one marked `SameSite=None`. The engine
    // of Debian 12 reports no cookie's SameSite, so the policy of the cookies the client wrote is
    // kept here; of one the engine wrote, only a Secure one may be `SameSite=None`.
    bool crossSiteCarries(const QNetworkCookie& cookie) const;

    QPointer<QWebEngineCookieStore> m_store;
    // The SameSite policy of the cookies the client wrote, by keyOf.
    std::map<QString, QNetworkCookie::SameSite> m_policies;
};

}  // namespace tolvan::browser::internals::qtwebengine
