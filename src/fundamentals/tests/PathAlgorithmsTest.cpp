/*
 * Checks path functions that work on text: joins, joins that refuse to leave their base, relative
 * paths, equality, splitting and small text operations. Tables of cases feed the parameterized
 * fixtures, where the test body runs once per row of its instantiation. Poco::Path serves as the
 * reference for the plain joins, so one sweep computes its expected values instead of listing
 * them. Refusals are checked through the exception type and its message. The inputs are plain
 * texts and no files are created, though one equality test reads the working directory of the
 * process.
 */
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/UnsafePathError.h"

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace pa = tolvan::fundamentals::path_algorithms;

namespace {

// Row for both join suites, filled by position in the tables, so the field order must stay base,
// part, expected.
struct JoinCase {
    std::string base;
    std::string part;
    std::string expected;
};

// Empty on purpose: a TEST_P suite needs a class of its own to bind its table to, even where the
// row type is shared.
class AppendPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(AppendPathTest, JoinsAsPocoPathAppends)
{
    EXPECT_EQ(pa::appendPath(GetParam().base, GetParam().part), GetParam().expected);
}

// The normal form drops empty and "." segments, so "/a//b" with "./c" gives "/a/b/c". A trailing
// separator on the part survives: "/a" with "b/" gives "/a/b/".
INSTANTIATE_TEST_SUITE_P(Cases, AppendPathTest,
                         ::testing::Values(JoinCase{"/a/b", "c", "/a/b/c"}, JoinCase{"/a/b/", "c", "/a/b/c"},
                                           JoinCase{"/a", "b/", "/a/b/"}, JoinCase{"/a//b", "./c", "/a/b/c"},
                                           JoinCase{"a", "b/c.txt", "a/b/c.txt"}));

// Texts joined as text must give what the lexical parser gives; the others still go through it.
TEST(AppendPath, EveryJoinEqualsThePocoJoin)
{
    // With the 24 parts below this gives 600 pairs. The texts mix plain names with ones a path
    // parser may treat specially: dots, doubled separators, "~", drive letters, backslashes, bytes
    // that are not UTF-8, and the empty text. A letter placed right after a \x escape must not be
    // a hex digit, or the escape swallows it.
    const std::vector<std::string> bases = {"/a/b",
                                            "/a/b/",
                                            "/",
                                            "a",
                                            "a/b",
                                            "/Games/Game 12",
                                            "/t/\xc3\xa9t\xc3\xa9",
                                            "/t/\xff\xfe",
                                            "/a//b",
                                            "/a/./b",
                                            "/a/../b",
                                            "/a/b/..",
                                            "/a/b/.",
                                            "~",
                                            "~/x",
                                            "~x/y",
                                            "C:/x",
                                            "/C:/x",
                                            "/x/C:",
                                            "",
                                            "//",
                                            "a\\b",
                                            "/a b/c;d",
                                            "/a/b~",
                                            "./a"};
    const std::vector<std::string> parts = {
        "c",  "c/",   "Contents/Resources", "__redist", "./c", "../c",    "c/..", "c/.", "/c", "~",  "~/c",   "C:/c",
        "c:", "c//d", "d e/f\xc3\xa9",      "a\\b",     "c~",  ".hidden", "..c",  "c..", ".",  "..", "x:y/z", ""};
    for (const auto& base : bases) {
        for (const auto& part : parts) {
            // append() changes the path in place, so the reference is built anew for each part.
            Poco::Path expected(base);
            expected.append(Poco::Path(part));
            // The quotes in the message make empty texts and blanks visible when a pair fails.
            EXPECT_EQ(pa::appendPath(base, part), expected.toString()) << "'" << base << "' + '" << part << "'";
        }
    }
}

// The argument lists mix std::string, literals and a char pointer to cover the accepted argument
// types. A part that already ends in a separator adds no second one: "y/" followed by "z.bin"
// gives "y/z.bin".
TEST(AppendPath, SeveralPartsJoinFromTheRight)
{
    EXPECT_EQ(pa::appendPath(std::string("a"), "b", "c"), "a/b/c");
    EXPECT_EQ(pa::appendPath("/root", std::string("x"), "y/", "z.bin"), "/root/x/y/z.bin");
    EXPECT_EQ(pa::appendPath(std::string("/r"), "a", "b", "c", "d", "e", "f"), "/r/a/b/c/d/e/f");
    const char* cBase = "/c";
    EXPECT_EQ(pa::appendPath(cBase, "d"), "/c/d");
}

// The using declaration is needed because Poco::Path belongs to another namespace, so
// argument-dependent lookup does not reach operators declared in path_algorithms. The same holds
// for the equality tests.
TEST(AppendPath, PlusOperatorAppendsToACopy)
{
    using pa::operator+;
    const Poco::Path base("/games/x");
    const Poco::Path joined = base + std::string("data/f.bin");
    EXPECT_EQ(joined.toString(), "/games/x/data/f.bin");
    EXPECT_EQ(base.toString(), "/games/x");
}

class UntrustedPathAcceptedTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(UntrustedPathAcceptedTest, JoinsBelowTheBase)
{
    EXPECT_EQ(pa::appendUntrustedPath(GetParam().base, GetParam().part), GetParam().expected);
}

// Dots inside a name are no parent step, so "a..b" stays, and "~name" is kept as an ordinary name.
// A bare "~" or "~/secrets" is in the refused table instead.
INSTANTIATE_TEST_SUITE_P(Cases, UntrustedPathAcceptedTest,
                         ::testing::Values(JoinCase{"/games/x", "data/file.bin", "/games/x/data/file.bin"},
                                           JoinCase{"/games/x/", "a..b/c", "/games/x/a..b/c"},
                                           JoinCase{"/games/x", "~name", "/games/x/~name"},
                                           JoinCase{"/games/x", "./a/./b", "/games/x/a/b"},
                                           JoinCase{"/", "etc", "/etc"}));

class UntrustedPathRefusedTest : public ::testing::TestWithParam<std::string> {};

TEST_P(UntrustedPathRefusedTest, RefusesNamesThatLeaveTheBase)
{
    EXPECT_THROW(pa::appendUntrustedPath("/games/x", GetParam()), tolvan::fundamentals::UnsafePathError);
}

// "a/.." stays within the base but is refused too, as are "", "." and "./", which name nothing
// below it. Backslashes count as separators here. The last value passes its length, because a
// plain literal would end at the null byte and arrive as "a".
INSTANTIATE_TEST_SUITE_P(Cases, UntrustedPathRefusedTest,
                         ::testing::Values("..", "../y", "a/../../y", "a/..", "a\\..\\..\\y", "/etc/passwd", "\\etc",
                                           "~", "~/secrets", "", ".", "./", std::string("a\0b", 3)));

TEST(UntrustedPath, ErrorNamesThePartAndTheBase)
{
    try {
        pa::appendUntrustedPath("/games/x", "../y");
        FAIL() << "no error";
    } catch (const tolvan::fundamentals::UnsafePathError& error) {
        // Searching what() instead of comparing it leaves room for other text around the message.
        EXPECT_NE(std::string(error.what()).find("The path '../y' cannot be joined below '/games/x'"),
                  std::string::npos);
    }
}

struct RelativeCase {
    std::string base;
    std::string path;
    std::string expected;
};

class RelativePathTest : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativePathTest, GivesTheLexicalRelativePath)
{
    EXPECT_EQ(pa::relativePath(GetParam().base, GetParam().path).toString(), GetParam().expected);
}

