/*
 * Checks how an achievement record is built, identified, compared and moved. Apart from the record
 * built from a key alone, the records come from make(), so two of them can differ only in what a
 * test passes in. Identity and equality are separate questions here: hasEqualIdentifier() decides
 * by one of three fields, while operator== also notices a changed visibility or rarity. The
 * identity rules sit in a table that one parameterised test runs through.
 */
#include "client_base/Achievement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tolvan::client_base::Achievement;
using tolvan::fundamentals::nullOpt;
using tolvan::fundamentals::Optional;
using tolvan::fundamentals::language::Language;

using Text = Optional<std::string>;

// Fills the long positional constructor and varies just the key, name, backend id and rarity. The
// unlock time is a constant rather than the current time, so two calls agree in it. The rarity
// stands last here to allow its default, though the constructor takes it before the backend id.
Achievement make(Text apiKey, Text name, Text backendId, Optional<double> rarity = nullOpt)
{
    return Achievement(std::move(apiKey), std::move(name), Text("description"), Language::NeutralLanguage, true,
                       Optional<Achievement::TimePoint>(Achievement::TimePoint(std::chrono::seconds(1700000000))),
                       Text("https://img/u"), Text("https://img/l"), true, false, std::move(rarity), Text("rare"),
                       std::move(backendId));
}

TEST(Achievement, FromAKeyAlone)
{
    const Achievement achievement("ACH_WIN");
    EXPECT_EQ(achievement.identifier(), Text("ACH_WIN"));
    // The name is present but empty, while the description and the others checked below are
    // absent.
    EXPECT_EQ(achievement.name, Text(std::string()));
    EXPECT_EQ(achievement.language, Language::NeutralLanguage);
    EXPECT_FALSE(achievement.isLocalized);
    EXPECT_FALSE(achievement.isUnlocked);
    EXPECT_FALSE(achievement.isVisible);
    EXPECT_FALSE(achievement.description.hasValue());
    EXPECT_FALSE(achievement.unlockTime.hasValue());
    EXPECT_FALSE(achievement.rarity.hasValue());
    EXPECT_FALSE(achievement.backendId.hasValue());
}

TEST(Achievement, IdentifierIsTheKeyElseTheName)
{
    EXPECT_EQ(make(nullOpt, Text("Winner"), nullOpt).identifier(), Text("Winner"));
    EXPECT_FALSE(make(nullOpt, nullOpt, nullOpt).identifier().hasValue());
}

// One row holds the identifying fields of the record that is asked, those of the record passed to
// it, and the expected answer. The sides matter, as swapping them can change the answer.
struct IdentityCase {
    Text thisKey;
    Text thisName;
    Text thisBackend;
    Text otherKey;
    Text otherName;
    Text otherBackend;
    bool expected;
};

class AchievementIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(AchievementIdentityTest, DecidesByBackendIdThenKeyThenName)
{
    const auto& row = GetParam();
    EXPECT_EQ(make(row.thisKey, row.thisName, row.thisBackend)
                  .hasEqualIdentifier(make(row.otherKey, row.otherName, row.otherBackend)),
              row.expected);
}

// The left record picks the field: its backend id if set, else its key, else its name; the right
// one must match in that same field. Rows two and three are one pair asked from both sides: "b1"
// on the left finds no id on the right and gives false, while "b1" on the right is ignored and the
// equal keys "k" give true. Row four shows that a key does not match an equal name, and the last
// that two absent names count as equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, AchievementIdentityTest,
    ::testing::Values(IdentityCase{Text("k"), nullOpt, Text("b1"), Text("other"), nullOpt, Text("b1"), true},
                      IdentityCase{Text("k"), nullOpt, Text("b1"), Text("k"), nullOpt, nullOpt, false},
                      IdentityCase{Text("k"), nullOpt, nullOpt, Text("k"), nullOpt, Text("b1"), true},
                      IdentityCase{Text("k"), nullOpt, nullOpt, nullOpt, Text("k"), nullOpt, false},
                      IdentityCase{nullOpt, Text("n"), nullOpt, Text("x"), Text("n"), Text("b"), true},
                      IdentityCase{nullOpt, Text("n"), nullOpt, nullOpt, nullOpt, nullOpt, false},
                      IdentityCase{nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, true}));

TEST(Achievement, EqualityComparesAllMembers)
{
    const Achievement first = make(Text("k"), Text("n"), Text("b"), Optional<double>(0.25));
    Achievement second = first;
    EXPECT_TRUE(first == second);
    second.isVisible = !second.isVisible;
    EXPECT_FALSE(first == second);
    // NaN is unequal to itself, so a record with such a rarity differs even from its own copy.
    const Achievement notANumber = make(Text("k"), Text("n"), Text("b"), Optional<double>(std::nan("")));
    const Achievement copy = notANumber;
    EXPECT_FALSE(notANumber == copy);
}

TEST(Achievement, MovingLeavesOptionalsEmpty)
{
    Achievement source = make(Text("k"), Text("n"), Text("b"));
    // A moved-from std::optional still holds a value; this Optional is expected to become empty
    // instead.
    const Achievement target = std::move(source);
    EXPECT_EQ(target.apiKey, Text("k"));
    EXPECT_FALSE(source.apiKey.hasValue());  // NOLINT: reading the moved-from record is the point
    EXPECT_FALSE(source.backendId.hasValue());
}

}  // namespace
