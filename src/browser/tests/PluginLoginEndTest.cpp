#include "browser/internals/CefPluginAuthHandler.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "communication/ActionMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "test_support/EventLoopTurns.h"

#include <gmock/gmock.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::browser::internals {
namespace {

// Keeps the filter of the login window's requests, the profile's cookies as a test sets them, and
// each wait for those cookies to settle until the test lets it go.
class SettlingHost : public testing_support::RecordingBrowserHost {
public:
    bool setRequestFilter(engine::BrowserHandle&, engine::PageRequestFilter value) override
    {
        filter = std::move(value);
        return true;
    }
    std::vector<http::Cookie> cookiesOf(const engine::Profile&) const override { return cookies; }
    void afterCookiesSettle(const engine::Profile&, std::function<void()> done) override
    {
        waiting.push_back(std::move(done));
    }
    void settle()
    {
        std::vector<std::function<void()>> now;
        now.swap(waiting);
        for (const std::function<void()>& done : now) {
            done();
        }
    }

    engine::PageRequestFilter filter;
    std::vector<http::Cookie> cookies{http::Cookie("seeded", "1")};
    std::vector<std::function<void()>> waiting;
};

class LoginProfile : public engine::Profile {
public:
    const engine::ProfileOptions& options() const override { return m_options; }
    std::string userAgent() const override { return {}; }

private:
    engine::ProfileOptions m_options;
};

// The login's actions in order: "credentials <cookies>", "error" or "abort".
class LoginOutcomes : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        if (const auto* credentials =
                dynamic_cast<const external_platforms::PlatformLoginCredentialsAction*>(&action)) {
            std::string text = "credentials";
            for (const http::Cookie& cookie : credentials->cookies()) {
                text += " " + cookie.name;
            }
            lines.push_back(text);
        } else if (dynamic_cast<const external_platforms::PlatformLoginErrorRedirectAction*>(&action) != nullptr) {
            lines.push_back("error");
        } else if (dynamic_cast<const external_platforms::PlatformLoginAbortAction*>(&action) != nullptr) {
            lines.push_back("abort");
        }
    }
    std::vector<std::string> lines;
};

// The end address reached, the cookie its answer set told later, the window closed, the handler
// gone: in every order the login reports its credentials once, with every cookie told before the
// profile settled, and the end address is never loaded.
TEST(PluginLoginEndTest, TheCredentialsWaitForTheCookiesOfTheAnswerThatEndedTheLogin)
{
    struct Row {
        std::vector<std::string> events;
        std::vector<std::string> outcome;
        int closes;
    };
    const std::vector<Row> rows = {
        {{"end", "cookie", "settle"}, {"credentials seeded bounced"}, 1},
        {{"cookie", "end", "settle"}, {"credentials seeded bounced"}, 1},
        // The window waits for its cookies: a second end address is refused, not reported again.
        {{"end", "end", "cookie", "settle", "end"}, {"credentials seeded bounced"}, 1},
        // Closed by the user while waiting: the credentials go with the cookies told so far.
        {{"end", "close", "cookie", "settle"}, {"credentials seeded"}, 1},
        // The handler gone while waiting: nothing is reported afterwards.
        {{"end", "destroy", "settle"}, {}, 0},
        // An end address the error pattern also takes: the window's closing reports the abort too.
        {{"error", "settle"}, {"error", "abort"}, 1},
        {{"close"}, {"abort"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.events));
        SettlingHost host;
        LoginOutcomes outcomes;
        auto handler = std::make_unique<CefPluginAuthHandler>(
            fundamentals::SupportedPlatform("steam"), R"(https://[^/]+/done\?code=\d+)",
            std::string(R"(https://[^/]+/done\?code=0)"), CefPluginAuthHandler::Scripts{}, host,
            std::make_shared<LoginProfile>(), [](int) {});
        engine::BrowserRequest request;
        request.url = "https://login.outside.invalid/";
        request.client = handler.get();
        const engine::BrowserPtr browser = host.createBrowser(request);
        handler->attach(browser);
        auto* recording = static_cast<testing_support::RecordingBrowser*>(browser.get());
        int navigations = 0;
        for (const std::string& event : row.events) {
            if (event == "end" || event == "error") {
                engine::PageRequest page;
                page.url = event == "end" ? "https://login.outside.invalid/done?code=1"
                                          : "https://login.outside.invalid/done?code=0";
                page.mainFrameNavigation = true;
                host.filter(page);
                EXPECT_TRUE(page.cancel) << "navigation " << navigations;
                ++navigations;
            } else if (event == "cookie") {
                host.cookies.emplace_back("bounced", "yes");
            } else if (event == "settle") {
                host.settle();
            } else if (event == "close") {
                recording->close();
            } else if (event == "destroy") {
                recording->client = nullptr;
                handler.reset();
            }
        }
        // The window closes after the request that ended the login is answered.
        if (row.closes > 0) {
            ASSERT_TRUE(test_support::processEventsUntil([&] { return recording->closes >= row.closes; }));
        }
        QCoreApplication::processEvents();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        EXPECT_EQ(recording->closes, row.closes);
        EXPECT_EQ(outcomes.lines, row.outcome);
        recording->client = nullptr;
    }
}

}  // namespace
}  // namespace tolvan::browser::internals
