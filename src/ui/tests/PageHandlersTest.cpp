#include "browser/ExternalWindowMonitor.h"
#include "browser/WindowFocusStateChangedAction.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "service_library/LogCapture.h"
#include "ui/MultiplayerSessionInfo.h"
#include "ui/PerProductSettingMonitor.h"
#include "ui/PrivateChannelPasswordChangeMonitor.h"
#include "ui/UiActions.h"
#include "ui/UiEventsMonitor.h"
#include "ui/internals/BasicPageHandler.h"
#include "ui/internals/GameViewJsHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::ui {
namespace {

using service_library::LogCapture;

class PageTextRecorder : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class PageActionRecorder : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override { actions.push_back(action.clone()); }
    template <typename T>
    std::vector<const T*> of() const
    {
        std::vector<const T*> found;
        for (const auto& action : actions) {
            if (const auto* typed = dynamic_cast<const T*>(action.get())) {
                found.push_back(typed);
            }
        }
        return found;
    }
    std::vector<std::unique_ptr<communication::Action>> actions;
};

class PageEventRecorder : public UiEventsMonitor,
                          public PrivateChannelPasswordChangeMonitor,
                          public PerProductSettingMonitor,
                          public browser::ExternalWindowMonitor {
public:
    void handleInstallationScreenRequest(const fundamentals::ProductId&, frontend_communication::LoginTypes) override {}
    void handleLoadPageError(const std::string& page) override { calls.push_back("loadPageError " + page); }
    void handleJoinMultiplayerMatchRequest(const MultiplayerSessionInfo& info) override
    {
        calls.push_back("join " + info.productId.str() + " " + info.clientId + " [" + info.connectionString + "] " +
                        std::to_string(info.inviteSenderId));
    }
    void handleUpdateGameViewInformation(const fundamentals::ProductId& productId) override
    {
        calls.push_back("gameView " + productId.str());
    }
    void handlePrivateChannelPasswordChange(const fundamentals::ProductId& productId,
                                            const fundamentals::Optional<std::string>& password) override
    {
        calls.push_back("password " + productId.str() + " " + (password ? "set" : "none"));
    }
    void handleCloudStorageSettingChange(const fundamentals::ProductId& productId, bool enabled) override
    {
        calls.push_back("cloud " + productId.str() + (enabled ? " on" : " off"));
    }
    void handleOverlaySettingChange(const fundamentals::ProductId&, bool) override {}
    void handlePopupWindowRequest(const browser::JSPopupWindow&) override {}
    void handlePassMessageToMainWindow(const std::string& message) override { calls.push_back("main " + message); }
    void handleFocusWindowEvent(const std::string&) override {}
    void handleWindowManipulationEvent(const std::string&, const std::string&) override {}
    std::vector<std::string> calls;
};

