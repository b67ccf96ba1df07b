#include "external_platforms/internals/ChatController.h"

#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/tests/FeatureControllerTestSupport.h"
#include "external_platforms/tests/RegisteredTestPlugin.h"
#include "test_support/LoggedLines.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::ChatMessage;
using external_platforms_fundamentals::ExternalChatMessageRequestAction;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::RoomId;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using testing_support::RegisteredTestPlugin;
using testing_support::signInAnswer;

const SupportedPlatform chatSteam("steam");

// A room update notification of the plug-in: messages "<id>@<seconds>" from sender 9.
std::string chatRoomUpdate(const std::string& room, const std::vector<std::pair<std::string, int>>& messages)
{
    std::string list;
    for (const auto& [id, seconds] : messages) {
        list += fmt::format(R"({}{{"message_id":"{}","sender_id":"9","sent_time":{},"message_text":"text {}"}})",
                            list.empty() ? "" : ",", id, seconds, id);
    }
    return fmt::format(
        R"({{"jsonrpc":"2.0","method":"chat_room_updated","params":{{"room_id":"{}","unread_message_count":1,"messages":[{}]}}}})",
        room, list);
}

ChatMessage::TimePoint chatSeconds(int seconds)
{
    return ChatMessage::TimePoint(std::chrono::seconds(seconds));
}

class ChatControllerTest : public testing_support::FeatureControllerTestBase {
protected:
    void deliver(const communication::Action& action) { action.execute(controller); }

    service_library::LogCapture chatLog{8, {std::string(chatChannel)}};
    ChatController controller{publisher, platforms, information};
};

TEST_F(ChatControllerTest, NewMessagesArePassedOnInOrderAndTheNewestMarksTheRoomRead)
{
    RegisteredTestPlugin plugin(
        platforms, "steam", Feature::Chat,
        {R"({"on":"init_authentication","result":{"user_id":"12345"},"then":[)" +
             chatRoomUpdate("r1", {{"m10", 10}, {"m30", 30}, {"m20", 20}}) + "," + chatRoomUpdate("r2", {{"n5", 5}}) +
             "," + chatRoomUpdate("r1", {{"late", 30}}) + "]}",
         R"({"on":"mark_as_read","result":{}})", R"({"on":"mark_as_read","error":{"code":1,"message":"no"}})"});
    controller.connectPlatformToSignals(*plugin.proxy);
    plugin.signIn();
    ASSERT_NO_FATAL_FAILURE(plugin.pumpUntil([&] { return publisher.of<NewChatMessageAction>().size() == 5; }));

    const auto published = publisher.of<NewChatMessageAction>();
    const std::vector<std::pair<std::string, int>> expected{
        {"m10", 10}, {"m30", 30}, {"m20", 20}, {"n5", 5}, {"late", 30}};
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(published[index].userId(), ExternalUserId(chatSteam, "12345"));
        EXPECT_EQ(published[index].roomId(), RoomId(chatSteam, index == 3 ? "r2" : "r1"));
        EXPECT_EQ(published[index].senderId(), ExternalUserId(chatSteam, "9"));
        EXPECT_EQ(published[index].sentTime(), chatSeconds(expected[index].second));
        EXPECT_EQ(published[index].text(), "text " + expected[index].first);
    }
    // The newest by time; of equal times the first reported stays.
    ASSERT_NE(controller.lastMessage(RoomId(chatSteam, "r1")), nullptr);
    EXPECT_EQ(controller.lastMessage(RoomId(chatSteam, "r1"))->second, "m30");
    EXPECT_EQ(controller.lastMessage(RoomId(chatSteam, "r2"))->second, "n5");

    deliver(MarkExternalChatRoomAsReadAction(RoomId(chatSteam, "r1")));
    deliver(MarkExternalChatRoomAsReadAction(RoomId(chatSteam, "r2")));
    deliver(MarkExternalChatRoomAsReadAction(RoomId(chatSteam, "r3")));
    EXPECT_TRUE(
        test_support::loggedAt(log, Logger::PriorityWarning,
                               "Cannot mark room 'r/steam_r3' as read because we don't know the last message ID."));
    ASSERT_NO_FATAL_FAILURE(
        plugin.pumpUntil([&] { return chatLog.contains("Failed to mark room 'r/steam_r2' as read"); }));
    EXPECT_EQ(plugin.callsOf("mark_as_read"), 2U);
    EXPECT_NE(plugin.received()[plugin.received().size() - 2].find(R"("message_id":"m30")"), std::string::npos);
    EXPECT_TRUE(chatLog.contains("Successfully marked room 'r/steam_r1' as read with last ID 'm30'."));
    EXPECT_TRUE(chatLog.contains("Failed to mark room 'r/steam_r2' as read with last ID 'n5': 'UnknownError'"));
}

