/*
 * Exercises the records for users, chats, games and subscriptions, and the storage wrapper. Most
 * tests build a record and compare its printed form, its equality or the result of merging it with
 * another. logicErrorOf and streamed reduce exceptions and stream output to strings, so whole
 * texts are compared. storedUser builds a new, fully filled user on each call, which lets a test
 * change one copy and compare it with an untouched one.
 */
#include "external_platforms_fundamentals/ExternalPlatformStorage.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/InMemoryKeyValueStorage.h"
#include "fundamentals/TimePointToString.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>

namespace tolvan::external_platforms_fundamentals {
namespace {

using namespace fundamentals::literals;
using fundamentals::GameReleaseKey;

// Returns the text of a std::logic_error, or "no error" when the call succeeds. Other exception
// types escape and fail the test.
std::string logicErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no error";
}

// Goes through operator<<, which is a separate path from fmt::format, so a type that offers both
// has to be checked on both.
template <typename T>
std::string streamed(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// Fills all the fields used here, so that a merge which wrongly clears one of them shows up as an
// inequality.
UserInfo storedUser()
{
    // The initialisers are positional: id, friend flag, name, avatar, presence, profile. Presence
    // stays empty here and is assigned as a whole below.
    UserInfo user{ExternalUserId("steam"_platform, "1"), true, "ann", std::string("a.png"), {}, std::string("p")};
    user.presence = {UserState::Online, GameReleaseKey("steam"_platform, "5"), std::string("Five"),
                     std::string("lobby"), std::string("in lobby")};
    return user;
}

TEST(UserRecordsTest, StatesAndTextForms)
{
    EXPECT_EQ(toUserState("online"), UserState::Online);
    // Parsing is case-sensitive and matches the lower-case names that formatting writes.
    EXPECT_EQ(logicErrorOf([] { toUserState("Online"); }), "Unrecognized UserState value: Online");
    EXPECT_EQ(logicErrorOf([] { toUserState(""); }), "Unrecognized UserState value: ");
    EXPECT_EQ(fmt::format("{}", UserState::Away), "away");
    EXPECT_EQ(fmt::format("{:f}", UserState::Away), "3 (away)");
    EXPECT_EQ(fmt::format("{:r}", UserState::Away), "3");
    EXPECT_EQ(streamed(UserState::Offline), "offline");
    // A value outside the enum throws std::logic_error while being formatted, where the flag enums
    // print "None" for an unnamed bit.
    EXPECT_EQ(logicErrorOf([] { (void)fmt::format("{}", static_cast<UserState>(4)); }),
              "Unrecognised conversion of the strong enumeration type UserState(4) to its weak type mapping.");

    // Leaves the optional fields empty to pin how they print: as <NULL> here, but as <<NULL>> in
    // FriendInfo below, which also puts each field on a line of its own.
    UserInfo user{ExternalUserId("steam"_platform, "1"),           true, "n", {},
                  PresenceInfo{UserState::Online, {}, {}, {}, {}}, {}};
    const std::string expected = "id: u/steam_1, name: n, friend: true, avatar: <NULL>, presence: state: online, game "
                                 "release key: <NULL>, game title: <NULL>, in-game status: <NULL>, full status: "
                                 "<NULL>, profile: <NULL>";
    EXPECT_EQ(fmt::format("{}", user), expected);
    EXPECT_EQ(streamed(user), expected);
    EXPECT_EQ(streamed(storedUser().presence),
              "state: online, game release key: steam_5, game title: Five, in-game status: lobby, full status: in "
              "lobby");

    const FriendInfo friendInfo{ExternalUserId("steam"_platform, "2"), "bo", {}, std::string("http://p")};
    EXPECT_EQ(streamed(friendInfo), "id: u/steam_2\nname: bo\navatar url: <<NULL>>\nprofile url: http://p\n");
}

TEST(UserRecordsTest, Equality)
{
    // A missing avatar and an empty avatar text are different values and must not compare equal.
    UserInfo withoutAvatar = storedUser();
    withoutAvatar.avatarUrl = fundamentals::nullOpt;
    UserInfo emptyAvatar = storedUser();
    emptyAvatar.avatarUrl = std::string();
    EXPECT_NE(withoutAvatar, emptyAvatar);
    EXPECT_EQ(storedUser(), storedUser());

    const ChatMessage message{"m", ExternalUserId("steam"_platform, "1"),
                              ChatMessage::TimePoint(std::chrono::seconds(5)), "hi"};
    ChatMessage later = message;
    // One microsecond is enough to make two messages differ, so the time is not rounded before the
    // comparison.
    later.sentTime += std::chrono::microseconds(1);
    EXPECT_FALSE(message == later);
    const Room room{RoomId("steam"_platform, "r"), 2, "m"};
    const Room sameRoom{RoomId("steam"_platform, "r"), 2, "m"};
    const Room moreUnread{RoomId("steam"_platform, "r"), 3, "m"};
    EXPECT_EQ(room, sameRoom);
    EXPECT_FALSE(room == moreUnread);
}

TEST(UserRecordsTest, MergeKeepsWhatAnUpdateLeavesOut)
{
    UserInfo stored = storedUser();
    // Carries another id, a false friend flag, an empty name and no optional values. Nothing in
    // the stored user changes, not even the id, so the merge itself does not check that both
    // records describe the same user.
    const UserInfo empty{ExternalUserId("steam"_platform, "other"), false, "", {}, {}, {}};
    updateFunction(stored, empty);
    EXPECT_EQ(stored, storedUser());

    UserInfo update{ExternalUserId("steam"_platform, "1"), false, "", {}, {}, std::string("new profile")};
    // Of the values set here, the release key and the state replace the stored ones, going from
    // "5" to "9" and from Online to Away. The stored title "Five" and profile "p" stay, although
    // the update carries others.
    update.presence.gameReleaseKey = GameReleaseKey("steam"_platform, "9");
    update.presence.state = UserState::Away;
    update.presence.gameTitle = std::string("Nine");
    updateFunction(stored, update);
    EXPECT_EQ(*stored.presence.gameReleaseKey, GameReleaseKey("steam"_platform, "9"));
    EXPECT_EQ(*stored.presence.gameTitle, "Five");
    EXPECT_EQ(stored.presence.state, UserState::Away);
    // A false flag in an update does not end a friendship that is already stored.
    EXPECT_TRUE(stored.isFriend);
    EXPECT_EQ(*stored.profileUrl, "p");
    EXPECT_EQ(stored.name, "ann");

    ExternalUsersCache cache;
    cache.update(storedUser());
    UserInfo renamed{ExternalUserId("steam"_platform, "1"), false, "annie", std::string("b.png"), {}, {}};
    // The second update has the same id and is merged into the entry instead of replacing it: name
    // and avatar change, while the friend flag survives the false in the update.
    cache.update(renamed);
    // ASSERT ends the test here if the user is missing, so the lines below do not dereference an
    // empty optional.
    ASSERT_TRUE(cache.find(ExternalUserId("steam"_platform, "1")).hasValue());
    const UserInfo merged = *cache.find(ExternalUserId("steam"_platform, "1"));
    EXPECT_EQ(merged.name, "annie");
    EXPECT_EQ(*merged.avatarUrl, "b.png");
    EXPECT_TRUE(merged.isFriend);
}

TEST(GameRecordsTest, LicencesStatesAndKeys)
{
    using fundamentals::string_algorithms::toString;
    EXPECT_EQ(toLicenseType("Unknown"), LicenseType::Unknown);
    EXPECT_EQ(static_cast<int>(toLicenseType("OtherUserLicense")), 2);
    EXPECT_EQ(logicErrorOf([] { toLicenseType("unknown"); }), "Unrecognized LicenseType value: unknown");
    EXPECT_EQ(toString(LicenseType::FreeToPlay), "FreeToPlay");
    EXPECT_EQ(logicErrorOf([] { toString(static_cast<LicenseType>(9)); }),
              "Unrecognised conversion of the strong enumeration type LicenseType(9) to its weak type mapping.");
    EXPECT_EQ(toString(ExternalPlatformsDataType::LocalSize), "LocalSize");
    // The number 1 belongs to no enumerator of this type, so the conversion throws even for such a
    // small value.
    EXPECT_EQ(logicErrorOf([] { toString(static_cast<ExternalPlatformsDataType>(1)); }),
              "Unrecognised conversion of the strong enumeration type ExternalPlatformsDataType(1) to its weak type "
              "mapping.");

    // 3 sets both bits and prints both names. 4 has no name and prints "None", the same text as 0.
    EXPECT_EQ(fmt::format("{}", static_cast<LocalGameState>(3)), "Running|Installed");
    EXPECT_EQ(fmt::format("{:f}", static_cast<LocalGameState>(3)), "3 (Running|Installed)");
    EXPECT_EQ(fmt::format("{}", static_cast<LocalGameState>(0)), "None");
    EXPECT_EQ(fmt::format("{}", static_cast<LocalGameState>(4)), "None");
    EXPECT_EQ(streamed(LocalGameState::Running), "Running");
    EXPECT_EQ(toLocalGameState("Installed"), LocalGameState::Installed);
    // "None" can be parsed here, whereas toFeature() refuses it. Joined names are refused by both,
    // so a printed combination cannot be read back.
    EXPECT_EQ(toLocalGameState("None"), LocalGameState::None);
    EXPECT_EQ(logicErrorOf([] { toLocalGameState("Running|Installed"); }),
              "Unrecognized LocalGameState value: Running|Installed");
    EXPECT_EQ(fmt::format("{}", static_cast<SubscriptionDiscovery>(3)), "Automatic|UserEnabled");
    EXPECT_EQ(fmt::format("{:r}", SubscriptionDiscovery::UserEnabled), "2");

    const LicenseInfo licence{LicenseType::SinglePurchase, {}};
    // Both add-ons belong to game "1". The result below holds just the keys "1" and "2", so the
    // keys of add-ons are not collected.
    std::vector<ImportedDlc> dlcs{{GameReleaseKey("steam"_platform, "d1"), {}, licence},
                                  {GameReleaseKey("steam"_platform, "d2"), {}, licence}};
    const std::vector<ImportedGame> games{{GameReleaseKey("steam"_platform, "1"), {}, dlcs, licence},
                                          {GameReleaseKey("steam"_platform, "2"), {}, {}, licence}};
    EXPECT_EQ(toGameReleaseKeys(games), (std::vector<GameReleaseKey>{GameReleaseKey("steam"_platform, "1"),
                                                                     GameReleaseKey("steam"_platform, "2")}));
    EXPECT_TRUE(toGameReleaseKeys({}).empty());
    // The constructor that takes a single key stores it as a list of one.
    EXPECT_EQ(
        ImportExternalPlatformsDataEvent(ExternalPlatformsDataType::LocalSize, GameReleaseKey("steam"_platform, "1"))
            .keys.size(),
        1U);
}

TEST(GameRecordsTest, SubscriptionTextsAndEquality)
{
    const Subscription plain{SubscriptionName("x"), {}, {}, SubscriptionDiscovery::Automatic};
    EXPECT_EQ(fundamentals::string_algorithms::toString(plain),
              "name: 'x', is owned: <NULL>, end time: <NULL>, subscription_discovery: Automatic");
    // 86400 seconds is one day after the epoch of the clock. The expected text is built with
    // toString(), so this test does not depend on how a time is written.
    const Subscription::TimePoint end(std::chrono::seconds(86400));
    const Subscription owned{SubscriptionName("x"), true, end, SubscriptionDiscovery::None};
    EXPECT_EQ(streamed(owned), fmt::format("name: 'x', is owned: true, end time: {}, subscription_discovery: None",
                                           fundamentals::string_algorithms::toString(end)));
    // A missing end time differs from a set one even when the other fields are equal.
    Subscription withoutEnd = owned;
    withoutEnd.endTime = fundamentals::nullOpt;
    EXPECT_FALSE(owned == withoutEnd);
    // The name accepts the format specifiers of a string: width 4, aligned right, puts two spaces
    // before "ab".
    EXPECT_EQ(fmt::format("[{:>4}]", SubscriptionName("ab")), "[  ab]");

    // Built from the key alone, the optional fields stay empty. The quotes around the title are
    // printed even when there is no title.
    const SubscriptionGame untitled(GameReleaseKey("xboxone"_platform, "g"));
    EXPECT_EQ(streamed(untitled), "key=xboxone_g, title='<NULL>', start time=<NULL>, end time=<NULL>");
}

TEST(ExternalPlatformStorageTest, ForwardsToTheWrappedStorage)
{
    // Declared before the wrapper, so it is destroyed after it.
    fundamentals::InMemoryKeyValueStorage memory;
    ExternalPlatformStorage storage(memory);
    storage.setValue("a", "1");
    storage.setValue("b", "2");
    EXPECT_EQ(storage.value("a"), "1");
    // Removes one key and leaves "b" for clearAllValues(), so the two ways of clearing are checked
    // separately.
    storage.clearValue("a");
    EXPECT_FALSE(storage.hasValue("a"));
    storage.clearAllValues();
    EXPECT_FALSE(storage.hasValue("b"));
    EXPECT_TRUE(memory.allValues().empty());
    EXPECT_EQ(logicErrorOf([] { QovLanguageMapper::toQov("en", "steam"_platform); }), "Not Implemented");
}

}  // namespace
}  // namespace tolvan::external_platforms_fundamentals
