#include "browser/internals/CefClientHandler.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "http/RequestSender.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"

#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

using testing_support::typedAnswer;

// What a document asks of the own service, each kind once, below `base`; every result goes to the
// client page on top as "R|document|kind|value". The own answers allow no other origin.
constexpr const char* pageRequestsProbe = R"(function probe(doc, base) {
  function report(kind, value) { top.postMessage('R|' + doc + '|' + kind + '|' + value, '*'); }
  function read(kind, options) {
    fetch(base + kind, options).then(function (r) { return r.text().then(function (t) { report(kind, r.type + ':' + t); }); },
                                     function () { report(kind, 'error'); });
  }
  read('fetch');
  read('include', {credentials: 'include'});
  read('nocors', {mode: 'no-cors'});
  var x = new XMLHttpRequest(); x.open('GET', base + 'xhr');
  x.onload = function () { report('xhr', x.responseText); }; x.onerror = function () { report('xhr', 'error'); }; x.send();
  var e = new EventSource(base + 'events');
  e.onmessage = function (m) { report('events', m.data); e.close(); };
  e.onerror = function () { report('events', 'error'); e.close(); };
  var i = new Image(); i.onload = function () { report('image', 'loaded'); }; i.onerror = function () { report('image', 'error'); };
  i.src = base + 'image.png';
  var s = document.createElement('script'); s.src = base + 'classic.js'; document.head.appendChild(s);
  var m = document.createElement('script'); m.type = 'module'; m.src = base + 'module.mjs';
  m.onerror = function () { report('module', 'error'); }; document.head.appendChild(m);
  var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = base + 'style.css'; document.head.appendChild(l);
  var d = document.createElement('div'); d.className = 'back face'; d.textContent = 'text'; document.body.appendChild(d);
})";

// Who asks, in the client page's frames: the client page itself (a file), an own document of the
// service in the client's own frame, an outside document in a frame of its own and, inside it, a
// sandboxed "srcdoc" frame, a document served with a sandbox policy and a plain "srcdoc" frame
// (which has the outside document's origin).
struct Asker {
    const char* name;
    bool own;
};
const std::vector<Asker> pageRequestsAskers = {
    {"client", true}, {"own", true}, {"outside", false}, {"sandboxed", false}, {"policy", false}, {"srcdoc", false},
};

// The answers and references of a style sheet and a module, relative and root-relative.
const std::vector<std::string> pageRequestsReferences = {"imported.css", "root.css", "back.png", "face.woff",
                                                         "dependency.mjs"};

class PageRequestsEngineTest : public testing_support::EngineTest {
protected:
    PageRequestsEngineTest()
    {
        m_own.onPrefix("/t/", [this](const test_support::RecordedRequest& request) { return ownAnswer(request); });
        m_outside.on("/frame.html", [this](const test_support::RecordedRequest&) {
            return typedAnswer("text/html", outsideDocument());
        });
        m_outside.on("/policy.html", [this](const test_support::RecordedRequest&) {
            return typedAnswer("text/html",
                               std::string("<html><body><script>") + pageRequestsProbe + ";probe('policy', '" +
                                   m_own.url("/t/policy/") + "');</script></body></html>",
                               {{"Content-Security-Policy", "sandbox allow-scripts"}});
        });
    }
    ~PageRequestsEngineTest() override
    {
        if (m_browser) {
            m_browser->close();
        }
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        m_own.stop();
        m_outside.stop();
    }

