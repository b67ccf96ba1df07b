/*
 * Runs MiniManifestLoader over bundles written to a temporary folder and checks the merged
 * contents, the error texts, the log lines and the problem reports. A test writes a bundle, loads
 * it through the loader or through the MiniManifestContents constructor, and then reads LogCapture
 * or m_reports. That constructor answers from a cache by product id and folder, which outlives a
 * single test, so the fixture clears it on both sides. The last tests load from what
 * readMiniManifestFolder read beforehand and hold the result against a load that reads the folder
 * itself.
 */
#include "offline_products/MiniManifestLoader.h"
#include "offline_products/internals/SecretMasking.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/PeakMemory.h"

#include "offline_products/tests/OfflineProductsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using testing_support::baseManifest;
using testing_support::dlcManifest;
using testing_support::writeBundle;
using testing_support::writeTestFile;

// Bundles in a temporary folder of the test; the contents cache of the products used here starts
// and ends empty.
class MiniManifestLoaderTest : public ::testing::Test {
protected:
    // Clearing before the test keeps an entry left by earlier code in the same process from
    // answering for this test's folder.
    MiniManifestLoaderTest() { clearCache(); }
    // Runs even when an ASSERT ends the test early, so a failing test leaves no entry of these ids
    // behind.
    ~MiniManifestLoaderTest() override { clearCache(); }

    // A new test that caches another product has to add its id here, or that entry stays for the
    // tests after it.
    static void clearCache()
    {
        for (const auto& id : {"1", "2", "7"}) {
            MiniManifestContents::removeFromCache(ProductId(id));
        }
    }

    // Without files of its own a bundle gets bin/g, the file to which the primary play task of
    // baseManifest("1", "G") points; a bundle lacking it fails verification with "Primary Play
    // Task is invalid." The folder is G.app on each call, so a test that needs a second bundle
    // calls writeBundle with another name.
    std::filesystem::path bundle(const std::map<std::string, std::string>& manifests,
                                 const std::map<std::string, std::string>& files = {{"bin/g", "game"}})
    {
        return writeBundle(m_games.path(), "G.app", manifests, files);
    }

    // Gives the message of the error a load throws. Without an expected id the loader takes
    // whichever product it finds; with one, a folder of another product fails on the comparison of
    // ids.
    static std::string loadError(const std::filesystem::path& folder,
                                 fundamentals::Optional<ProductId> expected = fundamentals::nullOpt)
    {
        // The id is moved into the loader, which is fine for a parameter taken by value and used
        // for one load.
        return test_support::errorMessageOf(
            [&] { MiniManifestLoader(std::move(expected), folder.string()).loadMiniManifests(); });
    }

    // A fixture object is made for each test, and the tests that expect exactly one report rest on
    // starting with none.
    testing_support::RecordedReports m_reports;
    test_support::TemporaryDirectory m_games;
};

// A leading dot and capital letters don't keep a file from being read: .qovgame-2.info and
// QOVGAME-4.INFO both bring their DLC, while notes.txt is passed over.
TEST_F(MiniManifestLoaderTest, MergesTheBaseGameAndItsDlcs)
{
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G", "bin/g", R"(, "buildId": 5)")},
                                {".qovgame-2.info", dlcManifest("2", "1", "D")},
                                {"qovgame-3.info", dlcManifest("3", "1", "E")},
                                {"QOVGAME-4.INFO", dlcManifest("4", "1", "F")},
                                {"notes.txt", "not a manifest"}});
    writeTestFile(folder / "qovgame-9.info" / "nested.info", "a folder, not a file");
    service_library::LogCapture capture;
    const MiniManifestContents contents =
        MiniManifestLoader(fundamentals::nullOpt, folder.string()).loadMiniManifests();
    EXPECT_EQ(contents.productId, ProductId("1"));
    EXPECT_EQ(contents.name, "G");
    EXPECT_EQ(contents.installationPath, folder.string());
    EXPECT_EQ(contents.language, fundamentals::language::Language("en-US"));
    // The base game itself is not among the DLCs; the three others are listed by id with their
    // titles.
    const std::map<ProductId, std::string> dlcs = {{ProductId("2"), "D"}, {ProductId("3"), "E"}, {ProductId("4"), "F"}};
    EXPECT_EQ(contents.dlcs, dlcs);
    ASSERT_EQ(contents.launchActions.size(), 1U);
    EXPECT_EQ(contents.launchActions[0].category, LaunchCategory::Game);
    EXPECT_TRUE(
        capture.contains("Reading directory '" + folder.string() + "/Contents/Resources' in search of minimanifests"));
    // Four manifests lie in the resources folder, so four of these lines show that each was read
    // once and the text file not at all.
    EXPECT_EQ(capture.count("Reading minimanifest '"), 4U);
    EXPECT_TRUE(capture.contains("Directory '" + folder.string() +
                                 "/Contents/Resources' does not contain any build id files."));
    EXPECT_TRUE(m_reports.ofType("MiniManifestContents-Invalid").empty());
}

