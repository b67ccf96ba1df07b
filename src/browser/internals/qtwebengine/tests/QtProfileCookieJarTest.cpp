/*
 * Runs a cookie jar against a real profile's cookie store and against no store at all. In the
 * store-backed scenario, cookies parsed from Set-Cookie text go into the jar, the jar passes them
 * to the store, and the store's signals come back later through the event loop. The checks
 * therefore come in pairs: one straight after a call, for what the jar answers on its own, and one
 * after pumping events, for what the store confirmed. The acceptance and site decisions need no
 * store, so those tests use plain cases without the engine fixture.
 */
#include "browser/internals/qtwebengine/QtProfileCookieJar.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QStringList>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// A profile of its own, whose store is the jar's; every cookie of a row goes to the same address. The
// engine binds a profile's store with its first page.
class QtProfileCookieJarTest : public testing_support::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        bool loaded = false;
        QObject::connect(&m_page, &QWebEnginePage::loadFinished, &m_context, [&loaded] { loaded = true; });
        m_page.setHtml(QStringLiteral("<html><body></body></html>"));
        // A fatal failure here keeps the test body from running, so no scenario starts on a store
        // that is not yet bound to a page.
        ASSERT_TRUE(pumpUntil([&] { return loaded; }));
        // These records hold what the store itself reported, independently of the jar, so the
        // tests can compare the two.
        QObject::connect(m_profile.cookieStore(), &QWebEngineCookieStore::cookieAdded, &m_context,
                         [this](const QNetworkCookie& cookie) { m_added.push_back(cookie); });
        QObject::connect(m_profile.cookieStore(), &QWebEngineCookieStore::cookieRemoved, &m_context,
                         [this](const QNetworkCookie& cookie) { m_removed.push_back(cookie); });
    }
    // Looks through the whole history of additions, not the present content: a name stays true
    // here after its cookie was overwritten or removed. A wait for a second addition of the same
    // name needs another condition.
    bool added(const QByteArray& name) const
    {
        return std::any_of(m_added.begin(), m_added.end(),
                           [&](const QNetworkCookie& cookie) { return cookie.name() == name; });
    }
    // Sorting makes the comparison independent of the order the jar returns. Duplicates are kept,
    // so a cookie returned twice fails an ElementsAre check.
    static std::vector<std::string> namesOf(const QList<QNetworkCookie>& cookies)
    {
        std::vector<std::string> names;
        for (const QNetworkCookie& cookie : cookies) {
            names.push_back(cookie.name().toStdString());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    QWebEngineProfile m_profile;
    // Declared after the profile because it uses it: members are destroyed in reverse order, so
    // the page goes first.
    QWebEnginePage m_page{&m_profile};
    // Receiver of the connections. It is destroyed before the page and the profile, which cuts the
    // handlers off before either of those can signal during its own destruction.
    QObject m_context;
    // In order of arrival and never cleared; the waits below rely on its growing size and its last
    // element.
    std::vector<QNetworkCookie> m_added;
    std::vector<QNetworkCookie> m_removed;
};

// One continuous scenario in which each step builds on the cookies left by the one before. The
// number of cookies sent to the answering address goes 4, then 5 with "last", still 5 after two
// overwrites, 4 after the expiry, and 4 again when one is deleted and another added.
TEST_F(QtProfileCookieJarTest, AnAnswersCookiesGoToTheProfilesStoreAndRequestsCarryWhatItHolds)
{
    QtProfileCookieJar jar(m_profile.cookieStore());
    const QUrl answering(QStringLiteral("https://www.own.co.uk/api/session"));
    struct Row {
        const char* setCookie;
        const char* name;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"hostonly=1", "hostonly", true},
        {"parent=1; Domain=own.co.uk; Path=/", "parent", true},
        {"dotted=1; Domain=.own.co.uk; Path=/", "dotted", true},
        {"hidden=1; Path=/; HttpOnly; Secure", "hidden", true},
        {"other=1; Domain=other.co.uk; Path=/", "other", false},
        {"suffix=1; Domain=co.uk; Path=/", "suffix", false},
        {"deeper=1; Domain=api.www.own.co.uk; Path=/", "deeper", false},
    };
    for (const Row& row : rows) {
        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(row.setCookie);
        // Must be fatal: front() on an empty list is undefined.
        ASSERT_EQ(cookies.size(), 1) << row.setCookie;
        // The decision and the storing call have to agree for each row, so a refused cookie is
        // also reported as not set.
        EXPECT_EQ(jar.accepts(cookies.front(), answering), row.accepted) << row.setCookie;
        EXPECT_EQ(jar.setCookiesFromUrl(cookies, answering), row.accepted) << row.setCookie;
    }
    // A request sent before the store reports them (the page's next one) carries them already.
    EXPECT_THAT(namesOf(jar.cookiesForUrl(answering)),
                ::testing::ElementsAre("dotted", "hidden", "hostonly", "parent"));
    // The store answers in order: once the last one is there, every earlier one was decided.
    jar.setCookiesFromUrl(QNetworkCookie::parseCookies("last=1; Path=/"), answering);
    ASSERT_TRUE(pumpUntil([&] { return added("last") && jar.cookiesForUrl(answering).size() == 5; }));
    for (const Row& row : rows) {
        EXPECT_EQ(added(row.name), row.accepted) << row.name;
    }
    EXPECT_THAT(namesOf(jar.cookiesForUrl(answering)),
                ::testing::ElementsAre("dotted", "hidden", "hostonly", "last", "parent"));
    // A host's own cookie stays its own; the default path is the answer's folder.
    EXPECT_THAT(namesOf(jar.cookiesForUrl(QUrl(QStringLiteral("https://store.own.co.uk/")))),
                ::testing::ElementsAre("dotted", "parent"));
    // The answer's path /api/session gives "hostonly" the default path /api, which does not cover
    // /other. "last" has no Domain either, but its Path=/ does cover it.
    EXPECT_THAT(namesOf(jar.cookiesForUrl(QUrl(QStringLiteral("https://www.own.co.uk/other")))),
                ::testing::ElementsAre("dotted", "hidden", "last", "parent"));
    // A secure cookie never goes over http.
    EXPECT_THAT(namesOf(jar.cookiesForUrl(QUrl(QStringLiteral("http://www.own.co.uk/other")))),
                ::testing::ElementsAre("dotted", "last", "parent"));
    const auto hidden = std::find_if(m_added.begin(), m_added.end(),
                                     [](const QNetworkCookie& cookie) { return cookie.name() == "hidden"; });
    ASSERT_NE(hidden, m_added.end());
    // Checked on the cookie the store reported, so the attribute has to survive the trip through
    // the engine.
    EXPECT_TRUE(hidden->isHttpOnly());

    // A new value is sent at once, and the store's report of the overwrite (the old one's removal,
    // then the new one's addition) leaves it.
    const auto valueOf = [&jar, &answering](const char* name) {
        QStringList values;
        for (const QNetworkCookie& cookie : jar.cookiesForUrl(answering)) {
            if (cookie.name() == name) {
                values << QString::fromLatin1(cookie.value());
            }
        }
        return values.join(QLatin1Char(','));
    };
    // Again without a Path, so the default /api applies and this replaces the first cookie. A
    // different path would make a second cookie of the same name.
    jar.setCookiesFromUrl(QNetworkCookie::parseCookies("hostonly=2"), answering);
    EXPECT_EQ(valueOf("hostonly"), QStringLiteral("2"));
    // Matching the value as well as the name proves that it is the old cookie's removal that
    // arrived.
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(m_removed.begin(), m_removed.end(), [](const QNetworkCookie& cookie) {
            return cookie.name() == "hostonly" && cookie.value() == "1";
        });
    }));
    // "last" is already in the history, so its name alone would end the wait at once. The size
    // shows that something new came, and the check of the last element passes over a late report
    // for "hostonly".
    const std::size_t addedBefore = m_added.size();
    jar.setCookiesFromUrl(QNetworkCookie::parseCookies("last=2; Path=/"), answering);
    ASSERT_TRUE(pumpUntil([&] { return m_added.size() > addedBefore && m_added.back().name() == "last"; }));
    EXPECT_EQ(valueOf("hostonly"), QStringLiteral("2"));
    EXPECT_EQ(valueOf("last"), QStringLiteral("2"));
    EXPECT_EQ(jar.cookiesForUrl(answering).size(), 5);

    // An answer that expires a cookie removes it from the store, and so from the requests.
    const QString past = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::RFC2822Date);
    // Name, Domain and Path repeat those of the stored "parent", since together they identify the
    // cookie to expire.
    jar.setCookiesFromUrl(QNetworkCookie::parseCookies(("parent=; Domain=own.co.uk; Path=/; Expires=" + past).toUtf8()),
                          answering);
    // Five less "parent" is four, and this holds before the store has reported the removal.
    EXPECT_EQ(namesOf(jar.cookiesForUrl(answering)).size(), 4U);
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(m_removed.begin(), m_removed.end(),
                           [](const QNetworkCookie& cookie) { return cookie.name() == "parent"; });
    }));
    EXPECT_THAT(namesOf(jar.cookiesForUrl(answering)), ::testing::ElementsAre("dotted", "hidden", "hostonly", "last"));
    // The store removes one itself; and a cookie the engine's pages got is the requests' too.
    m_profile.cookieStore()->deleteCookie(*hidden, answering);
    // Given to the store directly, so the jar can learn of it only from the store.
    QNetworkCookie fromPage("page", "1");
    fromPage.setPath(QStringLiteral("/"));
    m_profile.cookieStore()->setCookie(fromPage, answering);
    // Both conditions are needed. The count is already 4 before either change, and it would be 5
    // if "page" had arrived while "hidden" was still there.
    ASSERT_TRUE(pumpUntil([&] { return namesOf(jar.cookiesForUrl(answering)).size() == 4 && added("page"); }));
    EXPECT_THAT(namesOf(jar.cookiesForUrl(answering)), ::testing::ElementsAre("dotted", "hostonly", "last", "page"));
    // The jar keeps nothing but what the store holds.
    EXPECT_THAT(namesOf(jar.storeCookies()), ::testing::ElementsAre("dotted", "hostonly", "last", "page"));
}

