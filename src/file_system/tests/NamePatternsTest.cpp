/*
 * Tests wildcard matching of file names, first through a table of pattern, name and expected
 * result, then through an ordered pattern list. Each table row becomes its own parameterised test,
 * which builds a one-pattern set and compares its answer with the row. The list test covers what a
 * single pattern cannot show: which entry wins and what an empty set does.
 */
#include "file_system/internals/NamePatterns.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tolvan::file_system::internals {
namespace {

struct NamePatternRow {
    std::string pattern;
    std::string name;
    bool matches;
};

// GoogleTest finds this operator by argument-dependent lookup and prints a row with it, so it has
// to stay in the row type's namespace.
std::ostream& operator<<(std::ostream& stream, const NamePatternRow& row)
{
    return stream << "'" << row.pattern << "' against '" << row.name << "'";
}

class NamePatternMatching : public ::testing::TestWithParam<NamePatternRow> {};

TEST_P(NamePatternMatching, MatchesTheWholeNameWithoutRegardToCase)
{
    const NamePatternRow& row = GetParam();
    EXPECT_EQ(NamePatterns({row.pattern}).matches(QString::fromStdString(row.name)), row.matches);
}

// A bracket set may hold ']' as its first member, so "[]x]y" matches "]y", while "[ab" has no end
// and counts as plain text. "*a*b" fails on "xaxxbx" because the name must end in b. The last row
// needs case folding beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Rows, NamePatternMatching,
    ::testing::Values(NamePatternRow{"*", "anything.at.all", true}, NamePatternRow{"*", ".hidden", true},
                      NamePatternRow{"qovgame-*.info", "qovgame-1207.info", true},
                      NamePatternRow{"qovgame-*.info", "QOVGAME-1207.INFO", true},
                      NamePatternRow{"qovgame-*.info", "qovgame-1207.info.bak", false},
                      NamePatternRow{"qovgame-*.info", "xqovgame-1207.info", false},
                      NamePatternRow{".qovgame-*.info", "qovgame-1207.info", false},
                      NamePatternRow{"qovgame-*.info", "qovgame-.info", true},
                      NamePatternRow{"?pper.*", "Upper.TXT", true}, NamePatternRow{"?pper.*", "pper.txt", false},
                      NamePatternRow{"[fg]ile", "File", true}, NamePatternRow{"[fg]ile", "hile", false},
                      NamePatternRow{"[!f]ile", "file", false}, NamePatternRow{"[^f]ile", "mile", true},
                      NamePatternRow{"data[0-9].bin", "data7.bin", true},
                      NamePatternRow{"data[0-9].bin", "datax.bin", false}, NamePatternRow{"[]x]y", "]y", true},
                      NamePatternRow{"[ab", "[ab", true}, NamePatternRow{"[ab", "a", false},
                      NamePatternRow{"*a*b", "xaxxaxb", true}, NamePatternRow{"*a*b", "xaxxbx", false},
                      NamePatternRow{"a*", "", false}, NamePatternRow{"**", "", true},
                      NamePatternRow{"\xC3\x84rger*", "\xC3\xA4rger.txt", true}));

TEST(NamePatterns, FirstMatchNamesTheFirstPatternThatMatches)
{
    const NamePatterns patterns({"*.id", "qovgame-*", "*"});
    // This name fits all three patterns, so index 0 shows that list order decides.
    EXPECT_EQ(patterns.firstMatch("qovgame-1.id"), 0U);
    EXPECT_EQ(patterns.firstMatch("qovgame-1.info"), 1U);
    EXPECT_EQ(patterns.firstMatch("other"), 2U);
    EXPECT_TRUE(patterns.matchesEverything());
    EXPECT_FALSE(NamePatterns({"*.id"}).firstMatch("a.info").has_value());
    EXPECT_TRUE(NamePatterns(std::vector<std::string>{}).matches("any"));
}

}  // namespace
}  // namespace tolvan::file_system::internals
