#include "browser/internals/qtwebengine/tests/PageViewEngineFixture.h"

#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "test_support/HttpsStandIn.h"

#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gmock/gmock.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

using testing_support::typedAnswer;

// An own page's security policy means what it means in the engine: the page's own requests to its
// own service (which the client sends with its headers) go as far as the policy lets them, no
// further.
TEST_F(PageViewEngineTest, AnOwnPagesPolicyAllowsWhatItAllowsAndRefusesWhatItRefuses)
{
    const std::string all = "view fetch=own xhr=own events=event style=7px";
    struct Row {
        std::string policy;
        std::string seen;
    };
    const std::vector<Row> rows = {
        {"", all},
        {"connect-src 'self'", all},
        {"connect-src https:", all},
        {"default-src 'self'", all},
        {"style-src 'self'", all},
        {"default-src 'self'; connect-src 'self'; style-src 'self'", all},
        // Policies that refuse the own host still refuse.
        {"connect-src 'none'", "view fetch=error xhr=error events=error style=7px"},
        {"connect-src " + m_outside.url(""), "view fetch=error xhr=error events=error style=7px"},
        {"script-src 'self'; style-src 'none'", "view fetch=own xhr=own events=event style=error"},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(row.policy);
        const std::string base = "/view/" + std::to_string(index) + "/";
        std::vector<std::pair<std::string, std::string>> headers;
        if (!row.policy.empty()) {
            headers.emplace_back("Content-Security-Policy", row.policy);
        }
        m_own.on(base + "page.html", [headers](const test_support::RecordedRequest&) {
            return typedAnswer("text/html", "<html><head></head><body><script src='probe.js'></script></body></html>",
                               headers);
        });
        loadOwnFrame("view-policy-" + std::to_string(index) + ".html", base + "page.html");
        ASSERT_TRUE(pumpUntil([&] { return titleStartsWith("view "); })) << m_title;
        EXPECT_EQ(m_title, row.seen);
        // What the policy refused never reached the service; what it allowed did, with the token.
        EXPECT_EQ(m_own.hits(base + "answer") > 0, row.seen.find("fetch=own") != std::string::npos);
        for (const test_support::RecordedRequest& request : m_own.requestsTo(base + "answer")) {
            EXPECT_EQ(request.header("Authorization"), "Bearer " + m_token.accessToken());
        }
        closeBrowser();
    }
}

// The shapes of a cookie an own answer sets: a prefix of its name and its attributes.
struct CookieShape {
    const char* prefix;
    const char* attributes;
};
const std::vector<CookieShape> cookieShapes = {
    {"", "Path=/"},
    {"", "Path=/; HttpOnly"},
    {"", "Path=/; Secure"},
    {"", "Path=/; SameSite=Strict"},
    {"", "Path=/; SameSite=Lax"},
    {"", "Path=/; SameSite=None; Secure"},
    {"", "Path=/; SameSite=None"},
    {"", "Path=/; SameSite=Bogus"},
    {"", ""},
    {"", "Path=/elsewhere"},
    {"", "Path=/; Max-Age=3600"},
    {"", "Path=/; Expires=Fri, 31 Dec 2100 00:00:00 GMT"},
    {"__Host-", "Path=/; Secure"},
    {"__Host-", "Path=/; Secure; SameSite=None"},
    {"__Secure-", "Path=/; Secure; SameSite=None"},
    {"__Host-", "Path=/"},
    {"", "Path=/; Domain=elsewhere.example; SameSite=None; Secure"},
    {"", "Path=/; SameSite=None; Secure; HttpOnly"},
};

// An own page sets every shape twice from the same document: once by a POST, which the engine
// sends itself ("e"), once by a GET, which the client sends for it ("o"); then, told to, deletes each
// by the other way. A last pair ("z") that every document may set marks the end of each step in the
// store, which reports in order.
class PageCookiesEngineTest : public PageViewEngineTest {
protected:
    PageCookiesEngineTest()
    {
        m_own.onPrefix("/ck/", [](const test_support::RecordedRequest& request) {
            const std::string name = request.path.substr(4);
            const bool deletion = request.query.rfind("del=", 0) == 0;
            const std::size_t index = std::stoul(request.query.substr(4));
            const std::string attributes =
                index < cookieShapes.size() ? cookieShapes[index].attributes : "Path=/; SameSite=None; Secure";
            // A deletion names the cookie as it was set, with a Max-Age of none last.
            return typedAnswer(
                "text/plain", "ok",
                {{"Set-Cookie", name + (deletion ? "=" : "=v") + (std::string(attributes).empty() ? "" : "; ") +
                                    attributes + (deletion ? "; Max-Age=0" : "")}});
        });
        QObject::connect(store(), &QWebEngineCookieStore::cookieAdded, &m_context,
                         [this](const QNetworkCookie& cookie) { m_added.insert(cookie.name().toStdString()); });
        QObject::connect(store(), &QWebEngineCookieStore::cookieRemoved, &m_context,
                         [this](const QNetworkCookie& cookie) { m_removed.insert(cookie.name().toStdString()); });
    }

