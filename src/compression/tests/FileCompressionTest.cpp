/*
 * Checks gzip files, directory archives and zip extraction against real files in a temporary
 * directory. The fixture supplies the directory, writeFile and readFile move contents in and out,
 * treeOf lists what an extraction left behind, and messageOf catches the error text. Broken or
 * malicious archives are built in memory with ZipBuilder, because a normal writer would not
 * produce them. The functions in zip_algorithms report failure by returning false, whereas
 * compressFile, decompressFile and the directory calls throw, and several tests run both kinds on
 * the same archive.
 */
#include "compression/Compression.h"
#include "compression/FailedCompressionError.h"
#include "compression/FailedDecompressionError.h"
#include "compression/ZipAlgorithms.h"
#include "compression/tests/ZipBuilder.h"
#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace tolvan::compression {
namespace {

namespace fs = std::filesystem;
using fundamentals::AbortSignal;
using ::testing::HasSubstr;
using ::testing::StartsWith;

void writeFile(const fs::path& path, const std::string& content)
{
    // Lets tests name nested paths without making the folders first; folders that already exist
    // are no error.
    fs::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    // The stream is closed on return, so the content is complete in the file before the code under
    // test opens it.
    stream << content;
}

std::string readFile(const fs::path& path)
{
    // A missing file reads as an empty string, the same as an empty one. Where that difference
    // matters, the test must check fs::exists as well.
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Every entry below the folder, as relative paths ("a/b", directories with a trailing "/").
std::set<std::string> treeOf(const fs::path& root)
{
    std::set<std::string> entries;
    // The iterator would throw on a missing folder. An extraction that failed before creating its
    // target thus counts as an empty tree.
    if (!fs::exists(root)) {
        return entries;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Works on the text of the paths alone, so links are not resolved and the names come out
        // as they stand below the root.
        const std::string relative = entry.path().lexically_relative(root).string();
        entries.insert(entry.is_directory() ? relative + "/" : relative);
    }
    return entries;
}

// Error is named by the caller and Call is deduced. Other exception types pass through, so an
// error of the wrong class fails the test instead of being compared by text.
template <typename Error, typename Call>
std::string messageOf(Call&& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error.message();
    }
    ADD_FAILURE() << "expected error not thrown";
    return {};
}

// GoogleTest makes a new fixture object for each test, so the tests do not see each other's files.
// Paths come from at() as strings, which also lets tests put them into the expected messages.
class FileCompression : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (directory / name).string(); }

    test_support::TemporaryDirectory directory;
};

TEST_F(FileCompression, GzipRoundTrip)
{
    std::string content;
    for (int i = 0; i < 20000; ++i) {
        content += "row " + std::to_string(i) + "\n";
    }
    writeFile(at("plain"), content);
    compressFile(at("plain"), at("packed.gz"));
    const std::string packed = readFile(at("packed.gz"));
    ASSERT_GE(packed.size(), 2U);
    // The two bytes every gzip file starts with; zlib data without the gzip wrapper would fail
    // here.
    EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
    EXPECT_LT(packed.size(), content.size());
    // A longer old target keeps nothing of its old content.
    writeFile(at("unpacked"), std::string(content.size() * 2, 'x'));
    decompressFile(at("packed.gz"), at("unpacked"));
    EXPECT_EQ(readFile(at("unpacked")), content);
}

TEST_F(FileCompression, EmptyFileRoundTrip)
{
    writeFile(at("empty"), "");
    compressFile(at("empty"), at("empty.gz"));
    decompressFile(at("empty.gz"), at("back"));
    // Needed besides the comparison below, since readFile also gives an empty string for a file
    // that was never created.
    EXPECT_TRUE(fs::exists(at("back")));
    EXPECT_EQ(readFile(at("back")), "");
}

TEST_F(FileCompression, MissingSourcesThrowTheirTexts)
{
    EXPECT_EQ(messageOf<FailedCompressionError>([&] { compressFile(at("missing"), at("target.gz")); }),
              "Failed to get the file contents of '" + at("missing") + "'.");
    // The source has to be opened before the target is created, or a failed call would leave an
    // empty archive behind.
    EXPECT_FALSE(fs::exists(at("target.gz")));
    EXPECT_EQ(messageOf<FailedDecompressionError>([&] { decompressFile(at("missing"), at("target")); }),
              "Failed opening file: '" + at("missing") + "'; error number 2.");
    // The source exists this time, so the error can only come from the target, whose folder is
    // missing. Error number 2 is ENOENT in both messages.
    writeFile(at("source.gz"), "x");
    EXPECT_EQ(messageOf<FailedDecompressionError>([&] { decompressFile(at("source.gz"), at("no/such/target")); }),
              "Failed creating target file: '" + at("no/such/target") + "'; error number 2.");
}