// The manifest holds no build id, so the log line names the old value as '<NULL>'. A manifest's
// own value would be replaced in the same way.
TEST_F(MiniManifestLoaderTest, TheBuildIdFileReplacesTheManifestsBuild)
{
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-1.id", R"({"buildId": 77})"}});
    service_library::LogCapture capture;
    const MiniManifestContents contents = MiniManifestLoader(ProductId("1"), folder.string()).loadMiniManifests();
    EXPECT_EQ(contents.buildId, fundamentals::Optional<unsigned long long>(77ULL));
    EXPECT_EQ(capture.count("Replaced build id '<NULL>' in minimanifest with '77' from build id file."), 1U);

    struct Case {
        std::string idFile;
        std::string line;
    };
    // Neither of these files spoils the load; the product just has no build id. An array instead
    // of an object is logged, while an object without buildId passes silently, which the empty
    // line stands for.
    const std::vector<Case> ignored = {
        {"[1, 2]", "Failed to deserialize build id file under '"},
        {R"({"other": 1})", ""},
    };
    for (const auto& testCase : ignored) {
        SCOPED_TRACE(testCase.idFile);
        writeTestFile(folder / "Contents" / "Resources" / "qovgame-1.id", testCase.idFile);
        // Drops the lines of the loads before, among them the "Replaced build id" of the good
        // file, which would fail the check for its absence.
        capture.clear();
        const auto loaded = MiniManifestLoader(ProductId("1"), folder.string()).loadMiniManifests();
        EXPECT_FALSE(loaded.buildId.hasValue());
        EXPECT_FALSE(capture.contains("Replaced build id"));
        if (!testCase.line.empty()) {
            EXPECT_TRUE(capture.contains(testCase.line));
        }
    }
}

// A buildId that is there but is no number is treated more strictly than an absent one: it ends
// the whole load.
TEST_F(MiniManifestLoaderTest, AnUnconvertibleBuildIdFailsTheLoadNamingTheFile)
{
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-1.id", R"({"buildId":"abc"})"}});
    // Caught by hand because the nested error types are checked as well as the message.
    try {
        MiniManifestLoader(fundamentals::nullOpt, folder.string()).loadMiniManifests();
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below doesn't swallow it.
        FAIL() << "no error";
    } catch (const MiniManifestLoadingError& error) {
        EXPECT_NE(error.message().find((folder / "Contents" / "Resources" / "qovgame-1.id").string()),
                  std::string::npos)
            << error.message();
        EXPECT_FALSE(error.rootTypes().empty()) << "the conversion error is nested";
    }
}

