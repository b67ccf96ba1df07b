#include "frontend_communication/AccountCommandHandlers.h"

#include "communication/Actions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "frontend_communication/AccountMessageSenders.h"
#include "frontend_communication/FrontendMetricsAction.h"
#include "frontend_communication/MetricsCommandHandler.h"
#include "frontend_communication/PresenceAndUpdateBridge.h"
#include "frontend_communication/tests/FrontendTestSupport.h"
#include "presence/PresenceActions.h"
#include "ui/UiActions.h"
#include "user_library/ActivityFeedActions.h"

#include <Poco/JSON/Object.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tolvan::frontend_communication {
namespace {

using testing_support::FrontendFixture;

// The main page's handlers registered with its dispatcher, as its controller does, and "Log" as the
// basic page handler enters it.
class LogPageHandler : public CommandHandler {
public:
    using CommandHandler::CommandHandler;
    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override
    {
        callbacks[BrowserMessageFilter::ForCommand("Log")] = &LogCommandHandler::handle;
    }
};

class AccountCommandsTest : public ::testing::Test, public FrontendFixture {
protected:
    AccountCommandsTest()
    {
        for (CommandHandler* handler : std::initializer_list<CommandHandler*>{
                 &activity, &authentication, &chat, &friends, &logHandler, &metrics, &presence, &selfUpdate}) {
            dispatcher.registerPageHandler(*handler);
        }
    }

    std::size_t errorLines() const
    {
        std::size_t count = 0;
        for (const auto& record : log.records()) {
            count += record.priority == 3 ? 1 : 0;
        }
        return count;
    }

    ActivityMessageHandler activity{page};
    AuthenticationMessageHandler authentication{page};
    ChatMessageHandler chat{page};
    FriendsMessageHandler friends{page};
    LogPageHandler logHandler{page};
    MetricsCommandHandler metrics{page};
    PresenceMessageHandler presence{page};
    SelfUpdateCommandHandler selfUpdate{page};
};

struct LogCase {
    const char* arguments;
    int priority;
    const char* line;
};

class LogCommandTest : public AccountCommandsTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogCommandTest, WritesThePageTextAtItsLevelOrSaysWhyNot)
{
    send(std::string(R"({"Command":"Log","Arguments":)") + GetParam().arguments + "}");
    bool found = false;
    for (const auto& record : log.records()) {
        if (record.text.find(GetParam().line) != std::string::npos) {
            found = true;
            EXPECT_EQ(record.priority, GetParam().priority) << record.text;
        }
    }
    EXPECT_TRUE(found) << GetParam().line;
    EXPECT_TRUE(reports->reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LogCommandTest,
    ::testing::Values(LogCase{R"({"message":"hi","logLevel":"WARNING"})", 4, "[JS] hi"},
                      LogCase{R"({"message":"hi","logLevel":"DEBUG"})", 7, "[JS] hi"},
                      LogCase{R"({"message":"hi","logLevel":"INFO"})", 6, "[JS] hi"},
                      LogCase{R"({"message":"hi","logLevel":"ERROR"})", 3, "[JS] hi"},
                      LogCase{R"({"message":"hi","logLevel":"FATAL"})", 1, "[JS] hi"},
                      LogCase{R"({"message":"hi","logLevel":"warning"})", 3,
                              "Could not complete frontend log request: unrecognized log level: 'warning'"},
                      LogCase{R"({"logLevel":"INFO"})", 3,
                              "Could not complete frontend log request: JSON did not contain property: 'message'"},
                      LogCase{R"({"message":"hi"})", 3,
                              "Could not complete frontend log request: JSON did not contain property: 'logLevel'"},
                      LogCase{R"({"message":"a\nb\r\n2026-01-01 [Error] forged","logLevel":"INFO"})", 6,
                              R"([JS] a\nb\r\n2026-01-01 [Error] forged)"}));

TEST_F(AccountCommandsTest, LogWithoutArgumentsFailsInTheDispatcher)
{
    send(R"({"Command":"Log"})");
    EXPECT_TRUE(log.contains("MessageFromBrowserDispatcher failed parsing JSON from browser"));
    EXPECT_EQ(reports->reports().size(), 1U);
}

TEST_F(AccountCommandsTest, ALoginCodeIsPublishedAsTextAndNeverLogged)
{
    send(R"({"Command":"LoginSuccess","Arguments":{"AuthorizationCode":12345}})");
    const auto logins = actions.of<communication::QovLoginSuccessAction>();
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins[0]->code(), "12345");
    EXPECT_TRUE(log.contains("'LoginSuccess' command handling."));
    EXPECT_FALSE(anyLineHolds("12345"));