TEST_F(ChatControllerTest, WithoutTheOwnUserIdMessagesAreNotedButNotPassedOn)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::Chat,
                                {R"({"send":)" + chatRoomUpdate("r1", {{"a", 1}, {"b", 3}, {"c", 2}}) + "}",
                                 R"({"send":)" + chatRoomUpdate("r2", {{"d", 4}}) + "}"});
    controller.connectPlatformToSignals(*plugin.proxy);
    ASSERT_NO_FATAL_FAILURE(plugin.pumpUntil([&] { return controller.lastMessage(RoomId(chatSteam, "r2")); }));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "No own user id on platform 'steam'; 3 chat message(s) not forwarded."));
    EXPECT_TRUE(log.contains("No own user id on platform 'steam'; 1 chat message(s) not forwarded."));
    EXPECT_EQ(publisher.size(), 0U);
    EXPECT_EQ(controller.lastMessage(RoomId(chatSteam, "r1"))->second, "b");
}

TEST_F(ChatControllerTest, SendOutcomesAreLoggedAndOnlyAnUnknownErrorIsReported)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::Chat,
                                {signInAnswer, R"({"on":"send_message","result":{}})",
                                 R"({"on":"send_message","error":{"code":300,"message":"slow"}})",
                                 R"({"on":"send_message","error":{"code":-32000,"message":"late"}})",
                                 R"({"on":"send_message","error":{"code":-32001,"message":"gone"}})",
                                 R"({"on":"send_message","error":{"code":1,"message":"odd"}})"});
    controller.connectPlatformToSignals(*plugin.proxy);
    plugin.signIn();
    for (int message = 0; message < 5; ++message) {
        deliver(ExternalChatMessageRequestAction(RoomId(chatSteam, "r1"), "hello"));
    }
    ASSERT_NO_FATAL_FAILURE(plugin.pumpUntil([&] { return log.contains("Sending message 4, through external"); }));
    EXPECT_TRUE(log.contains("Sending message to platform steam."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Sending message 0, through external platform steam was successful."));
    for (const auto& [number, reason] : std::vector<std::pair<int, std::string>>{
             {1, "TooManyMessagesSent"}, {2, "Timeout"}, {3, "Aborted"}, {4, "UnknownError"}}) {
        EXPECT_TRUE(test_support::loggedAt(
            log, Logger::PriorityWarning,
            fmt::format("Sending message {}, through external platform steam ended with error because {}.", number,
                        reason)));
    }
    const auto legacy = reports->reports();
    ASSERT_EQ(legacy.size(), 1U);
    EXPECT_EQ(legacy[0].properties().at("operation"), "Sending external chat message ID 4");
    const auto typed = reports->typedReports();
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].properties().at("cpp_error_message"), "Sending external chat message ID 4");
    EXPECT_EQ(typed[0].properties().at("plugin_id"), "pluginID/steam_g1");
}

TEST_F(ChatControllerTest, APlatformWithoutChatIsNeitherAskedNorHeard)
{
    RegisteredTestPlugin plugin(platforms, "epic", Feature::ImportFriends, {signInAnswer});
    plugin.signIn();
    controller.connectPlatformToSignals(*plugin.proxy);
    const RoomId room(SupportedPlatform("epic"), "r1");
    deliver(ExternalChatMessageRequestAction(room, "hello"));
    deliver(MarkExternalChatRoomAsReadAction(room));
    EXPECT_EQ(log.count("Feature 'Chat' is not available for 'epic' platform."), 2U);
    emit plugin.proxy->chat().roomUpdated(
        room, fundamentals::nullOpt, {ChatMessage{"m", ExternalUserId(room.platform(), "9"), chatSeconds(1), "x"}});
    EXPECT_EQ(controller.lastMessage(room), nullptr);
    EXPECT_EQ(publisher.size(), 0U);
    deliver(ExternalChatMessageRequestAction(RoomId(SupportedPlatform("gog"), "r1"), "hello"));
    EXPECT_TRUE(log.contains(
        "Action/method 'ExternalChatMessageRequestAction' won't be performed as platform 'gog' is missing."));
    EXPECT_NE(controller.qt_metacast("tolvan::external_platforms::internals::ChatController"), nullptr);
    EXPECT_NE(controller.qt_metacast("FeatureController"), nullptr);
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
