#include "browser/internals/CefClientHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"

#include <QObject>
#include <QString>
#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

test_support::ScriptedResponse viewAnswer(const std::string& type, const std::string& body,
                                          std::vector<std::pair<std::string, std::string>> headers = {})
{
    auto response = test_support::ScriptedResponse::text(200, body);
    response.headers = std::move(headers);
    response.headers.emplace_back("Content-Type", type);
    return response;
}

// What an own page asks of its own service by script and by its markup, each once, relative to its
// own address; it posts "view fetch=… xhr=… events=… style=…" to the client page once all ended.
constexpr const char* viewProbe = R"((function () {
  var got = {}, kinds = ['fetch', 'xhr', 'events', 'style'];
  function done(kind, value) {
    if (kind in got) { return; }
    got[kind] = value;
    if (kinds.every(function (k) { return k in got; })) {
      parent.postMessage('view ' + kinds.map(function (k) { return k + '=' + got[k]; }).join(' '), '*');
    }
  }
  fetch('answer').then(function (r) { return r.text(); })
    .then(function (t) { done('fetch', t); }, function () { done('fetch', 'error'); });
  var x = new XMLHttpRequest(); x.open('GET', 'answer');
  x.onload = function () { done('xhr', x.responseText); }; x.onerror = function () { done('xhr', 'error'); }; x.send();
  var e = new EventSource('events');
  e.onmessage = function (m) { done('events', m.data); e.close(); };
  e.onerror = function () { done('events', 'error'); e.close(); };
  var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = 'style.css';
  l.onload = function () { done('style', getComputedStyle(document.body).marginLeft); };
  l.onerror = function () { done('style', 'error'); };
  document.head.appendChild(l);
})();)";

// A client page of the test with an own page of the service in its own frame; what the frame posts
// becomes the client page's title. The stand-in on 127.0.0.1 is the client's own service, the one
// on 127.0.0.2 is outside.
class PageViewEngineTest : public testing_support::EngineTest {
protected:
    PageViewEngineTest()
    {
        m_own.onPrefix("/view/", [](const test_support::RecordedRequest& request) {
            const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
            if (leaf == "probe.js") {
                return viewAnswer("text/javascript", viewProbe);
            }
            if (leaf == "events") {
                return viewAnswer("text/event-stream", "data: event\n\n", {{"Cache-Control", "no-store"}});
            }
            if (leaf == "style.css") {
                return viewAnswer("text/css", "body { margin-left: 7px; }");
            }
            return viewAnswer("text/plain", "own");
        });
    }
    ~PageViewEngineTest() override
    {
        closeBrowser();
        m_own.stop();
        m_outside.stop();
    }

    void closeBrowser()
    {
        if (m_browser) {
            m_browser->close();
            m_browser.reset();
        }
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    // The own page at the path in the client page's own frame.
    void loadOwnFrame(const std::string& name, const std::string& path)
    {
        m_title.clear();
        m_browser = testing_support::openClientPage(
            m_handler, name,
            "<html><head><title>loading</title></head><body><script>"
            "window.addEventListener('message', function (event) { document.title = String(event.data); });"
            "</script><iframe name='webContent' src='" +
                m_own.url(path) + "'></iframe></body></html>");
        QObject::connect(m_browser->page(), &QWebEnginePage::titleChanged, m_browser->page(),
                         [this](const QString& title) { m_title = title.toStdString(); });
    }
    bool titleStartsWith(const std::string& prefix) const { return m_title.rfind(prefix, 0) == 0; }

    test_support::HttpsStandIn m_own{testing_support::manyConnectionsAt("127.0.0.1")};
    test_support::HttpsStandIn m_outside{testing_support::manyConnectionsAt("127.0.0.2")};
    testing_support::OwnServiceHosts m_hosts{{{"users", m_own.host()}}};
    WindowInfoCreationQueue m_queue;
    testing_support::SignedInTestToken m_token{"page-view-token-0123456789"};
    fundamentals::SingleGameMode m_singleGameMode;
    CefClientHandler m_handler{m_queue, m_token, [] { return std::map<std::string, std::string>{}; },
                               [] { return false; }, m_singleGameMode};
    std::shared_ptr<QtBrowser> m_browser;
    std::string m_title;
};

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
            return viewAnswer("text/html", "<html><head></head><body><script src='probe.js'></script></body></html>",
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

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
