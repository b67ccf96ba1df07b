/*
 * Checks how manifest entries of generation 1 become installable files, language size estimates
 * and filled product contents. Single entries go straight from JSON text through the converter,
 * while whole builds are published on a local CDN, parsed and filled as one chain. In both cases
 * the resulting files are rendered as one line of text each, so kind, path, hashes and chunk
 * sources are compared together. The fixture's CDN, sender and abort signal are shared by the
 * steps of a test: hit counts add up over its requests, and a raised abort signal also affects
 * later fills.
 */
#include "content_system/ProductContents.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/MultiCdnEventCollector.h"
#include "content_system/internals/SecureUrlProvider.h"
#include "content_system/internals/generation1/DepotManifests.h"
#include "content_system/internals/generation1/ProductManifest.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "hashing/Hashing.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/ManualClock.h"
#include "test_support/TestBuildGeneration1.h"

#include <Poco/Exception.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvan::content_system {
namespace {

namespace g1 = internals::generation1;
namespace csb = content_system_base;
using fundamentals::ProductId;
using fundamentals::language::Language;
using test_support::errorMessageOf;
using test_support::Generation1TestBuildSpec;
using test_support::Generation1TestFile;
using test_support::TestBuildGeneration1;

// "Kind path md5 sha256 attributes [source@offset+size ...]" or, for a link, its target.
std::string generation1FileText(const csb::ProductContentFile& file)
{
    // The dynamic type is part of what is tested, so the casts below go from the more specific
    // kinds to the general ones. Support and dependency files are also game files; asking for
    // GameFile first would print the wrong kind for them. A type that matches no cast keeps this
    // default name.
    std::string kind = "ProductContentFile";
    std::string extra;
    if (const auto* executable = dynamic_cast<const csb::ExecutableSupportFile*>(&file)) {
        kind = "ExecutableSupportFile";
        // Arguments are collected apart and appended last, so they follow the chunk list: "... at
        // 0;] arg=--quiet".
        for (const std::string& argument : executable->arguments) {
            extra += " arg=" + argument;
        }
    } else if (dynamic_cast<const csb::SupportFile*>(&file)) {
        kind = "SupportFile";
    } else if (dynamic_cast<const csb::DependencyFile*>(&file)) {
        kind = "DependencyFile";
    } else if (dynamic_cast<const csb::GameFile*>(&file)) {
        kind = "GameFile";
    } else if (dynamic_cast<const csb::SupportDirectory*>(&file)) {
        kind = "SupportDirectory";
    } else if (dynamic_cast<const csb::DependencyDirectory*>(&file)) {
        kind = "DependencyDirectory";
    } else if (dynamic_cast<const csb::Directory*>(&file)) {
        kind = "Directory";
    } else if (const auto* link = dynamic_cast<const csb::SymbolicLink*>(&file)) {
        // Leaves at once, so a link's text never gets hashes, attributes or a chunk list.
        return "SymbolicLink " + file.installPathFileName() + " -> " + link->targetPath;
    }
    std::string text = kind + " " + file.installPathFileName();
    // A second cast, independent of the kind found above: it adds hashes, attributes and chunks
    // for support and dependency files as well, while directories end after their path. An absent
    // SHA-256 prints as "-", which keeps the number of fields constant.
    if (const auto* game = dynamic_cast<const csb::GameFile*>(&file)) {
        text += " " + file.md5() + " " + file.sha256().valueOr("-") + " " +
                std::to_string(csb::toUInt8(game->attributes())) + " [";
        for (const csb::FileChunk& chunk : game->chunks()) {
            // For a file of 3 bytes at offset 7 of source u with hash h2 this gives "u@7+3 h2/h2
            // 3/3 at 0;": source, offset and size, then the plain and compressed hash, the plain
            // and compressed size, and the position in the installed file. The closing semicolon
            // separates several chunks.
            text += fmt::format("{}@{}+{} {}/{} {}/{} at {};", chunk.downloadUrl(), chunk.offsetInDownloadLocation(),
                                chunk.size(), chunk.hash(), chunk.compressedHash(), chunk.size(),
                                chunk.compressedSize(), chunk.offsetInInstallLocation());
        }
        text += "]";
    }
    return text + extra;
}

// Parses one entry, converts it and renders the result, turning both expected exception types into
// text so that one table can hold successes and refusals side by side. The prefixes tell a refusal
// by the converter from an error raised inside the JSON library. Other exception types pass
// through and fail the test. Giving a target folder makes the entry a dependency's.
std::string generation1Converted(const std::string& entryJson, const fundamentals::Optional<std::string>& targetDir,
                                 const std::vector<csb::SupportInfo>& supports = {})
{
    const auto entry = json::Object::parse(entryJson);
    // No table row expects this text, so a typing error in a row's JSON shows up as a mismatch
    // instead of a dereferenced empty result.
    if (!entry) {
        return "not JSON";
    }
    try {
        return generation1FileText(*g1::toProductContentFile(entry->underlying(), supports, targetDir));
    } catch (const csb::ManifestParsingError& error) {
        // A refusal is compared by its full message, a Poco error only by the fixed name of its
        // exception type, such as "Invalid access", so details of the library's message do not
        // matter.
        return "refused: " + error.message();
    } catch (const Poco::Exception& error) {
        return std::string("JSON library: ") + error.name();
    }
}

// Held as std::string so that the tables can join them to literals with +. An entry of size 0 that
// brings no hash has to receive this value.
const std::string generation1EmptyMd5(hashing::md5HashOfEmptyFile);
// Expected for empty dependency files only; empty game and support files print "-" in this place.
const std::string generation1EmptySha256(hashing::sha256HashOfEmptyFile);

// Runs every row through the same converter with the same support commands. The presence of a
// target folder is what separates the dependency rows from the others.
TEST(Generation1FileEntries, EveryKindAsOneTable)
{
    // The first command spells SUPPORT/Setup.sh in another case than the entry's support/setup.sh
    // and must match all the same, which is why that row expects --quiet.
    const std::vector<csb::SupportInfo> supports = {{"1207", "/opt/Tolvan/SUPPORT/Setup.sh", "--quiet"},
                                                    {"1207", "other/setup.sh", "--second"}};
    const fundamentals::Optional<std::string> none;
    // The target folder goes directly before the file name, not before the whole path: x.dll
    // becomes __redist/vc/x.dll, but /bin/x.dll becomes bin/__redist/vc/x.dll.
    const fundamentals::Optional<std::string> redist(std::string("__redist/vc"));
    struct Case {
        std::string entry;
        fundamentals::Optional<std::string> targetDir;
        std::string expected;
    };
    // In the attribute number executable counts 1 and hidden 2. The setup.sh row expects 3
    // although its entry only says hidden, because a matching command also makes the file
    // executable. Flags are read loosely: null and {} count as unset, "yes" and 1 as set. The
    // refusal rows have their keys in alphabetical order and no spaces, since the message quotes
    // the object as Poco writes it, not the text that was parsed.
    const std::vector<Case> cases = {
        // Game files: one chunk of the blob, the same bytes compressed and not.
        {R"({"path": "/bin/game", "size": 1000, "hash": "h1", "url": "1207/main.bin", "offset": 5000,
             "executable": true})",
         none, "GameFile bin/game h1 - 1 [1207/main.bin@5000+1000 h1/h1 1000/1000 at 0;]"},
        {R"({"path": "empty.txt", "size": 0, "hidden": true})", none,
         "GameFile empty.txt " + generation1EmptyMd5 + " - 2 []"},
        {R"({"path": "a.txt", "size": 0, "executable": null, "hidden": "yes", "support": {}})", none,
         "GameFile a.txt " + generation1EmptyMd5 + " - 2 []"},
        // Support files: the front folder goes; a command whose executable ends with the path makes it
        // run, the first matching command winning.
        {R"({"path": "app/support/setup.sh", "size": 3, "hash": "h2", "url": "u", "offset": 7, "support": true,
             "hidden": true})",
         none, "ExecutableSupportFile support/setup.sh h2 - 3 [u@7+3 h2/h2 3/3 at 0;] arg=--quiet"},
        {R"({"path": "app/readme.txt", "size": 0, "support": true, "executable": true})", none,
         "SupportFile readme.txt " + generation1EmptyMd5 + " - 1 []"},
        {R"({"path": "readme.txt", "size": 0, "support": true})", none,
         "SupportFile readme.txt " + generation1EmptyMd5 + " - 0 []"},
        {R"({"path": "app", "directory": true, "support": true})", none, "SupportDirectory app/"},
        {R"({"path": "app/icons", "directory": true, "support": true})", none, "SupportDirectory icons/"},
        {R"({"path": "saves/slot", "directory": true})", none, "Directory saves/slot"},
        {R"({"path": "lib", "symlinkType": "file", "target": "../shared/lib"})", none,
         "SymbolicLink lib -> ../shared/lib"},
        // Dependency files: below the target folder, SHA-256 only when given or empty.
        {R"({"path": "setup.exe", "size": 0})", redist,
         "DependencyFile __redist/vc/setup.exe " + generation1EmptyMd5 + " " + generation1EmptySha256 + " 0 []"},
        {R"({"path": "/bin/x.dll", "size": 4, "hash": "h3", "url": "vc/blob", "offset": 9, "executable": true})",
         redist, "DependencyFile bin/__redist/vc/x.dll h3 - 1 [vc/blob@9+4 h3/h3 4/4 at 0;]"},
        {R"({"path": "x.dll", "size": 4, "hash": "h3", "sha256": "s3", "url": "vc/blob", "offset": 0})", redist,
         "DependencyFile __redist/vc/x.dll h3 s3 0 [vc/blob@0+4 h3/h3 4/4 at 0;]"},
        {R"({"path": "x.dll", "size": 4, "hash": "h3", "sha256": null, "url": "vc/blob", "offset": 0})", redist,
         "DependencyFile __redist/vc/x.dll h3 - 0 [vc/blob@0+4 h3/h3 4/4 at 0;]"},
        {R"({"path": "docs", "directory": true, "executable": true})", redist, "DependencyDirectory __redist/vc/docs"},
        // Combinations no kind supports.
        {R"({"directory":true,"executable":true,"path":"d"})", none,
         R"(refused: The strong type does not support installed file attributes. JSON Contents: )"
         R"({"directory":true,"executable":true,"path":"d"})"},
        {R"({"path":"l","symlinkType":1,"target":"t"})", redist,
         R"(refused: Symbolic links in dependencies are not supported. JSON Contents: {"path":"l","symlinkType":1,"target":"t"})"},
        {R"({"path":"l","support":true,"symlinkType":true,"target":"t"})", none,
         R"(refused: Symbolic links in support folders are not supported JSON Contents: )"
         R"({"path":"l","support":true,"symlinkType":true,"target":"t"})"},
        {R"({"hidden":1,"path":"l","symlinkType":true,"target":"t"})", none,
         R"(refused: The strong type does not support installed file attributes. JSON Contents: )"
         R"({"hidden":1,"path":"l","symlinkType":true,"target":"t"})"},
        {R"({"path":"a"})", none,
         R"(refused: Failed to determine the supplied type of ProductContentFile.  JSON Contents: {"path":"a"})"},
        {R"({"directory": null, "path": "d"})", none, "JSON library: Invalid access"},
        {R"({"path": "a", "size": 5, "url": "u", "offset": 0})", none, "JSON library: Invalid access"},
    };
    for (const Case& entry : cases) {
        // All rows share this one assertion, so the entry is printed to show which of them failed.
        EXPECT_EQ(generation1Converted(entry.entry, entry.targetDir, supports), entry.expected) << entry.entry;
    }
    // The path loses its front folder b and becomes tools/run.sh, which neither command's
    // executable ends with, so no argument appears and the attributes stay 0.
    EXPECT_EQ(generation1Converted(R"({"path": "b/tools/run.sh", "size": 0, "support": true})", none, supports),
              "SupportFile tools/run.sh " + generation1EmptyMd5 + " - 0 []")
        << "without a matching command the file only lies among the support files";
}