// The engine's SameSite decision for the asking document: of which site its top document is, and
// what an answer may set in each context.
TEST(QtProfileCookieJarContextTest, DecidesTheSiteByTheTopDocumentAndTheCookieByItsContext)
{
    // Neither contextOf nor accepts needs a store, so no profile or event loop is involved.
    QtProfileCookieJar jar(nullptr);
    using Context = QtProfileCookieJar::Context;
    struct SiteRow {
        const char* request;
        const char* top;
        Context context;
    };
    // A site is the scheme plus the registrable domain: api.own.co.uk and store.own.co.uk share
    // own.co.uk, while own.co.uk and other.co.uk share just the suffix co.uk. Ports do not count,
    // IP addresses are compared whole, and a file or empty top document is cross-site.
    const std::vector<SiteRow> sites = {
        {"https://www.own.co.uk/api", "https://www.own.co.uk/page", Context::SameSite},
        {"https://api.own.co.uk/api", "https://store.own.co.uk/", Context::SameSite},
        {"https://own.co.uk/api", "https://www.own.co.uk/", Context::SameSite},
        {"https://own.co.uk/api", "https://other.co.uk/", Context::CrossSite},
        {"https://www.own.co.uk/api", "http://www.own.co.uk/", Context::CrossSite},
        {"https://www.own.co.uk/api", "file:///pages/index.html", Context::CrossSite},
        {"https://www.own.co.uk/api", "", Context::CrossSite},
        {"https://127.0.0.1:8443/api", "https://127.0.0.1:9443/", Context::SameSite},
        {"https://127.0.0.1/api", "https://127.0.0.2/", Context::CrossSite},
    };
    for (const SiteRow& row : sites) {
        EXPECT_EQ(jar.contextOf(QUrl(QString::fromLatin1(row.request)), QUrl(QString::fromLatin1(row.top))),
                  row.context)
            << row.request << " from " << row.top;
    }
    // The two flags are the expected results for the same cookie in each context.
    struct CookieRow {
        const char* setCookie;
        bool sameSite;
        bool crossSite;
    };
    // A missing or unknown SameSite value is treated like Lax and refused cross-site. None
    // requires Secure, and without it the cookie is refused even in a same-site context. The
    // __Secure- prefix requires Secure; __Host- also requires Path=/ and no Domain, so "__Host-c"
    // fails on its path and "__Host-d" on its domain.
    const std::vector<CookieRow> cookies = {
        {"plain=1; Path=/", true, false},
        {"lax=1; Path=/; SameSite=Lax", true, false},
        {"strict=1; Path=/; SameSite=Strict", true, false},
        {"bogus=1; Path=/; SameSite=Bogus", true, false},
        {"none=1; Path=/; SameSite=None; Secure", true, true},
        {"insecure=1; Path=/; SameSite=None", false, false},
        {"__Secure-a=1; Path=/; Secure; SameSite=None", true, true},
        {"__Secure-b=1; Path=/", false, false},
        {"__Host-a=1; Path=/; Secure", true, false},
        {"__Host-b=1; Path=/; Secure; SameSite=None", true, true},
        {"__Host-c=1; Path=/api; Secure; SameSite=None", false, false},
        {"__Host-d=1; Path=/; Secure; Domain=own.co.uk; SameSite=None", false, false},
        {"__Host-e=1; Path=/", false, false},
    };
    const QUrl answering(QStringLiteral("https://www.own.co.uk/api/session"));
    for (const CookieRow& row : cookies) {
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(row.setCookie);
        ASSERT_EQ(parsed.size(), 1) << row.setCookie;
        EXPECT_EQ(jar.accepts(parsed.front(), answering, Context::SameSite), row.sameSite) << row.setCookie;
        EXPECT_EQ(jar.accepts(parsed.front(), answering, Context::CrossSite), row.crossSite) << row.setCookie;
    }
    // A secure cookie comes over https only.
    EXPECT_FALSE(jar.accepts(QNetworkCookie::parseCookies("s=1; Path=/; Secure").front(),
                             QUrl(QStringLiteral("http://www.own.co.uk/")), Context::SameSite));
}

// A null store is a valid state: setting reports false and reading gives an empty list.
TEST(QtProfileCookieJarWithoutStoreTest, KeepsAndSendsNothing)
{
    QtProfileCookieJar jar(nullptr);
    const QUrl answering(QStringLiteral("https://www.own.example/"));
    EXPECT_FALSE(jar.setCookiesFromUrl(QNetworkCookie::parseCookies("a=1"), answering));
    EXPECT_TRUE(jar.cookiesForUrl(answering).isEmpty());
    // Acceptance is judged from the cookie and the address, so it can be true even though the same
    // cookie was not stored above.
    EXPECT_TRUE(jar.accepts(QNetworkCookie::parseCookies("a=1").front(), answering));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
