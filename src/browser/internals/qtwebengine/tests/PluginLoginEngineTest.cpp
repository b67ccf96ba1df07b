#include "browser/ClientCefApplication.h"
#include "browser/ClientCefWindow.h"
#include "browser/NativeWindowListener.h"
#include "browser/ResourceProvider.h"
#include "browser/internals/CefPluginAuthHandler.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/WindowManager.h"
#include "browser/internals/qtwebengine/QtBrowserHost.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"
#include "json/Object.h"

#include <gmock/gmock.h>

#include <QTimer>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// The login actions, in order, with the end address and cookie names of a credentials action.
class PluginLoginActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        if (const auto* credentials =
                dynamic_cast<const external_platforms::PlatformLoginCredentialsAction*>(&action)) {
            std::string text = "credentials step='" + credentials->step() +
                               "' end=" + credentials->credentials().at("end_uri") + " cookies=";
            std::vector<std::string> names;
            for (const http::Cookie& cookie : credentials->cookies()) {
                names.push_back(cookie.name + "=" + cookie.value);
            }
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                text += name + ";";
            }
            lines.push_back(text);
        } else if (const auto* error =
                       dynamic_cast<const external_platforms::PlatformLoginErrorRedirectAction*>(&action)) {
            lines.push_back("error " + error->errorUri());
        } else if (dynamic_cast<const external_platforms::PlatformLoginAbortAction*>(&action) != nullptr) {
            lines.push_back("abort");
        }
    }
    std::vector<std::string> lines;
};

class PluginLoginEngineTest : public testing_support::EngineTest {
protected:
    PluginLoginEngineTest()
    {
        m_standIn.on("/login", [](const test_support::RecordedRequest&) {
            auto response = test_support::ScriptedResponse::text(
                200, "<html><body>sign in<script>var next = new URLSearchParams(location.search).get('next');"
                     "if (next) { setTimeout(function () { location.href = next; }, 0); }</script></body></html>");
            response.headers.emplace_back("Content-Type", "text/html");
            response.headers.emplace_back("Set-Cookie", "session=sign-in-secret; Path=/; Secure");
            return response;
        });
        for (const char* path : {"/done", "/failed"}) {
            m_standIn.on(path, [](const test_support::RecordedRequest&) {
                auto response = test_support::ScriptedResponse::text(200, "<html><body>after</body></html>");
                response.headers.emplace_back("Content-Type", "text/html");
                return response;
            });
        }
    }
    ~PluginLoginEngineTest() override
    {
        m_application.shutdown([] {});
        pump([this] { return m_application.aliveBrowsers().empty(); });
        m_standIn.stop();
    }
    bool pump(const std::function<bool()>& predicate)
    {
        return pumpUntil([&] {
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            return predicate();
        });
    }
    ClientCefWindow& open(const std::string& next, const fundamentals::Optional<std::string>& errorUri = {},
                          const ClientCefApplication::Scripts& scripts = {}, bool clientHeaders = false,
                          const std::string& startPath = "/login?next=")
    {
        return m_application.createPluginAuthWindow(m_platform, "Sign in", 500, 400, m_standIn.url(startPath + next),
                                                    R"(https://[^/]+/done\?code=\d+)", errorUri,
                                                    {http::Cookie("seeded", "1")}, scripts, clientHeaders);
    }
    bool windowOpen() { return m_application.windowManager().pluginAuthWindowExists(m_platform); }

    test_support::HttpsStandIn m_standIn;
    fundamentals::SupportedPlatform m_platform{"steam"};
    browser::testing_support::BrowserApplicationInputs m_inputs;
    PluginLoginActions m_actions;
    std::unique_ptr<ClientCefApplication> m_applicationObject = m_inputs.create(&QtBrowserHost::create);
    ClientCefApplication& m_application = *m_applicationObject;
};