// In these texts <G> stands for the bundle's folder, which is known once the case has been written
// to disk.
TEST_F(MiniManifestLoaderTest, FailsBadFoldersWithTheirMessages)
{
    const std::string resources = "/Contents/Resources/";
    struct Case {
        std::map<std::string, std::string> manifests;
        std::string message;
    };
    // Problems are joined with a semicolon after each. A DLC without its base game leaves product
    // id and name unresolved, hence the empty product in that message. Doubled full stops belong
    // to the expected text, as the inner message already ends with one. The last row has a sound
    // base manifest, yet the gameId "x5" beside it fails the load: a file that is valid JSON with
    // bad values is not set aside as one that isn't JSON would be.
    const std::vector<Case> cases = {
        {{}, "No valid mini-manifests were found at path <G>"},
        {{{"qovgame-1.info", R"({"gameId": 1, "rootGameId": 1, "name": "G", "language": "English"})"}},
         "Mini-manifest verification failed for product 1; problems: No play-tasks are available.;Primary Play Task "
         "is missing.;"},
        {{{"qovgame-1.info", baseManifest("1", "G", "bin/missing")}},
         "Mini-manifest verification failed for product 1; problems: Primary Play Task is invalid.;"},
        {{{"qovgame-2.info", dlcManifest("2", "1", "D")}},
         "Mini-manifest verification failed for product ; problems: Game Id was not resolved during merge.;No "
         "play-tasks are available.;Primary Play Task is missing.;Product Name was not resolved during merge.;"},
        {{{"qovgame-1.info", R"({"rootGameId": 1})"}},
         "Minimanifest json object was invalid for product ''; Invalid access: Can not convert empty value.."},
        {{{"qovgame-1.info", R"({"gameId": 1, "rootGameId": 1, "name": "G", "playTasks": {}})"}},
         "Minimanifest json object was invalid for product '1'; Null pointer: The member playTasks is not an array.."},
        {{{"qovgame-1.info", R"({"gameId": 1, "name": "G"})"}},
         "Mini-manifest <G>" + resources + "qovgame-1.info has empty root product id"},
        {{{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-5.info", R"({"gameId": "x5"})"}},
         "Minimanifest json object was invalid for product ''; Syntax error: Not a valid unsigned integer: x5."},
    };
    for (const auto& testCase : cases) {
        // The distance from the start of the vector is the index of the case, which works because
        // the loop variable is a reference into it. A folder for each case keeps the files of one
        // from being read with the next.
        const auto folder = m_games.path() / ("case" + std::to_string(&testCase - cases.data())) / "G.app";
        writeBundle(folder.parent_path(), "G.app", testCase.manifests, {{"bin/g", "game"}});
        std::string expected = testCase.message;
        // A row holds <G> once at most, so replacing the first hit is enough; rows without it are
        // compared as they stand.
        if (const auto at = expected.find("<G>"); at != std::string::npos) {
            expected.replace(at, 3, folder.string());
        }
        EXPECT_EQ(loadError(folder), expected);
    }
}

// The comparison of ids comes before the verification of the contents. This DLC alone would fail
// with a list of problems if no id were expected; expecting 1, it fails on the empty id ''.
TEST_F(MiniManifestLoaderTest, AFolderOfAnotherProductFailsTheExpectedId)
{
    const auto folder = bundle({{"qovgame-2.info", dlcManifest("2", "1", "D")}});
    EXPECT_EQ(loadError(folder, ProductId("1")), "The product id ('') for product installed at '" + folder.string() +
                                                     "' is different than expected ('1')");
    // This bundle is complete and would load by itself, so the mismatch of 7 and 1 is its one
    // reason to fail.
    const auto other =
        writeBundle(m_games.path(), "H.app", {{"qovgame-7.info", baseManifest("7", "H")}}, {{"bin/g", "h"}});
    EXPECT_EQ(loadError(other, ProductId("1")), "The product id ('7') for product installed at '" + other.string() +
                                                    "' is different than expected ('1')");
}

// One failed load has to leave one log line and one report. The same problems appear in two forms:
// joined with "; " in the line and as a JSON array in the report.
TEST_F(MiniManifestLoaderTest, ReportsInvalidContentsOnce)
{
    const auto folder = bundle({{"qovgame-1.info", R"({"gameId": 1, "rootGameId": 1, "name": "G"})"}});
    service_library::LogCapture capture;
    EXPECT_THROW(MiniManifestLoader(fundamentals::nullOpt, folder.string()).loadMiniManifests(),
                 MiniManifestLoadingError);
    EXPECT_EQ(capture.count("MiniManifest Contents for product '1' at path '" + folder.string() +
                            "' is invalid: No play-tasks are available.; Primary Play Task is missing.; "),
              1U);
    const auto reports = m_reports.ofType("MiniManifestContents-Invalid");
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].properties().at("productId"), "1");
    EXPECT_EQ(reports[0].jsonMembers().at("problems"),
              R"(["No play-tasks are available.","Primary Play Task is missing."])");
}