// Data without a gzip header passes through unchanged instead of being refused, including bytes
// that are not printable.
TEST_F(FileCompression, NonGzipSourceIsCopied)
{
    const std::string content = "plain text, not gzip\n\x01\x02";
    writeFile(at("plain"), content);
    decompressFile(at("plain"), at("copy"));
    EXPECT_EQ(readFile(at("copy")), content);
}

TEST_F(FileCompression, DamagedGzipFails)
{
    std::string content(100000, 'a');
    writeFile(at("plain"), content);
    compressFile(at("plain"), at("packed.gz"));
    std::string packed = readFile(at("packed.gz"));
    std::string badChecksum = packed;
    // A gzip file ends in eight bytes, the CRC-32 and then the length, four bytes each. The sixth
    // byte from the end lies within the CRC, so the data still unpacks and only the check at the
    // end can notice the damage.
    badChecksum[badChecksum.size() - 6] = static_cast<char>(badChecksum[badChecksum.size() - 6] ^ 0x55);
    writeFile(at("bad.gz"), badChecksum);
    // Half of the file has lost its trailer and part of the compressed data.
    writeFile(at("cut.gz"), packed.substr(0, packed.size() / 2));
    EXPECT_THAT(messageOf<FailedDecompressionError>([&] { decompressFile(at("bad.gz"), at("out")); }),
                StartsWith("Failed reading from file: '" + at("bad.gz") + "'; error no "));
    // The cut is noticed when the stream ends early or, at the latest, when it is closed.
    EXPECT_THAT(messageOf<FailedDecompressionError>([&] { decompressFile(at("cut.gz"), at("out")); }),
                HasSubstr("file: '" + at("cut.gz") + "'"));
}

TEST_F(FileCompression, DirectoryArchiveRoundTrip)
{
    writeFile(at("tree/a.txt"), "alpha");
    writeFile(at("tree/sub/b.bin"), std::string(50000, 'b'));
    writeFile(at("tree/sub/deeper/empty"), "");
    compressDirectory(at("tree"), at("tree.zip"));
    decompressDirectory(at("tree.zip"), at("out"));
    // Compares names only, folders included; the contents are checked separately below.
    EXPECT_EQ(treeOf(at("out")), treeOf(at("tree")));
    EXPECT_EQ(readFile(at("out/sub/b.bin")), std::string(50000, 'b'));
    EXPECT_EQ(readFile(at("out/a.txt")), "alpha");

    std::ostringstream single;
    // The archive holds three files, but only the content of one, a.txt, may reach the stream.
    EXPECT_TRUE(zip_algorithms::uncompressAsOneFileToStream(at("tree.zip"), single));
    EXPECT_EQ(single.str(), "alpha");
}

// Both refusals must come before anything is written: the existing archive keeps its old content,
// and a missing source leaves no new archive.
TEST_F(FileCompression, CompressDirectoryChecksBeforeWriting)
{
    writeFile(at("tree/a"), "a");
    writeFile(at("existing.zip"), "old");
    EXPECT_EQ(messageOf<FailedCompressionError>([&] { compressDirectory(at("tree"), at("existing.zip")); }),
              "The target compress file '" + at("existing.zip") + "' already exists.");
    EXPECT_EQ(readFile(at("existing.zip")), "old");
    EXPECT_EQ(messageOf<FailedCompressionError>([&] { compressDirectory(at("nothing"), at("new.zip")); }),
              "The source directory '" + at("nothing") + "' doesn't exist.");
    EXPECT_FALSE(fs::exists(at("new.zip")));
}

TEST_F(FileCompression, DecompressDirectoryFailures)
{
    // A missing archive has its own message, while one that exists but cannot be read gives only
    // the general text.
    EXPECT_EQ(messageOf<FailedDecompressionError>([&] { decompressDirectory(at("missing.zip"), at("out")); }),
              "The compressed file '" + at("missing.zip") + "' does not exist.");
    writeFile(at("garbage.zip"), "not a zip archive at all");
    EXPECT_EQ(messageOf<FailedDecompressionError>([&] { decompressDirectory(at("garbage.zip"), at("out")); }),
              "Failed to decompress directories.");
}

