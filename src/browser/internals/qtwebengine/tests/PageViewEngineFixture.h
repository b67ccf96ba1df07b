#pragma once

#include "browser/internals/CefClientHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "test_support/HttpsStandIn.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {

using testing_support::typedAnswer;

// What a page told as "name=value" rows apart by "|": each row's name and value.
inline std::map<std::string, std::string> toldRows(const std::string& told)
{
    std::map<std::string, std::string> rows;
    std::size_t at = 0;
    while (at <= told.size()) {
        const std::size_t end = std::min(told.find('|', at), told.size());
        const std::string row = told.substr(at, end - at);
        rows[row.substr(0, row.find('='))] = row.substr(row.find('=') + 1);
        at = end + 1;
    }
    return rows;
}

// What an own page asks of its own service by script and by its markup, each once, relative to its
// own address; it posts "view fetch=… xhr=… events=… style=…" to the client page once all ended.
inline constexpr const char* viewProbe = R"((function () {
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
// becomes the client page's title. The stand-ins on 127.0.0.1 and 127.0.0.3 are the client's own
// services (two sites), those on 127.0.0.2 and 127.0.0.4 are outside.
class PageViewEngineTest : public testing_support::EngineTest {
protected:
    PageViewEngineTest()
    {
        m_own.onPrefix("/view/", [](const test_support::RecordedRequest& request) {
            const std::string leaf = request.path.substr(request.path.rfind('/') + 1);
            if (leaf == "probe.js") {
                return testing_support::typedAnswer("text/javascript", viewProbe);
            }
            if (leaf == "events") {
                return testing_support::typedAnswer("text/event-stream", "data: event\n\n",
                                                    {{"Cache-Control", "no-store"}});
            }
            if (leaf == "style.css") {
                return testing_support::typedAnswer("text/css", "body { margin-left: 7px; }");
            }
            return testing_support::typedAnswer("text/plain", "own");
        });
    }
    ~PageViewEngineTest() override
    {
        closeBrowser();
        m_own.stop();
        m_outside.stop();
        m_ownOther.stop();
        m_outsideOther.stop();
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

    // The page at the address in a window of its own (a pop-up of the client's that shows it).
    void openWindow(const std::string& address)
    {
        closeBrowser();
        QtBrowser::Options options = testing_support::openBridgeOptions();
        options.popup = true;
        options.popupUrl = address;
        m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
        m_browser->load(address);
    }

    // What the page's `told(kinds)` gives once it tells each kind (none reads "=?"), or its last
    // answer after a minute.
    std::string toldOnce(const std::vector<std::string>& kinds)
    {
        std::string list = "[";
        for (const std::string& kind : kinds) {
            list += "'" + kind + "',";
        }
        list += "]";
        std::string result;
        testing_support::pumpUntil([&] {
            std::optional<std::string> value;
            m_browser->page()->runJavaScript(
                QString::fromStdString("typeof told === 'function' ? told(" + list + ") : ''"),
                [&value](const QVariant& answered) { value = answered.toString().toStdString(); });
            testing_support::pumpUntil([&] { return value.has_value(); });
            result = value.value_or("");
            return !result.empty() && result.find("=?") == std::string::npos;
        });
        return result;
    }

    test_support::HttpsStandIn m_own{testing_support::manyConnectionsAt("127.0.0.1")};
    test_support::HttpsStandIn m_outside{testing_support::manyConnectionsAt("127.0.0.2")};
    test_support::HttpsStandIn m_ownOther{testing_support::manyConnectionsAt("127.0.0.3")};
    test_support::HttpsStandIn m_outsideOther{testing_support::manyConnectionsAt("127.0.0.4")};
    testing_support::OwnServiceHosts m_hosts{{{"users", m_own.host()}, {"catalog", m_ownOther.host()}}};
    WindowInfoCreationQueue m_queue;
    testing_support::SignedInTestToken m_token{"page-view-token-0123456789"};
    fundamentals::SingleGameMode m_singleGameMode;
    CefClientHandler m_handler{m_queue, m_token, [] { return std::map<std::string, std::string>{}; },
                               [] { return false; }, m_singleGameMode};
    std::shared_ptr<QtBrowser> m_browser;
    std::string m_title;
};

}  // namespace tolvan::browser::internals::qtwebengine