TEST_F(MiniManifestLoaderTest, AManifestThatIsNotJsonIsReportedWithoutItsSecrets)
{
    // The stray word at the end makes this no JSON, so the masking has to work on the raw text.
    // The missing space after "clientSecret": comes back unchanged in what is sent.
    const std::string text = R"({"gameId": 1, "clientId": "id-1", "clientSecret":"s", "name": "G" oops)";
    const auto folder = bundle({{"qovgame-1.info", text}});
    // The only file is set aside: no mini-manifest is left.
    EXPECT_EQ(loadError(folder), "No valid mini-manifests were found at path " + folder.string());
    const auto reports = m_reports.ofType("MiniManifest-Failed-Parsing");
    ASSERT_EQ(reports.size(), 1U);
    const std::string& sent = reports[0].properties().at("contents");
    EXPECT_EQ(sent, R"({"gameId": 1, "clientId": "***", "clientSecret":"***", "name": "G" oops)");
    // Searched for with its quotes, since a bare s also occurs in words that are meant to stay,
    // such as "oops".
    EXPECT_EQ(sent.find("\"s\""), std::string::npos);
    EXPECT_EQ(sent.find("id-1"), std::string::npos);
}

// A torn or foreign file of many MB beside the game's own mini-manifest costs only itself: the
// game loads, a Warning names the file, and the report and the line quote only its beginning.
TEST_F(MiniManifestLoaderTest, AManifestThatIsNotJsonBesideAGoodOneCostsOnlyItself)
{
    // Starts like a manifest and then breaks off into four MiB of one letter, so quoting it whole
    // anywhere would show up in the size checks.
    const std::string garbage = "{\"gameId\": 9, torn" + std::string(4U * 1024 * 1024, 'g');
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-9.info", garbage}});
    service_library::LogCapture capture;
    const auto loaded = MiniManifestLoader(ProductId("1"), folder.string()).loadMiniManifests();
    EXPECT_EQ(loaded.productId.str(), "1");
    EXPECT_EQ(loaded.name, "G");
    const std::string torn = (folder / "Contents/Resources/qovgame-9.info").string();
    EXPECT_TRUE(capture.contains("The mini-manifest '" + torn + "' is no JSON object and is set aside"));
    // Goes through the lines of the whole load, not just the warning, so a quote of the file in
    // some other line would be found too.
    for (const std::string& line : capture.lines()) {
        EXPECT_LT(line.size(), 4096U);
    }
    const auto reports = m_reports.ofType("MiniManifest-Failed-Parsing");
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_LT(reports[0].properties().at("contents").size(), 1024U);
    // The shortened text states the full size, so a reader of the report can tell that it was cut.
    EXPECT_NE(reports[0].properties().at("contents").find("bytes in all"), std::string::npos);
}

// A file beside the game's own of three million numbers (six megabytes, a document of hundreds) is
// set aside by its count, before a document of it is built.
TEST_F(MiniManifestLoaderTest, AManifestOfMillionsOfValuesBesideAGoodOneIsSetAsideBeforeItIsBuilt)
{
    std::string many = R"({"gameId": "9", "languages": [0)";
    // Starts at 1 because the text already holds the first 0: 1 + 2,999,999 makes three million
    // numbers, at two bytes each about six megabytes. The result is well-formed JSON, so a syntax
    // error can't be what stops it.
    for (int index = 1; index < 3'000'000; ++index) {
        many += ",0";
    }
    many += "]}";
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-9.info", many}});
    service_library::LogCapture capture;
    // Reset after the text and the files have been written, so the memory used for building them
    // is part of the starting value and not of the growth.
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    const auto loaded = MiniManifestLoader(ProductId("1"), folder.string()).loadMiniManifests();
    // The limit leaves ample room for reading the six megabytes but not for a document of
    // hundreds.
    EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{96} * 1024 * 1024);
    EXPECT_EQ(loaded.name, "G");
    const std::string set = (folder / "Contents/Resources/qovgame-9.info").string();
    EXPECT_TRUE(capture.contains("The mini-manifest '" + set + "' is no JSON object and is set aside"));
}

// A file of the game's folder of gigabytes (sparse: it takes no disk) beside the game's own is set
// aside by its size, read to just past an answer's bytes, never whole.
TEST_F(MiniManifestLoaderTest, AManifestOfGigabytesBesideAGoodOneIsSetAsideUnread)
{
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-9.info", "{}"}});
    const std::filesystem::path large = folder / "Contents/Resources/qovgame-9.info";
    // Growing the file fills it with zero bytes after the "{}". The first factor has to be of the
    // wide type: 4 * 1024 * 1024 * 1024 is 4,294,967,296, which overflows a 32-bit int.
    std::filesystem::resize_file(large, std::uintmax_t{4} * 1024 * 1024 * 1024);
    service_library::LogCapture capture;
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    const auto loaded = MiniManifestLoader(ProductId("1"), folder.string()).loadMiniManifests();
    // Far below the four GiB of the file, yet well above the 33,554,432 bytes, or 32 MiB, which
    // the log line gives as the limit.
    EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{256} * 1024 * 1024);
    EXPECT_EQ(loaded.name, "G");
    EXPECT_TRUE(capture.contains("The mini-manifest '" + large.string() +
                                 "' is longer than 33554432 bytes and is set "
                                 "aside."))
        << ::testing::PrintToString(capture.lines());
}