// Covers each way a path can climb out: parent segments, a path still absolute after trimming,
// backslashes as separators, and a target folder that leaves although the file's own path is
// harmless.
TEST(Generation1FileEntries, PathsThatLeaveTheirFolderAreRefused)
{
    const fundamentals::Optional<std::string> none;
    // The last member is the path as the message quotes it, which may differ from the one in the
    // entry: //etc/passwd loses one slash and is named '/etc/passwd', and in the dependency rows
    // the target folder is named instead of the file.
    struct Case {
        std::string entry;
        fundamentals::Optional<std::string> targetDir;
        std::string named;
    };
    // In a/../../x the walk goes down one folder and up two, ending above the start, so looking
    // only at the first segment would not catch it. The support row expects '../x' in full:
    // dropping the front folder first would leave a plain x, so the check has to come before that
    // step.
    for (const Case& entry : std::vector<Case>{
             {R"({"path": "../../x", "size": 0})", none, "'../../x'"},
             {R"({"path": "//etc/passwd", "size": 0})", none, "'/etc/passwd'"},
             {R"({"path": "a/../../x", "directory": true})", none, "'a/../../x'"},
             {R"({"path": "../x", "size": 0, "support": true})", none, "'../x'"},
             {R"({"path": "../l", "symlinkType": true, "target": "t"})", none, "'../l'"},
             {R"({"path": "x.dll", "size": 0})", std::string("../../x"), "'../../x'"},
             {R"({"path": "bin/x.dll", "size": 0})", std::string("/abs"), "'/abs'"},
             {R"({"path": "..\\..\\x", "size": 0})", none, R"('..\..\x')"},
         }) {
        const std::string result = generation1Converted(entry.entry, entry.targetDir);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test that gives 0 on success. The quoted JSON after the prefix is left out
        // because its spacing and key order differ from the entry's.
        EXPECT_EQ(result.rfind("refused: The path " + entry.named +
                                   " does not stay below the installation folder. "
                                   "JSON Contents: ",
                               0),
                  0U)
            << result;
    }
}

// Neutral sizes are added to every language found, and only depots of the base product or of a
// listed DLC take part.
TEST(Generation1SizeEstimates, PerLanguageWithNeutralDepotsSpread)
{
    const Language english = Language::fromEnglishName("English");
    const Language german = Language::fromEnglishName("German");
    // Both the parse result and its contents are used unchecked, so the text must be a valid array
    // of objects. Without a second argument only depots of 1207 count.
    const auto estimate = [](const std::string& depots, std::set<ProductId> dlcs = {}) {
        return g1::estimateSizesForDepots(ProductId("1207"), dlcs,
                                          json::Array<json::Object>::parse(depots)->underlying());
    };
    using Sizes = SizeEstimatePerLanguage;
    // English gets 100 + 50 = 150 and German 7 + 50 = 57, the 50 coming from the neutral depot.
    // The 1000 of product 1400 is dropped because it is neither the base product nor in the DLC
    // set. Both numbers of an estimate are equal, as a depot states a single size.
    EXPECT_EQ(estimate(R"([{"gameIDs": ["1207"], "size": 100, "languages": ["English"]},
                           {"gameIDs": ["1207"], "size": 50},
                           {"gameIDs": ["1300"], "size": 7, "languages": ["German"]},
                           {"gameIDs": ["1400"], "size": 1000}])",
                       {ProductId("1300")}),
              (Sizes{{english, {150, 150}}, {german, {57, 57}}}))
        << "neutral sizes count for every language; depots of other products do not count";
    // With no other language to spread over, the neutral sizes stay under the neutral language
    // itself: 50 + 5 = 55. A depot without languages and one that lists "Neutral" are treated
    // alike.
    EXPECT_EQ(estimate(R"([{"gameIDs": ["1207"], "size": 50}, {"gameIDs": ["1207"], "size": 5,
                           "languages": ["Neutral"]}])"),
              (Sizes{{Language::NeutralLanguage, {55, 55}}}));
    // One depot lacks its size and the other its gameIDs. Each is logged and left out, and the
    // estimate comes back empty instead of failing.
    service_library::LogCapture capture;
    EXPECT_EQ(estimate(R"([{"gameIDs": ["1207"]}, {"redist": "vc", "size": 3}])"), Sizes{});
    EXPECT_EQ(capture.count("1207 depot definition lacks 'gameIDs' or 'size' information. Unable to estimate its "
                            "size. Depot contents: "),
              2U);
    // A product ID of the wrong type, unlike an absent key, fails the whole estimate, and the
    // caller sees one general message.
    EXPECT_EQ(errorMessageOf([&] { (void)estimate(R"([{"gameIDs": [7], "size": 1}])"); }),
              "Failed to estimate sizes per language");
}

