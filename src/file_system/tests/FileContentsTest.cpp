/*
 * Checks reading whole files, parts counted from the start or the end, and writing either a whole
 * file or a piece at an offset. The tests write known bytes, call the function and compare
 * exactly, because the main promise is that a read which found nothing differs from a read of an
 * empty file. Reads tell this by an Optional or by an outcome beside the content, writes by a
 * bool. Links, pipes, folders, odd names and extreme numbers appear as table rows, so the
 * different ways of reading can be compared on the same entries.
 */
#include "file_system/FileContents.h"

#include "file_system/DirectoryListing.h"
#include "file_system/Path.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

namespace tolvan::file_system {
namespace {

using test::readFile;
using test::writeFile;

// Wraps a text as a present value for comparison with a read's result. some("") means the file was
// read and is empty, which is not equal to the valueless Optional of a failed read.
fundamentals::Optional<std::string> some(const std::string& text)
{
    return text;
}

// Byte i is the digit i % 10, so numbered(12) is "012345678901". A read that starts one byte off
// therefore gives different text; a shift by a multiple of ten would show only in the length.
std::string numbered(std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += static_cast<char>('0' + i % 10);
    }
    return text;
}

// Each test gets a new folder. `at` gives the Path the functions take, while the helpers that
// prepare and verify files use the std::filesystem path directly.
class FileContents : public ::testing::Test {
protected:
    Path at(const std::string& name) const { return Path((directory / name).string()); }

    test_support::TemporaryDirectory directory;
};

TEST_F(FileContents, WholeContents)
{
    writeFile(directory / "empty", "");
    // The length is passed because the literal contains a zero byte; without it the string would
    // end after "a". Zero bytes and line endings must come back unchanged.
    const std::string binary("a\0b\r\nc", 6);
    writeFile(directory / "binary", binary);
    EXPECT_EQ(fileContents(at("empty")), some(""));
    EXPECT_EQ(fileContents(at("binary")), some(binary));
    EXPECT_FALSE(fileContents(at("missing")).hasValue());
    EXPECT_FALSE(fileContents(Path(directory.string())).hasValue());
}

// Only regular files (and links to them) are opened; a pipe would block and a folder has no bytes.
TEST_F(FileContents, WholeContentsOfOddFilesAndNames)
{
    const std::string large = numbered(100000);
    writeFile(directory / "large", large);
    writeFile(directory / "d\xc3\xa9j\xc3\xa0 vu.info", "named");
    writeFile(directory / "raw\xff.info", "raw");
    std::filesystem::create_symlink(directory / "large", directory / "link");
    std::filesystem::create_symlink(directory / "missing", directory / "dangling");
    // An ASSERT, because without the pipe the check below would succeed merely because the name is
    // missing.
    ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(fileContents(at("large")), some(large));
    EXPECT_EQ(fileContents(at("link")), some(large));
    EXPECT_EQ(fileContents(at("d\xc3\xa9j\xc3\xa0 vu.info")), some("named"));
    EXPECT_FALSE(fileContents(at("dangling")).hasValue());
    EXPECT_FALSE(fileContents(at("pipe")).hasValue());
    // The check of the file reads the name as UTF-8 text, and such a name is not found.
    EXPECT_FALSE(fileContents(at("raw\xff.info")).hasValue());
    // The URL form is not turned into a path for reading: no value comes back although the file
    // exists.
    EXPECT_EQ(fileContents(Path("file://" + (directory / "large").string())), fundamentals::Optional<std::string>());
}

// A file a listing found reads as the file at its path does, whatever the listing said of it and
// whatever is in its place by then: links are followed, a pipe is refused without waiting for it,
// and names the status check cannot find stay unread.
TEST_F(FileContents, ListedFilesReadAsTheirPathsDo)
{
    const std::string large = numbered(100000);
    writeFile(directory / "large", large);
    writeFile(directory / "empty", "");
    writeFile(directory / "raw\xff.info", "raw");
    std::filesystem::create_symlink(directory / "large", directory / "link");
    std::filesystem::create_symlink(directory / "missing", directory / "dangling");
    ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0600), 0);
    const struct {
        std::string name;
        fundamentals::Optional<std::string> expected;
    } rows[] = {
        {"large", large}, {"empty", std::string()}, {"link", large},      {"dangling", {}},
        {"pipe", {}},     {"missing", {}},          {"raw\xff.info", {}},
    };
    for (const auto& row : rows) {
        // The flag is what the listing claimed, and it is given both ways for every entry. The
        // result must depend on what is at the path now, so a pipe listed as a regular file is
        // still refused.
        for (const bool regularEntry : {true, false}) {
            SCOPED_TRACE(row.name + (regularEntry ? " named a regular file" : " named otherwise"));
            const PatternMatch found{at(row.name), 0, regularEntry};
            EXPECT_EQ(fileContents(found), row.expected);
            // Comparing with the overload for a plain Path keeps the two from drifting apart, even
            // if the expected values were changed for only one of them.
            EXPECT_EQ(fileContents(found), fileContents(found.path));
        }
    }
    // The listing calls this folder a regular file, and it must still give no value.
    const PatternMatch folder{Path(directory.string()), 0, true};
    EXPECT_FALSE(fileContents(folder).hasValue());
    const PatternMatch url{Path("file://" + (directory / "large").string()), 0, true};
    EXPECT_EQ(fileContents(url), fileContents(url.path));
}

