#include "external_platforms/internals/chat/ChatRequests.h"

#include "error_handling/TracedError.h"
#include "external_platforms/internals/chat/ChatRecords.h"
#include "http/ServiceEndpoint.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/CanonicalJson.h"
#include "test_support/ErrorMessageOf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals::chat {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::RoomId;
using external_platforms_fundamentals::UserInfo;
using fundamentals::SupportedPlatform;
using test_support::canonicalJson;
using test_support::errorMessageOf;

const SupportedPlatform chatRequestsSteam("steam");
const ExternalUserId chatRequestsStoreUser(SupportedPlatform("qov"), "31");
const ExternalUserId chatRequestsOther(chatRequestsSteam, "9");

UserInfo chatRequestsDetails(const std::string& name, fundamentals::Optional<std::string> avatar)
{
    return UserInfo{chatRequestsOther, false, name, std::move(avatar), {}, {}};
}

PlatformRoom chatRequestsRoom()
{
    return PlatformRoom{RoomId(chatRequestsSteam, "9"), {chatRequestsStoreUser, chatRequestsOther}, {}};
}

Message chatRequestsMessage(long long seconds, const std::string& sender, const std::string& content)
{
    return Message{ExternalUserId(chatRequestsSteam, sender), Message::TimePoint(std::chrono::seconds(seconds)),
                   content};
}