// Gives each test its own CDN and sender, so hit counts and published files do not carry over from
// one test to another.
class Generation1FillFixture : public testing::Test {
protected:
    // Goes from the served manifest text to filled contents: parse, wrap the result as raw
    // information, then let the filler fetch depot manifests through the sender. Exceptions pass
    // through to the test, and the contents are lost with them; a test that needs to look at
    // half-filled contents has to call the filler itself. A raised abort signal does not throw but
    // yields empty contents.
    ProductContents fill(TestBuildGeneration1& build, const Language& language)
    {
        const g1::ParsedManifest parsed = g1::parseManifest(build.repositoryManifestJson());
        RawProductInformation raw;
        // The whole root object is kept here, not just its product member, because the filler
        // looks up "product" in it again.
        raw.manifest = json::Object(parsed.manifest);
        raw.depots = json::Array<json::Object>(parsed.depots);
        raw.generation = 1;
        raw.buildId = build.spec().buildId;
        ProductContents contents(ProductId(build.spec().productId), 1, raw.buildId, language, "1.0");
        g1::fillProductContents(sender, abort, fundamentals::PauseSignal::nonPauseable_, language, raw, contents);
        return contents;
    }

    // Keeps the order of the files, so the comparisons also check the order in which depots and
    // entries were read.
    static std::vector<std::string> texts(const csb::ProductContentFiles& files)
    {
        std::vector<std::string> result;
        for (const auto& file : files) {
            result.push_back(generation1FileText(*file));
        }
        return result;
    }

