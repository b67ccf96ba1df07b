/*
 * Plays the plug-in against the friends, user information, presence and chat proxies and checks
 * what they send, signal and log. Signals are written as text into a vector named `heard`, which
 * is compared as a whole, so a missing, extra or misplaced signal fails the test. Two sequences of
 * numbers run side by side: the JSON-RPC ids of the dispatcher, which start at "0", and the
 * numbers the proxies return to their caller and repeat in their signals. Input that cannot be
 * parsed shows up either as a failure signal or, for notifications, as a log line alone.
 */
#include "fundamentals/OptionalFormatter.h"
#include "plugin_platform/internals/ChatProxy.h"
#include "plugin_platform/internals/UserProxies.h"
#include "plugin_platform/tests/ProxyTest.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::ChatMessages;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::ExternalUserIds;
using external_platforms_fundamentals::PluginErrorText;
using external_platforms_fundamentals::PresenceInfo;
using external_platforms_fundamentals::RoomId;
using external_platforms_fundamentals::UserInfos;
using external_platforms_fundamentals::UserState;
namespace ef = external_platforms_fundamentals;

class UserAndChatProxiesTest : public test::ProxyTest {};

TEST_F(UserAndChatProxiesTest, UserInformationImportsAreNumberedAndFailWhole)
{
    // Shares the dispatcher with the user proxy to show that friend_added does not reach it: its
    // text must not turn up in `heard`.
    auto friends = internals::PluginFriendsProxy::create(*m_dispatcher, m_platform);
    auto users = internals::PluginUserInfosProxy::create(*m_dispatcher, m_platform);
    std::vector<std::string> heard;
    QObject::connect(users.get(), &ef::UsersImporter::importUserInfosSuccess, users.get(),
                     [&](std::uint32_t id, const UserInfos& infos) {
                         heard.push_back(fmt::format("success {} {}", id, infos.size()));
                     });
    QObject::connect(users.get(), &ef::UsersImporter::importUserInfosFailure, users.get(),
                     [&](std::uint32_t id, const ExternalUserIds& ids, ef::PlatformUsersImportErrorReason reason,
                         const PluginErrorText& type, const PluginErrorText& message) {
                         heard.push_back(fmt::format("failure {} {} {} {} {}", id, ids.size(), reason, type, message));
                     });
    QObject::connect(users.get(), &ef::UsersImporter::friendAdded, users.get(),
                     [&](const ef::UserInfo& user) { heard.push_back(fmt::format("added {}", user.id)); });
    QObject::connect(friends.get(), &ef::FriendsImporter::friendAdded, friends.get(),
                     [&](const ef::FriendInfo&) { heard.push_back("friends proxy heard it"); });

    const ExternalUserIds ids{ExternalUserId(m_platform, "1"), ExternalUserId(m_platform, "2")};
    // The returned import number starts at 1 and comes back in the success or failure signal,
    // while the request itself has the id "0".
    EXPECT_EQ(users->importUserInfos(ids), 1U);
    m_dispatcher->processData();
    // The plug-in gets the bare user ids, without the platform.
    EXPECT_EQ(m_peer.receiveLine(),
              R"({"id":"0","jsonrpc":"2.0","method":"import_user_infos","params":{"user_id_list":["1","2"]}})");
    // Two users were asked for and one is answered; that is still a success, with one entry.
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","result":{"user_info_list":[{"user_id":"1","is_friend":true,)"
                R"("user_name":"a","presence":{"presence_state":"away","game_id":"12"}}]}})"
                "\n");
    // The presence state "busy" is not accepted, and this one bad entry fails the whole import.
    // The signal therefore counts both requested ids and has no plug-in type or message.
    EXPECT_EQ(users->importUserInfos(ids), 2U);
    answerNextRequest("result", R"({"user_info_list":[{"user_id":"1","is_friend":true,"user_name":"a",)"
                                R"("presence":{"presence_state":"busy"}}]})");
    // An empty id list is still sent and takes number 3, so its failure reports 0 ids along with
    // the type and message from the plug-in.
    EXPECT_EQ(users->importUserInfos({}), 3U);
    answerNextRequest("error", R"({"code":600,"message":"busy","internal_type":"t"})");
    // Without user_info the notification is logged and dropped; only the next one adds a friend.
    notification("friend_added", "{}");
    notification("friend_added", R"({"user_info":{"user_id":"5","is_friend":true,"user_name":"e",)"
                                 R"("presence":{"presence_state":"online"}}})");
    stepUntilDone([&] { return heard.size() == 4; });
    EXPECT_EQ(heard, (std::vector<std::string>{"success 1 1", "failure 2 2 0 <NULL> <NULL>", "failure 3 0 0 t busy",
                                               "added u/steam_5"}));
    EXPECT_TRUE(m_log.contains("parseUserInfos error: "));
    EXPECT_TRUE(m_log.contains("No user info for new friend. Ignoring notification."));
    EXPECT_EQ(internals::startPresenceImportReason(600), ef::PlatformStartPresenceImportErrorReason::ImportInProgress);
    // Starting a presence import has no reason for a timeout, so -32000 falls back to
    // UnknownError, while the friends import below does have one.
    EXPECT_EQ(internals::startPresenceImportReason(-32000), ef::PlatformStartPresenceImportErrorReason::UnknownError);
    EXPECT_EQ(internals::userImportReason<ef::PlatformFriendsImportErrorReason>(-32000),
              ef::PlatformFriendsImportErrorReason::Timeout);
}

