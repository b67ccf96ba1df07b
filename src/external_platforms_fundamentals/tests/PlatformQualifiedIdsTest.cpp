/*
 * Exercises the user, room and plugin ids, which each pair a platform with an id text. The tests
 * pin the text form, equality, order and hash that let the ids serve as keys in ordered and hashed
 * containers. They also cover the two conversions between plain texts and user ids, and the shared
 * prefix and separator objects. No state passes from one test to the next.
 */
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "external_platforms_fundamentals/RoomId.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace tolvan::external_platforms_fundamentals {
namespace {

using namespace fundamentals::literals;

TEST(PlatformQualifiedIdsTest, TextFormsCarryPrefixPlatformSeparatorAndId)
{
    EXPECT_EQ(fmt::format("{}", ExternalUserId("steam"_platform, "123")), "u/steam_123");
    EXPECT_EQ(fmt::format("{}", RoomId("epic"_platform, "abc")), "r/epic_abc");
    EXPECT_EQ(fmt::format("{}", PluginId("xboxone"_platform, "1234")), "pluginID/xboxone_1234");
    // An empty id is allowed, and the separator is still written.
    EXPECT_EQ(fmt::format("{}", ExternalUserId("steam"_platform, "")), "u/steam_");
    // The id text goes in unescaped and may contain the separator itself: the second "_" here
    // belongs to the id.
    EXPECT_EQ(fmt::format("{}", RoomId("psn"_platform, "a_b/c")), "r/psn_a_b/c");

    std::ostringstream stream;
    stream << ExternalUserId("steam"_platform, "7") << ' ' << RoomId("epic"_platform, "8") << ' '
           << PluginId("epic"_platform, "9");
    EXPECT_EQ(stream.str(), "u/steam_7 r/epic_8 pluginID/epic_9");
    EXPECT_EQ(fundamentals::string_algorithms::toString(RoomId("epic"_platform, "abc")), "r/epic_abc");

    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), PluginId("epic"_platform, "1")), fmt::format_error);
}

TEST(PlatformQualifiedIdsTest, EqualityNeedsPlatformAndIdText)
{
    EXPECT_EQ(ExternalUserId("steam"_platform, ""), ExternalUserId("steam"_platform, ""));
    EXPECT_NE(ExternalUserId("steam"_platform, "1"), ExternalUserId("epic"_platform, "1"));
    // Ids compare as text, not as numbers, so a leading zero makes a different user.
    EXPECT_NE(ExternalUserId("steam"_platform, "1"), ExternalUserId("steam"_platform, "01"));
}

TEST(PlatformQualifiedIdsTest, OrderIsPlatformThenIdTextByteWise)
{
    EXPECT_LT(PluginId("epic"_platform, "x"), PluginId("steam"_platform, "x"));
    // The platform decides first: "epic" sorts before "steam" although "z" sorts after "a".
    EXPECT_LT(PluginId("epic"_platform, "z"), PluginId("steam"_platform, "a"));
    // Bytes are compared from the left, so "10" precedes "9" because '1' is less than '9'.
    EXPECT_LT(RoomId("steam"_platform, "10"), RoomId("steam"_platform, "9"));
    EXPECT_LT(RoomId("steam"_platform, "abc"), RoomId("steam"_platform, "abcd"));
    // An id must not be less than itself, because std::set relies on a strict order to recognise
    // duplicates.
    EXPECT_FALSE(RoomId("steam"_platform, "abc") < RoomId("steam"_platform, "abc"));

    const std::set<ExternalUserId> users{ExternalUserId("steam"_platform, "1"), ExternalUserId("epic"_platform, "2"),
                                         ExternalUserId("epic"_platform, "1")};
    EXPECT_EQ(fmt::format("{}", fmt::join(users, ",")), "u/epic_1,u/epic_2,u/steam_1");
}

TEST(PlatformQualifiedIdsTest, HashCombinesPlatformAndIdHashes)
{
    const PluginId plugin("steam"_platform, "guid");
    // Pins the exact formula, the XOR of both string hashes, so another way of combining them
    // fails here even if container lookups still work.
    EXPECT_EQ(std::hash<PluginId>{}(plugin), std::hash<std::string>{}("steam") ^ std::hash<std::string>{}("guid"));

    std::unordered_map<RoomId, int> rooms{{RoomId("epic"_platform, "r"), 1}};
    EXPECT_EQ(rooms.count(RoomId("epic"_platform, "r")), 1u);
    EXPECT_EQ(rooms.count(RoomId("steam"_platform, "r")), 0u);
    // Two equal ids collapse into one entry, which needs equal hashes as well as equality.
    std::unordered_set<ExternalUserId> users{ExternalUserId("epic"_platform, "u"),
                                             ExternalUserId("epic"_platform, "u")};
    EXPECT_EQ(users.size(), 1u);
}

TEST(PlatformQualifiedIdsTest, CopiesAndMovesAreMemberWise)
{
    PluginId original("steam"_platform, "id");
    PluginId copy = original;
    EXPECT_EQ(copy, original);
    PluginId moved = std::move(copy);
    EXPECT_EQ(moved, original);
    // Gives the moved-from object a new value before it is read again.
    copy = moved;
    EXPECT_EQ(copy.platform().str(), "steam");
    EXPECT_EQ(copy.id(), "id");
}

TEST(PlatformQualifiedIdsTest, ToExternalUserIdsKeepsEveryText)
{
    EXPECT_TRUE(toExternalUserIds("steam"_platform, {}).empty());
    // Gives one id per input text in the same order; duplicates and empty texts are neither merged
    // nor dropped.
    const auto ids = toExternalUserIds("steam"_platform, {"a", "a", ""});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[2], ExternalUserId("steam"_platform, ""));
}

TEST(PlatformQualifiedIdsTest, ToPlatformAgnosticIdsDropsPlatforms)
{
    // Order is kept but the platform is lost, so the result alone cannot be turned back into user
    // ids.
    const std::vector<ExternalUserId> ids{ExternalUserId("steam"_platform, "s1"),
                                          ExternalUserId("epic"_platform, "e1")};
    EXPECT_EQ(toPlatformAgnosticIds(ids), (std::vector<std::string>{"s1", "e1"}));
    EXPECT_TRUE(toPlatformAgnosticIds({}).empty());
}

TEST(PlatformQualifiedIdsTest, PrefixAndSeparatorAreOneObjectEach)
{
    // Each thread writes its own slot and the slots are read after both joins, so no lock is
    // needed.
    const std::string* seen[2] = {nullptr, nullptr};
    std::thread first([&] { seen[0] = &RoomId::idPrefix(); });
    std::thread second([&] { seen[1] = &RoomId::idPrefix(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    // Compares addresses rather than texts: repeated calls must return a reference to the same
    // object.
    EXPECT_EQ(&ExternalUserId::idSeparator(), &ExternalUserId::idSeparator());
    EXPECT_EQ(ExternalUserId::idPrefix(), "u/");
    EXPECT_EQ(PluginId::idPrefix(), "pluginID/");
    EXPECT_EQ(RoomId::idSeparator(), "_");
}

}  // namespace
}  // namespace tolvan::external_platforms_fundamentals
