#include "client_application/PusherMessageKeys.h"
#include "client_application/PusherMessageType.h"
#include "client_application/PusherMessagesHandler.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "communication/PushChannel.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "http/RequestSender.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "test_support/ManualClock.h"
#include "ui/internals/ClientPageHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

using namespace std::chrono_literals;
using client_base::GameDataChangedEvent;
using client_base::GameDataChangedReason;
using fundamentals::GameReleaseKey;
using Strings = std::vector<std::string>;

// The actions the push handlers publish, each as one line.
class PusherActionRecorder : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    void visit(const external_platforms_fundamentals::ExternalChatMessageRequestAction& action) override
    {
        m_lines.push_back(fmt::format("chat request {} {}", action.roomId(), action.content()));
    }
    void visit(const external_platforms::MarkBackendChatRoomAsReadAction& action) override
    {
        m_lines.push_back("mark read " + action.backendRoomId());
    }
    void visit(const external_platforms::ExternalAccountConnectedAction& action) override
    {
        m_lines.push_back(fmt::format("connected {}", action.userId()));
    }
    void visit(const external_platforms::ExternalAccountDisconnectedAction& action) override
    {
        m_lines.push_back("disconnected " + action.platform().str());
    }

    Strings take() { return std::exchange(m_lines, {}); }

private:
    Strings m_lines;
};

// What the pages hear of the push channel.
class PusherPageRecorder : public communication::PusherToFrontendMonitor {
public:
    void handleMessageFromPusher(const std::string& type, const std::string& content,
                                 const fundamentals::Optional<unsigned long long>& id) override
    {
        m_lines.push_back(fmt::format("message {} {} {}", type, content, id.hasValue() ? std::to_string(*id) : "-"));
    }
    void handlePusherConnected() override { m_lines.push_back("connected"); }
    void handlePusherDisconnected() override { m_lines.push_back("disconnected"); }

    Strings take() { return std::exchange(m_lines, {}); }

private:
    Strings m_lines;
};

class PusherMessagesTest : public ::testing::Test {
protected:
    PusherMessagesTest()
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        QObject::connect(&m_handler, &PusherMessagesHandler::userLibraryChanged,
                         [this] { m_signals.push_back("library changed"); });
        QObject::connect(&m_handler, &PusherMessagesHandler::userChangedReleaseData,
                         [this](const GameReleaseKey& key) { m_signals.push_back("release changed " + key.str()); });
        QObject::connect(&m_handler, &PusherMessagesHandler::newOwnPresenceStatus,
                         [this](presence::Presence value) { m_signals.push_back(fmt::format("presence {}", value)); });
    }

    ~PusherMessagesTest() override
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    // One message through the communication service's step and the bus's step, as the main loop
    // delivers it.
    void receive(const std::string& type, const std::string& content,
                 const fundamentals::Optional<unsigned long long>& id = {})
    {
        m_commService.queuePusherMessageForTesting(type, content, id);
        serviceStep();
    }

    void serviceStep()
    {
        m_commService.serviceCalls();
        m_handler.processData();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    std::vector<GameDataChangedEvent> gameDataEvents()
    {
        std::vector<GameDataChangedEvent> events;
        while (auto event = m_gameData.queue()->tryPop()) {
            events.push_back(std::move(*event));
        }
        return events;
    }

    service_library::LogCapture m_log{8, {"Chat"}};
    const std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    const communication::MessageQueueRegisteringGuard<GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    test_support::ManualSteadyClock m_clock;
    service_message_interchange::CommServiceInterface m_commService;
    PusherActionRecorder m_actions;
    PusherPageRecorder m_pages;
    PusherMessagesHandler m_handler{allPusherMessageTypes(), m_commService, m_clock};
    Strings m_signals;
};

