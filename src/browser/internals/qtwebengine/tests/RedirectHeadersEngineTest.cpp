#include "browser/internals/CefClientHandler.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"
#include "json/Object.h"

#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <algorithm>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

class RedirectToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return true; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "redirect-access-token-0123456789"; }
    http::TokenState accessTokenState() const override { return {}; }
};

test_support::ScriptedResponse redirectAnswer(int status, const std::string& body,
                                              std::vector<std::pair<std::string, std::string>> headers)
{
    auto response = test_support::ScriptedResponse::text(status, body);
    response.headers = std::move(headers);
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return response;
}

// A client page of the test (a file of the web folder) in a real browser of a client handler; the
// stand-in on 127.0.0.1 is the client's own service, the one on 127.0.0.2 is outside.
class RedirectHeadersEngineTest : public testing_support::EngineTest {
protected:
    RedirectHeadersEngineTest()
    {
        preferences::ConfigurationProvider::initialize(
            json::Object::parse(R"({"end_points": {"users": ")" + m_own.host() + R"("}})"),
            preferences::EndpointOverrides::Enabled);
        m_outside.onPrefix("/", [](const test_support::RecordedRequest&) {
            return redirectAnswer(200, "<html><body>outside</body></html>", {{"Content-Type", "text/html"}});
        });
        m_own.onPrefix("/", [](const test_support::RecordedRequest&) {
            return redirectAnswer(200, "<html><body>own</body></html>", {{"Content-Type", "text/html"}});
        });
        // "/away/NAME" answers 302 to the outside host's "/landed/NAME", "/stay/NAME" to "/stayed/NAME"
        // of its own host.
        m_own.onPrefix("/away/", [this](const test_support::RecordedRequest& request) {
            return redirectAnswer(302, "", {{"Location", m_outside.url("/landed/" + request.path.substr(6))}});
        });
        m_own.onPrefix("/stay/", [this](const test_support::RecordedRequest& request) {
            return redirectAnswer(302, "", {{"Location", m_own.url("/stayed/" + request.path.substr(6))}});
        });
    }
    ~RedirectHeadersEngineTest() override
    {
        if (m_browser) {
            m_browser->close();
        }
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        m_own.stop();
        m_outside.stop();
        preferences::ConfigurationProvider::initialize(json::Object::parse(R"({"end_points": {}})"),
                                                       preferences::EndpointOverrides::Enabled);
    }

    void load(const std::string& name, const std::string& body)
    {
        QtBrowser::Options options = testing_support::openBridgeOptions();
        options.fileUrlPowers = true;
        options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
        m_browser = QtBrowser::create(testing_support::engineTestProfile(), options, &m_handler);
        m_browser->load(testing_support::engineTestPageUrl(name, "<html><body>" + body + "</body></html>"));
    }
    // An own page shown in the client page's own frame, whose script runs the code.
    void ownFramePage(const std::string& path, const std::string& script)
    {
        m_own.on(path, [script](const test_support::RecordedRequest&) {
            return redirectAnswer(200, "<html><body><script>" + script + "</script></body></html>",
                                  {{"Content-Type", "text/html"}});
        });
    }
    bool hasClientHeaders(const test_support::RecordedRequest& request) const
    {
        return request.header("Authorization").has_value() || request.header("X-Metrics").has_value() ||
               request.header("Cookie").value_or("").find("qov_language") != std::string::npos;
    }

    // The page's many requests at once, each kept-alive connection on a thread of its own.
    test_support::HttpsStandIn m_own{testing_support::manyConnectionsAt("127.0.0.1")};
    test_support::HttpsStandIn m_outside{testing_support::manyConnectionsAt("127.0.0.2")};
    WindowInfoCreationQueue m_queue;
    RedirectToken m_token;
    fundamentals::SingleGameMode m_singleGameMode;
    CefClientHandler m_handler{m_queue, m_token,
                               [] {
                                   return std::map<std::string, std::string>{{"X-Metrics", "1"}};
                               },
                               [] { return false; }, m_singleGameMode};
    std::shared_ptr<QtBrowser> m_browser;
};

