/*
 * Pins three sets of rules: how a chunk is cut into sub-chunks under a configured size, how a URI
 * is built from a hash and taken apart again, and where a product's files lie while downloading
 * and once installed. The sub-chunk tests write a JSON configuration into a temporary folder and
 * build a calculator from its path. Failures in the URI tests are compared by message text,
 * through a helper that turns a thrown error into a string.
 */
#include "content_system/ContentPaths.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/SubChunkCalculator.h"
#include "content_system_base/FileChunk.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/UnsafePathError.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include "ContentTestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvan::content_system {
namespace {

using fundamentals::ProductId;
using internals::SubChunkCalculator;

// Returns "no error" when the action doesn't throw, so a missing error shows up as a plain text
// mismatch. Exceptions of other types pass through and fail the test.
std::string pathsErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    return "no error";
}

class SubChunkCalculatorTest : public ::testing::Test {
protected:
    // Each call overwrites the same config.json, so just the latest text is on disk. The stream is
    // a temporary that closes at the end of its statement, so the file is complete before the path
    // is returned.
    std::string configuration(const std::string& text)
    {
        const std::string path = m_folder.string() + "/config.json";
        std::ofstream(path) << text;
        return path;
    }

    test_support::TemporaryDirectory m_folder;
};

TEST_F(SubChunkCalculatorTest, ConfiguredSizeCutsChunks)
{
    // A missing file is no error; the default of 10 * 1048576 bytes applies.
    EXPECT_EQ(SubChunkCalculator(m_folder.string() + "/absent.json").maxSubChunkSize(), 10485760U);
    const SubChunkCalculator calculator(configuration(R"({"subChunkSize": 1048576})"));
    const content_system_base::FileChunk chunk("u", "c", 2500000, "h", 3000000, 0, 7000);
    // The split follows the 2500000 bytes and not the 3000000: two full pieces take 2097152, which
    // leaves 402848 for the third. The check is an ASSERT because the lines below ask for pieces 0
    // to 2.
    ASSERT_EQ(calculator.numberOfSubChunksInChunk(chunk), 3U);
    EXPECT_EQ(calculator.subChunkSize(chunk, 0), 1048576U);
    EXPECT_EQ(calculator.subChunkSize(chunk, 1), 1048576U);
    EXPECT_EQ(calculator.subChunkSize(chunk, 2), 402848U);
    // A piece's offset is the chunk's own offset, 7000, plus the piece's index times 1048576.
    EXPECT_EQ(calculator.subChunkOffsetInInstallLocation(chunk, 0), 7000U);
    EXPECT_EQ(calculator.subChunkOffsetInInstallLocation(chunk, 1), 7000U + 1048576U);
    EXPECT_EQ(calculator.subChunkOffsetInInstallLocation(chunk, 2), 7000U + 2097152U);

    // A chunk of exactly one full size gets no empty second piece, while one byte more adds a
    // piece of size 1.
    const content_system_base::FileChunk exact("u", "c", 1048576, "h", 1, 0, 0);
    EXPECT_EQ(calculator.numberOfSubChunksInChunk(exact), 1U);
    const content_system_base::FileChunk oneMore("u", "c", 1048577, "h", 1, 0, 0);
    EXPECT_EQ(calculator.numberOfSubChunksInChunk(oneMore), 2U);
    EXPECT_EQ(calculator.subChunkSize(oneMore, 1), 1U);
}

TEST_F(SubChunkCalculatorTest, BadValuesKeepTheDefault)
{
    // A wrong type, a negative number and zero are each reported and then ignored. The capture is
    // made anew on each pass, so one text's message can't satisfy the check for the next.
    for (const std::string text : {R"({"subChunkSize": "big"})", R"({"subChunkSize": -5})", R"({"subChunkSize": 0})"}) {
        service_library::LogCapture capture;
        EXPECT_EQ(SubChunkCalculator(configuration(text)).maxSubChunkSize(), 10485760U) << text;
        EXPECT_TRUE(capture.contains("Incorrect value for field 'subChunkSize' in config.json")) << text;
    }
    service_library::LogCapture capture;
    // Text that isn't JSON also gives the default, but without the message about a bad field.
    EXPECT_EQ(SubChunkCalculator(configuration("not json at all")).maxSubChunkSize(), 10485760U);
    EXPECT_FALSE(capture.contains("Incorrect value"));
    configuration(R"({"subChunkSize": 4096})");
    // This calculator takes no path, so the 4096 just written has no effect on it.
    EXPECT_EQ(SubChunkCalculator::Legacy1MBSubChunkCalculator().maxSubChunkSize(), 1048576U);
}