class PageHandlersTest : public ::testing::Test {
protected:
    PageHandlersTest()
    {
        m_dispatcher.registerPageHandler(m_basic);
        m_dispatcher.registerPageHandler(m_generic);
        m_dispatcher.registerPageHandler(m_gameView);
    }
    ~PageHandlersTest() override { m_dispatcher.clear(); }
    void send(const std::string& text)
    {
        m_dispatcher.dispatch(text);
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    PageTextRecorder m_page;
    PageActionRecorder m_actions;
    PageEventRecorder m_events;
    internals::BasicPageHandler m_basic{m_page};
    internals::GenericPageHandler m_generic{m_page};
    internals::GameViewJsHandler m_gameView{m_page};
    frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
};

TEST_F(PageHandlersTest, TitleBarButtonsBecomeWindowActionsAndAMalformedOneHarmsNothing)
{
    LogCapture log;
    send(R"({"Command":"TitleBarButtonClicked","Arguments":{"ButtonId":"close","WindowName":"mainWindow"}})");
    send(R"({"Command":"TitleBarButtonClicked"})");
    send(R"({"Command":"TitleBarButtonClicked","Arguments":{"ButtonId":"minimize","WindowName":"chat"}})");
    const auto buttons = m_actions.of<WindowManipulationAction>();
    ASSERT_EQ(buttons.size(), 2U);
    EXPECT_EQ(buttons[0]->buttonId, "close");
    EXPECT_EQ(buttons[0]->windowName, "mainWindow");
    EXPECT_EQ(buttons[1]->windowName, "chat");
    EXPECT_TRUE(log.contains("TitleBarButtonClicked"));
}

TEST_F(PageHandlersTest, LoadErrorsExitAndHeaderAndFocusMessages)
{
    LogCapture log;
    send(R"({"Command":"LoadPageError","Arguments":{"Page":"store"}})");
    EXPECT_TRUE(log.contains("Loading web page error: store"));
    EXPECT_EQ(m_events.calls, std::vector<std::string>{"loadPageError store"});
    send(R"({"Command":"ExitTolvanClient","Arguments":{"any":1}})");
    send(R"({"Command":"ExitTolvanClient"})");
    EXPECT_EQ(m_actions.of<communication::RequestClientShutdownAction>().size(), 2U);
    EXPECT_TRUE(log.contains("Received ExitTolvanClient from frontend; terminating"));

    m_basic.handleAction(DraggableRegionPressedAction("mainWindow"));
    m_basic.handleAction(browser::WindowFocusStateChangedAction("chat", client_base::FocusState::Unfocused));
    EXPECT_EQ(m_page.texts,
              (std::vector<std::string>{R"({"Arguments":{"windowName":"mainWindow"},"Command":"WindowHeaderPressed"})",
                                        R"({"Arguments":{"focusState":"unfocused","windowName":"chat"},)"
                                        R"("Command":"WindowFocusStateChanged"})"}));
}

TEST_F(PageHandlersTest, AnInvitationIsCheckedBeforeItReachesTheCore)
{
    LogCapture log;
    send(R"({"Command":"JoinMultiplayerMatch","Arguments":{"ProductId":"7","ClientId":"c1",)"
         R"("ConnectionString":"+connect 1.2.3.4","InviteSenderId":"99"}})");
    send(R"({"Command":"JoinMultiplayerMatch","Arguments":{"ProductId":"8","ClientId":"c1",)"
         R"("ConnectionString":"x","InviteSenderId":18446744073709551615}})");
    EXPECT_EQ(m_events.calls,
              (std::vector<std::string>{"join 7 c1 [+connect 1.2.3.4] 99", "join 8 c1 [x] 18446744073709551615"}));

    const std::string longText(2000, 'a');
    const std::vector<std::string> refused{
        R"({"ProductId":"7","ClientId":"c1","ConnectionString":"x","InviteSenderId":"x9"})",
        R"({"ProductId":"7","ClientId":"c1","ConnectionString":"x","InviteSenderId":"18446744073709551616"})",
        R"({"ProductId":"7","ClientId":"c1","ConnectionString":"x","InviteSenderId":"-1"})",
        R"({"ProductId":"7","ClientId":"c1","ConnectionString":"x","InviteSenderId":"9 "})",
        R"({"ProductId":"7x","ClientId":"c1","ConnectionString":"x","InviteSenderId":"9"})",
        R"({"ProductId":"7","ClientId":"c1","ConnectionString":"a\nb","InviteSenderId":"9"})",
        R"({"ProductId":"7","ClientId":"c1","ConnectionString":")" + longText + R"(","InviteSenderId":"9"})",
        R"({"ProductId":"7","ClientId":"c1","InviteSenderId":"9"})",
    };
    for (const auto& arguments : refused) {
        send(R"({"Command":"JoinMultiplayerMatch","Arguments":)" + arguments + "}");
    }
    send(R"({"Command":"JoinMultiplayerMatch"})");
    EXPECT_EQ(m_events.calls.size(), 2U) << "nothing refused reaches the core";
    EXPECT_EQ(log.count("Failed to parse JoinMultiplayerMatch command: "), refused.size() + 1);
    EXPECT_TRUE(log.contains("Failed to locate JSON field 'ConnectionString'. JoinMultiplayerMatch: "));
}

TEST_F(PageHandlersTest, AChatRoomOpensInTheMainWindowNotInThePageThatAsked)
{
    send(R"({"Command":"ChatOpenRoom","Arguments":{"roomId":"r1"}})");
    EXPECT_EQ(m_events.calls,
              std::vector<std::string>{R"(main {"Arguments":{"roomId":"r1"},"Command":"ChatOpenRoom"})"});
    EXPECT_TRUE(m_page.texts.empty());
}

TEST_F(PageHandlersTest, TheGameViewsUninstallSwitchesAndPassword)
{
    LogCapture log(8, {"JsDebug"});
    send(
        R"({"Command":"MoreOptionCommon","Arguments":{"CommonId":"Uninstall","GameId":"5","Properties":{"RemoveSaves":false}}})");
    send(R"({"Command":"MoreOptionCommon","Arguments":{"CommonId":"Uninstall","GameId":6,"Properties":{}}})");
    send(R"({"Command":"MoreOptionCommon","Arguments":{"CommonId":"Uninstall","GameId":"7","Properties":"x"}})");
    send(R"({"Command":"MoreOptionCommon","Arguments":{"CommonId":"Repair","GameId":"5"}})");
    send(R"({"Command":"MoreOptionCommon","Arguments":{"CommonId":"ShowScreenshots","GameId":"5"}})");
    const auto uninstalls = m_actions.of<communication::QovUninstallGameAction>();
    ASSERT_EQ(uninstalls.size(), 2U);
    EXPECT_EQ(uninstalls[0]->key().str(), "qov_5");
    EXPECT_FALSE(uninstalls[0]->removeSaves());
    EXPECT_EQ(uninstalls[1]->key().str(), "qov_6");
    EXPECT_TRUE(uninstalls[1]->removeSaves());
    EXPECT_TRUE(log.contains("Received unknown MORE list command: Repair"));
    EXPECT_TRUE(log.contains("Called deprecated frontend command ID: ShowScreenshots. Nothing will happen."));

    send(R"({"Command":"PrivateChannelsPasswordChange","Arguments":{"GameId":"5","NewValue":"hunter2-secret"}})");
    send(R"({"Command":"PrivateChannelsPasswordChange","Arguments":{"GameId":"5","NewValue":""}})");
    send(R"({"Command":"CloudStorageChange","Arguments":{"GameId":"5","NewValue":false}})");
    send(R"({"Command":"AutoUpdateChange","Arguments":{"GameId":"5"}})");
    send(R"({"Command":"UpdateGameViewInformation","Arguments":{"GameId":12}})");
    EXPECT_EQ(m_events.calls,
              (std::vector<std::string>{"password 5 set", "password 5 none", "cloud 5 off", "gameView 12"}));
    EXPECT_FALSE(log.contains("hunter2-secret"));
}

}  // namespace
}  // namespace tolvan::ui
