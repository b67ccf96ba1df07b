/*
 * Pins down the behaviour of the path value type and the free text functions around it:
 * construction, joining, normalising, comparing, formatting, existence checks, variable expansion
 * and file URL decoding. Construction and joining keep the text nearly as given, whereas equality,
 * ordering and existence work on the normalised form, so the two are tested apart. Some tests
 * change process-wide state, namely environment variables and the case-sensitivity setting. They
 * do so through scoped objects that put it back, so the tests do not depend on their order.
 */
#include "file_system/Path.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/PathFunctions.h"
#include "file_system/internals/CaseSensitivity.h"
#include "file_system/internals/LocalFilePath.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::file_system {
namespace {

using service_library::LogCapture;
using Flags = Path::NormalizationFlags;
using test::CaseSensitivityOverride;

// Sets or unsets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    // A null value means the variable is to be unset for the test.
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        // The old value must be copied before the change, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        // An optional tells a variable that was unset from one that was set to an empty text, so
        // each state is restored as it was.
        if (m_old) {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

std::string pathErrorMessage(const std::string& name, const std::string& reason)
{
    return "Failed performing an operation upon the path '" + name + "'.\nSpecific Reason: " + reason;
}

struct MakeCase {
    std::string input;
    std::string expected;
};

TEST(PathTest, MakingAPathKeepsOrTrimsTheText)
{
    // At most one trailing slash is dropped, so "a//" becomes "a/" and "//" becomes "/", while a
    // lone "/" stays. Dot segments are left for normalising.
    const std::vector<MakeCase> cases = {
        {"/", "/"},       {"/a/", "/a"},        {"a//", "a/"}, {"a", "a"},
        {"/a/b", "/a/b"}, {"a/../b", "a/../b"}, {"//", "/"},   {"x/", "x"},
    };
    for (const auto& row : cases) {
        // The four ways to construct a path, from string, view, C string and QString, must agree
        // on each input.
        EXPECT_EQ(Path(row.input).string(), row.expected) << row.input;
        EXPECT_EQ(Path(std::string_view(row.input)).string(), row.expected) << row.input;
        EXPECT_EQ(Path(row.input.c_str()).string(), row.expected) << row.input;
        EXPECT_EQ(Path(QString::fromStdString(row.input)).string(), row.expected) << row.input;
    }
}

TEST(PathTest, EmptyTextOrEmbeddedNulIsRefused)
{
    try {
        // The braces matter: with parentheses this line would declare a function instead of
        // creating a path.
        Path path{std::string()};
        FAIL() << "an empty text made a path";
    } catch (const PathError& error) {
        EXPECT_EQ(error.message(), pathErrorMessage("", "The path cannot be empty."));
    }

    // The explicit length keeps the NUL and the b after it; read as a C string the text would end
    // at "/a".
    const std::string withNul("/a\0b", 4);
    try {
        Path path(withNul);
        FAIL() << "a text with NUL made a path";
    } catch (const PathError& error) {
        // The message carries the whole text including the NUL, so both sides are compared as full
        // strings. The one-character string is built by count because a "\0" literal would convert
        // to an empty string.
        EXPECT_EQ(error.message(),
                  pathErrorMessage(withNul, std::string("Cannot contain the file-system illegal character '") +
                                                std::string(1, '\0') + "'."));
    }
    EXPECT_THROW(Path(std::string_view(withNul)), PathError);
    // Appending checks the added text too, so a NUL cannot get in after construction.
    EXPECT_THROW(Path("/") + std::string("x\0", 2), PathError);
}

TEST(PathTest, MovedFromPathIsEmpty)
{
    // Empty text is refused by the constructor, yet a move leaves its source empty. Code that may
    // hold a moved-from path can detect that with isEmpty.
    Path source("/a");
    Path target(std::move(source));
    EXPECT_TRUE(source.isEmpty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(target.string(), "/a");
    Path other("/b");
    other = std::move(target);
    EXPECT_TRUE(target.isEmpty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(other.string(), "/a");
}

TEST(PathTest, JoiningAppendsTheSeparatorWithoutRechecking)
{
    // The separator is added even when one side already has a slash at the joint, hence "//x" here
    // and "a//b" below.
    EXPECT_EQ((Path("/") / Path("x")).string(), "//x");
    EXPECT_EQ((Path("a") / Path("/b")).string(), "a//b");
    EXPECT_EQ((Path("/a") / std::string("b")).string(), "/a/b");
    EXPECT_EQ((std::string("/a") / Path("b")).string(), "/a/b");
    const std::string name = "c";
    EXPECT_EQ((Path("/a") / name).string(), "/a/c");
    // A trailing slash on the right-hand text does not survive the join, and an empty right-hand
    // text throws.
    EXPECT_EQ((Path("/a") / "d/").string(), "/a/d");
    EXPECT_THROW(Path("/a") / std::string(), PathError);

    Path path("/a");
    path /= Path("b");
    EXPECT_EQ(path.string(), "/a/b");
    // Unlike the join operators, plus adds no separator, which suits suffixes on the last name.
    EXPECT_EQ((path + std::string("-tmp")).string(), "/a/b-tmp");
}

TEST(PathTest, NormalisedFormsAreAbsoluteAndClean)
{
    // Read at run time, so the relative cases hold wherever the test program is started.
    const std::string cwd = QDir::currentPath().toStdString();
    // Even without flags, normalising resolves dot segments, merges slashes and makes the path
    // absolute.
    EXPECT_EQ(Path("/a/b/..").normalized(Flags::None).string(), "/a");
    EXPECT_EQ(Path("/a//b/./c").normalized(Flags::None).string(), "/a/b/c");
    EXPECT_EQ(Path("rel/x").normalized(Flags::None).string(), cwd + "/rel/x");
    EXPECT_TRUE(Path("rel").normalized(Flags::None).isAbsolute());
    EXPECT_EQ(Path("/A/b").native(), "/A/b");
    EXPECT_EQ(Path("/A/./b").localized().string(), "/A/b");
}

TEST(PathTest, EqualityAndOrderFollowTheNormalisedForms)
{
    EXPECT_EQ(Path("/a/b/.."), Path("/a"));
    EXPECT_EQ(Path("/a/"), Path("/a"));
    EXPECT_EQ(Path("rel"), Path(QDir::currentPath().toStdString() + "/rel"));
    // Both sides normalise to "/a", and a strict order must not put equal keys before one another;
    // ordered containers rely on that.
    EXPECT_FALSE(Path("/a") < Path("/a/."));
    EXPECT_TRUE(Path("/a") < Path("/a/b"));
    EXPECT_TRUE(Path("/a/b") < Path("/a/c"));
    // Bytes compare unsigned: a UTF-8 continuation byte sorts after ASCII.
    EXPECT_TRUE(Path("/z") < Path("/\xc3\xa9"));
    const Path same("/x");
    EXPECT_EQ(same, same);
    EXPECT_FALSE(same < same);

    // The two spellings are one key, so the second assignment overwrites the first value and the
    // map keeps a single entry.
    std::map<Path, int> byPath;
    byPath[Path("/a/b/..")] = 1;
    byPath[Path("/a")] = 2;
    EXPECT_EQ(byPath.size(), 1u);
}

TEST(PathTest, LetterCaseMattersOnlyOnCaseSensitiveFileSystems)
{
    EXPECT_TRUE(isCaseSensitive());  // the root file system of the build machine
    EXPECT_NE(Path("/A"), Path("/a"));
    EXPECT_FALSE(pathsMatch("/A", "/a"));
    EXPECT_EQ(normalizeCase("/A/b"), "/A/b");
    EXPECT_EQ(fmt::format("{:n}", Path("/A/b")), "/A/b");
    {
        // The override lasts until the closing brace; the comparison after the block checks that
        // the real setting is back.
        CaseSensitivityOverride insensitive(false);
        EXPECT_EQ(Path("/A"), Path("/a"));
        EXPECT_TRUE(pathsMatch("/A", "/a"));
        EXPECT_EQ(normalizeCase("/A/b"), "/a/b");
        // The n form prints the normalised path and so folds case here, whereas the plain form
        // keeps the stored text.
        EXPECT_EQ(fmt::format("{:n}", Path("/A/b")), "/a/b");
        EXPECT_EQ(fmt::format("{}", Path("/A/b")), "/A/b");
    }
    EXPECT_NE(Path("/A"), Path("/a"));
}

TEST(PathTest, ParentIsTheAbsoluteHoldingDirectory)
{
    EXPECT_EQ(Path("/a/b").parent().string(), "/a");
    // The root is its own parent, so a loop that climbs with parent must stop there and not wait
    // for an empty path.
    EXPECT_EQ(Path("/").parent().string(), "/");
    EXPECT_EQ(Path("/a").parent().string(), "/");
    // A relative path is resolved against the current directory first, which makes that directory
    // the parent of a bare name.
    EXPECT_EQ(Path("x").parent().string(), QDir::currentPath().toStdString());
}

TEST(PathTest, AbsoluteExcludesRelativeAndResourcePaths)
{
    // The ":/" prefix marks a Qt resource, which has no place in the file system even though it
    // looks rooted.
    EXPECT_FALSE(Path(":/icons/a.png").isAbsolute());
    EXPECT_FALSE(Path("a/b").isAbsolute());
    EXPECT_TRUE(Path("/a").isAbsolute());
}

TEST(PathTest, ExistenceDoesNotFollowAFinalLink)
{
    test_support::TemporaryDirectory folder;
    const std::string dangling = (folder / "dangling").string();
    // The target is never created, so a check that followed the link would report false; true
    // means the link itself was found.
    std::filesystem::create_symlink(folder / "missing", dangling);
    EXPECT_TRUE(Path(dangling).doesExist());
    EXPECT_TRUE(Path(folder.string()).doesExist());
    EXPECT_FALSE(Path((folder / "missing").string()).doesExist());
}

// Clean absolute paths take a short road; every path must still answer as the status of its
// normalised form does.
TEST(PathTest, ExistenceEqualsTheStatusOfTheNormalisedForm)
{
    test_support::TemporaryDirectory folder;
    test::writeFile(folder / "file", "1");
    test::writeFile(folder / "d\xc3\xa9j\xc3\xa0 vu" / "x", "2");
    // The byte 0xff never occurs in valid UTF-8, so converting this name to QString and back may
    // alter it. Whatever normalising makes of it, the existence check has to give the matching
    // answer.
    test::writeFile(folder / "raw\xff" / "x", "3");
    std::filesystem::create_symlink(folder / "file", folder / "link");
    std::filesystem::create_symlink(folder / "missing", folder / "dangling");
    const std::string root = folder.string();
    // The spellings mix clean paths with ones that need work. In "/x/../file" the folder x does
    // not exist, but normalising removes the pair as text, so the file is still found.
    const std::vector<std::string> texts = {root + "/file",
                                            root + "/file/",
                                            root + "/missing",
                                            root + "//file",
                                            root + "/./file",
                                            root + "/x/../file",
                                            root + "/link",
                                            root + "/dangling",
                                            root + "/dangling/",
                                            root + "/d\xc3\xa9j\xc3\xa0 vu",
                                            root + "/raw\xff",
                                            root + "/raw\xff/x",
                                            root,
                                            root + "/.",
                                            root + "/..",
                                            "/",
                                            "relative/file"};
    for (const auto& text : texts) {
        const Path path(text);
        const std::string normalised =
            path.normalized(Path::NormalizationFlags::NormalizedCase | Path::NormalizationFlags::NativeSeparators |
                            Path::NormalizationFlags::ExtendedLengthPrefix)
                .string();
        struct stat status {};
        // The expected value is computed, not listed, and uses lstat rather than stat so that a
        // dangling link counts as existing.
        EXPECT_EQ(path.doesExist(), ::lstat(normalised.c_str(), &status) == 0) << text;
    }
}

TEST(PathTest, TextForms)
{
    std::ostringstream stream;
    stream << Path("/A/b");
    EXPECT_EQ(stream.str(), "/A/b");
    const std::vector<Path> paths = {Path("/a"), Path("/B")};
    EXPECT_EQ(fmt::format("{}", paths), "[/a, /B]");
    // For a range, n after the first colon only drops the brackets and the paths keep their case.
    // After a second colon, as in the last check, it goes to each path and asks for the normalised
    // form.
    EXPECT_EQ(fmt::format("{:n}", paths), "/a, /B");
    CaseSensitivityOverride insensitive(false);
    EXPECT_EQ(fmt::format("{::n}", paths), "[/a, /b]");
}

TEST(PathTest, ExpandPathSubstitutesSetVariablesInOnePass)
{
    ScopedVariable home("HOME", "/h");
    ScopedVariable a("TOLVAN_TEST_A", "1");
    // The name begins with the previous variable's name and the value looks like a reference.
    // Replacing by bare text would yield "1B", and a second pass would yield "1"; both would show
    // up below.
    ScopedVariable ab("TOLVAN_TEST_AB", "$TOLVAN_TEST_A");
    ScopedVariable nope("TOLVAN_TEST_NOPE", nullptr);

    EXPECT_EQ(expandPath("${HOME}/a"), "/h/a");
    EXPECT_EQ(expandPath("$HOME"), "/h");
    EXPECT_EQ(expandPath("no variables"), "no variables");
    // Each occurrence is replaced by its own variable, and values are never expanded again.
    EXPECT_EQ(expandPath("$TOLVAN_TEST_A $TOLVAN_TEST_AB"), "1 $TOLVAN_TEST_A");
    EXPECT_EQ(expandPath("x${TOLVAN_TEST_A}y$TOLVAN_TEST_A"), "x1y1");

    // Capturing starts here so that the count covers only the unset variable, whose reference
    // stays in the text unchanged.
    LogCapture capture;
    EXPECT_EQ(expandPath("$TOLVAN_TEST_NOPE/x"), "$TOLVAN_TEST_NOPE/x");
    EXPECT_EQ(capture.count("The supplied path pattern, TOLVAN_TEST_NOPE ($TOLVAN_TEST_NOPE), did not expand to "
                            "an environment variable."),
              1u);
    // Without clearing, messages from the first expansion would still be held during the next
    // count.
    capture.clear();
    // An unset variable does not stop the rest from expanding. HOME is "/h", so its slash follows
    // the written one and "//h" remains, since expansion does not clean the result.
    EXPECT_EQ(expandPath("${TOLVAN_TEST_NOPE}/$HOME"), "${TOLVAN_TEST_NOPE}//h");
    EXPECT_EQ(capture.count("(${TOLVAN_TEST_NOPE}), did not expand"), 1u);
}

TEST(PathTest, FileNameParentAndExtensionOfTexts)
{
    EXPECT_EQ(filenameFromPath("/a/b/c.txt"), "c.txt");
    // Text ending in a slash has an empty file name, because no Path is built here that would trim
    // it.
    EXPECT_EQ(filenameFromPath("/a/b/"), "");
    // This text function keeps the trailing slash, unlike the parent method of a path. One slash
    // at the end of the input is skipped first, so "/a/b/" gives "/a/".
    EXPECT_EQ(parentDirectoryFromPath("/a/b/c"), "/a/b/");
    EXPECT_EQ(parentDirectoryFromPath("/a/b/"), "/a/");
    EXPECT_EQ(fileExtension(Path("/a/b.tar.gz")), "gz");
    EXPECT_EQ(fileExtension(Path("/a/b")), "");
}

TEST(PathTest, LocalFilePathDecodesFileUrlsOnly)
{
    // Percent sequences are decoded only for file URLs; plain text passes through as it is, and
    // empty text stays empty.
    EXPECT_EQ(internals::toLocalFilePath("file:///tmp/a%20b"), QString("/tmp/a b"));
    EXPECT_EQ(internals::toLocalFilePath("/tmp/a b"), QString("/tmp/a b"));
    EXPECT_TRUE(internals::toLocalFilePath("").isEmpty());
}

}  // namespace
}  // namespace tolvan::file_system

namespace tolvan::file_system {
namespace {

TEST(PathTest, NormalizationFlagsFormatAsTheirBitNames)
{
    using Flags = Path::NormalizationFlags;
    EXPECT_EQ(fmt::format("{}", Flags::None), "None");
    EXPECT_EQ(fmt::format("{}", Flags::NormalizedCase | Flags::NativeSeparators), "NormalizedCase|NativeSeparators");
    // For flags, n asks for the names, not for a normalised form as it does for paths.
    EXPECT_EQ(fmt::format("{:n}", Flags::ExtendedLengthPrefix), "ExtendedLengthPrefix");
    // The r form prints the combined bits as a number. These two flags give 5 and the third is 2,
    // so the three share no bits and can be combined freely.
    EXPECT_EQ(fmt::format("{:r}", Flags::NormalizedCase | Flags::ExtendedLengthPrefix), "5");
    EXPECT_EQ(fmt::format("{:f}", Flags::NativeSeparators), "2 (NativeSeparators)");
    std::ostringstream stream;
    stream << (Flags::NormalizedCase | Flags::NativeSeparators | Flags::ExtendedLengthPrefix);
    EXPECT_EQ(stream.str(), "NormalizedCase|NativeSeparators|ExtendedLengthPrefix");
}

}  // namespace
}  // namespace tolvan::file_system
