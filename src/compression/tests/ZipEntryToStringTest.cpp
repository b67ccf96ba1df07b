/*
 * Runs the two one-file extraction functions of zip_algorithms over small archives that each case
 * writes into its own temporary directory. A case is a pair of functions, one that writes the
 * archive and one that gives the expected text, and the parameterized test calls them in that
 * order before it extracts. The string and the stream variant have to agree on success, and an
 * empty expected text stands for a refusal. A separate test covers what reaches the log for a
 * missing file and for one that is not a zip.
 */
#include "compression/ZipAlgorithms.h"
#include "compression/tests/ZipBuilder.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Zip/Compress.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace tolvan::compression {
namespace {

namespace fs = std::filesystem;

std::string archiveBytes(const fs::path& path)
{
    // Binary mode keeps line-end translation away from the archive, which would shift its offsets
    // on some platforms.
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void writeArchiveBytes(const fs::path& path, const std::string& content)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    // Inserting a std::string writes its full length, so zero bytes inside the archive do not end
    // the output early.
    stream << content;
}

// Some 400 KB that deflate well but not trivially.
std::string largeContent()
{
    // The text is the same on every call, which the cases rely on: one call fills the archive and
    // another gives the expected value.
    std::string content;
    for (int row = 0; row < 40000; ++row) {
        // The product stays below 2^31 (39999 * 7919 = 316752081), so int is wide enough. Row 1
        // gives 7919, and row 13 gives 102947 % 100003 = 2944.
        content += "entry " + std::to_string(row * 7919 % 100003) + "\n";
    }
    return content;
}

// A deflated archive of one entry as Poco writes it: with the sizes in the header when the
// output is seekable, after the data otherwise.
void writeDeflated(const fs::path& archive, const std::string& content, bool seekable)
{
    std::ofstream output(archive, std::ios::binary | std::ios::trunc);
    Poco::Zip::Compress compress(output, seekable);
    std::istringstream input(content);
    compress.addFile(input, Poco::DateTime(), Poco::Path("data.bin"), Poco::Zip::ZipCommon::CM_DEFLATE,
                     Poco::Zip::ZipCommon::CL_NORMAL);
    // close() writes the central directory, so it has to run while the output stream is still
    // open.
    compress.close();
}

// The same archive with one byte of its deflated data changed.
void damageDeflated(const fs::path& archive)
{
    std::string bytes = archiveBytes(archive);
    // XOR with a non-zero value is certain to change the byte. A third of the way in lies within
    // the deflated data, because the local header is short and the central directory stands at the
    // end.
    bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x5a);
    writeArchiveBytes(archive, bytes);
}

// Both members are functions, so nothing is written or generated until the test runs and has a
// directory. The name becomes part of the test name and must therefore be unique and made of
// letters, digits or underscores.
struct Archive {
    const char* name;
    std::function<void(const fs::path&)> write;
    // What the archive holds; nothing when it must be refused.
    std::function<std::string()> expected;
};

class ZipEntryToString : public ::testing::TestWithParam<Archive> {
protected:
    test_support::TemporaryDirectory directory;
};

TEST_P(ZipEntryToString, GivesTheFirstFileOrNothing)
{
    const fs::path archive = directory / "archive.zip";
    GetParam().write(archive);
    const std::string expected = GetParam().expected();

    // The old content shows that the call replaces the string, and that a refusal also leaves it
    // empty.
    std::string output = "left over";
    const bool read = zip_algorithms::uncompressAsOneFileToString(archive.string(), output);
    EXPECT_EQ(read, !expected.empty());
    EXPECT_EQ(output.size(), expected.size());
    // A plain comparison keeps some 400 KB of text out of the failure message; the size check
    // above gives the first hint.
    EXPECT_TRUE(output == expected);

    std::ostringstream streamed;
    EXPECT_EQ(zip_algorithms::uncompressAsOneFileToStream(archive.string(), streamed), read);
    // After a refusal only the return value is compared, not what the stream may have received by
    // then.
    if (read) {
        EXPECT_TRUE(streamed.str() == expected);
    }
}

std::function<void(const fs::path&)> built(test::ZipBuilder builder)
{
    // The builder is captured by value, as the temporary it comes from is gone when the test calls
    // the function.
    return [builder](const fs::path& archive) { writeArchiveBytes(archive, builder.bytes()); };
}

std::function<std::string()> holds(std::string content)
{
    return [content] { return content; };
}

// Directory entries are passed over: "b/data.db" is found behind "a/", while an archive with
// nothing but directories counts as a refusal.
INSTANTIATE_TEST_SUITE_P(
    Archives, ZipEntryToString,
    ::testing::Values(
        Archive{"DeflatedWithSizesInHeader", [](const fs::path& at) { writeDeflated(at, largeContent(), true); },
                largeContent},
        Archive{"DeflatedWithSizesAfterData", [](const fs::path& at) { writeDeflated(at, largeContent(), false); },
                largeContent},
        Archive{"Stored", built(test::ZipBuilder().add("a.txt", "stored bytes")), holds("stored bytes")},
        Archive{"AfterDirectories", built(test::ZipBuilder().addDirectory("a/").add("b/data.db", "database")),
                holds("database")},
        Archive{"OnlyDirectories", built(test::ZipBuilder().addDirectory("a/").addDirectory("b/")), holds("")},
        Archive{"StoredWithWrongChecksum", built(test::ZipBuilder().add({"crc.txt", "payload", -1, true})), holds("")},
        Archive{"StoredLongerThanDeclared", built(test::ZipBuilder().add({"size.txt", "payload longer than declared", 4, false})), holds("")},
        Archive{"DeflatedDamaged",
                [](const fs::path& at) {
                    writeDeflated(at, largeContent(), true);
                    damageDeflated(at);
                },
                holds("")},
        Archive{"CutShort",
                [](const fs::path& at) {
                    writeDeflated(at, largeContent(), true);
                    // The bytes are read in full before the rewrite truncates the file. Half of
                    // them lack the central directory, which a zip keeps at its end.
                    const std::string bytes = archiveBytes(at);
                    writeArchiveBytes(at, bytes.substr(0, bytes.size() / 2));
                },
                holds("")}),
    [](const ::testing::TestParamInfo<Archive>& info) { return std::string(info.param.name); });

TEST(ZipEntryToStringFiles, MissingArchiveIsQuietAndGarbageIsLogged)
{
    const test_support::TemporaryDirectory directory;
    std::string output = "left over";
    {
        // The inner scope ends this capture before the second one starts, so the two archives are
        // judged on separate logs.
        service_library::LogCapture capture;
        EXPECT_FALSE(zip_algorithms::uncompressAsOneFileToString((directory / "missing.zip").string(), output));
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_TRUE(output.empty());
    }
    writeArchiveBytes(directory / "garbage.zip", "no zip here");
    output = "left over";
    service_library::LogCapture capture(3);
    EXPECT_FALSE(zip_algorithms::uncompressAsOneFileToString((directory / "garbage.zip").string(), output));
    EXPECT_TRUE(capture.contains("Exception while extracting zip archive."));
    EXPECT_TRUE(output.empty());
}

}  // namespace
}  // namespace tolvan::compression