// For "/a/b/c" and "/a/f" the shared start is "/a", so two steps up leave c and b, and "f"
// follows: "../../f". The last name of the base counts as a directory with or without a trailing
// separator, and a trailing separator on the path is kept.
INSTANTIATE_TEST_SUITE_P(Cases, RelativePathTest,
                         ::testing::Values(RelativeCase{"/games/x", "/games/x/data/file.bin", "data/file.bin"},
                                           RelativeCase{"/games/x/", "/games/x/file.bin", "file.bin"},
                                           RelativeCase{"/a/b", "/a/c/f", "../c/f"},
                                           RelativeCase{"/a/b/c", "/a/f", "../../f"},
                                           RelativeCase{"/a/b", "/x/y/", "../../x/y/"}));

TEST(PathEquality, IgnoresOneTrailingSeparatorAndTheRelativeForm)
{
    using pa::operator==;
    using pa::operator!=;
    EXPECT_TRUE(Poco::Path("/a/b/") == Poco::Path("/a/b"));
    char current[4096];
    // The buffer has no usable content when getcwd fails, so the test must stop here.
    ASSERT_NE(::getcwd(current, sizeof(current)), nullptr);
    // A relative path equals the absolute one it stands for under the current working directory.
    EXPECT_TRUE(Poco::Path(std::string(current) + "/sub/file") == Poco::Path("sub/file"));
    EXPECT_TRUE(Poco::Path("/a/b") != Poco::Path("/a/c"));
}

