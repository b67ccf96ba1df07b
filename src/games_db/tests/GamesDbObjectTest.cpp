/*
 * Pins the value semantics of the games database records: what a default object holds, when two
 * objects are equal, and what is derived from their fields. Objects are built through setters and
 * compared whole, so a field left out of the equality operator shows up as a failed inequality
 * check. The later tests cover the two derived results, the generic release key of a game and the
 * DLC verdict of a release.
 */
#include "games_db/GamesDbGame.h"
#include "games_db/GamesDbRelease.h"

#include <gmock/gmock.h>

#include <limits>

namespace tolvan::games_db {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using FieldState = GamesDbObject::FieldState;
using Type = GamesDbObject::Type;

TEST(GamesDbObjectTest, DefaultObjectsAreEmptyAndSettersChangeOnlyTheirField)
{
    GamesDbObject object;
    EXPECT_EQ(object.type(), Type::Unknown);
    EXPECT_FALSE(object.title().hasValue());
    EXPECT_TRUE(object.genres().empty());
    object.setTitle(std::string("Four"));
    object.setGenres({"RPG"});
    GamesDbObject expected;
    expected.setTitle(std::string("Four"));
    // Only the title matches at this point; the genres are still missing from the expected object,
    // so equality must look at both fields.
    EXPECT_NE(object, expected);
    expected.setGenres({"RPG"});
    EXPECT_EQ(object, expected);
    expected.setType(Type::Game);
    EXPECT_NE(object, expected) << "objects differing only in type";

    GamesDbRelease release;
    EXPECT_EQ(release.gameReleaseKey(), GameReleaseKey());
    // A parent never set is Missing, a state distinct from Null; isDlc gives different answers for
    // the two.
    EXPECT_EQ(release.parentId(), GamesDbRelease::ParentId(FieldState::Missing, {}));
    EXPECT_FALSE(release.dlcs().hasValue());
    EXPECT_FALSE(release.supportedOperatingSystems().hasValue());
}

TEST(GamesDbObjectTest, TheScoreComparesAsAFloat)
{
    GamesDbObject left;
    GamesDbObject right;
    left.setCriticsScore(std::numeric_limits<float>::quiet_NaN());
    right.setCriticsScore(std::numeric_limits<float>::quiet_NaN());
    // NaN is unequal to itself under IEEE 754, so two objects with a NaN score differ. A bytewise
    // comparison would break this.
    EXPECT_NE(left, right);
    left.setCriticsScore(80.5F);
    right.setCriticsScore(80.5F);
    EXPECT_EQ(left, right);
    right.setCriticsScore(Optional<float>());
    EXPECT_NE(left, right);
}

// States are compared first, and ids count only when both sides are HasValue: Missing with "1"
// equals Missing with "2", while HasValue with the same two ids differs. Missing and Null differ
// even with empty ids.
TEST(GamesDbObjectTest, ParentIdsCompareTheirIdsOnlyWithValues)
{
    using Parent = GamesDbGame::ParentId;
    const games_db_data::GameId one("1");
    const games_db_data::GameId two("2");
    const struct {
        Parent left;
        Parent right;
        bool equal;
    } cases[] = {
        {{FieldState::Null, {}}, {FieldState::Null, one}, true},
        {{FieldState::HasValue, one}, {FieldState::HasValue, two}, false},
        {{FieldState::HasValue, {}}, {FieldState::HasValue, {}}, true},
        {{FieldState::HasValue, one}, {FieldState::HasValue, one}, true},
        {{FieldState::Missing, {}}, {FieldState::Null, {}}, false},
        {{FieldState::Missing, one}, {FieldState::Missing, two}, true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.left == testCase.right, testCase.equal)
            << static_cast<int>(testCase.left.state) << " " << static_cast<int>(testCase.right.state);
    }
    EXPECT_NE(GamesDbRelease::ParentId(FieldState::HasValue, games_db_data::ReleaseId("a")),
              GamesDbRelease::ParentId(FieldState::HasValue, games_db_data::ReleaseId("b")));
}

TEST(GamesDbObjectTest, TheGenericKeyOfAGameIsItsBackendIdOnTheGenericPlatform)
{
    GamesDbGame game;
    EXPECT_FALSE(game.genericGrk().hasValue());
    game.setBackendId(games_db_data::GameId("51"));
    // ASSERT leaves the test here if the key is absent, since the next lines dereference it.
    ASSERT_TRUE(game.genericGrk().hasValue());
    EXPECT_EQ(game.genericGrk()->str(), "generic_51");
    EXPECT_EQ(game.genericGrk()->platform(), fundamentals::known_platform::Generic);
}

// A known type decides alone: Game with a parent is false, Dlc with a Null parent is true. Only
// Unknown falls back to the parent state, where HasValue gives true, Null gives false and Missing
// gives no answer.
TEST(GamesDbObjectTest, IsDlcFollowsTheTypeThenTheParentState)
{
    const struct {
        Type type;
        FieldState parent;
        Optional<bool> expected;
    } cases[] = {
        {Type::Spam, FieldState::HasValue, false}, {Type::Game, FieldState::HasValue, false},
        {Type::Dlc, FieldState::Null, true},       {Type::Unknown, FieldState::Null, false},
        {Type::Unknown, FieldState::Missing, {}},  {Type::Unknown, FieldState::HasValue, true},
    };
    for (const auto& testCase : cases) {
        GamesDbRelease release;
        release.setType(testCase.type);
        // The parent id stays empty even for HasValue, so the verdict rests on the state and not
        // on the id text.
        release.setParentId({testCase.parent, {}});
        EXPECT_EQ(isDlc(release), testCase.expected)
            << static_cast<int>(testCase.type) << " " << static_cast<int>(testCase.parent);
    }
}

}  // namespace
}  // namespace tolvan::games_db