TEST_F(UserAndChatProxiesTest, PresenceNotifications)
{
    auto presence = internals::PluginPresenceProxy::create(*m_dispatcher, m_platform);
    std::vector<std::string> heard;
    QObject::connect(presence.get(), &ef::PresenceImporter::presenceUpdated, presence.get(),
                     [&](const ExternalUserId& user, const PresenceInfo& info) {
                         heard.push_back(fmt::format("{} {} {}", user, info.state, info.gameReleaseKey));
                     });
    QObject::connect(presence.get(), &ef::PresenceImporter::presenceImportFailure, presence.get(),
                     [&](const ExternalUserId& user, const ef::PlatformPresenceImportErrorReason& reason,
                         const PluginErrorText& type, const PluginErrorText& message) {
                         heard.push_back(fmt::format("failed {} {} {} {}", user, reason, type, message));
                     });
    notification("user_presence_updated", R"({"user_id":"1","presence":{"presence_state":"away","game_id":"12"}})");
    // The unaccepted state "busy" drops the notification, so nothing is heard of user 2.
    notification("user_presence_updated", R"({"user_id":"2","presence":{"presence_state":"busy"}})");
    // Code 101 arrives as reason 3; without a message and type in the error, both print as <NULL>.
    notification("user_presence_import_failure", R"({"user_id":"3","error":{"code":101}})");
    notification("user_presence_import_failure", R"({"user_id":"4"})");
    // The last notification gives a log line and no signal. Waiting for the two signals alone
    // could stop before it has been handled.
    stepUntilDone([&] { return heard.size() == 2 && m_log.contains("error details missing"); });
    EXPECT_EQ(heard, (std::vector<std::string>{"u/steam_1 away steam_12", "failed u/steam_3 3 <NULL> <NULL>"}));
}

