#include "ui/internals/PageControllers.h"
#include "authentication/OnlineStateMonitor.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/CefMessageSender.h"
#include "frontend_communication/SettingsView.h"
#include "http/RequestSender.h"
#include "service_library/LogCapture.h"
#include "ui/UiEventsMonitor.h"
#include "website_data_legacy/ProductDetails.h"

#include <gmock/gmock.h>

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::ui {
namespace {

using browser::internals::engine::BrowserPtr;
using service_library::LogCapture;

class ControllerTestBrowser : public browser::internals::engine::BrowserHandle {
public:
    int identifier() const override { return 7; }
    std::string mainFrameUrl() const override { return "tolvan://main"; }
    void reload() override {}
    void loadUrl(const std::string&) override {}
    void loadHtml(const std::string&, const std::string&) override {}
    void close() override {}
    bool sendProcessMessage(browser::internals::engine::ProcessId,
                            const browser::internals::engine::ProcessMessage&) override
    {
        return true;
    }
};

class ControllerTestEngine : public frontend_communication::CefMessageSender,
                             public frontend_communication::CefDataInjector {
public:
    void publishToJs(const BrowserPtr&, const std::string& text) override { record.push_back("text " + text); }
    void injectIntoJs(const BrowserPtr&, const std::string& id, const std::string& data) override
    {
        record.push_back("inject " + id + "=" + data);
    }
    std::vector<std::string> record;
};

class ControllerTestToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return false; }
    bool isAccessTokenValid() const override { return false; }
    std::string refreshToken() const override { return {}; }
    std::string accessToken() const override { return {}; }
    http::TokenState accessTokenState() const override { return http::TokenState::NotAvailable; }
};

class ControllerTestActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override { names.push_back(typeid(action).name()); }
    template <typename T>
    int count() const
    {
        return static_cast<int>(std::count(names.begin(), names.end(), typeid(T).name()));
    }
    std::vector<std::string> names;
};

class ControllerTestEvents : public UiEventsMonitor {
public:
    void handleInstallationScreenRequest(const fundamentals::ProductId&, frontend_communication::LoginTypes) override {}
    void handleTopFrameLoadedEvent() override { ++topFrames; }
    int topFrames = 0;
};

browser::JSPopupWindow controllerWindow(const std::string& name)
{
    browser::JSPopupWindow window;
    window.name = name;
    return window;
}

