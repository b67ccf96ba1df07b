#include "browser/internals/CefPluginAuthHandler.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"
#include "json/Object.h"

#include <gmock/gmock.h>

namespace tolvan::browser::internals {
namespace {

// Keeps the filter the login window's requests pass.
class PluginHeadersHost : public testing_support::RecordingBrowserHost {
public:
    bool setRequestFilter(engine::BrowserHandle&, engine::PageRequestFilter value) override
    {
        filter = std::move(value);
        return true;
    }
    engine::PageRequestFilter filter;
};

class PluginHeadersToken : public http::AuthenticatedToken {
public:
    explicit PluginHeadersToken(bool valid) : m_valid(valid) {}
    bool isSignedIn() const override { return m_valid; }
    bool isAccessTokenValid() const override { return m_valid; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "plugin-access-token-0123456789"; }
    http::TokenState accessTokenState() const override { return {}; }

private:
    bool m_valid;
};

// The service hosts are read once per process: each case runs in a child of its own, so that no
// other case of this program meets them.
void inPluginHeadersChild(const std::function<void()>& body)
{
    EXPECT_EQ(service_library::testing_support::runInChild([&body] {
                  preferences::ConfigurationProvider::initialize(
                      json::Object::parse(R"({"end_points": {"users": "users.own.invalid"}})"),
                      preferences::EndpointOverrides::Enabled);
                  body();
                  return ::testing::Test::HasFailure() ? std::string("failed in the child") : std::string("passed");
              }),
              "passed");
}

class PluginLoginHeadersTest : public ::testing::Test {
protected:
    // The request after the window's filter: its added headers as "name: value" lines, and
    // "cancelled" when it was stopped.
    std::vector<std::string> filtered(const std::optional<CefPluginAuthHandler::QovHeadersProvider>& provider,
                                      const std::string& url, bool mainFrame,
                                      const std::string& initiator = "https://users.own.invalid/",
                                      bool headersSent = true, bool clientStarted = false, bool hop = false)
    {
        PluginHeadersHost host;
        CefPluginAuthHandler handler(fundamentals::SupportedPlatform("steam"), R"(https://[^/]+/done\?code=\d+)",
                                     fundamentals::nullOpt, {}, host, nullptr, {}, provider);
        engine::BrowserRequest request;
        request.url = "https://login.outside.invalid/";
        request.client = &handler;
        handler.attach(host.createBrowser(request));
        engine::PageRequest page;
        page.url = url;
        page.mainFrameNavigation = mainFrame;
        page.initiator = initiator;
        page.clientHeadersSent = headersSent;
        page.clientStarted = clientStarted;
        page.redirectHop = hop;
        host.filter(page);
        std::vector<std::string> lines;
        for (const auto& [name, value] : page.extraHeaders) {
            lines.push_back(name + ": " + value);
        }
        std::sort(lines.begin(), lines.end());
        if (page.cancel) {
            lines.push_back("cancelled");
        }
        return lines;
    }
};

TEST_F(PluginLoginHeadersTest, OnlyTheClientsOwnServicesGetItsHeadersAndOnlyHttpsTheToken)
{
    inPluginHeadersChild([&] {
        const PluginHeadersToken valid(true);
        const CefPluginAuthHandler::QovHeadersProvider provider{
            valid, [] {
                return std::map<std::string, std::string>{{"X-Metrics", "1"}};
            }};
        const std::vector<std::string> all = {"Authorization: Bearer plugin-access-token-0123456789",
                                              "Cookie: qov_language=en-US", "X-Metrics: 1"};
        struct Row {
            std::string url;
            bool mainFrame;
            bool withProvider;
            std::vector<std::string> expected;
        };
        const std::vector<Row> rows = {
            {"https://users.own.invalid/a", false, true, all},
            {"https://users.own.invalid/page", true, true, all},
            {"http://users.own.invalid/a", false, true, {"Cookie: qov_language=en-US", "X-Metrics: 1"}},
            {"https://login.outside.invalid/a", false, true, {}},
            {"https://users.own.invalid.outside.invalid/a", false, true, {}},
            {"https://users.own.invalid/a", false, false, {}},
            // The end address is never loaded, and gets nothing; as a resource it is no end.
            {"https://users.own.invalid/done?code=1", true, true, {"cancelled"}},
            {"https://users.own.invalid/done?code=1", false, true, all},
        };
        for (const Row& row : rows) {
            EXPECT_EQ(filtered(row.withProvider ? std::optional(provider) : std::nullopt, row.url, row.mainFrame),
                      row.expected)
                << row.url << " main " << row.mainFrame << " provider " << row.withProvider;
        }
    });
}

TEST_F(PluginLoginHeadersTest, WhatAnOutsidePageAsksForGetsNoneOfTheClientsHeaders)
{
    inPluginHeadersChild([&] {
        const PluginHeadersToken valid(true);
        const CefPluginAuthHandler::QovHeadersProvider provider{
            valid, [] {
                return std::map<std::string, std::string>{{"X-Metrics", "1"}};
            }};
        const std::vector<std::string> all = {"Authorization: Bearer plugin-access-token-0123456789",
                                              "Cookie: qov_language=en-US", "X-Metrics: 1"};
        struct Row {
            bool mainFrame;
            std::string initiator;
            bool headersSent;
            bool clientStarted;
            bool hop;
            std::vector<std::string> expected;
        };
        // The platform's page asks for the client's own service: by a resource, a frame, a script or
        // a navigation of the whole window.
        const std::vector<Row> rows = {
            {false, "https://login.outside.invalid/", true, false, false, {}},
            {false, "http://users.own.invalid/", true, false, false, {}},
            {false, "https://users.own.invalid.outside.invalid/", true, false, false, {}},
            {false, "not an address", true, false, false, {}},
            // No document (an opaque origin: a sandboxed frame, a "data:" document) is no page of
            // the client's.
            {false, "", true, false, false, {}},
            {true, "https://login.outside.invalid/", true, false, false, {}},
            // A page of the client's own service, and a load the client started itself.
            {false, "https://users.own.invalid/", true, false, false, all},
            {true, "", true, true, false, all},
            // A request the engine would send without them, and a redirect's hop, which goes with
            // the headers of the request it came from.
            {false, "https://users.own.invalid/", false, false, false, {}},
            {true, "", true, false, true, {}},
        };
        service_library::LogCapture log(8, {"Security"});
        for (const Row& row : rows) {
            EXPECT_EQ(filtered(provider, "https://users.own.invalid/a", row.mainFrame, row.initiator, row.headersSent,
                               row.clientStarted, row.hop),
                      row.expected)
                << "initiator '" << row.initiator << "' main " << row.mainFrame << " sent " << row.headersSent
                << " client " << row.clientStarted << " hop " << row.hop;
        }
        EXPECT_EQ(log.count("Plugin request with URL 'https://users.own.invalid/a' will be sent without access "
                            "token: its request is not of the client's own pages."),
                  6U);
        EXPECT_EQ(log.count("Plugin request with URL 'https://users.own.invalid/a' will be sent without access "
                            "token: the client's headers cannot go with this request."),
                  1U);
        EXPECT_EQ(log.count("Plugin request with URL 'https://users.own.invalid/a' is a redirect: it goes with the "
                            "headers of the request it came from, which the client cannot change."),
                  1U);
        EXPECT_EQ(log.count("will be sent with access token"), 2U);
    });
}

TEST_F(PluginLoginHeadersTest, AnInvalidTokenIsLeftOutWithAWarning)
{
    inPluginHeadersChild([&] {
        const PluginHeadersToken invalid(false);
        const CefPluginAuthHandler::QovHeadersProvider provider{invalid, {}};
        service_library::LogCapture log;
        const std::string url = "https://users.own.invalid/a?code=secret-code-0123456789";
        EXPECT_EQ(filtered(provider, url, false), (std::vector<std::string>{"Cookie: qov_language=en-US"}));
        EXPECT_EQ(log.count("Access token isn't valid! Plugin request with URL '" + maskedUrl(url) +
                            "' will be sent without access token."),
                  1U)
            << ::testing::PrintToString(log.lines());
        EXPECT_EQ(log.count("secret-code-0123456789"), 0U);
    });
}

}  // namespace
}  // namespace tolvan::browser::internals