TEST_F(RedirectHeadersEngineTest, NoHopToAnOutsideHostCarriesTheClientsHeaders)
{
    service_library::LogCapture log(8, {"Security"});
    // A call of the client page; an own page in the own frame asking its own service by fetch and
    // by XHR; a call that its service sends to another address of its own.
    ownFramePage("/frame", "fetch('/away/fetch').catch(function () {});"
                           "var request = new XMLHttpRequest(); request.open('GET', '/away/xhr'); request.send();");
    load("redirects.html",
         "<script>fetch('" + m_own.url("/away/page") + "').catch(function () {}); fetch('" + m_own.url("/stay/page") +
             "').catch(function () {});</script><iframe name='webContent' src='" + m_own.url("/frame") + "'></iframe>");
    const std::vector<std::string> names = {"page", "fetch", "xhr"};
    for (const std::string& name : names) {
        const std::string line = "Redirect to URL '" + maskedUrl(m_outside.url("/landed/" + name)) +
                                 "' refused: it would carry the client's access token and headers";
        EXPECT_TRUE(pumpUntil([&] { return log.contains(line); })) << line;
    }
    ASSERT_TRUE(pumpUntil([&] { return m_own.hits("/stayed/page") > 0; }));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The service was asked with the token, once.
        ASSERT_EQ(m_own.hits("/away/" + name), 1U);
        EXPECT_EQ(m_own.requestsTo("/away/" + name).front().header("Authorization"), "Bearer " + m_token.accessToken());
    }
    // The client page's hop never left; a script's hop may still be sent by the engine's own
    // cross-origin handling of the redirect (on a busy machine), but without the client's headers
    // (below).
    EXPECT_EQ(m_outside.hits("/landed/page"), 0U);
    // A hop to the client's own service keeps them.
    const test_support::RecordedRequest stayed = m_own.requestsTo("/stayed/page").front();
    EXPECT_EQ(stayed.header("Authorization"), "Bearer " + m_token.accessToken());
    EXPECT_EQ(stayed.header("X-Metrics"), "1");
    for (const test_support::RecordedRequest& request : m_outside.requests()) {
        EXPECT_FALSE(hasClientHeaders(request)) << request.target;
    }
}

TEST_F(RedirectHeadersEngineTest, AHopToAnOutsideHostWithAnOpenConnectionIsRefusedInTime)
{
    service_library::LogCapture log(8, {"Security"});
    // The page holds a connection to the outside host already when its service sends a call there:
    // the hop would go out at once.
    std::string calls;
    for (int call = 0; call < 8; ++call) {
        calls += "fetch('" + m_own.url("/away/warm" + std::to_string(call)) + "').catch(function () {});";
    }
    load("warm.html", "<script>var warm = new Image(); warm.onload = warm.onerror = function () {" + calls +
                          "}; warm.src = '" + m_outside.url("/warm.png") + "';</script>");
    ASSERT_TRUE(pumpUntil([&] { return log.count("' refused: it would carry the client's access token") == 8; }))
        << ::testing::PrintToString(log.lines());
    for (const test_support::RecordedRequest& request : m_outside.requests()) {
        EXPECT_EQ(request.path, "/warm.png");
        EXPECT_FALSE(hasClientHeaders(request)) << request.target;
    }
}

TEST_F(RedirectHeadersEngineTest, AFramesRedirectToAnOutsideHostIsRefused)
{
    service_library::LogCapture log(8, {"Security"});
    // A named frame that is not one of the client's own shows outside documents; its own-service
    // document carries the client's headers and is sent on to the outside host.
    load("frame-redirect.html", "<iframe name='other' src='" + m_own.url("/away/frame") + "'></iframe>");
    const std::string line = "Redirect to URL '" + maskedUrl(m_outside.url("/landed/frame")) +
                             "' refused: it may carry the client's access token and headers";
    ASSERT_TRUE(pumpUntil([&] { return log.contains(line); })) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(m_own.requestsTo("/away/frame").front().header("Authorization"), "Bearer " + m_token.accessToken());
    EXPECT_EQ(m_outside.hits("/landed/frame"), 0U);
}

