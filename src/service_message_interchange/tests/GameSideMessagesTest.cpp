#include "test_support/HexBytes.h"
#include "test_support/LocalServiceStandIn.h"

#include <gtest/gtest.h>

#include <tolvan_communication_service.pb.h>

#include <chrono>
#include <string>

namespace tolvan::service_message_interchange {
namespace {

using test_support::bytesFromHex;
using test_support::hexOf;
using test_support::parseFromHex;
namespace comm = protocols::communication_service;

TEST(GameSideMessagesTest, StatisticsAndAuthenticationKeepTheirShapes)
{
    comm::GetUserStatsResponse_UserStat stat;
    stat.set_stat_id(1);
    stat.set_key("abc");
    stat.set_value_type(comm::VALUE_TYPE_INT);
    stat.set_int_value(5);
    const std::string statBytes = "09 01 00 00 00 00 00 00 00 12 03 61 62 63 18 01 28 05";
    EXPECT_EQ(hexOf(stat.SerializeAsString()), statBytes);
    comm::GetUserStatsResponse response;
    *response.add_stats() = stat;
    EXPECT_EQ(hexOf(response.SerializeAsString()), "0A 12 " + std::string(statBytes));
    EXPECT_FALSE(parseFromHex(response, "0A 12 09 01 00 00 00 00 00 00 00 12 03 61 62 63 18 07 28 05"))
        << "a statistic with a value type the enumeration lacks";
    EXPECT_EQ(stat.GetTypeName(), "tolvan.protocols.communication_service.GetUserStatsResponse.UserStat");

    comm::AuthInfoRequest auth;
    ASSERT_TRUE(parseFromHex(auth, "0A 01 61 12 01 62 18 03"));
    EXPECT_FALSE(auth.has_kind_3());
    EXPECT_EQ(auth.kind_3(), 1);
    const std::string written = auth.SerializeAsString();
    EXPECT_EQ(hexOf(written.substr(written.size() - 2)), "18 03");
    comm::AuthInfoResponse emptyResponse;
    EXPECT_TRUE(emptyResponse.ParseFromString(""));
    comm::LibraryInfoRequest library;
    EXPECT_FALSE(parseFromHex(library, "08 01 10 02")) << "no text";
    comm::GetGlobalStatsRequest global;
    global.set_selector(300);
    EXPECT_EQ(hexOf(global.SerializeAsString()), "08 AC 02");
}

TEST(GameSideMessagesTest, LeaderboardsAchievementsAndFileSharing)
{
    comm::CreateLeaderboardRequest create;
    create.set_key("a");
    create.set_title("b");
    create.set_sort_method(comm::SORT_METHOD_DESCENDING);
    create.set_display_type(comm::DISPLAY_TYPE_TIME_SECONDS);
    EXPECT_EQ(hexOf(create.SerializeAsString()), "0A 01 61 12 01 62 18 02 20 02");

    comm::SetLeaderboardScoreRequest score;
    score.set_leaderboard_id(7);
    score.set_score(-1);
    score.set_force(false);
    const std::string scoreBytes = score.SerializeAsString();
    EXPECT_EQ(scoreBytes.size(), 22U);
    EXPECT_EQ(hexOf(scoreBytes.substr(20)), "18 00");

    comm::GetLeaderboardEntriesForUsersRequest users;
    users.set_leaderboard_id(3);
    users.add_user_ids(1);
    users.add_user_ids(2);
    EXPECT_EQ(hexOf(users.SerializeAsString()),
              "09 03 00 00 00 00 00 00 00 11 01 00 00 00 00 00 00 00 11 02 00 00 00 00 "
              "00 00 00");
    comm::GetLeaderboardEntriesForUsersRequest packed;
    ASSERT_TRUE(
        parseFromHex(packed, "09 03 00 00 00 00 00 00 00 12 10 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"));
    EXPECT_EQ(packed.SerializeAsString(), users.SerializeAsString());

    comm::ShareFileResponse shared;
    shared.set_shared_file_id(258);
    EXPECT_EQ(hexOf(shared.SerializeAsString()), "09 02 01 00 00 00 00 00 00");
    comm::GetCachedUserAchievementsRequest cached;
    EXPECT_TRUE(cached.SerializePartialAsString().empty()) << "the runtime refuses to write it whole";
    EXPECT_FALSE(cached.IsInitialized());
    cached.set_selector("");
    EXPECT_EQ(hexOf(cached.SerializeAsString()), "0A 00");
    EXPECT_TRUE(cached.IsInitialized());
    comm::GetUserAchievementsResponse achievements;
    EXPECT_FALSE(parseFromHex(achievements, "0A 09 09 01 00 00 00 00 00 00 00")) << "an achievement without its texts";
    comm::GetUserTimePlayedResponse played;
    played.set_time_played(0);
    EXPECT_EQ(hexOf(played.SerializeAsString()), "0D 00 00 00 00");
}

TEST(GameSideMessagesTest, AGamesStatisticsRequestReachesTheServiceAsTheSchemaSaysAndIsAnswered)
{
    test_support::LocalServiceStandIn standIn;
    test_support::RawFrameClient game(standIn.address(), standIn.port());
    comm::GetUserStatsRequest request;
    request.set_user_id(48127);
    test_support::LocalServiceHeader header;
    header.sort = 1;
    header.type = comm::GET_USER_STATS_REQUEST;
    header.oseq = 5;
    header.size = static_cast<std::uint32_t>(request.ByteSizeLong());
    game.write(test_support::encodeLocalServiceFrame(header, request.SerializeAsString()));
    const auto frame = standIn.waitForFrame(1, comm::GET_USER_STATS_REQUEST, std::chrono::minutes(1));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->contentParsed);
    comm::GetUserStatsRequest received;
    ASSERT_TRUE(received.ParseFromString(frame->content));
    EXPECT_EQ(received.user_id(), 48127U);
    const auto answer = game.readFrame(std::chrono::minutes(1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first.rseq, 5U);
}

}  // namespace
}  // namespace tolvan::service_message_interchange
