/*
 * Tests the hashing functions against known digests and against each other, using real files in a
 * temporary directory. The parameterised suite runs each text through the text, raw, file and
 * verify functions. The FileHashing fixture writes one larger file and uses its content in memory
 * as the reference: a range is right when its digest equals that of the matching substring. The
 * remaining cases pin down aborts, empty expected digests, error texts and log lines, which
 * callers see as distinct outcomes.
 */
#include "hashing/Hashing.h"

#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <QByteArray>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tolvan::hashing {
namespace {

using fundamentals::AbortReason;
using fundamentals::AbortSignal;
using ::testing::HasSubstr;
using ::testing::StartsWith;

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    // Binary mode keeps the bytes as given, with no newline translation that would change the
    // digest. The stream closes on return, so the content is written out before a hasher opens the
    // file.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << content;
}

// Throws and returns the message of the traced error.
template <typename Call>
std::string errorMessageOf(Call&& call)
{
    try {
        call();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    // Marks the test as failed but lets it go on; the empty text returned next then fails the
    // caller's comparison as well.
    ADD_FAILURE() << "no TracedError thrown";
    return {};
}

struct TextDigests {
    std::string text;
    std::string md5;
    std::string sha256;
};

class TextHashing : public ::testing::TestWithParam<TextDigests> {};

TEST_P(TextHashing, DigestsAreLowerCaseHexOfTheBytes)
{
    EXPECT_EQ(md5StringHasher(GetParam().text), GetParam().md5);
    EXPECT_EQ(sha256StringHasher(GetParam().text), GetParam().sha256);
    // toHex writes lower-case digits, so the raw bytes can be compared with the same expected
    // text.
    EXPECT_EQ(rawMd5(GetParam().text).toHex().toStdString(), GetParam().md5);
}

TEST_P(TextHashing, FileHashersAgreeWithTextHashers)
{
    test_support::TemporaryDirectory directory;
    writeFile(directory / "file", GetParam().text);
    const file_system::Path path((directory / "file").string());
    EXPECT_EQ(md5FileHasher(path, AbortSignal::nonAbortable_), GetParam().md5);
    EXPECT_EQ(sha256FileHasher(path, AbortSignal::nonAbortable_), GetParam().sha256);
    EXPECT_TRUE(verifyFile(path, GetParam().md5, AbortSignal::nonAbortable_, HashingFunction::Md5));
    EXPECT_TRUE(verifyFile(path, GetParam().sha256, AbortSignal::nonAbortable_, HashingFunction::Sha256));
}

// The empty text covers a file of size 0. The third text needs its explicit length 3, as
// construction from the literal alone would stop at the NUL and hash just "a".
INSTANTIATE_TEST_SUITE_P(
    Texts, TextHashing,
    ::testing::Values(TextDigests{"", std::string(md5HashOfEmptyFile), std::string(sha256HashOfEmptyFile)},
                      TextDigests{"abc", "900150983cd24fb0d6963f7d28e17f72",
                                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      TextDigests{std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b",
                                  "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"}));

TEST(Hashing, EmptyDigestsAreTheKnownConstants)
{
    EXPECT_EQ(md5StringHasher(""), md5HashOfEmptyFile);
    EXPECT_EQ(sha256StringHasher(""), sha256HashOfEmptyFile);
    // Compared as bytes: 32 hexadecimal digits decode to the 16 bytes checked below.
    EXPECT_EQ(rawMd5(""), QByteArray::fromHex("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(rawMd5("").size(), 16);
}

// Each test gets its own directory and file. The content is "0,1,2," and so on, ending at 100004
// bytes: six full MD5 steps of 16384 and a last one of 1700. SHA-256 takes it in a single step.
class FileHashing : public ::testing::Test {
protected:
    FileHashing()
    {
        // Several read steps, the last one short.
        for (int i = 0; content.size() < 100000; ++i) {
            // Counting numbers rather than one repeated character make shifted ranges differ, so a
            // wrong offset shows up in the digest.
            content += std::to_string(i) + ",";
        }
        writeFile(directory / "data", content);
    }

    file_system::Path file() const { return file_system::Path((directory / "data").string()); }

    test_support::TemporaryDirectory directory;
    std::string content;
};

TEST_F(FileHashing, LargeFileIsHashedWhole)
{
    EXPECT_EQ(md5FileHasher(file(), AbortSignal::nonAbortable_), md5StringHasher(content));
    EXPECT_EQ(sha256FileHasher(file(), AbortSignal::nonAbortable_), sha256StringHasher(content));
}

TEST_F(FileHashing, RangesAreVerified)
{
    // The second row starts off a step boundary and needs two steps, 16384 and 3616. The two rows
    // of size 0, one inside the file and one starting beyond its end, both expect the digest of
    // empty input. The last row asks for 50 bytes where 3 are left.
    const struct {
        unsigned long long offset;
        unsigned long long size;
        std::string bytes;
    } rows[] = {
        {0, 10, content.substr(0, 10)},
        {16000, 20000, content.substr(16000, 20000)},
        {777, 0, ""},
        {content.size() + 5, 0, ""},
        // Past the end: the bytes up to the end.
        {content.size() - 3, 50, content.substr(content.size() - 3)},
    };
    for (const auto& row : rows) {
        // Names the offset of the failing row in the test output.
        SCOPED_TRACE(row.offset);
        EXPECT_TRUE(
            verifyFilePart(file(), row.offset, row.size, md5StringHasher(row.bytes), AbortSignal::nonAbortable_));
    }
    // Same length, but one byte further on: the file has ",1,2,3,4,5" there, while the expected
    // digest is that of "0,1,2,3,4,".
    EXPECT_FALSE(verifyFilePart(file(), 1, 10, md5StringHasher(content.substr(0, 10)), AbortSignal::nonAbortable_));
}

// Pins down that the comparison is case-sensitive, for both algorithms and for ranges as well as
// whole files. The log line must show both texts unchanged.
TEST_F(FileHashing, UpperCaseExpectedDigestNeverMatches)
{
    service_library::LogCapture capture(6);
    const std::string lower = md5StringHasher(content.substr(5, 100));
    const std::string upper = QByteArray::fromStdString(lower).toUpper().toStdString();
    EXPECT_FALSE(verifyFilePart(file(), 5, 100, upper, AbortSignal::nonAbortable_));
    EXPECT_TRUE(capture.contains("Hash verification failed; is " + lower + ", should be " + upper));
    EXPECT_FALSE(verifyFile(file(), QByteArray::fromStdString(sha256StringHasher(content)).toUpper().toStdString(),
                            AbortSignal::nonAbortable_, HashingFunction::Sha256));
}

// The signal is set before any call, so the hashers stop at their first look at it.
TEST_F(FileHashing, AbortSetBeforeGivesEmptyDigestAndFailedVerification)
{
    AbortSignal abort;
    abort.signal(AbortReason::ClientShutdown);
    EXPECT_EQ(md5FileHasher(file(), abort), "");
    EXPECT_EQ(sha256FileHasher(file(), abort), "");
    service_library::LogCapture capture(6);
    // The expected digests here are the right ones, so the false can come only from the abort.
    EXPECT_FALSE(verifyFilePart(file(), 0, 20000, md5StringHasher(content.substr(0, 20000)), abort));
    EXPECT_FALSE(verifyFile(file(), md5StringHasher(content), abort, HashingFunction::Md5));
    // The computed digest is empty, hence nothing between "is " and the comma; one such line for
    // each of the two calls above.
    EXPECT_EQ(capture.count("Hash verification failed; is , should be "), 2U);
    // A file that cannot be opened still fails loudly.
    const file_system::Path missing((directory / "missing").string());
    EXPECT_THROW(sha256FileHasher(missing, abort), error_handling::TracedError);
}

TEST_F(FileHashing, EmptyExpectedDigestPassesWithoutReadingButWarns)
{
    service_library::LogCapture capture(4);
    // A missing file would make the hashers throw, so returning true proves that none of them ran.
    const file_system::Path missing((directory / "missing").string());
    EXPECT_TRUE(verifyFile(missing, "", AbortSignal::nonAbortable_, HashingFunction::Md5));
    EXPECT_TRUE(verifyFile(missing, "", AbortSignal::nonAbortable_, HashingFunction::Sha256));
    EXPECT_TRUE(verifyFilePart(missing, 0, 10, "", AbortSignal::nonAbortable_));
    // One warning for each of the three calls.
    EXPECT_EQ(capture.count("No expected digest given for"), 3U);
}

// The same bad path gives different texts depending on the entry point. Whole-file MD5 already
// fails when asking for the size, for a missing file and a directory alike, whereas the range
// hasher asks for no size and so reaches its own directory and open checks.
TEST_F(FileHashing, UnreadablePathsThrowTheirTexts)
{
    const file_system::Path missing((directory / "missing").string());
    const file_system::Path folder(directory.string());
    EXPECT_EQ(errorMessageOf([&] { md5FileHasher(missing, AbortSignal::nonAbortable_); }),
              "Failed getting the file size of '" + missing.string() + "'.");
    EXPECT_EQ(errorMessageOf([&] { md5FileHasher(folder, AbortSignal::nonAbortable_); }),
              "Failed getting the file size of '" + folder.string() + "'.");
    // The expected digest "x" only has to be non-empty, so that the hasher runs; the exception
    // comes before any comparison.
    EXPECT_EQ(errorMessageOf([&] { verifyFilePart(folder, 0, 1, "x", AbortSignal::nonAbortable_); }),
              "The path, " + folder.native() + ", is a directory while expecting a file to hash.");
    EXPECT_EQ(errorMessageOf([&] { verifyFilePart(missing, 0, 1, "x", AbortSignal::nonAbortable_); }),
              "Failed to open the file, " + missing.native() + ", while attempting to hash it.");
    const std::string sha = errorMessageOf([&] { sha256FileHasher(missing, AbortSignal::nonAbortable_); });
    // Only the start and the error code are checked, because the text between them is Qt's
    // errorString, which can vary with the system. Code 5 is QFileDevice::OpenError.
    EXPECT_THAT(sha, StartsWith("Failed to open file '" + missing.string() + "'. "));
    EXPECT_THAT(sha, HasSubstr(", Qt FileError Code: 5."));
}

}  // namespace
}  // namespace tolvan::hashing