    send(R"({"Command":"LoginSuccess","Arguments":{}})");
    EXPECT_TRUE(log.contains("Message 'LoginSuccess' does not contain 'AuthorizationCode' object."));
    send(R"({"Command":"LoginPopupClosed"})");
    send(R"({"Command":"LogoutUser"})");
    EXPECT_EQ(actions.of<communication::QovLoginSuccessAction>().size(), 1U);
    EXPECT_EQ(actions.of<communication::QovLoginPopupClosedAction>().size(), 1U);
    EXPECT_EQ(actions.of<communication::QovLogoutUserAction>().size(), 1U);
}

TEST_F(AccountCommandsTest, AChatMessageNeedsEveryMemberAndItsFailureStaysInTheHandler)
{
    send(R"({"Command":"ExternalChatMessageRequest","Arguments":{"platform":"steam","recipient_user_id":"u1"}})");
    EXPECT_TRUE(log.contains("Failed extracting 'ExternalChatMessageRequest' message with error '"));
    EXPECT_TRUE(reports->reports().empty());
    EXPECT_EQ(actions.size(), 0U);

    send(R"({"Command":"ExternalChatMessageRequest","Arguments":{"platform":"steam","recipient_user_id":"u1",)"
         R"("content":"hello"}})");
    const auto requests = actions.of<external_platforms_fundamentals::ExternalChatMessageRequestAction>();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0]->content(), "hello");

    send(R"({"Command":"MessagesChanged","Arguments":{"isVisible":true,"messagesCount":4}})");
    const auto changes = actions.of<communication::MessagesChangedAction>();
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_TRUE(changes[0]->isVisible());
    EXPECT_EQ(changes[0]->count(), 4U);
}

TEST_F(AccountCommandsTest, ActivityCommandsPublishTheirRequests)
{
    send(R"({"Command":"GetActivityFeed","Arguments":{"gameReleaseKey":"qov_9"}})");
    send(R"({"Command":"GetActivityFeed","Arguments":{"gameReleaseKey":"steam_2","lastPostId":"p7"}})");
    send(R"({"Command":"GetActivityFeed","Arguments":{}})");
    send(R"({"Command":"FriendsRecentPlaySessions"})");
    send(R"({"Command":"FriendsOnlineChanged","Arguments":{"count":3}})");
    const auto feeds = actions.of<user_library::RetrieveActivityFeedAction>();
    ASSERT_EQ(feeds.size(), 2U);
    EXPECT_EQ(feeds[0]->key().str(), "qov_9");
    EXPECT_FALSE(feeds[0]->lastPostId().hasValue());
    EXPECT_EQ(*feeds[1]->lastPostId(), "p7");
    EXPECT_TRUE(log.contains("Message 'GetActivityFeed' does not contain 'gameReleaseKey' argument!"));
    EXPECT_EQ(actions.of<communication::RetrieveFriendsRecentPlaySessionsAction>().size(), 1U);
    const auto online = actions.of<ui::FriendsOnlineCountChangedAction>();
    ASSERT_EQ(online.size(), 1U);
    EXPECT_EQ(online[0]->count(), fundamentals::Optional<std::uint32_t>(3U));
}