TEST_F(PluginLoginEngineTest, TheEndAddressEndsTheLoginWithTheWindowsCookies)
{
    service_library::LogCapture log;
    open("%2Fdone%3Fcode%3D1");
    ASSERT_TRUE(pump([&] { return !m_actions.lines.empty() && !windowOpen(); }))
        << ::testing::PrintToString(m_actions.lines);
    EXPECT_EQ(m_actions.lines, (std::vector<std::string>{"credentials step='' end=" + m_standIn.url("/done?code=1") +
                                                         " cookies=seeded=1;session=sign-in-secret;"}));
    EXPECT_EQ(m_standIn.hits("/done"), 0U);
    EXPECT_EQ(log.count("Closing the CEF plugin window, as 'endUriRegex', is to be loaded: "
                        "'https://[^/]+/done\\?code=\\d+'."),
              1U);
    // The cookie's value is no word of hexadecimal digits: the log's thread ids are such words.
    EXPECT_FALSE(log.contains("sign-in-secret")) << ::testing::PrintToString(log.lines());
}

TEST_F(PluginLoginEngineTest, APartialMatchLoadsAndAWindowClosedByHandAbortsOnce)
{
    ClientCefWindow& window = open("%2Fdone%3Fcode%3D1%26x%3D2");
    ASSERT_TRUE(pump([&] { return m_standIn.hits("/done") == 1; }));
    EXPECT_TRUE(m_actions.lines.empty());
    window.close();
    ASSERT_TRUE(pump([&] { return !windowOpen(); }));
    pump([&] { return !m_actions.lines.empty(); });
    EXPECT_EQ(m_actions.lines, (std::vector<std::string>{"abort"}));
}

TEST_F(PluginLoginEngineTest, AnEndAddressTheErrorPatternTakesIsReportedThenTheAbort)
{
    // Only an end address is looked at for the error: one the error pattern does not take ends
    // the login, one it takes is a failed sign-in.
    open("%2Fdone%3Fcode%3D7", std::string(R"(https://[^/]+/done\?code=7)"));
    ASSERT_TRUE(pump([&] { return m_actions.lines.size() == 2 && !windowOpen(); }))
        << ::testing::PrintToString(m_actions.lines);
    EXPECT_EQ(m_actions.lines, (std::vector<std::string>{"error " + m_standIn.url("/done?code=7"), "abort"}));
    EXPECT_EQ(m_standIn.hits("/done"), 0U);

    m_actions.lines.clear();
    open("%2Ffailed", std::string(R"(https://[^/]+/failed)"));
    ASSERT_TRUE(pump([&] { return m_standIn.hits("/failed") == 1; }));
    EXPECT_TRUE(m_actions.lines.empty()) << ::testing::PrintToString(m_actions.lines);
}

TEST_F(PluginLoginEngineTest, ScriptsRunOnTheirPagesAndBadPatternsOpenNothing)
{
    service_library::LogCapture log;
    const ClientCefApplication::Scripts scripts = {{R"(https://[^/]+/login.*)", "document.title = 'one';"},
                                                   {R"(https://[^/]+/login.*)", "document.title += ' two';"},
                                                   {R"(https://[^/]+/other)", "document.title = 'never';"}};
    open("", fundamentals::nullOpt, scripts);
    ASSERT_TRUE(pump([&] { return log.count("About to run a JS on a resource from URI:") == 2; }));

    m_application.closePluginAuthWindow(m_platform);
    try {
        m_application.createPluginAuthWindow(fundamentals::SupportedPlatform("epic"), "Sign in", 500, 400,
                                             m_standIn.url("/login"), "(", fundamentals::nullOpt, {}, {}, false);
        ADD_FAILURE() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_THAT(error.message(), ::testing::HasSubstr("(epic)"));
    }
    EXPECT_FALSE(m_application.windowManager().pluginAuthWindowExists(fundamentals::SupportedPlatform("epic")));

    // A catastrophic pattern against a long address: no match, one Warning, and the loop goes on.
    CefPluginAuthHandler handler(m_platform, "(a+)+$", fundamentals::nullOpt, {}, m_application.browserHost(), nullptr,
                                 {});
    log.clear();
    EXPECT_FALSE(
        handler.matches(QRegularExpression(QRegularExpression::anchoredPattern("(a+)+$")), std::string(9 * 1024, 'a')));
    EXPECT_EQ(log.count("is too long to be matched"), 1U);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(pump([&] { return turned; }));
}