    // Has to stand before the sender, which is constructed from it; members are built in this
    // order and destroyed in reverse.
    test_support::LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
    fundamentals::AbortSignal abort;
    const Language english = Language::fromEnglishName("English");
};

// Sets only path and content; flags such as executable or support are set by the test afterwards.
Generation1TestFile generation1File(std::string path, std::string content)
{
    Generation1TestFile file;
    file.path = std::move(path);
    file.content = std::move(content);
    return file;
}

// Fills one English build in which each depot and redistributable meets a different rule: matching
// language, no language, another language, a DLC, a shared depot and an explicit target folder.
TEST_F(Generation1FillFixture, OneLanguageOfSeveralProductsWithRedistributables)
{
    Generation1TestBuildSpec spec;
    spec.products = {{"1207", "Tolvan Game"}, {"1300", "Tolvan Soundtrack"}};
    Generation1TestFile launcher = generation1File("/bin/game", "#!/bin/sh\necho game\n");
    launcher.executable = true;
    Generation1TestFile setup = generation1File("app/support/setup.sh", "setup");
    setup.support = true;
    // A directory entry has no content; it is put last in its depot and is expected without any
    // chunk.
    Generation1TestFile saves;
    saves.path = "saves";
    saves.directory = true;
    // The positions matter: chunk(0, 2, ...) and depotManifestPath(2) below refer to depots and
    // files by index. Depot 0 is English, depot 1 has no language and belongs to both products,
    // depot 2 is German and must be skipped, depot 3 belongs to the DLC alone.
    spec.depots = {
        {{"1207"},
         std::vector<std::string>{"English"},
         {launcher, generation1File("data/a.dat", "AAAA"), setup, saves}},
        {{"1207", "1300"}, std::nullopt, {generation1File("shared/common.dat", "common")}},
        {{"1207"}, std::vector<std::string>{"German"}, {generation1File("data/de.dat", "deutsch")}},
        {{"1300"}, std::vector<std::string>{"English", "Neutral"}, {generation1File("music/track.ogg", "ogg")}},
    };
    // Ends with support/setup.sh, the path that app/support/setup.sh has after losing its front
    // folder, so the file becomes an executable one with this argument.
    spec.supportCommands = {{"/Applications/Tolvan/support/setup.sh", "--install"}};
    // The executable path of vcredist has a doubled slash and a "./" on purpose: it must still be
    // matched to the installed __redist/vcredist/setup.exe.
    spec.redistributables = {
        {"vcredist",
         std::nullopt,
         "__redist//vcredist/./setup.exe",
         "/quiet",
         std::nullopt,
         {generation1File("setup.exe", "MZ"), generation1File("lib/x.dll", "dll")}},
        {"physx", std::vector<std::string>{"German"}, "", "", std::nullopt, {generation1File("p", "p")}},
        {"openal", std::nullopt, "", "", std::string("/deps/openal"), {generation1File("al.so", "al")}},
    };
    TestBuildGeneration1 build(cdn, spec);
    const ProductContents contents = fill(build, english);

    // Builds the expected chunk text from the test build's own blob name and offsets, so the
    // expectations hold if contents change length. Hash and size appear twice because the blobs
    // are not compressed.
    const auto chunk = [&build](std::size_t depot, std::size_t file, const std::string& bytes) {
        const std::string md5 = TestBuildGeneration1::md5Of(bytes);
        return fmt::format("{}@{}+{} {}/{} {}/{} at 0;", build.blobSource(depot), build.offsetOf(depot, file),
                           bytes.size(), md5, md5, bytes.size(), bytes.size());
    };
    EXPECT_EQ(texts(contents.base()),
              (std::vector<std::string>{
                  "GameFile bin/game " + TestBuildGeneration1::md5Of(launcher.content) + " - 1 [" +
                      chunk(0, 0, launcher.content) + "]",
                  "GameFile data/a.dat " + TestBuildGeneration1::md5Of("AAAA") + " - 0 [" + chunk(0, 1, "AAAA") + "]",
                  "ExecutableSupportFile support/setup.sh " + TestBuildGeneration1::md5Of("setup") + " - 1 [" +
                      chunk(0, 2, "setup") + "] arg=--install",
                  "Directory saves",
                  "GameFile shared/common.dat " + TestBuildGeneration1::md5Of("common") + " - 0 [" +
                      chunk(1, 0, "common") + "]",
              }));
    // Stops the test here if the DLC is absent, as the lookup below would otherwise throw.
    ASSERT_EQ(contents.dlcs().size(), 1U);
    EXPECT_EQ(
        texts(contents.dlcs().at(ProductId("1300"))),
        (std::vector<std::string>{
            "GameFile shared/common.dat " + TestBuildGeneration1::md5Of("common") + " - 0 [" + chunk(1, 0, "common") +
                "]",
            "GameFile music/track.ogg " + TestBuildGeneration1::md5Of("ogg") + " - 0 [" + chunk(3, 0, "ogg") + "]",
        }))
        << "a depot of two products gives each its own copy";
    // The language is checked on the depot's entry in the build manifest, so skipping it costs no
    // request.
    EXPECT_EQ(cdn.servedAnywhere(build.depotManifestPath(2)), 0) << "a depot of another language is not read";
    // The depot shared by two products asks for its link once, and the German depot and physx ask
    // for none.
    EXPECT_EQ(cdn.contentService().hits("/open_link"), 3U + 2U) << "three game depots, two redistributable depots";

    ASSERT_EQ(contents.dependencies().size(), 2U) << "the German redistributable is skipped";
    const csb::QovSuppliedDependency& vcredist = contents.dependencies()[0];
    EXPECT_EQ(vcredist.name(), "vcredist");
    // The path is reported exactly as the manifest spells it; only the search for the matching
    // file ignores the doubled slash and the dot.
    EXPECT_EQ(vcredist.executableInformation(),
              (csb::DependencyExecutableInformation{"__redist//vcredist/./setup.exe", "/quiet"}));
    const std::string mz = TestBuildGeneration1::md5Of("MZ");
    const std::string dll = TestBuildGeneration1::md5Of("dll");
    // Both files lie in one blob: setup.exe takes 2 bytes from offset 0, so x.dll starts at 2 with
    // 3 bytes.
    EXPECT_EQ(
        texts(vcredist.files()),
        (std::vector<std::string>{
            fmt::format("DependencyFile __redist/vcredist/setup.exe {} - 0 [vcredist/blob-0.bin@0+2 {}/{} 2/2 at 0;]",
                        mz, mz, mz),
            fmt::format("DependencyFile lib/__redist/vcredist/x.dll {} - 0 [vcredist/blob-0.bin@2+3 {}/{} 3/3 at 0;]",
                        dll, dll, dll),
        }));
    ASSERT_EQ(contents.dependencies()[1].files().size(), 1U);
    EXPECT_EQ(contents.dependencies()[1].files()[0]->installPathFileName(), "deps/openal/al.so")
        << "one leading slash of the target folder goes";
    EXPECT_EQ(cdn.contentService().hits("/redists/repository"), 2U) << "fetched anew for every redistributable";
}