TEST_F(FileContents, ARegularFileReadInOneOpeningTellsMissingFromContent)
{
    using Outcome = RegularFileRead::Outcome;
    const std::string large = numbered(100000);
    writeFile(directory / "large", large);
    writeFile(directory / "empty", "");
    writeFile(directory / "raw\xff.info", "raw");
    std::filesystem::create_directory(directory / "folder");
    std::filesystem::create_symlink(directory / "large", directory / "link");
    std::filesystem::create_symlink(directory / "missing", directory / "dangling");
    // A link to itself can never be resolved; opening it fails with an error other than "not
    // found", yet it has to count as Missing too.
    std::filesystem::create_symlink(directory / "loop", directory / "loop");
    ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0600), 0);
    // The outcome is what separates the rows "empty" and "missing", as both have empty content.
    // Rows that are Missing also require the content to stay empty. "large/below" treats a file as
    // a folder, which is reported as Missing as well.
    const struct {
        std::string name;
        Outcome outcome;
        std::string content;
    } rows[] = {
        {"large", Outcome::Read, large},
        {"empty", Outcome::Read, ""},
        {"link", Outcome::Read, large},
        // The name as it stands, bytes that are no UTF-8 included.
        {"raw\xff.info", Outcome::Read, "raw"},
        // Nothing a regular file: neither read nor waited for.
        {"folder", Outcome::Missing, ""},
        {"pipe", Outcome::Missing, ""},
        {"dangling", Outcome::Missing, ""},
        {"loop", Outcome::Missing, ""},
        {"missing", Outcome::Missing, ""},
        {"large/below", Outcome::Missing, ""},
    };
    // The same through the folder's descriptor and the name below it.
    const int folder = ::open(directory.string().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without a valid descriptor the second half of each row would test nothing, so the test stops
    // here.
    ASSERT_GE(folder, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = (directory / row.name).string();
        const auto read = readRegularFile(path);
        EXPECT_EQ(read.outcome, row.outcome);
        EXPECT_EQ(read.content, row.content);
        // The name is resolved below the open folder, with the full path passed beside it. Both
        // ways must agree on every row.
        const auto readAt = readRegularFileAt(folder, row.name.c_str(), path);
        EXPECT_EQ(readAt.outcome, row.outcome);
        EXPECT_EQ(readAt.content, row.content);
    }
    ::close(folder);
    EXPECT_EQ(readRegularFile("").outcome, Outcome::Missing);
}

TEST_F(FileContents, PartialContentsFromTheStart)
{
    const std::string content = numbered(1000);
    writeFile(directory / "file", content);
    // The rows go around the end of a 1000-byte file. From offset 995 only 5 of the 10 bytes asked
    // for exist, and those 5 are returned. Offsets 1000 and 5000 give an empty text, which is
    // still a success.
    const struct {
        unsigned long long offset;
        unsigned long long length;
        std::string expected;
    } rows[] = {
        {0, 10, content.substr(0, 10)},
        {995, 10, content.substr(995)},
        {1000, 10, ""},
        {5000, 10, ""},
        {10, 0, ""},
        // A length far beyond the file is clamped to what is there.
        {900, ULLONG_MAX, content.substr(900)},
    };
    // The last row also guards the arithmetic: 900 + ULLONG_MAX wraps around to 899, so an end
    // computed by plain addition would lie before the start.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(filePartialContents(at("file"), row.offset, row.length), some(row.expected));
    }
    EXPECT_FALSE(filePartialContents(at("missing"), 0, 1).hasValue());
}

TEST_F(FileContents, PartialContentsFromTheEnd)
{
    const std::string small = numbered(100);
    const std::string large = numbered(10000);
    writeFile(directory / "small", small);
    writeFile(directory / "large", large);
    // `distance` says how far before the end reading starts, and `length` how many bytes to take
    // forwards from there. In 10000 bytes, distance 50 and length 10 give bytes 9950 to 9959. With
    // distance 10 and length 50 only the last 10 bytes are there. A distance of 1000 in a 100-byte
    // file starts at byte 0.
    const struct {
        const char* file;
        long long distance;
        unsigned long long length;
        std::string expected;
    } rows[] = {
        {"small", 5120, 5120, small},
        {"large", 5120, 5120, large.substr(10000 - 5120)},
        {"large", 50, 10, large.substr(9950, 10)},
        {"large", 10, 50, large.substr(9990)},
        {"large", 0, 10, ""},
        {"small", 1000, 10, small.substr(0, 10)},
        {"large", 100, ULLONG_MAX, large.substr(9900)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + std::to_string(row.distance));
        EXPECT_EQ(reverseFilePartialContents(at(row.file), row.distance, row.length), some(row.expected));
    }
}