    static QWebEngineCookieStore* store() { return testing_support::engineTestProfile().qtProfile()->cookieStore(); }
    std::string nameOf(const std::string& context, char way, std::size_t index) const
    {
        return std::string(cookieShapes[index].prefix) + context + way + std::to_string(index);
    }
    // The own page of the context's cookies.
    void serveCookiePage(const std::string& context)
    {
        std::string engine = "[";
        std::string client = "[";
        for (std::size_t index = 0; index < cookieShapes.size(); ++index) {
            engine += "'" + nameOf(context, 'e', index) + "',";
            client += "'" + nameOf(context, 'o', index) + "',";
        }
        const std::string script = "var engine = " + engine + "], client = " + client + "], context = '" + context +
                                   R"(';
function tell(value) { if (parent !== window) { parent.postMessage(value, '*'); } else { document.title = value; } }
// The engine sends a POST itself; the client sends a GET.
function byEngine(name, query) { return fetch('/ck/' + name + '?' + query, {method: 'POST'}); }
function byClient(name, query) { return fetch('/ck/' + name + '?' + query); }
function step(query, engineWay, clientWay, done) {
  var all = [];
  for (var i = 0; i < engine.length; ++i) {
    all.push(engineWay(engine[i], query + '=' + i));
    all.push(clientWay(client[i], query + '=' + i));
  }
  Promise.all(all).then(function () {
    return Promise.all([byEngine(context + 'ze', query + '=99'), byClient(context + 'zo', query + '=99')]);
  }).then(function () { tell(done + ' ' + document.cookie); }, function (e) { tell('failed ' + e); });
}
window.addEventListener('message', function (event) {
  if (event.data === 'delete') { step('del', byClient, byEngine, 'deleted'); }
});
step('set', byEngine, byClient, 'set');)";
        m_own.on("/ck-page/" + context, [script](const test_support::RecordedRequest&) {
            return typedAnswer("text/html", "<html><body><script>" + script + "</script></body></html>");
        });
    }
    bool added(const std::string& name) const { return m_added.count(name) > 0; }
    bool removed(const std::string& name) const { return m_removed.count(name) > 0; }
    static bool seen(const std::string& cookies, const std::string& name)
    {
        return (" " + cookies + ";").find(" " + name + "=") != std::string::npos;
    }

    // Both ways stored, showed and deleted the same cookies; `expectedStored` the shapes the engine
    // keeps in the context.
    void expectTheSameBothWays(const std::string& context, const std::function<void(const std::string&)>& send,
                               const std::set<std::size_t>& expectedStored)
    {
        ASSERT_TRUE(pumpUntil([&] {
            return (titleStartsWith("set ") && added(context + "ze") && added(context + "zo")) ||
                   titleStartsWith("failed");
        })) << m_title;
        ASSERT_TRUE(titleStartsWith("set ")) << m_title;
        const std::string shown = m_title.substr(4);
        std::set<std::size_t> stored;
        for (std::size_t index = 0; index < cookieShapes.size(); ++index) {
            SCOPED_TRACE(cookieShapes[index].attributes);
            const std::string engine = nameOf(context, 'e', index);
            const std::string client = nameOf(context, 'o', index);
            EXPECT_EQ(added(engine), added(client)) << engine;
            EXPECT_EQ(seen(shown, engine), seen(shown, client)) << shown;
            if (added(engine)) {
                stored.insert(index);
            }
        }
        EXPECT_EQ(stored, expectedStored);
        send("delete");
        ASSERT_TRUE(pumpUntil([&] {
            return (titleStartsWith("deleted") && removed(context + "ze") && removed(context + "zo")) ||
                   titleStartsWith("failed");
        })) << m_title;
        EXPECT_EQ(m_title.find(context + "e"), std::string::npos) << m_title << " after " << shown;
        EXPECT_EQ(m_title.find(context + "o"), std::string::npos) << m_title;
        for (const std::size_t index : stored) {
            EXPECT_TRUE(removed(nameOf(context, 'e', index))) << index;
            EXPECT_TRUE(removed(nameOf(context, 'o', index))) << index;
        }
    }

    QObject m_context;
    std::set<std::string> m_added;
    std::set<std::string> m_removed;
};

// In the client page's own frame (under a file page, so of another site) the engine keeps only the
// cookies meant for other sites; the client keeps the same, shows the same and deletes them as the
// engine does.
TEST_F(PageCookiesEngineTest, InTheClientPagesFrameBothWaysKeepShowAndDeleteTheSameCookies)
{
    serveCookiePage("f");
    loadOwnFrame("view-cookies.html", "/ck-page/f");
    expectTheSameBothWays("f",
                          [this](const std::string& message) {
                              m_browser->page()->runJavaScript(
                                  QString::fromStdString("frames[0].postMessage('" + message + "', '*');"));
                          },
                          {5, 13, 14, 17});
}

// In an own pop-up (the own page is the top document) both keep every valid shape.
TEST_F(PageCookiesEngineTest, InAnOwnPopUpBothWaysKeepShowAndDeleteTheSameCookies)
{
    serveCookiePage("p");
    QtBrowser::Options options = testing_support::openBridgeOptions();
    options.popup = true;
    options.popupUrl = m_own.url("/ck-page/p");
    m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
    QObject::connect(m_browser->page(), &QWebEnginePage::titleChanged, m_browser->page(),
                     [this](const QString& title) { m_title = title.toStdString(); });
    m_browser->load(m_own.url("/ck-page/p"));
    expectTheSameBothWays("p",
                          [this](const std::string& message) {
                              m_browser->page()->runJavaScript(
                                  QString::fromStdString("window.postMessage('" + message + "', '*');"));
                          },
                          {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 17});
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