TEST(PusherMessageTypeTest, NamesAreTheTopicsAndParsersMatchExactly)
{
    EXPECT_EQ(toPusherMessageType("chat:removed"), PusherMessageType::ChatRemoved);
    EXPECT_EQ(fmt::format("{}", PusherMessageType::ExternalAccounts), "external_accounts");
    EXPECT_EQ(pusherMessageTypesText(allPusherMessageTypes()),
              "{chat, external_accounts, tolvan_library, gameplay, chat:removed, presence}");
    EXPECT_EQ(toChatPusherMessageKey("Anything at all"), ChatPusherMessageKey::Unknown);
    EXPECT_EQ(toGameplayPusherMessageKey("releaseTouchChanged"), GameplayPusherMessageKey::ReleaseTouchChanged);

    const std::vector<std::pair<std::function<void()>, std::string>> failures = {
        {[] { toPusherMessageType("Chat"); }, "Unrecognized PusherMessageType value: Chat"},
        {[] { toExternalAccountsPusherMessageKey("Account_linked"); },
         "Unrecognized ExternalAccountsPusherMessageKey value: Account_linked"},
        {[] { toTolvanLibraryPusherMessageKey(""); }, "Unrecognized TolvanLibraryPusherMessageKey value: "},
        {[] { toPresencePusherMessageKey("new_presence"); },
         "Unrecognized PresencePusherMessageKey value: new_presence"},
        {[] { static_cast<void>(fmt::format("{}", static_cast<PusherMessageType>(6))); },
         "Unrecognised conversion of the strong enumeration type PusherMessageType(6) to its weak type mapping."},
    };
    for (const auto& [call, message] : failures) {
        try {
            call();
            ADD_FAILURE() << "no error for " << message;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

struct PusherFailureCase {
    std::string type;
    std::string content;
    std::string logged;
    bool reported;
};

TEST_F(PusherMessagesTest, MalformedMessagesCostAWarningAndAReportNeverTheStep)
{
    const std::string warning = "Failed parsing pusher notification content. Error: ";
    const std::vector<PusherFailureCase> cases = {
        {"Chat", R"({"key":"external_message_request","data":{}})",
         warning + "Unrecognized PusherMessageType value: Chat", true},
        {"chat", "[1,2]", warning + "Failed parsing contents of pusher message '<5 bytes>'.", true},
        {"presence", "not json", warning + "Failed parsing contents of pusher message '<8 bytes>'.", true},
        {"gameplay", R"({"key":"userGameTimeChanged","data":"text"})",
         warning + "Failed parsing contents of pusher message '<43 bytes>'. 'data' field is not an object", true},
        {"gameplay", R"({"data":{}})", warning + "Failed to locate JSON field 'key'. Pusher message object", true},
        {"tolvan_library", R"({"key":"users_library_updated"})",
         warning + "Failed to locate JSON field 'data'. Pusher message object", true},
        {"tolvan_library", R"({"key":"users_library_updated","data":null})", warning + "The field 'data' is null.",
         true},
        {"chat:removed", R"({"removed_by":"unique_key"})", warning + "Failed to locate JSON field 'unique_key'.", true},
        {"chat:removed", R"({"removed_by":"unique_key","unique_key":"chat_message_v2"})",
         warning + "The unique key 'chat_message_v2' names no backend room.", true},
        {"gameplay", R"({"key":"userHatsChanged","data":{}})",
         "Error while handling pusher message 'userHatsChanged': Unrecognized GameplayPusherMessageKey value: "
         "userHatsChanged",
         false},
        {"external_accounts", R"({"key":"login_session_created","data":{"platform":"steam","user":null}})",
         "Error while handling pusher message 'login_session_created': No user object inside data.", false},
        {"chat", R"({"key":"external_message_request","data":{"platform":"","recipient_user_id":"1","content":"x"}})",
         "Error while handling pusher message 'external_message_request': ", false},
        {"gameplay", R"({"key":"userGameTimeChanged","data":{"platform":"steam"}})",
         "Error while handling pusher message 'userGameTimeChanged': Failed to locate JSON field 'external_id'. "
         "gameplay pusher grk",
         false},
    };
    for (const auto& row : cases) {
        m_log.clear();
        // Each message's report is looked at; the ten minutes between two of a type are not.
        problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
        const auto reportsBefore = m_reports->reports().size();
        receive(row.type, row.content);
        EXPECT_TRUE(m_log.contains(row.logged)) << row.type << " " << row.content;
        ASSERT_EQ(m_reports->reports().size(), reportsBefore + (row.reported ? 1 : 0)) << row.content;
        if (row.reported) {
            const auto report = m_reports->reports().back();
            EXPECT_EQ(report.type(), "Pusher-Notification-Parsing-Fails");
            EXPECT_EQ(report.properties().at("rawType"), row.type);
            EXPECT_EQ(report.properties().at("rawContent"), row.content);
            EXPECT_NE(report.properties().at("error").find(row.logged.substr(warning.size())), std::string::npos)
                << row.content;
        }
        EXPECT_TRUE(m_actions.take().empty()) << row.content;
        EXPECT_TRUE(gameDataEvents().empty());
        // The handler goes on with the next message.
        receive("tolvan_library", R"({"key":"users_library_updated","data":{}})");
        EXPECT_EQ(m_signals, Strings{"library changed"}) << row.content;
        m_signals.clear();
    }
}

TEST_F(PusherMessagesTest, ContentReachesTheLogOnlyAsItsSizeAndTheReportOnlyAsItsStart)
{
    const std::string chatText = "PrivateChatText " + std::string(300, 'x') + " äöü";
    const std::string content = R"({"key":"external_message_request","data":"PrivateChatText )" + chatText + "\"}";
    receive("chat", content, 77ULL);
    receive("gameplay", R"({"key":"userScoresChanged","data":{}})");

    EXPECT_TRUE(m_log.contains("Received pusher notification of type 'chat'. Id: '77'. Content: <" +
                               std::to_string(content.size()) + " bytes>"));
    EXPECT_TRUE(m_log.contains("Received pusher notification of type 'gameplay'. Id: 'unspecified'. Content: <"));
    EXPECT_TRUE(m_log.contains("Ignoring pusher message 'userScoresChanged'."));
    EXPECT_FALSE(m_log.contains("PrivateChatText"));
    ASSERT_EQ(m_reports->reports().size(), 1u);
    const std::string reported = m_reports->reports().front().properties().at("rawContent");
    EXPECT_EQ(reported, content.substr(0, 256));
}

TEST_F(PusherMessagesTest, MessagesBecomeActionsForThePlatformControllers)
{
    const std::vector<std::tuple<std::string, std::string, Strings>> cases = {
        {"chat",
         R"({"key":"external_message_request","data":{"platform":"steam","recipient_user_id":"42","content":"hi"}})",
         {"chat request r/steam_42 hi"}},
        {"chat", R"({"key":"typing","data":{}})", {}},
        {"chat:removed",
         R"({"key":"k","data":{},"removed_by":"unique_key","unique_key":"CHAT_MESSAGE_V2_abc"})",
         {"mark read abc"}},
        {"chat:removed", R"({"removed_by":"unique_key","unique_key":"chat_message_v2:"})", {"mark read "}},
        {"chat:removed", R"({"removed_by":"user","unique_key":"chat_message_v2_abc"})", {}},
        {"chat:removed", R"({"removed_by":"unique_key","unique_key":"notification_abc"})", {}},
        {"external_accounts",
         R"({"key":"login_session_created","data":{"platform":"steam","user":{"user_id":"7"}}})",
         {"connected u/steam_7"}},
        {"external_accounts",
         R"({"key":"login_session_deleted","data":{"platform":"epic","user":{"user_id":"8"}}})",
         {"disconnected epic"}},
        {"external_accounts", R"({"key":"account_linked","data":{}})", {}},
    };
    for (const auto& [type, content, expected] : cases) {
        receive(type, content);
        EXPECT_EQ(m_actions.take(), expected) << content;
    }
    EXPECT_TRUE(m_log.contains("Ignoring pusher message 'typing'."));
    EXPECT_TRUE(m_log.contains("Received 'chat:removed' notification for backend room 'abc'."));
    EXPECT_TRUE(m_log.contains("Unknown 'removed_by' value: 'user'. Ignoring notification."));
    EXPECT_TRUE(m_log.contains(
        "Ignoring non-'chat_message_v2' unique key 'notification_abc' for 'chat:removed' notification."));
    EXPECT_TRUE(m_log.contains("Received pusher message for key 'login_session_deleted' for user 'u/epic_8'."));
    EXPECT_TRUE(m_log.contains("Ignoring pusher message 'account_linked'."));
    EXPECT_TRUE(m_reports->reports().empty());
}

TEST_F(PusherMessagesTest, LibraryAndPresenceMessagesBecomeSignals)
{
    const std::vector<std::tuple<std::string, std::string, Strings>> cases = {
        {"tolvan_library", R"({"key":"users_library_updated","data":{}})", {"library changed"}},
        {"tolvan_library",
         R"({"key":"user_changed_release_data","data":{"platform_id":"steam","external_id":"5"}})",
         {"release changed steam_5"}},
        {"presence", R"({"key":"new_own_presence_status","data":{"presence":"invisible"}})", {"presence invisible"}},
        {"presence", R"({"key":"new_own_presence_status","data":{"presence":"away"}})", {}},
        {"presence", R"({"key":"new_own_presence_status","data":{}})", {}},
        {"presence", R"({"key":"new_presence_status","data":{"presence":"online"}})", {}},
        {"presence", R"({"key":"delete_own_presence_status","data":{}})", {}},
    };
    for (const auto& [type, content, expected] : cases) {
        receive(type, content);
        EXPECT_EQ(m_signals, expected) << content;
        m_signals.clear();
    }
    EXPECT_TRUE(m_log.contains("Received pusher message: user changed release data for GRK 'steam_5'."));
    EXPECT_TRUE(m_log.contains("Received notification that the user's own presence changed to: invisible."));
    EXPECT_TRUE(m_log.contains("Failed to retrieve new own presence from pusher notification: Unrecognized Presence "
                               "value: away"));
    EXPECT_TRUE(m_log.contains("Failed to retrieve new own presence from pusher notification: Failed to locate JSON "
                               "field 'presence'."));
    EXPECT_FALSE(m_log.contains("Error while handling pusher message"));
    EXPECT_TRUE(m_reports->reports().empty());
}

std::string pusherGameplayMessage(const std::string& key, const std::string& id)
{
    return R"({"key":")" + key + R"(","data":{"platform":"steam","external_id":")" + id + "\"}}";
}

TEST_F(PusherMessagesTest, GameplayBurstsBecomeOneEventPerBatch)
{
    // Three play-time changes 2 s apart: released 5 s after the third, the key once.
    std::vector<int> releasedAt;
    for (int second = 0; second <= 30; ++second) {
        if (second == 0 || second == 2 || second == 4) {
            receive("gameplay", pusherGameplayMessage("userGameTimeChanged", "1"));
        }
        serviceStep();
        for (const auto& event : gameDataEvents()) {
            releasedAt.push_back(second);
            EXPECT_EQ(event.gameReleaseKeys, std::set<GameReleaseKey>{GameReleaseKey("steam_1")});
            EXPECT_EQ(event.reasons, std::set<GameDataChangedReason>{GameDataChangedReason::GameTimeTracking});
        }
        m_clock.advance(1s);
    }
    EXPECT_EQ(releasedAt, std::vector<int>{9});

    // One change every 4 s: each batch 10 s after its first message.
    releasedAt.clear();
    for (int second = 0; second <= 30; ++second) {
        if (second % 4 == 0) {
            receive("gameplay", pusherGameplayMessage("userGameTimeChanged", "1"));
        }
        serviceStep();
        if (!gameDataEvents().empty()) {
            releasedAt.push_back(second);
        }
        m_clock.advance(1s);
    }
    EXPECT_EQ(releasedAt, (std::vector<int>{10, 22}));
}

TEST_F(PusherMessagesTest, EachKindOfGameplayChangeHasItsBatchAndReason)
{
    receive("gameplay", pusherGameplayMessage("userAchievementsChanged", "2"));
    receive("gameplay", pusherGameplayMessage("userAchievementsChanged", "1"));
    receive("gameplay", pusherGameplayMessage("releaseTouchChanged", "3"));
    receive("gameplay", pusherGameplayMessage("userGameTimeBucketChanged", "4"));
    m_clock.advance(4999ms);
    serviceStep();
    EXPECT_TRUE(gameDataEvents().empty());
    m_clock.advance(1ms);
    serviceStep();
    const auto events = gameDataEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].gameReleaseKeys,
              (std::set<GameReleaseKey>{GameReleaseKey("steam_1"), GameReleaseKey("steam_2")}));
    EXPECT_EQ(events[0].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::Achievement});
    EXPECT_EQ(events[1].gameReleaseKeys, std::set<GameReleaseKey>{GameReleaseKey("steam_3")});
    EXPECT_EQ(events[1].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::GameTouchChanged});
    EXPECT_TRUE(m_log.contains("'userAchievementsChanged' for game 'steam_2'."));
}