TEST_F(RedirectHeadersEngineTest, ScriptedCallsToTheOwnServiceGetTheTokenOrSayTheyDoNot)
{
    service_library::LogCapture log(8, {"Security"});
    // From the client page (another origin than the service) and from an own page of the service;
    // a GET goes with the token (the client sends it), a POST without (the engine would send it), an
    // image without (a kind a style sheet names, which the engine sends itself).
    ownFramePage("/frame", "fetch('/api/frame-fetch');"
                           "var request = new XMLHttpRequest(); request.open('GET', '/api/frame-xhr'); request.send();"
                           "fetch('/api/frame-post', {method: 'POST', body: 'x'});");
    load("scripted.html", "<script>fetch('" + m_own.url("/api/page-fetch") +
                              "').catch(function () {});"
                              "fetch('" +
                              m_own.url("/api/page-no-cors") +
                              "', {mode: 'no-cors'});"
                              "var request = new XMLHttpRequest(); request.open('GET', '" +
                              m_own.url("/api/page-xhr") +
                              "'); request.send();"
                              "var post = new XMLHttpRequest(); post.open('POST', '" +
                              m_own.url("/api/page-post") + "'); post.send('x');</script><img src='" +
                              m_own.url("/api/image") + "'><iframe name='webContent' src='" + m_own.url("/frame") +
                              "'></iframe>");
    struct Row {
        std::string path;
        bool token;
    };
    const std::vector<Row> rows = {
        {"/api/page-fetch", true}, {"/api/page-no-cors", true}, {"/api/page-xhr", true},  {"/api/page-post", false},
        {"/api/image", false},     {"/api/frame-fetch", true},  {"/api/frame-xhr", true}, {"/api/frame-post", false},
    };
    ASSERT_TRUE(pumpUntil([&] {
        for (const Row& row : rows) {
            if (m_own.hits(row.path) == 0) {
                return false;
            }
        }
        return true;
    }));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string url = maskedUrl(m_own.url(row.path));
        const test_support::RecordedRequest request = m_own.requestsTo(row.path).front();
        // What arrived is what the line said.
        EXPECT_EQ(request.header("Authorization").has_value(), row.token);
        EXPECT_EQ(hasClientHeaders(request), row.token);
        EXPECT_EQ(log.contains("URL '" + url + "' will be sent with access token"), row.token);
        EXPECT_EQ(log.contains("URL '" + url +
                               "' will be sent without access token: the client's headers cannot go with this "
                               "request."),
                  !row.token);
    }
}