// Archives that must not extract: each leaves nothing outside the target and fails.
class HostileArchive : public FileCompression, public ::testing::WithParamInterface<test::ZipBuilder::Entry> {
protected:
    // The harmless entry comes first, so the archive is readable and a failure is due to the
    // parameter entry. The target lies one level down, in "work", so that "../evil" would land at
    // "work/evil", where the tests can see it.
    void SetUp() override
    {
        writeFile(at("archive.zip"), test::ZipBuilder().add("good.txt", "fine").add(GetParam()).bytes());
        writeFile(at("work/target/old.txt"), "older content");
    }
};

TEST_P(HostileArchive, UncompressToFolderFails)
{
    EXPECT_FALSE(zip_algorithms::uncompressToFolder(at("archive.zip"), at("work/target"), AbortSignal::nonAbortable_));
    for (const auto& entry : treeOf(at("work"))) {
        // rfind with start position 0 can match only at the front, which makes it a prefix test.
        // The folder itself is listed as "target/" and passes too.
        EXPECT_TRUE(entry.rfind("target/", 0) == 0) << entry;
    }
    EXPECT_FALSE(fs::exists(at("work/evil")));
    // One level further up, in case an entry climbs higher than its name suggests.
    EXPECT_FALSE(fs::exists(at("evil")));
}

// The same archives through the throwing call: the false result must become an exception and not
// get lost.
TEST_P(HostileArchive, DecompressDirectoryThrows)
{
    EXPECT_THROW(decompressDirectory(at("archive.zip"), at("work/target")), FailedDecompressionError);
    EXPECT_FALSE(fs::exists(at("work/evil")));
    EXPECT_FALSE(fs::exists(at("evil")));
}

test::ZipBuilder::Entry badChecksum()
{
    test::ZipBuilder::Entry entry{"z-crc.txt", "payload"};
    // Name and data stay valid, so only a comparison of the unpacked data with the stored CRC can
    // reveal this entry.
    entry.wrongChecksum = true;
    return entry;
}

test::ZipBuilder::Entry wrongSize()
{
    test::ZipBuilder::Entry entry{"z-size.txt", "payload that is longer than declared"};
    // The data has 36 bytes. The compressed size still says 36 and only the uncompressed size says
    // 4, two values that must agree in a stored entry.
    entry.declaredSize = 4;
    return entry;
}

// Each entry runs through both tests above. The second name goes into "sub" and then up twice, so
// it looks harmless at its start but also ends at "work/evil".
INSTANTIATE_TEST_SUITE_P(Entries, HostileArchive,
                         ::testing::Values(test::ZipBuilder::Entry{"../evil", "escaped"},
                                           test::ZipBuilder::Entry{"sub/../../evil", "escaped"}, badChecksum(),
                                           wrongSize()));

TEST_F(FileCompression, AbsoluteEntryNameIsRefused)
{
    writeFile(at("archive.zip"), test::ZipBuilder().add(at("evil"), "escaped").bytes());
    EXPECT_FALSE(zip_algorithms::uncompressToFolder(at("archive.zip"), at("target"), AbortSignal::nonAbortable_));
    EXPECT_FALSE(fs::exists(at("evil")));
    // Where the file would land if the leading slash were dropped and the rest of the path rebuilt
    // below the target. The entry has to be refused, not moved there.
    EXPECT_FALSE(fs::exists(at("target") + at("evil")));
}

TEST_F(FileCompression, LinkInsideTargetLeadingOutsideIsRefused)
{
    fs::create_directories(at("outside"));
    fs::create_directories(at("target"));
    // The entry names contain no "..", so a check of the names alone would accept them. Only a
    // look at the file system shows that "link" leads out of the target.
    fs::create_directory_symlink(at("outside"), at("target/link"));
    writeFile(at("archive.zip"),
              test::ZipBuilder().add("link/evil", "escaped").add("link/sub/evil", "escaped").bytes());
    EXPECT_FALSE(zip_algorithms::uncompressToFolder(at("archive.zip"), at("target"), AbortSignal::nonAbortable_));
    EXPECT_TRUE(fs::is_empty(at("outside")));
    // Tried alone, because in the first archive "link/evil" may already end the extraction. Here
    // the folder "sub" would have to be created through the link, and that must not happen either.
    writeFile(at("deeper.zip"), test::ZipBuilder().add("link/sub/evil", "escaped").bytes());
    EXPECT_FALSE(zip_algorithms::uncompressToFolder(at("deeper.zip"), at("target"), AbortSignal::nonAbortable_));
    EXPECT_THROW(decompressDirectory(at("deeper.zip"), at("target")), FailedDecompressionError);
    EXPECT_TRUE(fs::is_empty(at("outside")));
}