void deliverControllerCalls()
{
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

TEST(PageControllersTest, WhatIsSentBeforeTheBrowserWaitsInjectionsFirstAndIsBounded)
{
    LogCapture log;
    ControllerTestEngine engine;
    ControllerTestToken token;
    internals::CommonPopupController popup(engine, engine, controllerWindow("chat"), {}, token);
    EXPECT_THROW(popup.processPostponedMessages(), error_handling::TracedError);
    popup.injectIntoJs("a", "1");
    popup.publishToJs("m1");
    popup.injectIntoJs("b", "2");
    EXPECT_TRUE(engine.record.empty());
    popup.setBrowser(std::make_shared<ControllerTestBrowser>());
    popup.processPostponedMessages();
    popup.publishToJs("m2");
    EXPECT_EQ(engine.record, (std::vector<std::string>{"inject a=1", "inject b=2", "text m1", "text m2"}));

    internals::CommonPopupController waiting(engine, engine, controllerWindow("settings"), {}, token);
    for (std::size_t index = 0; index <= internals::BrowserCommandHandlers::postponedTextsLimit; ++index) {
        waiting.publishToJs(std::to_string(index));
    }
    EXPECT_EQ(log.count("has no browser yet and more than 10000 messages wait for it"), 1U);
    engine.record.clear();
    waiting.setBrowser(std::make_shared<ControllerTestBrowser>());
    waiting.processPostponedMessages();
    ASSERT_EQ(engine.record.size(), internals::BrowserCommandHandlers::postponedTextsLimit);
    EXPECT_EQ(engine.record.front(), "text 1") << "the oldest text was given up";

    waiting.onMessageFromJs("not json");
    waiting.onMessageFromJs(R"({"Command":"ChatOpenRoom","Arguments":{"roomId":"r"}})");
    deliverControllerCalls();
}

TEST(PageControllersTest, TopFramesTellTheCoreOrTheApplicationAndPopupsNothing)
{
    ControllerTestEngine engine;
    ControllerTestToken token;
    ControllerTestActions actions;
    ControllerTestEvents events;
    {
        internals::ClientPagesController main(engine, engine, controllerWindow("mainWindow"), {}, token);
        internals::LoginPagesController login(engine, engine, controllerWindow("authenticationWindow"), {}, token);
        internals::CommonPopupController popup(engine, engine, controllerWindow("chat"), {}, token);
        main.handleTopFrameLoaded();
        login.handleTopFrameLoaded();
        popup.handleTopFrameLoaded();
        deliverControllerCalls();
        EXPECT_EQ(events.topFrames, 1);
        EXPECT_EQ(actions.count<communication::LoginTopLevelFrameLoadedAction>(), 1);

        main.sendBrowserDestroyedMessage("tolvanChatWindow");
        main.setBrowser(std::make_shared<ControllerTestBrowser>());
        main.processPostponedMessages();
        EXPECT_EQ(engine.record.back(),
                  R"(text {"Arguments":{"WindowId":"tolvanChatWindow"},"Command":"BrowserDestroyed"})");
        deliverControllerCalls();
    }
    deliverControllerCalls();
}

TEST(PageControllersTest, ThePageStartsWithTheFormItsStateCallsFor)
{
    struct Row {
        bool offline;
        bool launcher;
        connectivity::ApiStatus api;
        int offlinePages;
        int loginForms;
        int registerForms;
    };
    const std::vector<Row> rows{
        {true, false, connectivity::ApiStatus::Online, 1, 1, 0},
        {true, false, connectivity::ApiStatus::Offline, 1, 0, 0},
        {true, true, connectivity::ApiStatus::Online, 0, 0, 1},
        {false, false, connectivity::ApiStatus::Online, 0, 0, 0},
    };
    for (const auto& row : rows) {
        LogCapture log;
        ControllerTestEngine engine;
        ControllerTestToken token;
        ControllerTestActions actions;
        internals::ClientPagesController main(engine, engine, controllerWindow("mainWindow"), {}, token);
        int initialised = 0;
        QObject::connect(&main, &internals::ClientPagesController::controllerInitialized, [&] { ++initialised; });
        auto& online = authentication::OnlineStateMonitor::Instance();
        if (row.offline) {
            online.initialize(false);
        } else {
            online.handleSignInSuccess();
        }
        fundamentals::Optional<LauncherModeProduct> launcher;
        if (row.launcher) {
            LauncherModeProduct product;
            product.releaseKey = fundamentals::GameReleaseKey(fundamentals::ProductId("8"));
            product.loginType = frontend_communication::LoginTypes::Register;
            launcher = product;
        }
        main.handleClientPageInitialize({}, launcher, row.api, fundamentals::nullOpt);
        deliverControllerCalls();
        SCOPED_TRACE(std::to_string(row.offline) + std::to_string(row.launcher));
        EXPECT_EQ(actions.count<communication::ShowOfflinePageAction>(), row.offlinePages);
        EXPECT_EQ(actions.count<communication::ShowLoginFormAction>(), row.loginForms);
        EXPECT_EQ(actions.count<communication::ShowRegisterFormAction>(), row.registerForms);
        EXPECT_EQ(initialised, 1);
        EXPECT_TRUE(log.contains("The client pages controller is initialized."));
        online.handleAuthLost();
        deliverControllerCalls();
    }
}

// The actions the controllers publish, in order, as text.
class DispatchTestActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        if (const auto* limit = dynamic_cast<const communication::BandwidthLimitEnabledChangedAction*>(&action)) {
            seen.push_back(std::string("bandwidth limit ") + (limit->newValue() ? "on" : "off"));
        } else if (dynamic_cast<const communication::ShowOfflinePageAction*>(&action) != nullptr) {
            seen.push_back("offline page");
        } else if (const auto* login = dynamic_cast<const communication::ShowLoginFormAction*>(&action)) {
            seen.push_back("login form " +
                           (login->gameReleaseKey() ? login->gameReleaseKey()->str() : std::string("none")));
        } else if (const auto* form = dynamic_cast<const communication::ShowRegisterFormAction*>(&action)) {
            seen.push_back("register form " +
                           (form->gameReleaseKey() ? form->gameReleaseKey()->str() : std::string("none")));
        }
    }
    std::vector<std::string> seen;
};