TEST(MiniManifestSecretMaskingTest, MasksEverySpellingOfTheSecretMembers)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"clientSecret":"s"})", R"({"clientSecret":"***"})"},
        {R"({ "clientSecret" :  "a \"quoted\" s" , "x": 1})", R"({ "clientSecret" :  "***" , "x": 1})"},
        {R"({"client\u0053ecret": "s", "clientId": 12345})", R"({"client\u0053ecret": "***", "clientId": ***})"},
        {"{\"clientSecret\":\n\"s\"}", "{\"clientSecret\":\n\"***\"}"},
        {R"({"clientSecret": "s-cut-off)", R"({"clientSecret": "***)"},
        {R"({"clientSecret": s-unquoted, "name": "clientSecret"})", R"({"clientSecret": ***, "name": "clientSecret"})"},
        {R"({"clientSecret": ""})", R"({"clientSecret": "***"})"},
        {R"({"clientSecretX": "kept", "name": "clientId"})", R"({"clientSecretX": "kept", "name": "clientId"})"},
        {R"({"clientSecret")", R"({"clientSecret")"},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(internals::maskMiniManifestSecrets(text), masked) << text;
    }
}

// The last constructor argument decides: false accepts a cached entry, true reads the folder again
// and replaces the entry. The manifest is renamed between the steps, so the name tells which of
// the two answered.
TEST_F(MiniManifestLoaderTest, CachedContentsAreReadOnceUntilReloadedOrRemoved)
{
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}});
    service_library::LogCapture capture;
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), false).name, "G");
    writeTestFile(folder / "Contents" / "Resources" / "qovgame-1.info", baseManifest("1", "Renamed"));
    // Removes the line of the first load, which would otherwise look like a second reading of the
    // file.
    capture.clear();
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), false).name, "G");
    EXPECT_FALSE(capture.contains("Reading minimanifest")) << "the cache answered";

    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), true).name, "Renamed");
    EXPECT_EQ(capture.count("Reading minimanifest"), 1U);

    writeTestFile(folder / "Contents" / "Resources" / "qovgame-1.info", baseManifest("1", "Third"));
    // The file already says "Third", but the reload before it stored "Renamed", and that is what
    // the cache returns until it is removed.
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), false).name, "Renamed");
    MiniManifestContents::removeFromCache(ProductId("1"));
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), false).name, "Third");

    writeTestFile(folder / "Contents" / "Resources" / "qovgame-1.info", "broken");
    // The forced reload meets a file that is no JSON and throws. The entry may be replaced after a
    // load has succeeded, not before, or the last check would find nothing to answer with.
    EXPECT_THROW(MiniManifestContents(folder.string(), ProductId("1"), true), MiniManifestLoadingError);
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), false).name, "Third")
        << "a failed load leaves the entry";
}

// A product's contents cached from one folder never answer for another: an empty copy of the
// game elsewhere fails to load instead of passing for the game.
TEST_F(MiniManifestLoaderTest, ContentsCachedFromOneFolderDoNotAnswerForAnother)
{
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}});
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), false).installationPath, folder.string());
    const auto other = m_games.path() / "Copy.app";
    std::filesystem::create_directories(other);
    // Cached contents are allowed here and product 1 is cached, but for G.app. The load therefore
    // goes to the empty folder, where there is no manifest to find.
    EXPECT_THROW(MiniManifestContents(other.string(), ProductId("1"), false), MiniManifestLoadingError);

    // The same product id under another name, so an answer taken from the entry of G.app would be
    // noticed at once.
    const auto moved =
        writeBundle(m_games.path(), "Moved.app", {{"qovgame-1.info", baseManifest("1", "Moved")}}, {{"bin/g", "game"}});
    const MiniManifestContents contents(moved.string(), ProductId("1"), false);
    EXPECT_EQ(contents.name, "Moved");
    EXPECT_EQ(contents.installationPath, moved.string());
    EXPECT_EQ(MiniManifestContents(moved.string(), ProductId("1"), false).name, "Moved") << "cached for that folder";
}