// The other tests compare chunk sources as text; this one follows them to the served bytes, so a
// source or offset that merely looks right would fail here.
TEST_F(Generation1FillFixture, ChunkSourcesLeadToTheFilesBytes)
{
    Generation1TestBuildSpec spec;
    // Two files in one depot share a blob, so a wrong offset would return bytes of the other file.
    spec.depots = {
        {{"1207"}, std::nullopt, {generation1File("a.dat", "first file"), generation1File("b.dat", "second")}}};
    spec.redistributables = {
        {"vcredist", std::nullopt, "", "", std::nullopt, {generation1File("setup.exe", "MZ bytes")}}};
    TestBuildGeneration1 build(cdn, spec);
    const ProductContents contents = fill(build, english);

    // The URL provider reads this fixed time instead of the real clock, so the outcome does not
    // depend on when the test runs.
    test_support::ManualSystemClock systemClock{
        std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000))};
    test_support::ManualSteadyClock steadyClock;
    internals::SecureUrlProvider urls{sender, abort, fundamentals::PauseSignal::nonPauseable_, systemClock};
    internals::CdnMetrics metrics = internals::CdnMetrics::install(
        steadyClock, ProductId("1207"), internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
    // The collector is one instance for the process. Its contexts build on each other, download,
    // file, chunk, then sub-chunk, so the calls have to come in that order before a URL can be
    // looked up.
    auto& events = internals::MultiCdnEventCollector::instance();
    const auto download = events.downloadStarted(ProductId("1207"));
    // The bytes the client's own URL resolution leads to for the file's one chunk.
    const auto bytesOf = [&](const csb::ProductContentFile& file, bool dependency) {
        // The reference cast throws for an entry that is not a physical file, and at(0) throws for
        // an empty file, which has no chunk; either one fails the test cleanly.
        const auto& chunk = dynamic_cast<const csb::PhysicalFile&>(file).chunks().at(0);
        auto chunkContext = events.chunkDownloadPlanned(
            events.fileDownloadPlanned(download, file.installPathFileName(), chunk.size(), 1), chunk.size(), 0, 1);
        internals::SubChunkDownloadContext context = events.subChunkDownloadStarted(chunkContext, chunk.size(), 0);
        // The end of a byte range is inclusive, hence size - 1: the 10 bytes of "first file" give
        // bytes=0-9.
        const std::string url = urls.lookUpUrl(ProductId("1207"), dependency, 51, file, chunk, 1,
                                               fmt::format("bytes=0-{}", chunk.size() - 1), context, metrics);
        // Only the URL is passed on, so the body is the whole blob and the file's bytes are cut
        // out by offset and size. Another status is returned as text, which makes a failed
        // comparison show it.
        const auto [status, body] = testing_support::fetchOnce(sender, url);
        return status == 200 ? body.substr(chunk.offsetInDownloadLocation(), chunk.size()) : std::to_string(status);
    };
    ASSERT_EQ(contents.base().size(), 2U);
    EXPECT_EQ(bytesOf(*contents.base()[0], false), "first file");
    EXPECT_EQ(bytesOf(*contents.base()[1], false), "second");
    ASSERT_EQ(contents.dependencies().size(), 1U);
    EXPECT_EQ(bytesOf(*contents.dependencies()[0].files().at(0), true), "MZ bytes");
    // Both game files were resolved with a single secure link request, so the link is reused
    // within a product.
    EXPECT_EQ(cdn.contentService().hits("/products/1207/secure_link"), 1U);
}