TEST_F(FileCompression, ExtractionReplacesOldFilesCompletely)
{
    // Longer than the new content, so a file overwritten without being truncated would keep a tail
    // of the old text.
    writeFile(at("target/a.txt"), "a much longer old content");
    writeFile(at("archive.zip"),
              test::ZipBuilder().addDirectory("dir/").add("a.txt", "new").add("dir/b.txt", "bee").bytes());
    EXPECT_TRUE(zip_algorithms::uncompressToFolder(at("archive.zip"), at("target"), AbortSignal::nonAbortable_));
    EXPECT_EQ(readFile(at("target/a.txt")), "new");
    EXPECT_EQ(readFile(at("target/dir/b.txt")), "bee");
    // The exact set also proves that no temporary file is left in the target.
    EXPECT_EQ(treeOf(at("target")), (std::set<std::string>{"a.txt", "dir/", "dir/b.txt"}));
}

TEST_F(FileCompression, EntriesWithTheLongestLegalNamesAreExtracted)
{
    // 255 bytes is the usual limit for one file name on Linux. An extraction that first writes to
    // a name made longer than the entry's own would fail here.
    for (const std::size_t length : {241u, 250u, 255u}) {
        const std::string name(length, 'n');
        writeFile(at("archive.zip"), test::ZipBuilder().add(name, "long").add("d/" + name, "deep").bytes());
        ASSERT_TRUE(zip_algorithms::uncompressToFolder(at("archive.zip"), at("target"), AbortSignal::nonAbortable_))
            << length;
        EXPECT_EQ(readFile(at("target/" + name)), "long");
        EXPECT_EQ(readFile(at("target/d/" + name)), "deep");
        EXPECT_EQ(treeOf(at("target")), (std::set<std::string>{name, "d/", "d/" + name}));
        // Each round expects exactly its own tree, so the files of the previous length have to go
        // first.
        fs::remove_all(at("target"));
    }
}

TEST_F(FileCompression, AbortBeforeExtractionExtractsNothing)
{
    writeFile(at("archive.zip"), test::ZipBuilder().add("a.txt", "a").add("b.txt", "b").bytes());
    AbortSignal abort;
    // Signalled before the call, so the result does not depend on timing. The tree is empty
    // whether or not the target folder was created.
    abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
    EXPECT_FALSE(zip_algorithms::uncompressToFolder(at("archive.zip"), at("target"), abort));
    EXPECT_TRUE(treeOf(at("target")).empty());
}

// A missing archive is an ordinary false result, unlike unreadable data, which is logged in
// SingleFileExtraction. The capture must exist before the calls to see their output.
TEST_F(FileCompression, MissingArchiveGivesFalseWithoutLogging)
{
    service_library::LogCapture capture;
    std::ostringstream output;
    EXPECT_FALSE(zip_algorithms::uncompressToFolder(at("missing.zip"), at("target"), AbortSignal::nonAbortable_));
    EXPECT_FALSE(zip_algorithms::uncompressAsOneFileToStream(at("missing.zip"), output));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(FileCompression, SingleFileExtraction)
{
    // The directory entry comes first and has to be skipped, so the output is that of the first
    // real file.
    std::istringstream withDirectory(test::ZipBuilder().addDirectory("a/").add("b/data.db", "database").bytes());
    std::ostringstream output;
    EXPECT_TRUE(zip_algorithms::uncompressAsOneFileToStream(withDirectory, output));
    EXPECT_EQ(output.str(), "database");

    std::istringstream onlyDirectories(test::ZipBuilder().addDirectory("a/").addDirectory("b/").bytes());
    std::ostringstream nothing;
    // Without a file there is nothing to write, and that counts as failure, not as an empty
    // success.
    EXPECT_FALSE(zip_algorithms::uncompressAsOneFileToStream(onlyDirectories, nothing));

    std::istringstream damaged(test::ZipBuilder().add(badChecksum()).bytes());
    std::ostringstream ignored;
    EXPECT_FALSE(zip_algorithms::uncompressAsOneFileToStream(damaged, ignored));

    // Created only now, so messages from the damaged archive above cannot satisfy the check below.
    service_library::LogCapture capture(3);
    std::istringstream garbage("no zip here");
    EXPECT_FALSE(zip_algorithms::uncompressAsOneFileToStream(garbage, ignored));
    EXPECT_TRUE(capture.contains("Exception while extracting zip archive."));
}

}  // namespace
}  // namespace tolvan::compression