    test_support::ScriptedResponse ownAnswer(const test_support::RecordedRequest& request) const
    {
        const std::string& path = request.path;
        const std::string asker = path.substr(3, path.find('/', 3) - 3);
        const std::string leaf = path.substr(path.rfind('/') + 1);
        if (leaf == "frame.html") {
            return typedAnswer("text/html", std::string("<html><body><script>") + pageRequestsProbe + ";probe('" +
                                                asker + "', '" + m_own.url("/t/" + asker + "/") +
                                                "');</script></body></html>");
        }
        if (leaf == "style.css") {
            return typedAnswer("text/css", "@import \"imported.css\"; @import \"/t/" + asker +
                                               "/root.css\"; .back { background: url(back.png); } "
                                               "@font-face { font-family: Face; src: url(face.woff); } "
                                               ".face { font-family: Face; }");
        }
        if (leaf == "imported.css" || leaf == "root.css") {
            return typedAnswer("text/css", "div { margin: 1px; }");
        }
        if (leaf == "module.mjs") {
            return typedAnswer("text/javascript", "import { value } from './dependency.mjs'; top.postMessage('R|" +
                                                      asker + "|module|ran ' + value, '*');");
        }
        if (leaf == "dependency.mjs") {
            return typedAnswer("text/javascript", "export const value = 'with its import';");
        }
        if (leaf == "classic.js") {
            return typedAnswer("text/javascript", "top.postMessage('R|" + asker + "|script|ran', '*');");
        }
        if (leaf == "image.png" || leaf == "back.png") {
            // A GIF of one pixel: the engine reads the bytes, not the name.
            return typedAnswer("image/gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!"
                                                        "\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                                                        "\x00\x00\x02\x02\x44\x01\x00;",
                                                        43));
        }
        if (leaf == "face.woff") {
            return typedAnswer("font/woff", "not a font");
        }
        if (leaf == "events") {
            return typedAnswer("text/event-stream", "data: own event of " + asker + "\n\n");
        }
        return typedAnswer("text/plain", "own answer for " + asker);
    }

    std::string outsideDocument() const
    {
        const auto frameOf = [this](const std::string& name, bool sandboxed) {
            return std::string("(function () { var f = document.createElement('iframe');") +
                   (sandboxed ? "f.sandbox = 'allow-scripts';" : "") +
                   "f.srcdoc = '<body><script>' + probe.toString() + ';probe(\"" + name + "\", \"" +
                   m_own.url("/t/" + name + "/") + "\")<\\/script></body>'; document.body.appendChild(f); })();";
        };
        return std::string("<html><body><script>") + pageRequestsProbe + ";probe('outside', '" +
               m_own.url("/t/outside/") + "');" + frameOf("sandboxed", true) + frameOf("srcdoc", false) +
               "</script><iframe src='/policy.html'></iframe></body></html>";
    }

    void loadClientPage()
    {
        QtBrowser::Options options = testing_support::openBridgeOptions();
        options.fileUrlPowers = true;
        options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
        m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
        const std::string script = std::string("<script>window.reports = [];"
                                               "window.addEventListener('message', function (event) {"
                                               "  if (String(event.data).indexOf('R|') === 0) { "
                                               "window.reports.push(String(event.data)); } });") +
                                   pageRequestsProbe + ";probe('client', '" + m_own.url("/t/client/") + "');</script>";
        m_browser->load(testing_support::engineTestPageUrl(
            "page-requests.html", "<html><head></head><body>" + script + "<iframe name='webContent' src='" +
                                      m_own.url("/t/own/frame.html") + "'></iframe><iframe name='other' src='" +
                                      m_outside.url("/frame.html") + "'></iframe></body></html>"));
    }

    // The page's request check takes a frame it has not heard the name of yet for one of the
    // client's own and refuses an outside document in it: a frame whose document was refused so is
    // given its address again after each refusal, until its name is known. The engine does not
    // always announce that second load as a navigation before its request, and the check then
    // refuses it as a redirect it cannot tell from a new load: that refusal is followed the same way.
    void reloadRefusedFrame(const service_library::LogCapture& log, const std::string& url, const std::string& name)
    {
        const std::size_t refusals = log.count("PageLoad blocked for URL, " + url + ", as it was classified") +
                                     log.count("Redirect to URL '" + url + "' refused");
        if (refusals > m_frameRefusals) {
            m_frameRefusals = refusals;
            m_browser->page()->runJavaScript(
                QString::fromStdString("document.querySelector(\"iframe[name='" + name + "']\").src = '" + url + "';"));
        }
    }

    // Whether the asker's sheet or module asks the reference: a client page's module of the own
    // service never runs (its service allows no other origin), so it asks no dependency.
    static bool asksReference(const Asker& asker, const std::string& reference)
    {
        return reference != "dependency.mjs" || std::string(asker.name) != "client";
    }

    // The reports of the pages, by asker and kind.
    std::map<std::string, std::string> reports()
    {
        std::optional<std::string> joined;
        m_browser->page()->runJavaScript(QStringLiteral("window.reports ? window.reports.join('\\n') : ''"),
                                         [&joined](const QVariant& value) { joined = value.toString().toStdString(); });
        pumpUntil([&] { return joined.has_value(); });
        std::map<std::string, std::string> result;
        std::size_t start = 0;
        while (joined && start < joined->size()) {
            const std::size_t end = std::min(joined->find('\n', start), joined->size());
            const std::string line = joined->substr(start, end - start);
            const std::size_t second = line.find('|', 2);
            const std::size_t third = line.find('|', second + 1);
            if (second != std::string::npos && third != std::string::npos) {
                result.emplace(line.substr(2, third - 2), line.substr(third + 1));
            }
            start = end + 1;
        }
        return result;
    }

    test_support::HttpsStandIn m_own{testing_support::manyConnectionsAt("127.0.0.1")};
    test_support::HttpsStandIn m_outside{testing_support::manyConnectionsAt("127.0.0.2")};
    // The stand-in on 127.0.0.1 is the client's own service.
    testing_support::OwnServiceHosts m_hosts{{{"users", m_own.host()}}};
    WindowInfoCreationQueue m_queue;
    testing_support::SignedInTestToken m_token{"page-requests-token-0123456789"};
    fundamentals::SingleGameMode m_singleGameMode;
    CefClientHandler m_handler{m_queue, m_token,
                               [] {
                                   return std::map<std::string, std::string>{{"X-Metrics", "1"}};
                               },
                               [] { return false; }, m_singleGameMode};
    std::shared_ptr<QtBrowser> m_browser;
    std::size_t m_frameRefusals = 0;
};