TEST_F(FileContents, ReverseReadFromANegativeDistanceFails)
{
    writeFile(directory / "small", "0123456789");
    // LLONG_MIN is included because it has no positive counterpart in long long: code that negates
    // the distance before checking it would overflow.
    for (const long long distance : {-1LL, -5120LL, LLONG_MIN}) {
        SCOPED_TRACE(distance);
        // A new capture for each distance, so a line logged in an earlier round cannot satisfy
        // this one.
        service_library::LogCapture capture(3);
        EXPECT_FALSE(reverseFilePartialContents(at("small"), distance, 10).hasValue());
        EXPECT_TRUE(capture.contains("Could not read file '" + at("small").string() + "' from a negative distance of " +
                                     std::to_string(distance) + " bytes before its end."));
    }
}

TEST_F(FileContents, ReverseReadOfMissingFileLogs)
{
    service_library::LogCapture capture(3);
    EXPECT_FALSE(reverseFilePartialContents(at("missing"), 10, 10).hasValue());
    EXPECT_TRUE(
        capture.contains("Could not open file '" + at("missing").string() + "' as it doesn't exist or is not a file."));
}

TEST_F(FileContents, AtomicWriteCreatesParentsAndReplaces)
{
    // The long text is followed by a short one and then by none, so bytes left over from an
    // earlier write would show. An empty array must produce an empty file and count as success.
    const Path file = at("a/b/c/file");
    EXPECT_TRUE(writeToFile(file, QByteArray("first content, long")));
    EXPECT_EQ(readFile(directory / "a/b/c/file"), "first content, long");
    EXPECT_TRUE(writeToFile(file, QByteArray("new")));
    EXPECT_EQ(readFile(directory / "a/b/c/file"), "new");
    EXPECT_TRUE(writeToFile(file, QByteArray()));
    EXPECT_EQ(readFile(directory / "a/b/c/file"), "");
}

TEST_F(FileContents, WriteAtOffsetKeepsTheRest)
{
    writeFile(directory / "five", "abcde");
    // Writing at an offset does not shorten the file: three bytes at 0 turn "abcde" into "XYZde",
    // and one byte at 4 changes only the last.
    EXPECT_TRUE(writeToFile(at("five"), std::string("XYZ"), 0));
    EXPECT_EQ(readFile(directory / "five"), "XYZde");
    EXPECT_TRUE(writeToFile(at("five"), std::string_view("!"), 4));
    EXPECT_EQ(readFile(directory / "five"), "XYZd!");

    // The file and its folders do not exist yet. Starting at offset 6 leaves six zero bytes in
    // front of the text, ten bytes in all.
    EXPECT_TRUE(writeToFile(at("new/dir/file"), std::string("tail"), 6));
    EXPECT_EQ(readFile(directory / "new/dir/file"), std::string(6, '\0') + "tail");
}

TEST_F(FileContents, WriteAtOffsetNeverReplacesAFolder)
{
    // The folder has content, so replacing it by a file would lose data; the call must answer
    // false and leave it.
    writeFile(directory / "folder/inside", "keep");
    EXPECT_FALSE(writeToFile(at("folder"), std::string("x"), 0));
    EXPECT_EQ(readFile(directory / "folder/inside"), "keep");
}

TEST_F(FileContents, EmptyPathIsRefusedWithItsWarning)
{
    Path file = at("file");
    const Path taken(std::move(file));  // leaves `file` empty
    // The overload for a whole file and the one with an offset word their warnings differently, so
    // each is looked for after its own call.
    service_library::LogCapture capture(4);
    EXPECT_FALSE(writeToFile(file, QByteArray("x")));
    EXPECT_TRUE(capture.contains("Empty path passed to the 'writeToFile' function"));
    EXPECT_FALSE(writeToFile(file, std::string("x"), 0));
    EXPECT_TRUE(capture.contains("Empty path passed to WriteToFile function"));
}

TEST_F(FileContents, UnwritableFileGivesFalse)
{
    writeFile(directory / "locked", "old");
    ::chmod((directory / "locked").c_str(), 0444);
    // The folder stays root's: the unprivileged child can neither write the file nor replace it.
    ::chmod(directory.path().c_str(), 0755);
    const Path locked = at("locked");
    // Mode bits do not stop root, so the writes run without privileges. The lambda gives 0 only if
    // both kinds of write were refused.
    EXPECT_EQ(test::runUnprivileged([&] {
                  const bool atOffset = writeToFile(locked, std::string("new"), 0);
                  const bool whole = writeToFile(locked, QByteArray("new"));
                  return !atOffset && !whole ? 0 : 1;
              }),
              0);
    EXPECT_EQ(readFile(directory / "locked"), "old");
}

}  // namespace
}  // namespace tolvan::file_system