TEST_F(Generation1FillFixture, RedistributableFailuresAndDuplicates)
{
    Generation1TestBuildSpec spec;
    // Same name, different files: the repeated entry is logged and ignored, and the build is still
    // filled.
    spec.redistributables = {
        {"vcredist", std::nullopt, "", "", std::nullopt, {generation1File("a.dll", "a")}},
        {"vcredist", std::nullopt, "", "", std::nullopt, {generation1File("b.dll", "b")}},
    };
    service_library::LogCapture capture;
    TestBuildGeneration1 duplicated(cdn, spec);
    const ProductContents contents = fill(duplicated, english);
    ASSERT_EQ(contents.dependencies().size(), 1U);
    EXPECT_TRUE(capture.contains("Duplicate dependency vcredist detected in product 1207; ignoring"));

    // The executable is install.exe while the only file is setup.exe, so nothing can match it.
    spec.redistributables = {{"vcredist",
                              std::nullopt,
                              "__redist/vcredist/./install.exe",
                              "",
                              std::nullopt,
                              {generation1File("setup.exe", "MZ")}}};
    // The same paths, served anew.
    TestBuildGeneration1 missing(cdn, spec);
    // Repeats the steps of fill() by hand because the contents must outlive the exception to be
    // checked afterwards.
    const g1::ParsedManifest parsed = g1::parseManifest(missing.repositoryManifestJson());
    RawProductInformation raw;
    raw.manifest = json::Object(parsed.manifest);
    raw.depots = json::Array<json::Object>(parsed.depots);
    ProductContents target(ProductId("1207"), 1, 51, english, "1.0");
    EXPECT_EQ(errorMessageOf([&] {
                  g1::fillProductContents(sender, abort, fundamentals::PauseSignal::nonPauseable_, english, raw,
                                          target);
              }),
              "Unable to find matching executable dependency file for vcredist.");
    // The failed redistributable must not be left behind in the contents.
    EXPECT_TRUE(target.dependencies().empty());
}