TEST_F(UserAndChatProxiesTest, ChatMessagesStayOutOfTheLog)
{
    // A second capture for the RPC channel alone, made before the first message goes out so that
    // it sees the whole exchange.
    service_library::LogCapture channelLog(8, {std::string(pluginRpcChannel)});
    auto chat = internals::PluginChatProxy::create(*m_dispatcher, m_platform);
    std::vector<std::string> heard;
    QObject::connect(chat.get(), &ef::Chat::sendMessageSuccess, chat.get(),
                     [&](ef::LocalMessageId id) { heard.push_back(fmt::format("sent {}", id)); });
    QObject::connect(chat.get(), &ef::Chat::sendMessageFailure, chat.get(),
                     [&](ef::LocalMessageId id, ef::PlatformChatSendMessageErrorReason reason) {
                         heard.push_back(
                             fmt::format("not sent {} {}", id, fundamentals::string_algorithms::toString(reason)));
                     });
    QObject::connect(chat.get(), &ef::Chat::markAsReadFailure, chat.get(),
                     [&](const RoomId& room, const std::string& message, ef::PlatformChatMarkAsReadErrorReason reason) {
                         heard.push_back(fmt::format("not read {} {} {}", room, message,
                                                     fundamentals::string_algorithms::toString(reason)));
                     });
    QObject::connect(chat.get(), &ef::Chat::importRoomsFailure, chat.get(),
                     [&](ef::PlatformChatImportRoomsErrorReason reason) {
                         heard.push_back(fmt::format("no rooms {}", static_cast<int>(reason)));
                     });
    QObject::connect(chat.get(), &ef::Chat::importRoomHistorySuccess, chat.get(),
                     [&](const RoomId& room, const ChatMessages& messages) {
                         // Counts in microseconds, so a sent_time of 5 seconds prints as 5000000.
                         // front() needs at least one message, which the answer below provides.
                         heard.push_back(
                             fmt::format("history {} {}", room, messages.front().sentTime.time_since_epoch().count()));
                     });
    QObject::connect(chat.get(), &ef::Chat::roomUpdated, chat.get(),
                     [&](const RoomId& room, const fundamentals::Optional<std::size_t>& count, const ChatMessages&) {
                         heard.push_back(fmt::format("updated {} {}", room, count));
                     });

    // Local message ids start at 0, unlike the import numbers of the user proxy.
    EXPECT_EQ(chat->sendMessage(RoomId(m_platform, "a"), "hello"), 0U);
    m_dispatcher->processData();
    EXPECT_EQ(m_peer.receiveLine(),
              R"({"id":"0","jsonrpc":"2.0","method":"send_message","params":{"message_text":"hello","room_id":"a"}})");
    // The second message is answered before the first, so answers must be matched by id and not by
    // order: `heard` starts with "not sent 1" and then "sent 0".
    EXPECT_EQ(chat->sendMessage(RoomId(m_platform, "a"), "hello"), 1U);
    answerNextRequest("error", R"({"code":300,"message":"slow down"})");
    // The result repeats the message text, so the log check below covers incoming lines as well as
    // outgoing ones.
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","result":{"echo":"hello"}})"
                "\n");
    chat->markAsRead(RoomId(m_platform, "r1"), "m");
    answerNextRequest("error", R"({"code":400,"message":"x"})");
    chat->importRooms();
    // A result without a list of rooms is a failure, not an empty list.
    answerNextRequest("result", "{}");
    // The request carries whole seconds: 1999999 microseconds are cut to 1, not rounded to 2.
    chat->importRoomHistory(RoomId(m_platform, "r"), ef::Chat::TimePoint(std::chrono::microseconds(1999999)));
    m_dispatcher->processData();
    const std::string history = m_peer.receiveLine();
    EXPECT_NE(history.find(R"("params":{"from_timestamp":1,"room_id":"r"})"), std::string::npos) << history;
    // Id "4" because the two messages, markAsRead and importRooms took 0 to 3.
    m_peer.send(R"({"jsonrpc":"2.0","id":"4","result":{"messages":[{"message_id":"m","sender_id":"s","sent_time":5,)"
                R"("message_text":"secret words"}]}})"
                "\n");
    // An empty message list without a count is refused and logged. The next notification has a
    // count of 0 and no messages, and passes: 0 is a value, not an absence.
    notification("chat_room_updated", R"({"room_id":"q","messages":[]})");
    notification("chat_room_updated", R"({"room_id":"q","unread_message_count":0})");
    // The sixth signal comes from the last line sent, so the refused notification before it has
    // been handled too.
    stepUntilDone([&] { return heard.size() == 6; });
    EXPECT_EQ(heard, (std::vector<std::string>{"not sent 1 TooManyMessagesSent", "sent 0",
                                               "not read r/steam_r1 m IncoherentLastMessageId", "no rooms 0",
                                               "history r/steam_r 5000000", "updated r/steam_q 0"}));
    EXPECT_TRUE(m_log.contains("roomUpdated error: "));
    EXPECT_FALSE(channelLog.contains("hello"));
    // The text is replaced by its length, 5 for "hello", which keeps the log line useful without
    // the words.
    EXPECT_TRUE(channelLog.contains(R"("message_text": "***len=5***")"));
    // Negative times are cut towards zero: -1.5 seconds become -1, where rounding down would give
    // -2.
    EXPECT_EQ(internals::importRoomHistoryFromTimestampParamsToJson(
                  {RoomId(m_platform, "r"), ef::Chat::TimePoint(std::chrono::microseconds(-1500000))})
                  ->getValue<Poco::Int64>("from_timestamp"),
              -1);

    // Takes the bare id; the proxy adds its own platform.
    chat->onLogIn("12345");
    EXPECT_EQ(*chat->userId(), ExternalUserId(m_platform, "12345"));
    chat->onLogOut();
    EXPECT_FALSE(chat->userId().hasValue());
    // A room of another platform is reported in the log, which names both the room and the
    // platform of the proxy.
    chat->sendMessage(RoomId(fundamentals::SupportedPlatform("epic"), "x"), "t");
    EXPECT_TRUE(m_log.contains("Chat room r/epic_x is not of platform steam"));
}

}  // namespace
}  // namespace tolvan::plugin_platform
