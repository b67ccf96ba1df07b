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

#include <gmock/gmock.h>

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

    test_support::HttpsStandIn m_own;
    test_support::HttpsStandIn m_outside{[] {
        test_support::HttpsStandIn::Options options;
        options.address = "127.0.0.2";
        return options;
    }()};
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
    // An image of the client page; an own page in the own frame asking its own service by fetch and
    // by XHR; an image that its service sends to another address of its own.
    ownFramePage("/frame", "fetch('/away/fetch').catch(function () {});"
                           "var request = new XMLHttpRequest(); request.open('GET', '/away/xhr'); request.send();");
    load("redirects.html", "<img src='" + m_own.url("/away/image") + "'><img src='" + m_own.url("/stay/image") +
                               "'><iframe name='webContent' src='" + m_own.url("/frame") + "'></iframe>");
    const std::vector<std::string> names = {"image", "fetch", "xhr"};
    for (const std::string& name : names) {
        const std::string line = "Redirect to URL '" + maskedUrl(m_outside.url("/landed/" + name)) +
                                 "' refused: it would carry the client's access token and headers";
        EXPECT_TRUE(pumpUntil([&] { return log.contains(line); })) << line;
    }
    ASSERT_TRUE(pumpUntil([&] { return m_own.hits("/stayed/image") > 0; }));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The service was asked with the token, once.
        ASSERT_EQ(m_own.hits("/away/" + name), 1U);
        EXPECT_EQ(m_own.requestsTo("/away/" + name).front().header("Authorization"), "Bearer " + m_token.accessToken());
    }
    // The image's hop never left; a script's hop may still be sent by the engine's own cross-origin
    // handling of the redirect (on a busy machine), but without the client's headers (below).
    EXPECT_EQ(m_outside.hits("/landed/image"), 0U);
    // A hop to the client's own service keeps them.
    const test_support::RecordedRequest stayed = m_own.requestsTo("/stayed/image").front();
    EXPECT_EQ(stayed.header("Authorization"), "Bearer " + m_token.accessToken());
    EXPECT_EQ(stayed.header("X-Metrics"), "1");
    for (const test_support::RecordedRequest& request : m_outside.requests()) {
        EXPECT_FALSE(hasClientHeaders(request)) << request.target;
    }
}

TEST_F(RedirectHeadersEngineTest, AHopToAnOutsideHostWithAnOpenConnectionIsRefusedInTime)
{
    service_library::LogCapture log(8, {"Security"});
    // The page holds a connection to the outside host already when its service sends an image there:
    // the hop would go out at once.
    std::string images;
    for (int image = 0; image < 8; ++image) {
        images += "var image = new Image(); image.src = '" + m_own.url("/away/warm" + std::to_string(image)) + "';";
    }
    load("warm.html", "<script>var warm = new Image(); warm.onload = warm.onerror = function () {" + images +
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
                             "' refused: it would carry the client's access token and headers";
    ASSERT_TRUE(pumpUntil([&] { return log.contains(line); })) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(m_own.requestsTo("/away/frame").front().header("Authorization"), "Bearer " + m_token.accessToken());
    EXPECT_EQ(m_outside.hits("/landed/frame"), 0U);
}

TEST_F(RedirectHeadersEngineTest, ScriptedCallsToTheOwnServiceGetTheTokenOrSayTheyDoNot)
{
    service_library::LogCapture log(8, {"Security"});
    // From the client page (another origin than the service) and from an own page of the service.
    ownFramePage("/frame",
                 "fetch('/api/frame-fetch');"
                 "var request = new XMLHttpRequest(); request.open('GET', '/api/frame-xhr'); request.send();");
    load("scripted.html", "<script>fetch('" + m_own.url("/api/page-fetch") +
                              "').catch(function () {});"
                              "fetch('" +
                              m_own.url("/api/page-no-cors") +
                              "', {mode: 'no-cors'});"
                              "var request = new XMLHttpRequest(); request.open('GET', '" +
                              m_own.url("/api/page-xhr") + "'); request.send();</script><img src='" +
                              m_own.url("/api/image") + "'><iframe name='webContent' src='" + m_own.url("/frame") +
                              "'></iframe>");
    struct Row {
        std::string path;
        bool token;
    };
    const std::vector<Row> rows = {
        {"/api/page-fetch", false}, {"/api/page-no-cors", false}, {"/api/page-xhr", false},
        {"/api/image", true},       {"/api/frame-fetch", true},   {"/api/frame-xhr", true},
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

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