void expectChatServicePost(const http::HttpRequest& request, const std::string& path)
{
    EXPECT_EQ(request.method, http::HttpMethod::Post);
    EXPECT_EQ(request.path.toStdString(), path);
    EXPECT_EQ(request.endpoint, http::httpsEndpoint(preferences::ConfigurationProvider::instance().chatHost(false)));
    EXPECT_EQ(request.endpoint.scheme, http::Scheme::Https);
    EXPECT_EQ(request.query.size(), 1U);
    EXPECT_EQ(request.query.find("_version")->second, "2");
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(request.timeout, std::chrono::seconds(10));
    EXPECT_EQ(request.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
    EXPECT_EQ(request.type(), http::HttpRequest::Type::Normal);
}

TEST(ChatRequestsTest, AJoinNamesTheOtherParticipantsWithWhatIsKnownOfThem)
{
    struct Row {
        fundamentals::Optional<UserInfo> details;
        std::string participant;
    };
    const std::vector<Row> rows{
        {chatRequestsDetails("n", fundamentals::nullOpt), R"({"id":"9","platform":"steam","username":"n"})"},
        {chatRequestsDetails("n", std::string("https://a/9")),
         R"({"avatar":"https://a/9","id":"9","platform":"steam","username":"n"})"},
        {fundamentals::nullOpt, R"({"id":"9","platform":"steam"})"},
    };
    for (const auto& row : rows) {
        auto room = chatRequestsRoom();
        room.userDetails[chatRequestsOther] = row.details;
        const auto request = joinRoomRequest(31, room);
        expectChatServicePost(request, "users/31/rooms");
        EXPECT_EQ(canonicalJson(request.content.toStdString()),
                  canonicalJson(R"({"participants":[)" + row.participant + "]}"));
    }
    // Every participant of another platform needs an entry in the details.
    EXPECT_THROW(joinRoomRequest(31, chatRequestsRoom()), std::out_of_range);
}

TEST(ChatRequestsTest, AMessageGoesToItsRoomWhateverTheRoomIdHolds)
{
    const auto request = sendMessageRequest(31, "a/b?c", chatRequestsMessage(5, "9", "hi"));
    expectChatServicePost(request, "users/31/rooms/a%2Fb%3Fc/messages");
    EXPECT_EQ(canonicalJson(request.content.toStdString()),
              canonicalJson(R"({"content":"hi","sender":{"platform":"steam","id":"9"}})"));
    EXPECT_EQ(sendMessageRequest(31, "../..", chatRequestsMessage(5, "9", "hi")).path.toStdString(),
              "users/31/rooms/..%2F../messages");
}

TEST(ChatRequestsTest, AJoinAnswerGivesTheRoomIdAndMustListTheRequestedParticipants)
{
    const auto answer =
        readJoinAnswer(R"({"id":"b1","participants":[{"platform":"steam","id":"9"},{"platform":"qov","id":"31"}]})");
    EXPECT_EQ(answer.backendRoomId, "b1");
    EXPECT_EQ(answer.participants, (Participants{chatRequestsStoreUser, chatRequestsOther}));
    EXPECT_NO_THROW(verifyJoinedParticipants(chatRequestsRoom(), answer.participants));

    auto more = answer.participants;
    more.insert(ExternalUserId(chatRequestsSteam, "10"));
    const std::string mismatch = errorMessageOf([&] { verifyJoinedParticipants(chatRequestsRoom(), more); });
    EXPECT_EQ(mismatch, "Backend room r/steam_9 should have same list of participants as requested.\n"
                        "Requested participants list: [ u/qov_31, u/steam_9 ]\n"
                        "Retrieved participants list: [ u/qov_31, u/steam_10, u/steam_9 ]");

    struct Bad {
        std::string body;
        std::string context;
    };
    const std::vector<Bad> bad{
        {"not json", "Unable to parse response from chat backend when opening room, response was: 'not json'."},
        {"[1]", "Unable to parse response from chat backend when opening room, response was: '[1]'."},
        {R"({"participants":[]})", "Extracting backend room id when joining chat room"},
        {R"({"id":"b1"})", "Extracting participants when joining chat room"},
        {R"({"id":"b1","participants":[3]})", "Extracting participants when joining chat room"},
        {R"({"id":"b1","participants":[{"id":"9"}]})", "Extracting participant platform when joining chat room"},
        {R"({"id":"b1","participants":[{"platform":"steam"}]})", "Extracting participant id when joining chat room"},
    };
    for (const auto& row : bad) {
        const std::string message = errorMessageOf([&] { readJoinAnswer(row.body); });
        EXPECT_NE(message.find(row.context), std::string::npos) << row.body << ": " << message;
    }
}

TEST(ChatRecordsTest, RoomsAreOrderedByIdThenParticipantsAndNotByDetails)
{
    const RoomId first(chatRequestsSteam, "1");
    const RoomId second(chatRequestsSteam, "2");
    const ExternalUserId a(chatRequestsSteam, "a");
    const ExternalUserId b(chatRequestsSteam, "b");
    const ExternalUserId c(chatRequestsSteam, "c");
    struct Row {
        PlatformRoom left;
        PlatformRoom right;
    };
    const std::vector<Row> ascending{
        {{first, {c}, {}}, {second, {a}, {}}},
        {{first, {c}, {}}, {first, {a, b}, {}}},
        {{first, {a, b}, {}}, {first, {a, c}, {}}},
    };
    for (const auto& row : ascending) {
        EXPECT_TRUE(row.left < row.right);
        EXPECT_FALSE(row.right < row.left);
    }
    std::set<PlatformRoom> rooms{PlatformRoom{first, {a}, {}}};
    rooms.insert(PlatformRoom{first, {a}, {{a, chatRequestsDetails("n", fundamentals::nullOpt)}}});
    EXPECT_EQ(rooms.size(), 1U);
}

TEST(ChatRecordsTest, MessagesAreOrderedByTimeThenSenderThenTextAndWriteSevenLines)
{
    const std::vector<Message> ascending{chatRequestsMessage(1, "9", "z"), chatRequestsMessage(2, "1", "b"),
                                         chatRequestsMessage(2, "9", "a"), chatRequestsMessage(2, "9", "ab"),
                                         chatRequestsMessage(2, "9", "b")};
    for (std::size_t index = 1; index < ascending.size(); ++index) {
        EXPECT_TRUE(ascending[index - 1] < ascending[index]) << index;
        EXPECT_FALSE(ascending[index] < ascending[index - 1]) << index;
        EXPECT_NE(ascending[index - 1], ascending[index]);
    }
    const std::set<Message> once{chatRequestsMessage(2, "9", "a"), chatRequestsMessage(2, "9", "a")};
    EXPECT_EQ(once.size(), 1U);
    EXPECT_EQ(chatRequestsMessage(2, "9", "a"), chatRequestsMessage(2, "9", "a"));
    // The tests run in UTC.
    EXPECT_EQ(messageText(Message{chatRequestsOther, Message::TimePoint(std::chrono::microseconds(1999999)), "hi"}),
              "\n=== BEGIN OF MESSAGE ===\nSenderId: u/steam_9\nSend time: Thu Jan  1 00:00:01 1970\nhi\n"
              "===  END OF MESSAGE  ===\n\n");
    EXPECT_EQ(participantsText({chatRequestsStoreUser, chatRequestsOther}), "[ u/qov_31, u/steam_9 ]");
    EXPECT_EQ(participantsText({}), "[  ]");
}

}  // namespace
}  // namespace tolvan::external_platforms::internals::chat