TEST_F(Generation1FillFixture, AManifestPathLeavingTheFolderIsRefusedBeforeAnyDownload)
{
    Generation1TestBuildSpec spec;
    // The harmless file comes first, showing that one bad path refuses the whole build and not
    // just its own entry.
    spec.depots = {
        {{"1207"}, std::nullopt, {generation1File("data/ok.dat", "fine"), generation1File("../../x", "escaped")}}};
    TestBuildGeneration1 build(cdn, spec);
    try {
        (void)fill(build, english);
        // Records the failure without leaving the test, so the check of the served bytes below
        // still runs.
        ADD_FAILURE() << "a path out of the installation folder was accepted";
    } catch (const csb::ManifestParsingError& error) {
        EXPECT_NE(error.message().find("The path '../../x' does not stay below the installation folder."),
                  std::string::npos)
            << error.message();
    }
    // The depot's manifest had to be read to find the path; only the blob with the file contents
    // must remain untouched.
    EXPECT_EQ(cdn.servedAnywhere(build.blobPath(0)), 0) << "no byte of the depot was fetched";
}

// A depot that names a file the client keeps in the game folder (here its build record, spelt as
// the kernel would still find it) is refused with the build before any byte is fetched.
TEST_F(Generation1FillFixture, AManifestNamingTheClientsOwnFilesIsRefusedBeforeAnyDownload)
{
    Generation1TestBuildSpec spec;
    // Dropping the "." segment and the empty one between the slashes turns ./__Support//1207.build
    // into __Support/1207.build; a plain comparison of the two texts would not see that they are
    // the same file.
    spec.depots = {{{"1207"},
                    std::nullopt,
                    {generation1File("data/ok.dat", "fine"), generation1File("./__Support//1207.build", "9")}}};
    TestBuildGeneration1 build(cdn, spec);
    try {
        (void)fill(build, english);
        ADD_FAILURE() << "a path of the client's own files was accepted";
    } catch (const csb::ManifestParsingError& error) {
        EXPECT_NE(error.message().find("names a file the client keeps for itself"), std::string::npos)
            << error.message();
    }
    EXPECT_EQ(cdn.servedAnywhere(build.blobPath(0)), 0) << "no byte of the depot was fetched";
}