TEST(PathEquality, LetterCaseCountsAsOnTheFileSystem)
{
    using pa::operator==;
    EXPECT_FALSE(Poco::Path("/Games/X") == Poco::Path("/games/x"));
}

TEST(IllegalFilenameCharacters, AreReplacedOrRemoved)
{
    EXPECT_EQ(pa::replaceIllegalFilenameCharacters("a:b*c", "-"), "a-b-c");
    EXPECT_EQ(pa::replaceIllegalFilenameCharacters("a:b*c", ""), "abc");
    // Nine illegal characters give nine underscores: a run is replaced one by one, not merged.
    EXPECT_EQ(pa::replaceIllegalFilenameCharacters("<>|?\\*/:\"ok", "_"), "_________ok");
}

struct SplitCase {
    std::string path;
    std::string directory;
    std::string file;
};

class SplitFilePathNameTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFilePathNameTest, SplitsAtTheLastSeparator)
{
    const auto [directory, file] = pa::splitFilePathName(GetParam().path);
    EXPECT_EQ(directory, GetParam().directory);
    EXPECT_EQ(file, GetParam().file);
}

// The separator at the split belongs to neither half, so "/z" has an empty directory and "a/" an
// empty file. A backslash splits too, and separators left in the directory are not converted:
// "a\b/c\d" gives "a\b/c" and "d".
INSTANTIATE_TEST_SUITE_P(Cases, SplitFilePathNameTest,
                         ::testing::Values(SplitCase{"/x/y/z.txt", "/x/y", "z.txt"}, SplitCase{"/z", "", "z"},
                                           SplitCase{"a/", "a", ""}, SplitCase{"a\\b/c\\d", "a\\b/c", "d"}));

TEST(SplitFilePathName, PathWithoutSeparatorThrows)
{
    try {
        pa::splitFilePathName("z.txt");
        FAIL() << "no error";
    } catch (const tolvan::error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cannot strip file-name path, z.txt, without directory separators.");
    }
}

TEST(PathText, SmallOperations)
{
    // The split is at the last dot, after the directory is dropped. A name without a dot gets an
    // empty extension.
    EXPECT_EQ(pa::extractBaseFilenameExtension("/p/archive.tar.gz"),
              std::make_pair(std::string("archive.tar"), std::string("gz")));
    EXPECT_EQ(pa::extractBaseFilenameExtension("/p/README"), std::make_pair(std::string("README"), std::string()));
    EXPECT_EQ(pa::removeTrailingSeparators("/a/b//"), "/a/b");
    // The root is no exception: a text made of separators alone becomes empty.
    EXPECT_EQ(pa::removeTrailingSeparators("///"), "");
    EXPECT_EQ(pa::normalizePath("a\\b\\c"), "a/b/c");
    EXPECT_EQ(pa::toUnixSeperator("a\\b\\c"), "a/b/c");
    EXPECT_TRUE(pa::isAbsolute("/Applications"));
    EXPECT_FALSE(pa::isAbsolute("Applications/Games"));
}

}  // namespace