TEST_F(AccountCommandsTest, RecentlyPlayedReleasesAreReadWholeOrNotAtAll)
{
    send(R"({"Command":"RecentlyPlayedReleasesChanged","Arguments":{"releases":[)"
         R"({"key":"qov_1","title":"One","iconFileUrl":"i"},{"key":"steam_2","title":"Two"}]}})");
    send(R"({"Command":"RecentlyPlayedReleasesChanged","Arguments":{"releases":[]}})");
    send(R"({"Command":"RecentlyPlayedReleasesChanged","Arguments":{"releases":{}}})");
    send(R"({"Command":"RecentlyPlayedReleasesChanged","Arguments":{"releases":[{"key":"qov_1"}]}})");
    send(R"({"Command":"RecentlyPlayedReleasesChanged","Arguments":{"releases":[1]}})");
    const auto lists = actions.of<communication::RecentlyPlayedReleasesChangedAction>();
    ASSERT_EQ(lists.size(), 2U);
    ASSERT_EQ(lists[0]->releases().size(), 2U);
    EXPECT_EQ(lists[0]->releases()[0].title, "One");
    EXPECT_EQ(*lists[0]->releases()[0].iconFileUrl, "i");
    EXPECT_FALSE(lists[0]->releases()[1].iconFileUrl.hasValue());
    EXPECT_TRUE(lists[1]->releases().empty());
    EXPECT_TRUE(log.contains("Message 'RecentlyPlayedReleasesChanged' has no 'releases' field or it's not an array."));
    // Two messages failed to be read; their report's type goes out once in ten minutes.
    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->reports()[0].type(), "Parsing-FronEnd-Response-Failed");
}

TEST_F(AccountCommandsTest, PresenceRequestsTakeOnlyTheExactNames)
{
    send(R"({"Command":"SetPresenceStatus","Arguments":{"presence":"invisible"}})");
    send(R"({"Command":"SetPresenceStatus","Arguments":{"presence":"Online"}})");
    send(R"({"Command":"SetPresenceStatus"})");
    const auto requests = actions.of<presence::PresenceChangeRequestedAction>();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0]->presence(), presence::Presence::Invisible);
    EXPECT_TRUE(log.contains("Frontend requesting presence change to 'invisible'."));
    EXPECT_TRUE(log.contains("Failed to parse arguments of 'SetPresenceStatus' command: "));
    EXPECT_TRUE(log.contains("Arguments object for command 'SetPresenceStatus' is null."));
    EXPECT_TRUE(reports->reports().empty());

    send(R"({"Command":"CheckForTolvanUpdate"})");
    send(R"({"Command":"CheckForTolvanUpdate","Arguments":{"x":1}})");
    EXPECT_EQ(actions.of<communication::CheckForSelfUpdateAction>().size(), 2U);
}