TEST_F(PageRequestsEngineTest, EachAskerGetsTheClientsHeadersAndReadsOwnAnswersAsItsOriginMay)
{
    service_library::LogCapture log(8, {"Security"});
    loadClientPage();
    const std::vector<std::string> kinds = {"fetch", "include", "nocors", "xhr",      "events",
                                            "image", "script",  "module", "style.css"};
    // Every asker reported every kind it can report, and its sheet's and module's references were
    // asked where they resolve (a module of another origin, which its answer does not allow, never
    // runs and asks nothing).
    const auto done = [&] {
        reloadRefusedFrame(log, m_outside.url("/frame.html"), "other");
        const std::map<std::string, std::string> got = reports();
        for (const Asker& asker : pageRequestsAskers) {
            for (const char* kind : {"fetch", "include", "nocors", "xhr", "events", "image", "script"}) {
                if (got.count(std::string(asker.name) + "|" + kind) == 0) {
                    return false;
                }
            }
            for (const std::string& reference : pageRequestsReferences) {
                if (asker.own && asksReference(asker, reference) &&
                    m_own.hits("/t/" + std::string(asker.name) + "/" + reference) == 0) {
                    return false;
                }
            }
            if (got.count(std::string(asker.name) + "|module") == 0 ||
                m_own.hits("/t/" + std::string(asker.name) + "/root.css") == 0 ||
                m_own.hits("/t/" + std::string(asker.name) + "/imported.css") == 0) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(pumpUntil(done)) << ::testing::PrintToString(reports()) << "\n"
                                 << ::testing::PrintToString(log.lines());
    const std::map<std::string, std::string> got = reports();
    for (const Asker& asker : pageRequestsAskers) {
        SCOPED_TRACE(asker.name);
        const std::string name = asker.name;
        const auto report = [&](const std::string& kind) {
            const auto found = got.find(name + "|" + kind);
            return found == got.end() ? std::string("<none>") : found->second;
        };
        const std::string answer = "own answer for " + name;
        if (asker.own) {
            EXPECT_EQ(report("fetch"), "basic:" + answer);
            EXPECT_EQ(report("include"), "basic:" + answer);
            EXPECT_EQ(report("xhr"), answer);
            EXPECT_EQ(report("events"), "own event of " + name);
            // A client page's module of an own service is the engine's, read under CORS, which the
            // service's answer does not allow the page's origin.
            EXPECT_EQ(report("module"), name == "client" ? "error" : "ran with its import");
        } else {
            // The service allows no other origin: the engine's own rules keep its answers unread.
            EXPECT_EQ(report("fetch"), "error");
            EXPECT_EQ(report("include"), "error");
            EXPECT_EQ(report("nocors"), "opaque:");
            EXPECT_EQ(report("xhr"), "error");
            EXPECT_EQ(report("events"), "error");
            EXPECT_EQ(report("module"), "error");
        }
        EXPECT_EQ(report("image"), "loaded");
        EXPECT_EQ(report("script"), "ran");

        // The service got the client's headers exactly for the client's own documents, and every
        // Security line says what went.
        std::vector<std::string> paths;
        for (const std::string& kind : kinds) {
            paths.push_back(kind == "image"    ? "image.png"
                            : kind == "script" ? "classic.js"
                            : kind == "module" ? "module.mjs"
                                               : kind);
        }
        if (asker.own) {
            for (const std::string& reference : pageRequestsReferences) {
                if (asksReference(asker, reference)) {
                    paths.push_back(reference);
                }
            }
        }
        // The kinds a style sheet or an answer names (an image, a sheet, a font, a script) are the
        // engine's own, whoever asks: the engine tells no reference of a sheet, nor a preload a `Link`
        // header names, from the document's own request.
        const std::vector<std::string> sheetNamed = {"image.png",  "style.css",  "imported.css",
                                                     "root.css",   "back.png",   "face.woff",
                                                     "classic.js", "module.mjs", "dependency.mjs"};
        for (const std::string& leaf : paths) {
            SCOPED_TRACE(leaf);
            const std::string path = "/t/" + name + "/" + leaf;
            if (!asker.own && m_own.hits(path) == 0) {
                continue;
            }
            const bool named = std::find(sheetNamed.begin(), sheetNamed.end(), leaf) != sheetNamed.end();
            const bool clientHeaders = asker.own && !named;
            ASSERT_GE(m_own.hits(path), 1U);
            for (const test_support::RecordedRequest& request : m_own.requestsTo(path)) {
                EXPECT_EQ(request.header("Authorization").has_value(), clientHeaders);
                EXPECT_EQ(request.header("X-Metrics").has_value(), clientHeaders);
                // The engine's own requests carry the language cookie once the store has it.
                if (!named) {
                    EXPECT_EQ(request.header("Cookie").value_or("").find("qov_language") != std::string::npos,
                              clientHeaders);
                }
            }
            const std::string url = maskedUrl(m_own.url(path));
            EXPECT_EQ(log.contains("URL '" + url + "' will be sent with access token"), clientHeaders);
            if (!asker.own) {
                EXPECT_TRUE(log.contains("URL '" + url +
                                         "' will be sent without access token: its request is not of the client's "
                                         "own pages."));
            } else if (named) {
                EXPECT_TRUE(log.contains("URL '" + url +
                                         "' will be sent without access token: the client's headers cannot go with "
                                         "this request."));
            }
        }
    }
    for (const test_support::RecordedRequest& request : m_outside.requests()) {
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
        EXPECT_FALSE(request.header("X-Metrics").has_value()) << request.target;
    }
}

// A page that makes up an address of the client's mirrored scheme gains nothing: it is decided as
// the request at the original address, from that page.
TEST_F(PageRequestsEngineTest, AMadeUpMirroredAddressIsDecidedAsItsOriginal)
{
    service_library::LogCapture log(8, {"Security"});
    m_outside.on("/made-up.html", [this](const test_support::RecordedRequest&) {
        const std::string mirrored = "tolvan-" + m_own.url("/t/made-up/");
        return typedAnswer(
            "text/html",
            "<html><body><script>"
            "fetch('" +
                mirrored +
                "fetch').then(function (r) { return r.text(); })"
                ".then(function (t) { top.postMessage('R|made-up|fetch|' + t, '*'); },"
                "      function () { top.postMessage('R|made-up|fetch|error', '*'); });"
                "var i = new Image(); i.onload = function () { top.postMessage('R|made-up|image|loaded', '*'); };"
                "i.onerror = function () { top.postMessage('R|made-up|image|error', '*'); };"
                "i.src = '" +
                mirrored +
                "image.png';"
                "</script><iframe src='" +
                mirrored + "frame.html'></iframe></body></html>");
    });
    QtBrowser::Options options = testing_support::openBridgeOptions();
    options.fileUrlPowers = true;
    options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
    m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
    m_browser->load(testing_support::engineTestPageUrl(
        "made-up.html", "<html><body><script>window.reports = []; window.addEventListener('message', function (e) "
                        "{ window.reports.push(String(e.data)); });</script><iframe name='other' src='" +
                            m_outside.url("/made-up.html") + "'></iframe></body></html>"));
    ASSERT_TRUE(pumpUntil([&] {
        reloadRefusedFrame(log, m_outside.url("/made-up.html"), "other");
        const auto got = reports();
        return got.count("made-up|fetch") == 1 && got.count("made-up|image") == 1;
    })) << ::testing::PrintToString(reports())
        << " outside " << m_outside.hits("/made-up.html") << " own " << m_own.requests().size() << " "
        << ::testing::PrintToString(log.lines());
    const auto got = reports();
    EXPECT_EQ(got.at("made-up|fetch"), "error");
    EXPECT_EQ(got.at("made-up|image"), "loaded");
    for (const test_support::RecordedRequest& request : m_own.requests()) {
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
        EXPECT_NE(request.path, "/t/made-up/frame.html");
    }
}

// An outside page in a client window (a payment page in a pop-up) that sends the user back to an
// own page: by a script, by a redirect, and a redirect between own pages. Each line says what went.
// The own page's own request is decided by the top document the engine names with it, not by the
// pop-up's address the main thread learns at the commit (on a busy machine after the engine asked):
// so an own page framed by an outside one stays without the client's headers.
TEST_F(PageRequestsEngineTest, AnOutsidePageSendingTheUserBackGivesTheOwnPageNoTokenAndTheLinesSaySo)
{
    service_library::LogCapture log(8, {"Security"});
    m_outside.on("/pay.html", [this](const test_support::RecordedRequest&) {
        return typedAnswer("text/html", "<html><body><script>location.href = '" + m_own.url("/return/scripted") +
                                            "';</script></body></html>");
    });
    m_outside.on("/bounce", [this](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(302, "");
        response.headers = {{"Location", m_own.url("/return/redirected")}};
        return response;
    });
    m_own.onPrefix("/return/", [](const test_support::RecordedRequest& request) {
        // The own page asks its service again: it is an own document now.
        return typedAnswer("text/html", "<html><body><script>fetch('/t/return/after-" + request.path.substr(8) +
                                            "');</script></body></html>");
    });
    m_outside.on("/framing.html", [this](const test_support::RecordedRequest&) {
        return typedAnswer("text/html",
                           "<html><body><iframe src='" + m_own.url("/return/framed") + "'></iframe></body></html>");
    });
    m_own.on("/stay", [this](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(302, "");
        response.headers = {{"Location", m_own.url("/return/stayed")}};
        return response;
    });
    struct Row {
        std::string start;
        std::string landed;
        bool landedWithToken;
        std::string line;
        // Whether the own page's own request carries the client's headers.
        bool afterWithToken = true;
    };
    const std::vector<Row> rows = {
        {m_outside.url("/pay.html"), "/return/scripted", false,
         "' will be sent without access token: its request is not of the client's own pages."},
        {m_outside.url("/bounce"), "/return/redirected", false,
         "' is a redirect: it goes with the headers of the request it came from, which the client cannot change."},
        // The first request of the client's own load carried the token, and so does its hop.
        {m_own.url("/stay"), "/return/stayed", true,
         "' is a redirect: it goes with the headers of the request it came from, which the client cannot change."},
        // An own page in a frame of the outside page: its top document is the outside one.
        {m_outside.url("/framing.html"), "/return/framed", false,
         "' will be sent without access token: its request is not of the client's own pages.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.landed);
        QtBrowser::Options options = testing_support::openBridgeOptions();
        options.popup = true;
        options.popupUrl = row.start;
        m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
        m_browser->load(row.start);
        const std::string after = "/t/return/after-" + row.landed.substr(8);
        ASSERT_TRUE(pumpUntil([&] { return m_own.hits(row.landed) > 0 && m_own.hits(after) > 0; }))
            << ::testing::PrintToString(log.lines());
        const std::string url = maskedUrl(m_own.url(row.landed));
        EXPECT_EQ(m_own.requestsTo(row.landed).front().header("Authorization").has_value(), row.landedWithToken)
            << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains("URL '" + url + row.line)) << ::testing::PrintToString(log.lines());
        EXPECT_FALSE(log.contains("URL '" + url + "' will be sent with access token"))
            << ::testing::PrintToString(log.lines());
        // The own page's own requests carry the client's headers again, unless an outside page frames it.
        const std::string afterUrl = maskedUrl(m_own.url(after));
        const std::optional<std::string> authorization = m_own.requestsTo(after).front().header("Authorization");
        if (row.afterWithToken) {
            EXPECT_EQ(authorization, "Bearer " + m_token.accessToken()) << ::testing::PrintToString(log.lines());
            EXPECT_TRUE(log.contains("URL '" + afterUrl + "' will be sent with access token"))
                << ::testing::PrintToString(log.lines());
        } else {
            EXPECT_EQ(authorization, std::nullopt) << ::testing::PrintToString(log.lines());
            EXPECT_TRUE(log.contains("URL '" + afterUrl +
                                     "' will be sent without access token: its request is not of the client's own "
                                     "pages."))
                << ::testing::PrintToString(log.lines());
        }
        m_browser->close();
        m_browser.reset();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