TEST_F(PusherMessagesTest, EveryConnectRenewsTheSubscriptionsInNumberOrderBeforeThePagesHearOfIt)
{
    m_handler.subscribeToType(PusherMessageType::Gameplay);
    serviceStep();
    EXPECT_TRUE(m_commService.subscriptionRequests().empty());
    EXPECT_FALSE(m_log.contains("Subscribing to pusher notification types"));

    m_handler.subscribeToType(PusherMessageType::Gameplay, true);
    ASSERT_TRUE(m_commService.waitForSubscriptionRequestsForTesting(1, 60s));
    EXPECT_EQ(m_commService.subscriptionRequests(), Strings{"gameplay"});

    m_commService.queueDisconnectedForTesting();
    m_commService.queueConnectedForTesting();
    serviceStep();
    EXPECT_EQ(m_pages.take(), (Strings{"disconnected", "connected"}));
    ASSERT_TRUE(m_commService.waitForSubscriptionRequestsForTesting(7, 60s));
    EXPECT_EQ(m_commService.subscriptionRequests(), (Strings{"gameplay", "chat", "external_accounts", "tolvan_library",
                                                             "gameplay", "chat:removed", "presence"}));
    serviceStep();
    EXPECT_TRUE(m_log.contains("Subscribing to pusher notification types {chat, external_accounts, tolvan_library, "
                               "gameplay, chat:removed, presence}, force=true."));
}