// A page that sends the same bad command in a loop: the handler's line once a second, the repeats
// counted (their number comes with the next line or when the handler goes).
TEST_F(AccountCommandsTest, ABadCommandSentInALoopGivesAFewLines)
{
    const auto started = std::chrono::steady_clock::now();
    for (int index = 0; index < 500; ++index) {
        send(R"({"Command":"MetricsEvent"})");
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const std::size_t written = log.count("Failed to parse frontend message 'MetricsEvent', ");
    EXPECT_GE(written, 1U);
    // The first of each second, and the count lines of the seconds before.
    EXPECT_LE(written, 2 * (static_cast<std::size_t>(seconds.count()) + 1));
}

TEST_F(AccountCommandsTest, AMetricsEventCarriesOnlyAnObjectAsItsData)
{
    send(R"({"Command":"MetricsEvent","Arguments":{"eventType":"click","date":"d1","data":{"k":1}}})");
    send(R"({"Command":"MetricsEvent","Arguments":{"eventType":7,"date":"d2","data":"x"}})");
    send(R"({"Command":"MetricsEvent","Arguments":{"eventType":"e","date":"d3","data":[1]}})");
    send(R"({"Command":"MetricsEvent","Arguments":{"date":"d4"}})");
    send(R"({"Command":"MetricsEvent"})");
    const auto events = actions.of<FrontendMetricsAction>();
    ASSERT_EQ(events.size(), 3U);
    ASSERT_TRUE(events[0]->data().hasValue());
    EXPECT_EQ(events[0]->data()->text(), R"({"k":1})");
    EXPECT_EQ(events[1]->eventType(), "7");
    EXPECT_FALSE(events[1]->data().hasValue());
    EXPECT_FALSE(events[2]->data().hasValue());
    EXPECT_EQ(log.count("Failed to parse frontend message 'MetricsEvent', "), 2U);
    const auto copy = events[0]->clone();
    EXPECT_EQ(dynamic_cast<const FrontendMetricsAction&>(*copy).data()->text(), R"({"k":1})");
}

class AccountSendersTest : public ::testing::Test, public FrontendFixture {
protected:
    ActivityMessageSender activitySender{page};
    AuthenticationMessageSender authenticationSender{page};
    PresenceSender presenceSender{page};
    RemoteConfigSender remoteConfigSender{page};
    SelfUpdateMessageSender selfUpdateSender{page};
};

TEST_F(AccountSendersTest, EachVisitedActionBecomesItsMessage)
{
    publish(std::make_unique<communication::SelfUpdateStateChangedAction>(
        communication::SelfUpdateStateChangedAction::State::CheckFailed, fundamentals::nullOpt));
    publish(std::make_unique<communication::SelfUpdateNativeButtonClickedAction>());
    publish(std::make_unique<presence::PresenceStatusUpdatedAction>(presence::Presence::Online));
    publish(std::make_unique<ui::AuthenticationStateAction>(ui::AuthenticationState::LoginDenied));
    publish(std::make_unique<user_library::ActivityFeedRetrievedAction>(user_library::ActivityFeedResponse(
        user_library::ActivityFeedResponse::Reason::Aborted, fundamentals::GameReleaseKey("qov_4"))));
    EXPECT_THAT(page.messages,
                ::testing::ElementsAre(R"({"Arguments":{"state":"check_failed"},"Command":"TolvanUpdateStateChange"})",
                                       R"({"Arguments":{},"Command":"NativeUpdateButtonClicked"})",
                                       R"({"Arguments":{"presence":"online"},"Command":"UpdatedPresenceStatus"})",
                                       R"({"Arguments":{"authenticationState":"loginDenied"},)"
                                       R"("Command":"AuthenticationStateChanged"})",
                                       R"({"Arguments":{"content":null,"gameReleaseKey":"qov_4","reason":"Aborted",)"
                                       R"("responseCode":null},"Command":"ActivityFeed"})"));
}

TEST_F(AccountSendersTest, BackendTextsAreWrittenAgainAndNeverInsertedAsTheyCame)
{
    const auto remote = [&](std::string text) {
        communication::ClientRemoteConfiguration configuration;
        configuration.text = std::move(text);
        publish(std::make_unique<communication::RemoteConfigRetrievedAction>(configuration));
    };
    remote(R"({ "a" : [1, 2] })");
    remote("");
    remote(R"({"a":1},"Command":"Forged"})");
    publish(std::make_unique<user_library::FriendsRecentPlaySessionsRetrievedAction>(R"([{"u":"x"}])"));
    publish(std::make_unique<user_library::FriendsRecentPlaySessionsRetrievedAction>("not json"));
    EXPECT_THAT(page.messages, ::testing::ElementsAre(
                                   R"({"Arguments":{"content":{"a":[1,2]}},"Command":"RemoteConfigChanged"})",
                                   R"({"Arguments":{"content":{}},"Command":"RemoteConfigChanged"})",
                                   R"({"Arguments":{"content":{}},"Command":"RemoteConfigChanged"})",
                                   R"({"Arguments":{"content":[{"u":"x"}]},"Command":"FriendsRecentPlaySessionsData"})",
                                   R"({"Arguments":{"content":{}},"Command":"FriendsRecentPlaySessionsData"})"));
    EXPECT_EQ(log.count("from the backend is no valid JSON"), 2U);
}

}  // namespace
}  // namespace tolvan::frontend_communication
