#include "browser/TCefIPC.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/CefMessageSender.h"
#include "http/RequestSender.h"
#include "service_library/LogCapture.h"
#include "ui/internals/PageControllers.h"

#include <QVariant>
#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// The window's sending side over the real engine: what the controller hands on, in order, and
// then into the page.
class ControllerEngineSender : public frontend_communication::CefMessageSender,
                               public frontend_communication::CefDataInjector {
public:
    void publishToJs(const engine::BrowserPtr& browser, const std::string& text) override
    {
        // Noted before the dispatch, so the order can be checked right after the call, while the
        // page may not have run anything yet.
        record.push_back("text " + text);
        m_ipc.dispatchSendToRenderer(*browser, text);
    }
    void injectIntoJs(const engine::BrowserPtr& browser, const std::string& id, const std::string& data) override
    {
        record.push_back("inject " + id);
        m_ipc.dispatchInjectIntoRenderer(*browser, id, data);
    }
    std::vector<std::string> record;

private:
    TCefIPCBrowser m_ipc;
};

// Answers as a session without a user: not signed in, no valid token and empty token texts.
class ControllerEngineToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return false; }
    bool isAccessTokenValid() const override { return false; }
    std::string refreshToken() const override { return {}; }
    std::string accessToken() const override { return {}; }
    http::TokenState accessTokenState() const override { return http::TokenState::NotAvailable; }
};

class ControllerEngineActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        // The pointer form of dynamic_cast gives null for an action of another type, so other
        // actions add 0 and do not throw.
        loginFrames += dynamic_cast<const communication::LoginTopLevelFrameLoadedAction*>(&action) != nullptr ? 1 : 0;
    }
    int loginFrames = 0;
};

class PageControllersEngineTest : public testing_support::EngineTest {
protected:
    static JSPopupWindow window(const std::string& name)
    {
        JSPopupWindow described;
        described.name = name;
        return described;
    }
    QVariant evaluate(QtBrowser& browser, const QString& script)
    {
        // runJavaScript returns before the script's value is there. The optional tells "no answer
        // yet" from a script that answered with an invalid QVariant, and without an answer the
        // caller gets an empty QVariant, whose toInt() is 0.
        std::optional<QVariant> result;
        browser.page()->runJavaScript(script, [&result](const QVariant& value) { result = value; });
        EXPECT_TRUE(pumpUntil([&result] { return result.has_value(); }));
        return result.value_or(QVariant());
    }

    ControllerEngineSender m_sender;
    ControllerEngineToken m_token;
};

TEST_F(PageControllersEngineTest, WhatWaitedForTheBrowserReachesTheRealPageInjectionsFirst)
{
    ui::internals::LoginPagesController login(m_sender, m_sender, window("authenticationWindow"), {}, m_token);
    login.injectIntoJs("first", "window.tolvanFirst = 1;");
    login.publishToJs(R"({"Command":"Hello","Arguments":{}})");
    login.injectIntoJs("second", "window.tolvanSecond = 2;");
    // No browser is set yet, so the three calls above must have been kept and not handed to the
    // sender.
    EXPECT_TRUE(m_sender.record.empty());

    const std::shared_ptr<QtBrowser> browser =
        QtBrowser::create(testing_support::engineTestProfile(), testing_support::openBridgeOptions());
    std::vector<std::string> fromPage;
    // The handler uses login by reference, which holds because login is declared before the
    // browser and so is destroyed after it.
    browser->setMessageHandler([&fromPage, &login](const engine::BrowserMessage& message) {
        if (message.message.getString(1) == "messageClient") {
            fromPage.push_back(message.message.getString(2));
            login.onMessageFromJs(message.message.getString(2));
        }
    });
    browser->load(testing_support::engineTestPageUrl("controller.html", R"(<html><body><script>
window.received = [];
registerCallbackWithNative(function (text) { window.received.push(text); });
sendToClient('not json');
sendToClient('ready');
</script></body></html>)"));
    // Both texts reach the controller before it has a browser. The first is no JSON, and the
    // controller has to take it without disturbing what follows.
    ASSERT_TRUE(pumpUntil([&fromPage] { return fromPage.size() == 2; }));
    login.setBrowser(browser);
    login.processPostponedMessages();
    // The calls came as injection, text, injection. The text has moved behind both injections,
    // while the injections keep their own order.
    EXPECT_THAT(m_sender.record,
                ::testing::ElementsAre("inject first", "inject second", R"(text {"Command":"Hello","Arguments":{}})"));
    // The sum reaches 4 only with everything in place: 1 text received, 1 from the first script
    // and 2 from the second. The "|| 0" keeps a script that has not run yet from turning the sum
    // into NaN.
    ASSERT_TRUE(pumpUntil([&] {
        return evaluate(*browser, QStringLiteral("window.received.length + (window.tolvanFirst || 0) + "
                                                 "(window.tolvanSecond || 0)"))
                   .toInt() == 4;
    }));
    // Sent at once from now on.
    login.publishToJs(R"({"Command":"Again","Arguments":{}})");
    // Checked without turning the loop in between, so a text that was postponed again would fail
    // here.
    EXPECT_EQ(m_sender.record.back(), R"(text {"Command":"Again","Arguments":{}})");
    ASSERT_TRUE(pumpUntil([&] { return evaluate(*browser, QStringLiteral("window.received.length")).toInt() == 2; }));
    browser->close();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

TEST_F(PageControllersEngineTest, TheLoginPagesTopFrameIsOneActionAndAPopupsNothing)
{
    ControllerEngineActions actions;
    ui::internals::LoginPagesController login(m_sender, m_sender, window("authenticationWindow"), {}, m_token);
    // Shares sender, token and browser with the login controller, so the count below depends on
    // the controllers and their window names alone.
    ui::internals::CommonPopupController popup(m_sender, m_sender, window("chat"), {}, m_token);
    const std::shared_ptr<QtBrowser> browser =
        QtBrowser::create(testing_support::engineTestProfile(), testing_support::openBridgeOptions());
    bool loaded = false;
    browser->setMessageHandler([&loaded](const engine::BrowserMessage& message) {
        // Once true it stays true, whatever the page sends later.
        loaded = loaded || message.message.getString(2) == "ready";
    });
    browser->load(testing_support::engineTestPageUrl(
        "login-frame.html", "<html><body><script>sendToClient('ready');</script></body></html>"));
    ASSERT_TRUE(pumpUntil([&loaded] { return loaded; }));
    login.setBrowser(browser);
    popup.setBrowser(browser);
    login.handleTopFrameLoaded();
    popup.handleTopFrameLoaded();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    // The registry had its turn just before, so the count is final. A popup that reported its
    // frame as well would make it 2.
    EXPECT_EQ(actions.loginFrames, 1);
    EXPECT_EQ(login.browser(), browser);
    browser->close();
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