TEST_F(PusherMessagesTest, PagesGetTheTypesTheyAskForAfterTheHandlerActed)
{
    const std::string presenceMessage = R"({"key":"new_own_presence_status","data":{"presence":"offline"}})";
    receive("presence", presenceMessage);
    EXPECT_TRUE(m_pages.take().empty());

    communication::FrontendToPusherPublisher pagePublisher;
    pagePublisher.publishSubscribeToTypes({"presence", "Chatty"});
    serviceStep();
    EXPECT_TRUE(m_log.contains("Unrecognized PusherMessageType value: Chatty"));
    EXPECT_EQ(m_handler.frontendTypes(), std::set<PusherMessageType>{PusherMessageType::Presence});
    // Every type is registered already: nothing is subscribed again.
    serviceStep();
    EXPECT_TRUE(m_commService.subscriptionRequests().empty());

    m_signals.clear();
    receive("presence", presenceMessage, 9ULL);
    EXPECT_EQ(m_signals, Strings{"presence offline"});
    EXPECT_EQ(m_pages.take(), Strings{"message presence " + presenceMessage + " 9"});
    // A bad message of a forwarded type is reported, not forwarded.
    receive("presence", "{}");
    EXPECT_TRUE(m_pages.take().empty());
    EXPECT_EQ(m_reports->reports().size(), 1u);
}