class PageControllersDispatchTest : public ::testing::Test {
protected:
    ~PageControllersDispatchTest() override
    {
        authentication::OnlineStateMonitor::Instance().handleAuthLost();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    void deliver() { communication::ClientMonitorRegistry::Instance().serviceCalls(); }

    ControllerTestEngine m_engine;
    ControllerTestToken m_token;
    DispatchTestActions m_actions;
};

TEST_F(PageControllersDispatchTest, ASettingsChangeOfThePageBecomesOneSettingsAction)
{
    internals::ClientPagesController main(m_engine, m_engine, controllerWindow("mainWindow"), {}, m_token);
    main.setBrowser(std::make_shared<ControllerTestBrowser>());
    main.onMessageFromJs(R"({"Command":"UpdateSetting","Arguments":{"key":"limitBandwidth","value":true}})");
    deliver();
    EXPECT_THAT(m_actions.seen, ::testing::ElementsAre("bandwidth limit on"));
}

TEST_F(PageControllersDispatchTest, APageTextThatIsNoJsonIsOneErrorAndTheNextMessageIsHandled)
{
    internals::ClientPagesController main(m_engine, m_engine, controllerWindow("mainWindow"), {}, m_token);
    main.setBrowser(std::make_shared<ControllerTestBrowser>());
    LogCapture log;
    main.onMessageFromJs("not json");
    deliver();
    EXPECT_TRUE(m_actions.seen.empty());
    EXPECT_EQ(log.count("MessageFromBrowserDispatcher failed parsing JSON from browser"), 1u);
    main.onMessageFromJs(R"({"Command":"UpdateSetting","Arguments":{"key":"limitBandwidth","value":false}})");
    deliver();
    EXPECT_THAT(m_actions.seen, ::testing::ElementsAre("bandwidth limit off"));
}

TEST_F(PageControllersDispatchTest, TheMainPagesStartFollowsTheSignInState)
{
    struct Row {
        const char* name;
        std::function<void()> state;
        bool launcher;
        connectivity::ApiStatus api;
        std::vector<std::string> actions;
    };
    auto& online = authentication::OnlineStateMonitor::Instance();
    const std::vector<Row> rows{
        {"offline",
         [&online] { online.initialize(false); },
         false,
         connectivity::ApiStatus::Online,
         {"offline page", "login form none"}},
        {"authorized offline",
         [&online] { online.initialize(true); },
         false,
         connectivity::ApiStatus::Online,
         {"offline page"}},
        {"sign-in failed with a launcher product",
         [&online] {
             online.initialize(true);
             online.handleSignInFailure();
         },
         true,
         connectivity::ApiStatus::Online,
         {"register form qov_8"}},
        {"sign-in failed, no service",
         [&online] {
             online.initialize(true);
             online.handleSignInFailure();
         },
         true,
         connectivity::ApiStatus::Offline,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_actions.seen.clear();
        LogCapture log;
        internals::ClientPagesController main(m_engine, m_engine, controllerWindow("mainWindow"), {}, m_token);
        int initialised = 0;
        QObject::connect(&main, &internals::ClientPagesController::controllerInitialized,
                         [&initialised] { ++initialised; });
        row.state();
        deliver();
        m_actions.seen.clear();
        fundamentals::Optional<LauncherModeProduct> launcher;
        if (row.launcher) {
            LauncherModeProduct product;
            product.releaseKey = fundamentals::GameReleaseKey(fundamentals::ProductId("8"));
            product.loginType = frontend_communication::LoginTypes::Register;
            launcher = product;
        }
        main.handleClientPageInitialize({}, launcher, row.api, fundamentals::nullOpt);
        deliver();
        EXPECT_EQ(m_actions.seen, row.actions);
        EXPECT_EQ(initialised, 1);
        EXPECT_EQ(log.count("The client pages controller is initialized."), 1u);
        online.handleAuthLost();
        deliver();
    }
}

}  // namespace
}  // namespace tolvan::ui