test_support::ScriptedResponse pluginLoginPage(const std::string& body)
{
    auto response = test_support::ScriptedResponse::text(200, "<html><body>" + body + "</body></html>");
    response.headers.emplace_back("Content-Type", "text/html");
    return response;
}

TEST_F(PluginLoginEngineTest, OnlyOwnServicesGetTheClientsHeadersAndOnlyWhenAsked)
{
    test_support::HttpsStandIn own{[] {
        test_support::HttpsStandIn::Options options;
        options.address = "127.0.0.3";
        return options;
    }()};
    own.onPrefix("/", [](const test_support::RecordedRequest&) { return pluginLoginPage("own"); });
    // Its page's own call (an image would be the engine's own, as are all the kinds a style sheet names).
    own.on("/own-page", [](const test_support::RecordedRequest&) {
        return pluginLoginPage("own<script>fetch('/own-page-call');</script>");
    });
    // The client's own service sends the window on to the platform's site.
    own.on("/bounce", [this](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(302, "");
        response.headers.emplace_back("Location", m_standIn.url("/landing"));
        return response;
    });
    // The stand-in on 127.0.0.3 is the client's own service; the login site is the platform's.
    preferences::ConfigurationProvider::initialize(
        json::Object::parse(R"({"end_points": {"users": ")" + own.host() + R"("}})"),
        preferences::EndpointOverrides::Enabled);
    m_standIn.on("/images", [&own](const test_support::RecordedRequest&) {
        return pluginLoginPage("<img src='" + own.url("/own.png") + "'><img src='/site.png'>");
    });
    for (const char* path : {"/site.png", "/landing"}) {
        m_standIn.on(path, [](const test_support::RecordedRequest&) { return pluginLoginPage("x"); });
    }
    const auto languageCookie = [](const test_support::RecordedRequest& request) {
        return request.header("Cookie").value_or("").find("qov_language=") != std::string::npos;
    };
    const auto openAt = [&](const std::string& url, bool clientHeaders) {
        m_application.createPluginAuthWindow(m_platform, "Sign in", 500, 400, url, R"(https://[^/]+/done\?code=\d+)",
                                             fundamentals::nullOpt, {}, {}, clientHeaders);
    };
    const auto close = [&] {
        m_application.closePluginAuthWindow(m_platform);
        return pump([&] { return !windowOpen(); });
    };

    service_library::LogCapture log(8, {"Security"});
    for (const bool clientHeaders : {false, true}) {
        SCOPED_TRACE(clientHeaders);
        // The platform's page asks the client's own service for an image: it is no page of the
        // client's, its request gets nothing.
        own.clearRequests();
        m_standIn.clearRequests();
        openAt(m_standIn.url("/images"), clientHeaders);
        ASSERT_TRUE(pump([&] { return own.hits("/own.png") > 0 && m_standIn.hits("/site.png") > 0; }));
        EXPECT_FALSE(languageCookie(own.requestsTo("/own.png").back()));
        EXPECT_FALSE(languageCookie(m_standIn.requestsTo("/site.png").back()));
        ASSERT_TRUE(close());

        // The window's own navigation to the client's service, and that page's own call.
        openAt(own.url("/own-page"), clientHeaders);
        ASSERT_TRUE(pump([&] { return own.hits("/own-page-call") > 0; }));
        EXPECT_EQ(languageCookie(own.requestsTo("/own-page").back()), clientHeaders);
        EXPECT_EQ(languageCookie(own.requestsTo("/own-page-call").back()), clientHeaders);
        ASSERT_TRUE(close());

        // Sent on to the platform: the site gets none of the client's headers, and its page loads.
        openAt(own.url("/bounce"), clientHeaders);
        ASSERT_TRUE(pump([&] { return m_standIn.hits("/landing") > 0; }));
        EXPECT_EQ(languageCookie(own.requestsTo("/bounce").back()), clientHeaders);
        for (const test_support::RecordedRequest& landing : m_standIn.requestsTo("/landing")) {
            EXPECT_FALSE(languageCookie(landing));
            EXPECT_FALSE(landing.header("Authorization").has_value());
        }
        ASSERT_TRUE(close());
    }
    EXPECT_EQ(log.count("Plugin request with URL '" + maskedUrl(own.url("/own.png")) +
                        "' will be sent without access token: its request is not of the client's own pages."),
              1U)
        << ::testing::PrintToString(log.lines());
    // The client is signed out: its own service is asked without a token, as the line says.
    EXPECT_EQ(log.count("Access token isn't valid! Plugin request with URL '" + maskedUrl(own.url("/own-page-call")) +
                        "' will be sent without access token."),
              1U);
    EXPECT_EQ(log.count("Redirect to URL '" + maskedUrl(m_standIn.url("/landing")) +
                        "' refused: it may carry the client's headers"),
              1U);
    EXPECT_EQ(log.count("will be sent with access token"), 0U);
    preferences::ConfigurationProvider::initialize(json::Object::parse(R"({"end_points": {}})"),
                                                   preferences::EndpointOverrides::Enabled);
}