// Every kind of request of a client page, answered by its own service with a redirect to the outside
// host in every form: the outside host never gets the client's headers, the service gets them, and
// the Security lines say what happened.
TEST_F(RedirectHeadersEngineTest, NoRedirectOfAnyFormTakesTheClientsHeadersOutside)
{
    service_library::LogCapture log(8, {"Security"});
    // "/to-outside/STATUS/FORM/NAME" answers STATUS to the outside host's "/landed/NAME", with the
    // Location's own fragment: none, "#top" or "#".
    m_own.onPrefix("/to-outside/", [this](const test_support::RecordedRequest& request) {
        const std::string rest = request.path.substr(12);
        const std::size_t slash = rest.find('/');
        const std::size_t second = rest.find('/', slash + 1);
        const int status = std::stoi(rest.substr(0, slash));
        const std::string form = rest.substr(slash + 1, second - slash - 1);
        const std::string fragment = form == "top" ? "#top" : form == "empty" ? "#" : "";
        return redirectAnswer(status, "",
                              {{"Location", m_outside.url("/landed/" + rest.substr(second + 1)) + fragment}});
    });
    const std::vector<int> statuses = {301, 302, 303, 307, 308};
    const std::vector<std::string> forms = {"none", "top", "empty"};
    const std::vector<std::string> kinds = {"image", "script", "style", "fetch", "xhr", "events", "iframe", "form"};
    struct Case {
        std::string path;
        std::string landed;
        // Of a kind a style sheet or an answer names (an image, a script, a sheet): the engine's own,
        // without the client's headers, which follows the redirect itself.
        bool engines;
    };
    // A page for each status: the engine holds a few of a page's requests of one kind at a time.
    for (const int status : statuses) {
        SCOPED_TRACE(status);
        std::vector<Case> cases;
        std::string body;
        std::string script;
        for (const std::string& form : forms) {
            for (const std::string& kind : kinds) {
                const std::string name = std::to_string(status) + "-" + form + "-" + kind;
                const std::string path = "/to-outside/" + std::to_string(status) + "/" + form + "/" + name;
                const std::string url = m_own.url(path);
                cases.push_back({path, "/landed/" + name, kind == "image" || kind == "script" || kind == "style"});
                if (kind == "image") {
                    body += "<img src='" + url + "'>";
                } else if (kind == "script") {
                    body += "<script src='" + url + "'></script>";
                } else if (kind == "style") {
                    body += "<link rel='stylesheet' href='" + url + "'>";
                } else if (kind == "fetch") {
                    script += "fetch('" + url + "').catch(function () {});";
                } else if (kind == "xhr") {
                    script += "(function () { var request = new XMLHttpRequest(); request.open('GET', '" + url +
                              "'); request.send(); })();";
                } else if (kind == "events") {
                    script += "(function () { var events = new EventSource('" + url +
                              "'); events.onerror = function () { events.close(); }; })();";
                } else if (kind == "iframe") {
                    // A named frame that is not one of the client's own: outside documents load in it.
                    body += "<iframe name='frame-" + name + "' src='" + url + "'></iframe>";
                } else {
                    body += "<iframe name='form-" + name + "'></iframe><form id='form-" + name +
                            "' method='post' target='form-" + name + "' action='" + url +
                            "'><input name='field' value='value'></form>";
                    script += "document.getElementById('form-" + name + "').submit();";
                }
            }
        }
        if (m_browser) {
            m_browser->close();
        }
        load("every-redirect-" + std::to_string(status) + ".html", body + "<script>" + script + "</script>");
        // Refused by the guard, or a frame's hop already by the page's check (as outside content of a
        // frame it counts as the client's own, the engine naming no frame of a redirect).
        const auto refused = [&](const Case& one) {
            return log.contains("Redirect to URL '" + maskedUrl(m_outside.url(one.landed))) ||
                   log.contains("PageLoad blocked for URL, " + maskedUrl(m_outside.url(one.landed)));
        };
        const auto ended = [&](const Case& one) {
            return m_own.hits(one.path) > 0 && (m_outside.hits(one.landed) > 0 || refused(one));
        };
        const bool allEnded = pumpUntil([&] { return std::all_of(cases.begin(), cases.end(), ended); });
        for (const Case& one : cases) {
            EXPECT_TRUE(ended(one)) << one.path << " own hits " << m_own.hits(one.path);
        }
        ASSERT_TRUE(allEnded) << ::testing::PrintToString(log.lines());
        for (const test_support::RecordedRequest& request : m_outside.requests()) {
            EXPECT_FALSE(hasClientHeaders(request)) << request.target;
        }
        for (const Case& one : cases) {
            SCOPED_TRACE(one.path);
            if (one.engines) {
                // Without the client's headers from the first, as the line said, and so its hop.
                const test_support::RecordedRequest request = m_own.requestsTo(one.path).front();
                EXPECT_FALSE(hasClientHeaders(request));
                EXPECT_TRUE(log.contains("URL '" + maskedUrl(m_own.url(one.path)) +
                                         "' will be sent without access token: the client's headers cannot go with "
                                         "this request."));
                continue;
            }
            // The own service got the client's headers, as the line said.
            const test_support::RecordedRequest request = m_own.requestsTo(one.path).front();
            EXPECT_EQ(request.header("Authorization"), "Bearer " + m_token.accessToken());
            EXPECT_EQ(request.header("X-Metrics"), "1");
            EXPECT_TRUE(log.contains("URL '" + maskedUrl(m_own.url(one.path)) + "' will be sent with access token"));
            // The hop was refused (and said so), it never left.
            EXPECT_TRUE(refused(one));
            EXPECT_EQ(m_outside.hits(one.landed), 0U);
            // No line claims the token for the outside host.
            EXPECT_FALSE(
                log.contains("URL '" + maskedUrl(m_outside.url(one.landed)) + "' will be sent with access token"));
        }
    }
}