TEST_F(PusherMessagesTest, APageSubscriptionToAnUnregisteredTypeSubscribesIt)
{
    service_message_interchange::CommServiceInterface commService;
    PusherMessagesHandler handler({PusherMessageType::Chat}, commService, m_clock);
    communication::FrontendToPusherPublisher pagePublisher;
    pagePublisher.publishSubscribeToTypes({"presence"});
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    ASSERT_TRUE(commService.waitForSubscriptionRequestsForTesting(1, 60s));
    EXPECT_EQ(commService.subscriptionRequests(), Strings{"presence"});
    EXPECT_EQ(handler.registeredTypes(),
              (std::set<PusherMessageType>{PusherMessageType::Chat, PusherMessageType::Presence}));
    handler.processData();
    EXPECT_TRUE(m_log.contains("Subscribing to pusher notification types {presence}, force=false."));
}

// The main page's side of the push channel: the page's own handler on the bus with this handler.
class PusherMainPage : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& text) override { texts.push_back(text); }
    Strings texts;
};

class PusherMainPageToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return true; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "access"; }
    http::TokenState accessTokenState() const override { return http::TokenState::Valid; }
};

TEST_F(PusherMessagesTest, TheMainPageSubscribesAndHearsThePushChannelThroughItsHandler)
{
    PusherMainPage page;
    PusherMainPageToken token;
    ui::internals::ClientPageHandler handler(page, token);
    frontend_communication::MessageFromBrowserDispatcher dispatcher;
    dispatcher.registerPageHandler(handler);
    dispatcher.dispatch(R"({"Command":"PusherSubscribeToTypes","Arguments":{"Types":["presence"]}})");
    serviceStep();
    EXPECT_EQ(m_handler.frontendTypes(), std::set<PusherMessageType>{PusherMessageType::Presence});

    const std::string presenceMessage = R"({"key":"new_own_presence_status","data":{"presence":"offline"}})";
    receive("presence", presenceMessage, 12ULL);
    receive("library", R"({"key":"x"})");
    m_commService.queueDisconnectedForTesting();
    serviceStep();
    ASSERT_EQ(page.texts.size(), 2u);
    EXPECT_EQ(page.texts[0], R"({"Arguments":{"Data":"{\"key\":\"new_own_presence_status\",\"data\":{\"presence\":)"
                             R"(\"offline\"}}","Id":"12","Type":"presence"},"Command":"PusherMessage"})");
    EXPECT_EQ(page.texts[1], R"({"Arguments":{},"Command":"PusherDisconnected"})");
    dispatcher.clear();
}

}  // namespace
}  // namespace tolvan::client_application