TEST(HashDerivedUriTest, CreateAndParse)
{
    using internals::createHashDerivedUri;
    using internals::parseHashDerivedUri;
    // The two folder segments take two characters each, so four is the shortest hash accepted.
    EXPECT_EQ(pathsErrorOf([] { createHashDerivedUri("abc"); }), "Hash abc is too short to create uri");
    EXPECT_EQ(createHashDerivedUri("abcd"), "ab/cd/abcd");
    // The query is dropped, and the slash already at the end of the base isn't doubled.
    const std::string uri = createHashDerivedUri("https://cdn.example.invalid/content/meta/?x=1", "a1b2c3");
    EXPECT_EQ(uri, "https://cdn.example.invalid/content/meta/a1/b2/a1b2c3");
    const auto [base, hash] = parseHashDerivedUri(uri);
    EXPECT_EQ(base, "https://cdn.example.invalid/content/meta/");
    EXPECT_EQ(hash, "a1b2c3");
    // The last segment is taken as the hash, and the two before it must repeat its first four
    // characters; here b3 stands where b2 is needed.
    EXPECT_EQ(pathsErrorOf([] { parseHashDerivedUri("x/a1/b3/a1b2c3"); }),
              "Hash segments don't match hash a1b2c3 in uri x/a1/b3/a1b2c3");
    EXPECT_EQ(pathsErrorOf([] { parseHashDerivedUri("x/a1b2"); }), "Too few segments in hash-derived uri x/a1b2");
    // Three segments are the minimum, and they leave an empty base.
    EXPECT_EQ(parseHashDerivedUri("a1/b2/a1b2c3").first, "");
}

TEST(ContentPathsTest, DownloadAndInstallPaths)
{
    using fundamentals::path_algorithms::appendPath;
    const ProductId product("1207");
    // The first argument doesn't affect the result, which is why the fallback check below can pass
    // /x on one side and /y on the other.
    EXPECT_EQ(downloadsDirForProduct("/anything", product),
              appendPath(fundamentals::constants::userRootPath, "!Temp", "1207"));
    EXPECT_EQ(updateDownloadPathForProduct("/x", product, std::string("/Volumes/Games/Downloads")),
              "/Volumes/Games/Downloads/1207");
    EXPECT_EQ(updateDownloadPathForProduct("/x", product, fundamentals::nullOpt),
              downloadsDirForProduct("/y", product));

    const auto game = test_files::game("bin/game.dat");
    const auto setup = test_files::support("setup.exe");
    EXPECT_EQ(pathForDownloadedFile("/D", product, *game), "/D/bin/game.dat");
    EXPECT_EQ(pathForDownloadingFile("/D", product, *game), "/D/bin/game.dat.download");
    // Support files get a folder per product, so the same setup.exe of two products doesn't
    // collide.
    EXPECT_EQ(pathForDownloadedFile("/D", product, *setup), "/D/__support/1207/setup.exe");
    EXPECT_EQ(pathForDownloadingFile("/D", product, "setup.exe", true), "/D/__support/1207/setup.exe.download");

    const content_system_base::ExtraFile extra("manual.pdf", "m", fundamentals::nullOpt);
    EXPECT_EQ(pathForInstalledFile("/I", "/S", "/E", product, *setup, false), "/S/1207/setup.exe");
    // An empty product id leaves out its folder segment.
    EXPECT_EQ(pathForInstalledFile("/I", "/S", "/E", ProductId(), *setup, false), "/S/setup.exe");
    // An ExtraFile goes to the extras folder by its type, even with the flag false; the flag sends
    // an ordinary file there too.
    EXPECT_EQ(pathForInstalledFile("/I", "/S", "/E", product, extra, false), "/E/manual.pdf");
    EXPECT_EQ(pathForInstalledFile("/I", "/S", "/E", product, *game, true), "/E/bin/game.dat");
    EXPECT_EQ(pathForInstalledFile("/I", "/S", "/E", product, *game, false), "/I/bin/game.dat");
    EXPECT_EQ(supportPrefix("/S", product), "/S/1207");
    // A stored name that climbs out of the folder is never joined.
    EXPECT_THROW(pathForDownloadedFile("/D", product, "../x", false), fundamentals::UnsafePathError);
}

}  // namespace
}  // namespace tolvan::content_system