// Two frames of a client page navigate at once, one to the own service (with the token) that sends
// it outside, the other to the outside host: whichever the engine asks about last, the token never
// reaches the outside host. The engine reports a frame address set by a script as a redirect too,
// so the outside frame's navigation from the page that also started a token-bearing one may be
// refused (and says why); so is a frame's navigation that comes before the page told of the frame's
// name, which may be one of the client's own frames (the page's report and the navigation reach the
// client apart, in either order). When it goes, it goes without the client's headers.
TEST_F(RedirectHeadersEngineTest, TwoFramesNavigatingAtOnceKeepTheTokenFromTheOutsideHost)
{
    service_library::LogCapture log(8, {"Security"});
    load("two-frames.html", "<iframe name='own' id='own'></iframe><iframe name='outside' id='outside'></iframe>");
    bool loaded = false;
    QObject::connect(m_browser->page(), &QWebEnginePage::loadFinished, m_browser->page(),
                     [&loaded](bool succeeded) { loaded = loaded || succeeded; });
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string own =
            "document.getElementById('own').src = '" + m_own.url("/away/round" + std::to_string(round)) + "';";
        const std::string outside =
            "document.getElementById('outside').src = '" + m_outside.url("/page" + std::to_string(round)) + "';";
        m_browser->page()->runJavaScript(QString::fromStdString(round % 2 == 0 ? own + outside : outside + own));
        const std::string landed = maskedUrl(m_outside.url("/landed/round" + std::to_string(round)));
        const std::string page = maskedUrl(m_outside.url("/page" + std::to_string(round)));
        ASSERT_TRUE(pumpUntil([&] {
            return m_own.hits("/away/round" + std::to_string(round)) > 0 &&
                   (m_outside.hits("/page" + std::to_string(round)) > 0 ||
                    log.contains("Redirect to URL '" + page + "' refused: it may carry") ||
                    log.contains("PageLoad blocked for URL, " + page + ", as it was classified as external domain.")) &&
                   (log.contains("Redirect to URL '" + landed) || log.contains("PageLoad blocked for URL, " + landed));
        })) << ::testing::PrintToString(log.lines());
        EXPECT_FALSE(log.contains("URL '" + page + "' will be sent with access token"));
        EXPECT_EQ(m_own.requestsTo("/away/round" + std::to_string(round)).front().header("Authorization"),
                  "Bearer " + m_token.accessToken());
    }
    for (const test_support::RecordedRequest& request : m_outside.requests()) {
        EXPECT_FALSE(hasClientHeaders(request)) << request.target;
        EXPECT_NE(request.path.rfind("/landed/", 0), 0U) << request.target;
    }
}

// A frame address a script sets comes as a redirect, which may be a hop of a token-bearing frame
// navigation only while one is under way: once the own frame's document began, the outside frame's
// address set later goes (without the client's headers), whichever of the two the engine told of
// first. A refusal while the own frame still loads, or before the page told of the frame's name, is
// followed by the address set again.
TEST_F(RedirectHeadersEngineTest, AnOutsideFrameAddressSetOnceTheOwnFramesDocumentBeganGoes)
{
    service_library::LogCapture log(8, {"Security"});
    load("own-then-outside.html", "<iframe name='own' src='" + m_own.url("/own-document") +
                                      "'></iframe><iframe name='outside' id='outside'></iframe>");
    ASSERT_TRUE(pumpUntil([&] { return m_own.hits("/own-document") > 0; }));
    EXPECT_EQ(m_own.requestsTo("/own-document").front().header("Authorization"), "Bearer " + m_token.accessToken());
    const std::string outside = m_outside.url("/later");
    const std::string refused = "Redirect to URL '" + maskedUrl(outside) + "' refused";
    const std::string unnamed =
        "PageLoad blocked for URL, " + maskedUrl(outside) + ", as it was classified as external";
    std::size_t refusals = 0;
    const auto setOutside = [&] {
        m_browser->page()->runJavaScript(
            QString::fromStdString("document.getElementById('outside').src = '" + outside + "';"));
    };
    setOutside();
    ASSERT_TRUE(pumpUntil([&] {
        if (log.count(refused) + log.count(unnamed) > refusals) {
            refusals = log.count(refused) + log.count(unnamed);
            setOutside();
        }
        return m_outside.hits("/later") > 0;
    })) << ::testing::PrintToString(log.lines());
    // Refused at most while the own frame's navigation was under way.
    EXPECT_LT(refusals, 20U);
    for (const test_support::RecordedRequest& request : m_outside.requests()) {
        EXPECT_FALSE(hasClientHeaders(request)) << request.target;
    }
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