TEST_F(PluginLoginEngineTest, ACookieOfTheRedirectToTheEndAddressIsAmongTheCredentials)
{
    // The platform's site signs the user in and sends the window to the end address in one answer.
    m_standIn.on("/finish", [](const test_support::RecordedRequest& request) {
        auto response = test_support::ScriptedResponse::text(302, "");
        response.headers.emplace_back("Location", "/done?code=" + request.query);
        response.headers.emplace_back("Set-Cookie", "bounced" + request.query + "=yes; Path=/; Secure");
        return response;
    });
    // Several logins, each with a cookie of its own: the store's mirror must have each by its end.
    for (int login = 1; login <= 5; ++login) {
        SCOPED_TRACE(login);
        m_actions.lines.clear();
        open("", fundamentals::nullOpt, {}, false, "/finish?" + std::to_string(login));
        ASSERT_TRUE(pump([&] { return !m_actions.lines.empty() && !windowOpen(); }))
            << ::testing::PrintToString(m_actions.lines);
        ASSERT_EQ(m_actions.lines.size(), 1U);
        EXPECT_THAT(m_actions.lines.front(), ::testing::HasSubstr("bounced" + std::to_string(login) + "=yes;"));
        EXPECT_THAT(m_actions.lines.front(), ::testing::HasSubstr("seeded=1;"));
    }
    EXPECT_EQ(m_standIn.hits("/done"), 0U);
}

TEST_F(PluginLoginEngineTest, APopupOfTheLoginPageNeverEndsItAndClosesWithIt)
{
    m_standIn.on("/opener", [this](const test_support::RecordedRequest&) {
        return pluginLoginPage("opener<script>window.open('" + m_standIn.url("/popup") + "', 'side');</script>");
    });
    m_standIn.on("/popup", [this](const test_support::RecordedRequest&) {
        return pluginLoginPage("popup<script>location.href = '" + m_standIn.url("/done?code=1") + "';</script>");
    });
    open("", fundamentals::nullOpt, {}, false, "/opener");
    ASSERT_TRUE(pump([&] { return m_standIn.hits("/done") == 1; }));
    const CefPluginAuthHandler* client = m_application.pluginLoginClient(m_platform);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->popupBrowserIds().size(), 1U);
    EXPECT_TRUE(m_actions.lines.empty()) << ::testing::PrintToString(m_actions.lines);
    EXPECT_TRUE(windowOpen());

    // The login window closes by hand: its pop-up goes with it, and one abort is told.
    service_library::LogCapture log;
    m_application.closePluginAuthWindow(m_platform);
    ASSERT_TRUE(pump([&] { return !m_actions.lines.empty(); }));
    EXPECT_EQ(m_actions.lines, (std::vector<std::string>{"abort"}));
    // The handler lives on with the application until the platform's next window.
    EXPECT_TRUE(client->popupBrowserIds().empty());
    EXPECT_EQ(log.count("is no pop-up of the (steam) platform's login window"), 0U);
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