// Merges records made by hand instead of files, so that the order of merging is set by the test
// and not by the folder.
TEST_F(MiniManifestLoaderTest, TwoDlcFilesOfOneIdKeepTheFirstTitleAndEqualTasksCollapse)
{
    MiniManifestContents contents(m_games.string());
    MiniManifestLoader::RawMiniManifest base;
    // Equal ids mark the base game; the record with gameId 2 and rootGameId 1 is a DLC of it and
    // goes into dlcs.
    base.gameId = base.rootGameId = ProductId("1");
    base.name = "G";
    MiniManifestLoader::RawMiniManifest first;
    first.gameId = ProductId("2");
    first.rootGameId = ProductId("1");
    first.name = "First";
    first.buildId = 9ULL;
    MiniManifestLoader::RawMiniManifest second = first;
    second.name = "Second";
    second.buildId = fundamentals::nullOpt;
    // Base and first DLC carry the same action, which has to end up in the contents once. The
    // second DLC was copied before this line and so brings no action.
    base.launchActions = first.launchActions = {LaunchAction(LaunchType::File, LaunchCategory::Undefined, "G", "x",
                                                             "bin/g", "", "", "", false, false, false, {})};
    service_library::LogCapture capture;
    // The order counts in two opposite ways: the first title of DLC 2 is kept, while the build id
    // follows the latest record. It goes from none to 9 and back to none, as an absent value
    // overwrites as well.
    MiniManifestLoader::mergeRawMiniManifestIntoContents(base, contents);
    MiniManifestLoader::mergeRawMiniManifestIntoContents(first, contents);
    MiniManifestLoader::mergeRawMiniManifestIntoContents(second, contents);
    EXPECT_EQ(contents.dlcs.at(ProductId("2")), "First");
    EXPECT_EQ(capture.count("Another dlc 'First' was found with the same productId 2 in minimanifests with title: "
                            "Second."),
              1U);
    EXPECT_EQ(contents.launchActions.size(), 1U);
    EXPECT_FALSE(contents.buildId.hasValue()) << "the last file decides";
}

// What a load gave, as text: the contents it made or the error it threw, and every line it logged.
std::string readAheadTestOutcome(const std::filesystem::path& folder, MiniManifestLoader loader)
{
    // Set up before the load and read after it in both cases, so an error is compared together
    // with the lines logged on the way to it.
    service_library::LogCapture capture;
    std::string outcome;
    try {
        const MiniManifestContents contents = loader.loadMiniManifests();
        outcome = contents.productId.str() + "|" + contents.name + "|" + contents.installationPath + "|" +
                  contents.language.code() + "|" +
                  (contents.buildId ? std::to_string(*contents.buildId) : std::string("none"));
        for (const auto& [dlc, title] : contents.dlcs) {
            outcome += "|dlc " + dlc.str() + " " + title;
        }
        for (const auto& action : contents.launchActions) {
            outcome += "|action " + action.name + " " + action.path + " " + std::to_string(action.isPrimary);
        }
    } catch (const error_handling::TracedError& error) {
        // Replaces the text of the contents, so a load that fails can't pass for one that
        // succeeded.
        outcome = "error " + error.message();
    }
    for (const auto& line : capture.lines()) {
        // The second of two equal problem reports in a row is held back; which load sent it says nothing.
        if (line.find("Discarding problem report because") == std::string::npos) {
            outcome += "\n" + line;
        }
    }
    return outcome + " in " + folder.string();
}