// First checks that an abort ends the fill quietly, then that each absent or mistyped key gives
// its own error.
TEST_F(Generation1FillFixture, AbortAndMalformedRepositories)
{
    Generation1TestBuildSpec spec;
    spec.depots = {{{"1207"}, std::nullopt, {generation1File("a", "a")}}};
    TestBuildGeneration1 build(cdn, spec);
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_TRUE(fill(build, english).empty());
    EXPECT_EQ(cdn.contentService().hits("/open_link"), 0U);
    // The fixture's signal is already raised, and a fill with it would return early and hide the
    // errors expected below, so the remaining cases use a fresh one.
    fundamentals::AbortSignal running;

    // Builds the raw information without parseManifest, which would itself refuse a manifest
    // without a product, so that the filler's own checks are reached. The outcome is always text:
    // a message, the name of a Poco error, or "filled".
    const auto failure = [&](const std::string& manifest) {
        RawProductInformation raw;
        raw.manifest = *json::Object::parse(manifest);
        // Gives a null pointer when there is no product object, hence the check before its depots
        // are read; the depots then stay empty.
        const Poco::JSON::Object::Ptr product = raw.manifest.underlying().getObject("product");
        if (product && product->getArray("depots")) {
            raw.depots = json::Array<json::Object>(*product->getArray("depots"));
        }
        ProductContents contents(ProductId("1207"), 1, 51, english, "1.0");
        try {
            g1::fillProductContents(sender, running, fundamentals::PauseSignal::nonPauseable_, english, raw, contents);
        } catch (const csb::ManifestParsingError& error) {
            return error.message();
        } catch (const Poco::Exception& error) {
            return std::string("JSON library: ") + error.name();
        }
        return std::string("filled");
    };
    EXPECT_EQ(failure(R"({"product":{"depots":[]}})"),
              R"(Failed to locate the timestamp JSON key. Manifest: {"product":{"depots":[]}})");
    EXPECT_EQ(failure(R"({"products":{}})"), R"(Failed to locate the product JSON key. Manifest: {"products":{}})");
    // For an error in a depot the message quotes that depot alone, not the whole manifest.
    EXPECT_EQ(failure(R"({"product":{"depots":[{"gameIDs":["1207"]}],"timestamp":1}})"),
              R"(Failed to locate the manifest or redist JSON key. Manifest: {"gameIDs":["1207"]})");
    EXPECT_EQ(failure(R"({"product":{"depots":[{"manifest":"m"}],"timestamp":1}})"),
              R"(Failed to locate the gameIDs JSON key. Manifest: {"manifest":"m"})");
    EXPECT_EQ(failure(R"({"product":{"depots":[],"support_commands":[{"executable":"x"}],"timestamp":1}})"),
              "JSON library: Invalid access")
        << "a support command without an argument";
    // This depot also lacks gameIDs, yet the error comes from languages not being an array, so
    // languages are read first.
    EXPECT_EQ(failure(R"({"product":{"depots":[{"languages":"English","manifest":"m"}],"timestamp":1}})"),
              "JSON library: Null pointer");
    EXPECT_EQ(failure(R"({"product":{"depots":[],"timestamp":1}})"), "filled")
        << "a manifest without support commands is read";
}

}  // namespace
}  // namespace tolvan::content_system