// The files of a folder read ahead give the load the same contents, errors and log lines as the
// load reading the folder itself.
TEST_F(MiniManifestLoaderTest, FilesReadAheadLoadAsTheFolderDoes)
{
    const std::vector<std::map<std::string, std::string>> folders = {
        {},
        {{"qovgame-1.info", baseManifest("1", "G", "bin/g", R"(, "buildId": 5)")},
         {".qovgame-2.info", dlcManifest("2", "1", "D")},
         {"QOVGAME-3.INFO", dlcManifest("3", "1", "E")},
         {"notes.txt", "not a manifest"}},
        {{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-1.id", R"({"buildId": 77})"}},
        {{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-1.id", R"({"buildId":"abc"})"}},
        {{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-1.id", "[1, 2]"}},
        {{"qovgame-1.info", baseManifest("1", "G", "bin/missing")}},
        {{"qovgame-2.info", dlcManifest("2", "1", "D")}},
        {{"qovgame-1.info", R"({"gameId": 1, "name": "G"})"}},
        {{"qovgame-1.info", baseManifest("1", "G")}, {"qovgame-5.info", R"({"gameId": "x5"})"}},
        {{"qovgame-1.info", R"({"gameId": 1, "clientSecret": "s" oops)"}},
        {{"qovgame-1.info", ""}},
        // Primary play tasks of plain texts and of one the document reader reads, found or not.
        {{"qovgame-1.info", R"({"gameId": 1, "rootGameId": 1, "name": "G", "language": "English", "playTasks": [)"
                            R"({"type": "FileTask", "category": "game", "isPrimary": true, "name": "A", )"
                            R"("path": "bin/missing"}, {"type": "FileTask", "category": "game", )"
                            R"("isPrimary": true, "name": "B", "path": "bin/g"}]})"}},
        {{"qovgame-1.info", baseManifest("1", "G\\u0021", "bin/missing")},
         {"qovgame-2.info", R"({"gameId": 2, "rootGameId": 1, "name": "D", "playTasks": [{"type": "FileTask", )"
                            R"("category": "game", "isPrimary": true, "name": "Play D", "path": "bin/g"}]})"}},
        {{"qovgame-1.info", baseManifest("1", "G\\u0021", "bin/g")},
         {"qovgame-2.info", R"({"gameId": 2, "rootGameId": 1, "name": "D", "playTasks": [{"type": "FileTask", )"
                            R"("category": "game", "isPrimary": true, "name": "Play D", "path": "bin/missing"}]})"}},
    };
    for (std::size_t index = 0; index < folders.size(); ++index) {
        // A folder of its own for each row, since files left from the row before would be merged
        // into the next.
        const auto folder = m_games.path() / ("readAhead" + std::to_string(index)) / "G.app";
        writeBundle(folder.parent_path(), "G.app", folders[index], {{"bin/g", "game"}});
        if (index == 1) {
            // A folder where a mini-manifest's name should be, and a link to one.
            writeTestFile(folder / "Contents" / "Resources" / "qovgame-9.info" / "nested.info", "a folder");
            // The link leads to the manifest of product 3, so two names in the folder give the
            // same content. However the load treats that, the reading has to arrive at the same
            // contents and lines.
            std::filesystem::create_symlink(folder / "Contents" / "Resources" / "QOVGAME-3.INFO",
                                            folder / "Contents" / "Resources" / "qovgame-4.info");
        }
        // An expected id changes the path of a load: the folder with just a DLC fails verification
        // without one and fails the comparison of ids when 1 is expected.
        for (const auto& expected :
             {fundamentals::Optional<ProductId>(), fundamentals::Optional<ProductId>(ProductId("1"))}) {
            SCOPED_TRACE(std::to_string(index) + " " + (expected ? "expecting 1" : "expecting none"));
            const std::string general = readAheadTestOutcome(folder, MiniManifestLoader(expected, folder.string()));
            // The folder is read while the arguments are evaluated, before the log capture in the
            // helper begins. Lines the reading itself logged would be missing from the outcome, so
            // the load has to log what the general one does.
            const std::string readAhead = readAheadTestOutcome(
                folder, MiniManifestLoader(expected, folder.string(), readMiniManifestFolder(folder.string())));
            EXPECT_EQ(readAhead, general);
        }
    }
    // A missing folder and an empty path read ahead as they load.
    for (const std::string& path : {(m_games.path() / "missing").string(), std::string()}) {
        // Here too the reading happens outside the helper's try block, so it has to return
        // normally for a missing folder; an exception from it would end the test instead of being
        // compared.
        EXPECT_EQ(
            readAheadTestOutcome(path, MiniManifestLoader(fundamentals::nullOpt, path, readMiniManifestFolder(path))),
            readAheadTestOutcome(path, MiniManifestLoader(fundamentals::nullOpt, path)));
    }
}

// A load from files read ahead takes the records of their plain texts and the answers for their
// primary play tasks' files as they were read, and reads what the reading left out itself.
TEST_F(MiniManifestLoaderTest, RecordsAndFileAnswersReadAheadStandForTheLoad)
{
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}});
    MiniManifestFolderReading reading = readMiniManifestFolder(folder.string());
    ASSERT_EQ(reading.plainRecords.size(), 1U);
    ASSERT_TRUE(reading.plainRecords[0].has_value());
    EXPECT_EQ(reading.plainRecords[0]->name, "G");
    // Pairs the path as the manifest spells it with whether the file was there, so the load can
    // verify the primary task without looking again.
    EXPECT_EQ(reading.primaryFiles, (PlayTaskFileChecks{{"bin/g", true}}));
    // Copied before the reading is moved into a loader further down. Clearing both members leaves
    // the files' texts but none of the prepared answers.
    MiniManifestFolderReading withoutRecords = reading;
    withoutRecords.plainRecords.clear();
    withoutRecords.primaryFiles.clear();

    // From here on the answer stored as true is out of date, which tells a load that uses it from
    // one that looks at the disk.
    std::filesystem::remove(folder / "bin" / "g");
    EXPECT_EQ(MiniManifestLoader(ProductId("1"), folder.string(), std::move(reading)).loadMiniManifests().name, "G")
        << "the primary play task's file was there when the folder was read";
    // The plain load looks for bin/g now and misses it, which confirms that the success above came
    // from the stored answer.
    EXPECT_EQ(loadError(folder, ProductId("1")),
              "Mini-manifest verification failed for product 1; problems: Primary Play Task is invalid.;");
    EXPECT_EQ(test_support::errorMessageOf([&] {
                  MiniManifestLoader(ProductId("1"), folder.string(), std::move(withoutRecords)).loadMiniManifests();
              }),
              loadError(folder, ProductId("1")))
        << "a reading without records looks for the file itself";

    const MiniManifestFolderReading missing = readMiniManifestFolder(folder.string());
    EXPECT_EQ(missing.primaryFiles, (PlayTaskFileChecks{{"bin/g", false}}));
    // The opposite case: the file is back, but the reading taken without it says false, and the
    // load fails on that answer.
    writeTestFile(folder / "bin" / "g", "game");
    EXPECT_EQ(test_support::errorMessageOf(
                  [&] { MiniManifestLoader(ProductId("1"), folder.string(), missing).loadMiniManifests(); }),
              "Mini-manifest verification failed for product 1; problems: Primary Play Task is invalid.;");
}

// Files read ahead serve the one load they were given to; the cache still answers first, and a
// loader's second load reads the folder as it is then.
TEST_F(MiniManifestLoaderTest, FilesReadAheadServeOneLoadAfterTheCache)
{
    const auto folder = bundle({{"qovgame-1.info", baseManifest("1", "G")}});
    // Taken while the manifest says "G" and kept for later, when the cache holds "Renamed"; the
    // differing names show which one is used.
    MiniManifestFolderReading early = readMiniManifestFolder(folder.string());
    MiniManifestLoader loader(ProductId("1"), folder.string(), readMiniManifestFolder(folder.string()));
    writeTestFile(folder / "Contents" / "Resources" / "qovgame-1.info", baseManifest("1", "Renamed"));
    EXPECT_EQ(loader.loadMiniManifests().name, "G") << "the files as they were read";
    // The first load used up the reading, so this one goes to the folder and finds the new name.
    EXPECT_EQ(loader.loadMiniManifests().name, "Renamed");

    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), false).name, "Renamed");
    // The reading passed in would give "G", so "Renamed" can have come just from the cache, which
    // is asked first.
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), std::move(early)).name, "Renamed")
        << "the cached contents answered";
    // With the entry gone the constructor has to load from the reading it is given.
    MiniManifestContents::removeFromCache(ProductId("1"));
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), readMiniManifestFolder(folder.string())).name,
              "Renamed");
    // The manifest changes once more so that the last check can tell a cached answer, "Renamed",
    // from a fresh reading, which would give "Third".
    writeTestFile(folder / "Contents" / "Resources" / "qovgame-1.info", baseManifest("1", "Third"));
    EXPECT_EQ(MiniManifestContents(folder.string(), ProductId("1"), false).name, "Renamed")
        << "the load from files read ahead was cached";
}

}  // namespace
}  // namespace tolvan::offline_products
