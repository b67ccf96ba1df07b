/*
 * Runs the reading of a build's repository and depot manifests into ProductContents against a
 * local CDN. A test describes a repository, TestBuild publishes it on the fixture's `cdn`, and
 * fillProductContents reads it back through a sender bound to that same `cdn`. The checks look at
 * the files and dependencies gathered, the captured log, the error text and how often a manifest
 * was served. The later tests splice JSON text by hand to get shapes the repository structs don't
 * produce: thousands of repeated depots, repeated keys, cut-off texts. Publishing, the
 * dependencies' public key and the log capture must be in place before the fill they concern.
 */
#include "content_system/ProductContents.h"
#include "content_system/internals/generation2/Dependencies.h"
#include "content_system/internals/generation2/ManifestFiles.h"
#include "content_system/internals/generation2/ProductManifest.h"
#include "content_system/tests/CdnTestSupport.h"

#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/DepotManifestSignature.h"
#include "content_system_base/Generation2.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/PeakMemory.h"
#include "test_support/TestBuild.h"
#include "json/Object.h"
#include "json/Serializer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace tolvan::content_system::internals::generation2 {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;
using fundamentals::platform::OperatingSystem;
using fundamentals::platform::OsBitness;
using test_support::TestBuild;
using test_support::TestDependency;
using test_support::TestDepot;
using test_support::TestRepository;

// Expected log lines, error messages and some raw JSON texts below spell these two ids out, so
// changing one here means changing it there as well.
const ProductId contentsBase("1207");
const ProductId contentsDlc("1208");

// Keeps the order of the list, so a comparison with an expected vector checks the order in which
// files were added as well as which files they are.
std::vector<std::string> contentsPaths(const content_system_base::ProductContentFiles& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back(file->installPathFileName());
    }
    return paths;
}

// googletest builds a new fixture for each test, so served counts and the abort state start afresh
// with every test. Rows looped over inside one test share them.
class Generation2ContentsFixture : public testing::Test {
protected:
    // Runs the real parseManifest over the build's JSON, so a manifest it refuses throws from
    // here, before fillProductContents is entered. Tests that expect an error from fill() accept
    // it from either place.
    RawProductInformation informationOf(const TestBuild& build)
    {
        const ParsedManifest parsed = parseManifest(build.json());
        RawProductInformation information;
        information.manifest = json::Object(parsed.manifest);
        information.depots = json::Array<json::Object>(parsed.depots);
        information.generation = 2;
        // Build id and generation repeat what emptyContents() is made with, so the information and
        // the contents describe the same build.
        information.buildId = 5117;
        information.manifestLink = build.url();
        return information;
    }

    // The operating system and bitness are fixed to 64-bit macOS Sonoma, so which depots fit
    // doesn't depend on the machine running the tests. The returned map holds the raw dependency
    // depots that were added, keyed by dependency id; it is empty when there are none.
    std::map<std::string, RawDependencyDepot> fill(const TestBuild& build, ProductContents& contents,
                                                   const Language& language = Language("en-US"))
    {
        return fillProductContents(sender, abort, fundamentals::PauseSignal::nonPauseable_, language,
                                   informationOf(build), contents, OperatingSystem::MacOsSonoma, OsBitness::Bits64);
    }

    // The base game alone, with one depot of one file.
    static TestRepository oneFileRepository()
    {
        // The smallest build that installs. Later tests take its parts to pieces: they rename its
        // file, repeat its depot entry or replace its depot manifest, and they rely on there being
        // exactly one depot with one file, game.dat.
        TestRepository repository;
        repository.baseProductId = contentsBase.str();
        repository.products = {{contentsBase.str(), "Base", "", ""}};
        repository.depots = {TestDepot{contentsBase.str(), {"*"}, {{"game.dat", "game", 100}}, {}}};
        return repository;
    }

    // The language here is part of the contents object and matches the default language of fill().
    // A test for another language has to make its own contents, as the German case does.
    static ProductContents emptyContents() { return ProductContents(contentsBase, 2, 5117ULL, Language("en-US"), {}); }

    // The shared repository: the script interpreter, a runtime and a Windows-only package.
    std::vector<TestDependency> standardDependencies()
    {
        // The last number of a file is the size its content is cut into: Runtime's 3000 bytes at
        // 1024 give chunks of 1024, 1024 and 952 bytes. The last braces of an entry limit it to
        // operating systems; empty ones set no limit.
        return {
            {"ISI", {{"__redist/ISI/isi.bin", "interpreter bytes", 8}}, "__redist/ISI/isi.bin", "/quiet", {}},
            {"Runtime",
             {{"__redist/Runtime/setup.pkg", std::string(3000, 'r'), 1024}},
             "__redist/Runtime/setup.pkg",
             "",
             {}},
            {"WinOnly", {{"__redist/WinOnly/setup.exe", "windows", 64}}, "__redist/WinOnly/setup.exe", "", {"win10"}},
        };
    }

    // Must stay declared before `sender`, which is constructed from it: members are initialised in
    // order of declaration and destroyed in reverse, so the sender doesn't outlive the CDN it
    // refers to.
    test_support::LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
    // Nothing here takes a signal back, so a test raises it only once the calls that must still do
    // their work are done.
    fundamentals::AbortSignal abort;
};

// Of the five depots, an English 64-bit macOS install fits numbers 0, 1 and 3. Number 2 is for
// German only and number 4 for win10 only. The paths mix backslashes and slashes on purpose; the
// contents are expected to hold slashes only.
TEST_F(Generation2ContentsFixture, OneLanguageFetchesOnlyTheDepotsThatFit)
{
    TestRepository repository;
    repository.baseProductId = contentsBase.str();
    // The base product names a support executable with arguments, so that file has to be among the
    // files read; depot 1 carries it. The DLC names none.
    repository.products = {{contentsBase.str(), "Base", "bin\\setup.exe", "/s"}, {contentsDlc.str(), "Dlc", "", ""}};
    repository.depots = {
        TestDepot{contentsBase.str(), {"en-US"}, {{"bin\\game.dat", std::string(2500, 'g'), 1000}}, {}},
        TestDepot{contentsBase.str(), {"*"}, {{"bin\\setup.exe", "setup", 100}, {"readme.txt", "", 100}}, {}},
        TestDepot{contentsBase.str(), {"de-DE"}, {{"de.dat", "deutsch", 100}}, {}},
        TestDepot{contentsDlc.str(), {"en-US", "de-DE"}, {{"dlc/extra.dat", "extra", 100}}, {}},
        TestDepot{contentsBase.str(), {"en-US"}, {{"win.dll", "windows", 100}}, {"win10"}},
    };
    const TestBuild build(cdn, repository);

    // Has to exist before the fill, since the log lines checked further down are written during
    // it.
    service_library::LogCapture log;
    ProductContents contents = emptyContents();
    EXPECT_TRUE(fill(build, contents).empty());

    EXPECT_EQ(contentsPaths(contents.base()),
              (std::vector<std::string>{"bin/game.dat", "bin/setup.exe", "readme.txt"}));
    // An assertion that stops the test, because the at() below would throw on a missing DLC
    // instead of reporting the size.
    ASSERT_EQ(contents.dlcs().size(), 1U);
    EXPECT_EQ(contentsPaths(contents.dlcs().at(contentsDlc)), std::vector<std::string>{"dlc/extra.dat"});
    EXPECT_TRUE(contents.dependencies().empty());
    // The first file is game.dat, since depot 0 is read first. Its 2500 bytes are cut into pieces
    // of 1000, 1000 and 500, so this checks the size of the whole file and not that of a chunk.
    EXPECT_EQ(dynamic_cast<const content_system_base::PhysicalFile&>(*contents.base().front()).fileSize(), 2500U);

    // The German and the Windows depots were never asked for.
    EXPECT_EQ(cdn.servedAnywhere(build.depots()[2].manifest.path), 0);
    EXPECT_EQ(cdn.servedAnywhere(build.depots()[4].manifest.path), 0);
    // The count of one shows that the counter does see fetches, which gives the zeros above their
    // meaning. All three are read before the German fill below, which reads the German depot from
    // the same CDN.
    EXPECT_EQ(cdn.servedAnywhere(build.depots()[0].manifest.path), 1);

    EXPECT_TRUE(log.contains("Filling product contents using language 'English' on OS 'macOS Sonoma' 64-bit "
                             "architecture"));
    EXPECT_TRUE(
        log.contains("Failed to located 'dependencies' key in game repository. Assuming no dependencies required"));
    // The empty readme.txt counts as a file here: depot 1 holds it and setup.exe, hence two.
    EXPECT_TRUE(log.contains(fmt::format("Found 2 files for product 1207 depot {}", build.depots()[1].manifest.hash)));
    EXPECT_TRUE(log.contains(
        fmt::format("Found 1 files for product 1207 (DLC 1208) depot {}", build.depots()[3].manifest.hash)));

    // The same build in German takes the German depot instead of the English one.
    ProductContents german(contentsBase, 2, 5117ULL, Language("de-DE"), {});
    fill(build, german, Language("de-DE"));
    // Files follow the order of the depots in the repository, not the language match: depot 1, for
    // every language, comes before depot 2, the German one.
    EXPECT_EQ(contentsPaths(german.base()), (std::vector<std::string>{"bin/setup.exe", "readme.txt", "de.dat"}));
}

// A depot naming the client's build record or its support folder is refused with the build; the
// mini-manifests a build ships are the game's files, its DLC's in the base game's depot too.
TEST_F(Generation2ContentsFixture, ADepotNamingTheClientsOwnFilesIsRefused)
{
    // The second row spells the support folder with a leading dot, a doubled slash, capitals and a
    // backslash, and sits in the DLC's depot, so a plain comparison of the text would let it
    // through. The third has the mini-manifest's folder and prefix, but an "x" where the accepted
    // names below carry a product id of the build.
    const std::vector<std::pair<std::string, std::string>> refused{
        {contentsBase.str(), "__support/1207.build"},
        {contentsDlc.str(), ".//__SUPPORT\\1208.build"},
        {contentsBase.str(), "Contents/Resources/qovgame-x.info"},
    };
    for (const auto& [product, path] : refused) {
        TestRepository repository;
        repository.baseProductId = contentsBase.str();
        repository.products = {{contentsBase.str(), "Base", "", ""}, {contentsDlc.str(), "Dlc", "", ""}};
        // The ordinary depot comes first, so the refusal is shown to cover a build that also holds
        // a perfectly good depot.
        repository.depots = {TestDepot{contentsBase.str(), {"*"}, {{"game.dat", "game", 100}}, {}},
                             TestDepot{product, {"*"}, {{path, "{\"gameId\": \"4711\"}", 100}}, {}}};
        const TestBuild build(cdn, repository);
        ProductContents contents = emptyContents();
        try {
            fill(build, contents);
            ADD_FAILURE() << path << " was accepted";
        } catch (const content_system_base::ManifestParsingError& error) {
            EXPECT_NE(error.message().find("names a file the client keeps for itself"), std::string::npos)
                << error.message();
        }
    }
    TestRepository repository;
    repository.baseProductId = contentsBase.str();
    repository.products = {{contentsBase.str(), "Base", "", ""}, {contentsDlc.str(), "Dlc", "", ""}};
    // The counterpart that must be accepted. The DLC's mini-manifest stands in the base game's
    // depot and in the DLC's own, and the base game must keep its copy.
    repository.depots = {
        TestDepot{
            contentsBase.str(),
            {"*"},
            {{"Contents/Resources/qovgame-1207.info", "{}", 100}, {"Contents/Resources/qovgame-1208.info", "{}", 101}},
            {}},
        TestDepot{contentsDlc.str(), {"*"}, {{"Contents/Resources/qovgame-1208.info", "{}", 100}}, {}}};
    const TestBuild build(cdn, repository);
    ProductContents contents = emptyContents();
    fill(build, contents);
    EXPECT_EQ(contentsPaths(contents.base()), (std::vector<std::string>{"Contents/Resources/qovgame-1207.info",
                                                                        "Contents/Resources/qovgame-1208.info"}));
}

// A path no file may have is refused by what it names: a NUL would name another file than the
// text shows, and a folder's path would be written as that folder or fail at its name as the
// disk's fault.
TEST_F(Generation2ContentsFixture, APathNoFileMayHaveIsRefusedAsSuch)
{
    // The length of 13 is needed: 8 characters of "bin/game", the NUL and 4 of ".dat". Built from
    // the literal alone, the string would end at the NUL and the row would test the valid path
    // "bin/game".
    const std::pair<std::string, const char*> rows[] = {
        {std::string("bin/game\0.dat", 13), "of product 1207 holds a NUL byte, which no file name may hold"},
        {"bin/game/", "of product 1207 names a folder, not a file; the build is refused."},
        {"bin/.", "of product 1207 names a folder, not a file; the build is refused."}};
    for (const auto& [path, reason] : rows) {
        SCOPED_TRACE(path);
        TestRepository repository = oneFileRepository();
        // Only the path changes; content, depot and product stay valid, so the path is the one
        // thing left to refuse.
        repository.depots.front().files.front().path = path;
        const TestBuild build(cdn, repository);
        ProductContents contents = emptyContents();
        try {
            fill(build, contents);
            ADD_FAILURE() << "the path was accepted";
        } catch (const content_system_base::ManifestParsingError& error) {
            EXPECT_NE(error.message().find(reason), std::string::npos) << error.message();
        }
    }
}

TEST_F(Generation2ContentsFixture, SupportExecutablesMustBeAmongTheFiles)
{
    TestRepository repository;
    repository.baseProductId = contentsBase.str();
    // Without arguments the executable is no support entry, so its absence is no error.
    repository.products = {{contentsBase.str(), "Base", "missing.exe", "/s"},
                           {contentsDlc.str(), "Dlc", "other.exe", ""}};
    repository.depots = {TestDepot{contentsBase.str(), {"*"}, {{"game.dat", "game", 100}}, {}}};
    const TestBuild build(cdn, repository);
    ProductContents contents = emptyContents();
    try {
        fill(build, contents);
        ADD_FAILURE() << "a missing support executable was accepted";
    } catch (const content_system_base::ManifestParsingError& error) {
        // The whole message is compared, which pins the name: missing.exe has arguments and is
        // looked for, while other.exe has none.
        EXPECT_EQ(error.message(), "Unable to find matching executable support file for missing.exe.");
    }
    // The files read before the check stay.
    EXPECT_EQ(contentsPaths(contents.base()), std::vector<std::string>{"game.dat"});
}

TEST_F(Generation2ContentsFixture, DependenciesScriptInterpreterFirstAndDuplicatesOnce)
{
    const test_support::TestDependenciesRepository dependencies(cdn, standardDependencies());
    // Sets the key that belongs to the dependencies repository just published, and must come
    // before the fill, which reads that repository's signed manifests. The key lives outside the
    // fixture, so each test that publishes such a repository sets its own.
    content_system_base::setDepotManifestPublicKeyForTesting(dependencies.publicKey());
    TestRepository repository;
    repository.baseProductId = contentsBase.str();
    repository.products = {{contentsBase.str(), "Base", "", ""}};
    repository.depots = {TestDepot{contentsBase.str(), {"*"}, {{"game.dat", "game", 100}}, {}}};
    repository.scriptInterpreter = true;
    repository.listsDependencies = true;
    // With the interpreter flag above, the expected outcome is: ISI first, though this list
    // doesn't name it; Runtime once; WinOnly skipped for its operating system; the second Runtime
    // ignored with a log line. That leaves two.
    repository.dependencies = {"Runtime", "WinOnly", "Runtime"};
    const TestBuild build(cdn, repository);

    service_library::LogCapture log;
    ProductContents contents = emptyContents();
    const std::map<std::string, RawDependencyDepot> added = fill(build, contents);

    ASSERT_EQ(contents.dependencies().size(), 2U);
    EXPECT_EQ(contents.dependencies()[0].name(), "ISI");
    EXPECT_TRUE(contents.dependencies()[0].isScriptInterpreter());
    EXPECT_EQ(contents.dependencies()[1].name(), "Runtime");
    EXPECT_EQ(contentsPaths(contents.dependencies()[1].files()),
              std::vector<std::string>{"__redist/Runtime/setup.pkg"});
    // 3000 bytes cut at 1024 make two full chunks and one of 952 bytes. The cast to a reference
    // throws if the entry is no PhysicalFile, so a wrong type fails the test.
    EXPECT_EQ(dynamic_cast<const content_system_base::PhysicalFile&>(*contents.dependencies()[1].files().front())
                  .chunks()
                  .size(),
              3U);
    // Dependency files stay with their dependency and don't show up among the game's own files.
    EXPECT_EQ(contentsPaths(contents.base()), std::vector<std::string>{"game.dat"});

    ASSERT_EQ(added.size(), 2U);
    // The raw depot carries the manifest just as the CDN stores it, byte for byte, not a text made
    // anew from the parsed form.
    EXPECT_EQ(added.at("Runtime").content, dependencies.depot("Runtime").manifest.storedBytes);
    EXPECT_EQ(added.at("ISI").name, "ISI");
    EXPECT_EQ(log.count("Duplicate dependency Runtime detected in product 1207; ignoring"), 1U);
    // Dependencies are matched against the machine the test runs on, not against the macOS Sonoma
    // handed to fill(). The expected text is therefore put together from the same platform
    // queries.
    EXPECT_TRUE(
        log.contains(fmt::format("Ignoring dependency 'WinOnly': its depot, OSes=(win10), bitnesses=(32, 64), "
                                 "doesn't match the current OS ({:n}) and bitness ({:n}).",
                                 fundamentals::platform::operatingSystem(), fundamentals::platform::osBitness())));
    // The Windows package's manifest was never fetched.
    EXPECT_EQ(cdn.servedAnywhere(dependencies.depot("WinOnly").manifest.path), 0);
}

// A support executable or its arguments given as null is the manifest's own error.
TEST_F(Generation2ContentsFixture, NullSupportExecutablesAreManifestErrors)
{
    // Null differs from empty: an empty argument string merely means there is no support entry, as
    // the test of missing executables shows. These products are written as raw JSON so that the
    // field can be null.
    for (const char* product : {R"({"productId": "1207", "name": "Base", "temp_executable": null,
                                    "temp_arguments": "/s"})",
                                R"({"productId": "1207", "name": "Base", "temp_executable": "game.exe",
                                    "temp_arguments": null})"}) {
        // The list of depots is empty, so no depot can be the cause of the error.
        const TestBuild build(cdn, std::string(R"({"baseProductId": "1207", "clientSecret": null, "products": [)") +
                                       product + R"(], "depots": [], "installDirectory": "G"})");
        ProductContents contents = emptyContents();
        EXPECT_THROW(fill(build, contents), content_system_base::ManifestParsingError) << product;
    }
}

TEST_F(Generation2ContentsFixture, DependencyFailures)
{
    // A second entry under the id Runtime, with another manifest value than the one published for
    // it. The check on `runtime[0].manifest` can thus tell which of the two was taken.
    const std::string firstIsi = R"({"dependencyId": "Runtime", "signature": "c2ln", "manifest": "0123456789abcdef",
        "size": 1, "compressedSize": 1, "languages": ["*"]})";
    const test_support::TestDependenciesRepository dependencies(cdn, standardDependencies(), {firstIsi});
    content_system_base::setDepotManifestPublicKeyForTesting(dependencies.publicKey());

    // Calls the lookup directly, without parseManifest or any depots, so the manifest text can be
    // as small as the case needs. It captures `abort` by reference, so the signal raised at the
    // end of the test reaches later calls too.
    const auto required = [&](const std::string& manifestJson, bool scriptInterpreter) {
        RawProductInformation information;
        information.manifest = *json::Object::parse(manifestJson);
        return retrieveRequiredDependencyObjects(sender, abort, fundamentals::PauseSignal::nonPauseable_, information,
                                                 scriptInterpreter);
    };
    // The first depot of an id wins over a later one.
    const std::vector<DependencyDepot> runtime = required(R"({"dependencies": ["Runtime"]})", false);
    ASSERT_EQ(runtime.size(), 1U);
    EXPECT_EQ(runtime[0].manifest, dependencies.depot("Runtime").manifest.hash);
    EXPECT_EQ(runtime[0].executablePath, "__redist/Runtime/setup.pkg");

    // A manifest without the key simply requires nothing, which leaves the interpreter alone. A
    // key that is present but null is an error, as the second failure below shows.
    const std::vector<DependencyDepot> interpreterOnly = required("{}", true);
    ASSERT_EQ(interpreterOnly.size(), 1U);
    EXPECT_EQ(interpreterOnly[0].dependencyId, "ISI");

    struct Failure {
        const char* manifest;
        std::string message;
    };
    // The first row pairs a known id with an unknown one: a single id that can't be found fails
    // the whole call rather than returning the part that was found.
    const std::vector<Failure> failures = {
        {R"({"dependencies": ["Runtime", "Nope"]})", "Unable to find dependency 'Nope' in dependencies repository!"},
        {R"({"dependencies": null})",
         R"(JSON Field 'dependencies' is null (or does not exist). Game manifest: {"dependencies":null})"},
        {R"({"dependencies": [5]})", "Failed picking required dependencies from manifest"},
    };
    for (const Failure& failure : failures) {
        try {
            required(failure.manifest, false);
            ADD_FAILURE() << failure.manifest << " was accepted";
        } catch (const content_system_base::ManifestParsingError& error) {
            EXPECT_EQ(error.message(), failure.message) << failure.manifest;
        }
    }

    abort.signal(fundamentals::AbortReason::ClientShutdown);
    const std::size_t before = cdn.contentService().requests().size();
    // "Nope" would throw if the lookup were carried out, as the first failure row proves. The
    // empty result and the unchanged request count show that the abort is noticed before anything
    // is fetched.
    EXPECT_TRUE(required(R"({"dependencies": ["Nope"]})", true).empty());
    EXPECT_EQ(cdn.contentService().requests().size(), before);
}

TEST_F(Generation2ContentsFixture, AbortBeforeTheDepotsAddsNothing)
{
    const TestBuild build(cdn, oneFileRepository());
    // Signalled after the build is published but before the fill. An abort is reported by
    // returning empty-handed, not by an exception, so a caller has to look at the signal to tell
    // it from a build without dependencies.
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    ProductContents contents = emptyContents();
    EXPECT_TRUE(fill(build, contents).empty());
    EXPECT_TRUE(contents.empty());
    EXPECT_EQ(cdn.servedAnywhere(build.depots()[0].manifest.path), 0);
}

// The repository manifest of the build with its depot entries replaced by `count` copies of the
// first: one depot named over and over, as a hostile or broken repository may list it.
std::string repositoryRepeatingItsFirstDepot(const TestBuild& build, std::size_t count)
{
    Poco::JSON::Object::Ptr manifest;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be used in
    // a function that returns a string.
    EXPECT_TRUE(json::Serializer::DeserializeFromBuffer(manifest, build.json()));
    std::ostringstream entry;
    // Indent 0 makes the writer leave out whitespace. The same setting on the shell below is what
    // lets the search for `"depots":[]` match exactly.
    manifest->getArray("depots")->getObject(0)->stringify(entry, 0);
    manifest->set("depots", Poco::JSON::Array());
    std::ostringstream shell;
    manifest->stringify(shell, 0);
    // The copies are spliced in as text at this marker instead of being added to the JSON tree, so
    // even a million entries cost only the string and not a million objects.
    const std::string empty = R"("depots":[])";
    std::string text = shell.str();
    const std::size_t at = text.find(empty);
    EXPECT_NE(at, std::string::npos) << text;
    std::string entries;
    // One extra character per entry for the comma; the room is taken once, so the string doesn't
    // regrow while it is filled.
    entries.reserve(count * (entry.str().size() + 1));
    for (std::size_t index = 0; index < count; ++index) {
        // The comma goes before each entry but the first: three copies of e give "e,e,e", with no
        // trailing comma that would make the text invalid JSON.
        entries += index == 0 ? entry.str() : "," + entry.str();
    }
    return text.replace(at, empty.size(), R"("depots":[)" + entries + "]");
}

TEST_F(Generation2ContentsFixture, ARepositoryOfManyDepotEntriesIsRefusedWithinItsBound)
{
    const TestBuild build(cdn, oneFileRepository());
    // 10001 is the smallest count past the limit of 10000 depots and must be refused by that
    // limit. 200000 is past it as well, yet is expected to fail with the other message, so the
    // other bound has to strike first. The memory bounds are 64 MiB and 128 MiB.
    const struct {
        std::size_t entries;
        const char* reason;
        std::uint64_t peakGrowthBound;
    } rows[] = {
        {1'000'001, "The repository manifest passed the bound of ", 64 * 1024 * 1024},
        {200'000, "The repository manifest passed the bound of ", 64 * 1024 * 1024},
        {10'001, "The repository manifest lists 10001 depots, past the bound of 10000 depots any build may have",
         128 * 1024 * 1024},
    };
    for (const auto& row : rows) {
        const std::string text = repositoryRepeatingItsFirstDepot(build, row.entries);
        // The order matters: the text is built first so its own memory is already in the starting
        // value, then the peak is reset and read. What grows after that belongs to parsing.
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        // Gives "no error" when nothing is thrown, so a text that was accepted fails the search
        // for the reason below.
        const std::string message = test_support::errorMessageOf([&] { (void)parseManifest(text); });
        const std::uint64_t growth = test_support::peakResidentGrowthSince(before);
        EXPECT_NE(message.find(row.reason), std::string::npos) << message;
        EXPECT_LT(growth, row.peakGrowthBound) << row.entries << " entries grew the peak by " << growth;
    }
    // Parsing the repository alone must not fetch a depot manifest.
    EXPECT_EQ(cdn.servedAnywhere(build.depots()[0].manifest.path), 0);
}

// The build of oneFileRepository with its one depot manifest replaced by `depotText`, published
// beside it under the hash of its stored bytes.
std::string repositoryWithDepotText(test_support::LocalCdn& cdn, const TestBuild& build, const std::string& depotText)
{
    const test_support::PublishedTestManifest hostile =
        test_support::publishTestManifest(cdn, TestBuild::manifestsRoot, depotText);
    std::string text = build.json();
    const std::string& old = build.depots()[0].manifest.hash;
    // Replaces every mention of the old hash and resumes behind the inserted one, so new text
    // isn't searched again and the loop ends even if both hashes were equal.
    for (std::size_t at = text.find(old); at != std::string::npos; at = text.find(old, at + hostile.hash.size())) {
        text.replace(at, old.size(), hostile.hash);
    }
    return text;
}

// Pieces of depot manifest texts made of the one file of oneFileRepository: an item of it under
// another path (read from a small-files container when `small`), and a small-files container of
// the MD5 of 32 times `digit`, as a member of the depot.
class DepotTextPieces {
public:
    explicit DepotTextPieces(const TestBuild& build)
    {
        Poco::JSON::Object::Ptr depot;
        EXPECT_TRUE(json::Serializer::DeserializeFromBuffer(depot, build.depots()[0].manifest.json));
        // A shared pointer into the parsed tree: it keeps this item alive after `depot` goes out
        // of scope at the end of the constructor.
        m_item = depot->getObject("depot")->getArray("items")->getObject(0);
        std::ostringstream chunks;
        m_item->getArray("chunks")->stringify(chunks, 0);
        // The item's own chunk list, kept as text and reused by container(), so a container is
        // described by chunks in the form the published manifest uses.
        m_chunks = chunks.str();
    }

    std::string item(const std::string& path, bool small) const
    {
        // Setting members on the copy replaces them there only; m_item stays as it was, and each
        // call starts from the original item.
        Poco::JSON::Object copy(*m_item);
        copy.set("path", path);
        if (small) {
            Poco::JSON::Object::Ptr reference = new Poco::JSON::Object;
            // The reference holds only an offset and a size, no hash. Which container the file
            // belongs to has to come from the container the depot names, and that is why the place
            // and number of containers matter in the tests below.
            reference->set("offset", 0);
            reference->set("size", 100);
            copy.set("sfcRef", reference);
        }
        std::ostringstream text;
        copy.stringify(text, 0);
        return text.str();
    }

    std::string container(char digit) const
    {
        // A member without enclosing braces, to be joined with others by commas. Different digits
        // give different MD5 values: 'a' yields 32 times "a", and so stands for another container
        // than 'b'.
        return R"("smallFilesContainer": {"md5": ")" + std::string(32, digit) + R"(", "chunks": )" + m_chunks + "}";
    }

private:
    Poco::JSON::Object::Ptr m_item;
    std::string m_chunks;
};

// A file read from a small-files container must name the container the build holds, wherever the
// container stands among the items and however often the text names it: a depot naming two
// containers, one before items were read and another after, is refused, never a build whose files
// name a container it does not hold.
TEST_F(Generation2ContentsFixture, FilesOfTheSmallFilesContainerNameTheContainerTheBuildHolds)
{
    const TestBuild build(cdn, oneFileRepository());
    const DepotTextPieces pieces(build);
    const auto container = [&](char digit) { return pieces.container(digit); };
    const std::string items = R"("items": [)" + pieces.item("game.dat", true) + "]";
    // The same container named twice is accepted, and so are two different ones when both follow
    // the items. Only a different container after items that were already tied to the first is
    // refused, along with a container that is no object.
    const struct {
        std::string depot;
        const char* refusal;  // empty: installed
    } rows[] = {
        {container('a') + ", " + items, ""},
        {items + ", " + container('a'), ""},
        {container('a') + ", " + items + ", " + container('a'), ""},
        {container('a') + ", " + items + ", " + container('b'),
         "names a second small-files container after items that name the first"},
        {items + ", " + container('a') + ", " + container('b'), ""},
        {container('a') + ", " + items + R"(, "smallFilesContainer": 5)", "SmallFilesContainer depot entry failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.depot);
        const TestBuild hostile(cdn,
                                repositoryWithDepotText(cdn, build, R"({"version": 2, "depot": {)" + row.depot + "}}"));
        ProductContents contents = emptyContents();
        const std::string message = test_support::errorMessageOf([&] { fill(hostile, contents); });
        if (*row.refusal != '\0') {
            EXPECT_NE(message.find(row.refusal), std::string::npos) << message;
            continue;
        }
        // "no error" is what errorMessageOf returns when nothing was thrown. The checks below make
        // sense only for a filled build, so the test stops here otherwise.
        ASSERT_EQ(message, "no error");
        std::set<std::string> held;
        for (const auto& file : contents.base()) {
            if (dynamic_cast<const content_system_base::SmallFilesContainer*>(file.get()) != nullptr) {
                held.insert(file->md5());
            }
        }
        // A set of MD5 values, so this counts different containers: exactly one must be held,
        // whichever the depot text named.
        ASSERT_EQ(held.size(), 1U);
        for (const auto& file : contents.base()) {
            const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(file.get());
            if (physical != nullptr && physical->sfcReference()) {
                EXPECT_EQ(held.count(physical->sfcReference()->hash), 1U) << file->installPathFileName();
            }
        }
    }
}

// The files of a depot manifest text as the whole document read them before its items were taken
// while it was parsed: "path md5 container" per file (the small-files container first), or "refused".
std::vector<std::string> wholeDocumentFilesOf(const std::string& text)
{
    using content_system_base::generation2::ProductContentFileType;
    // A file outside a container ends in "-", for example "a.dat <md5> -", so a lost or an added
    // container reference shows up as a difference in the text.
    const auto line = [](const content_system_base::ProductContentFile& file) {
        const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(&file);
        return file.installPathFileName() + " " + file.md5() + " " +
               (physical != nullptr && physical->sfcReference() ? physical->sfcReference()->hash : "-");
    };
    std::vector<std::string> files;
    // A missing or wrongly typed "depot" or "items" comes back from Poco as a null pointer, whose
    // use throws. Such texts therefore end in the catch below without checks of their own.
    try {
        const Poco::SharedPtr<Poco::JSON::Object> manifest = deserializeManifestContent(text);
        const Poco::JSON::Object::Ptr depot = manifest->getObject("depot");
        // Passed to the extraction first and to each item afterwards, so the container has to be
        // handled before the items. With the whole tree at hand, its place in the text makes no
        // difference.
        fundamentals::Optional<std::string> containerHash;
        if (depot->has("smallFilesContainer")) {
            files.push_back(
                line(*content_system_base::generation2::extractSmallFilesContainer(*depot, false, containerHash)));
        }
        const Poco::JSON::Array::Ptr items = depot->getArray("items");
        for (unsigned int index = 0; index < items->size(); ++index) {
            const Poco::JSON::Object::Ptr item = items->getObject(index);
            // Poco gives a null pointer for an element that is no object, such as null, 0 or a
            // nested array; one such element refuses the whole text.
            if (item.isNull()) {
                return {"refused"};
            }
            files.push_back(line(*content_system_base::generation2::toProductContentFile(
                *item, {}, containerHash, ProductContentFileType::Game, fundamentals::nullOpt)));
        }
    } catch (...) {
        // All failures become the same word: the comparison is about which files come out, not
        // about the wording of an error.
        return {"refused"};
    }
    return files;
}

// The item-by-item read makes the files the whole document made for every text a hostile CDN may
// answer, or refuses what it made; where it differs it refuses, and only the rows that say so.
TEST_F(Generation2ContentsFixture, TheItemByItemReadMakesTheFilesOfTheWholeDocument)
{
    const TestBuild build(cdn, oneFileRepository());
    const DepotTextPieces pieces(build);
    const auto itemText = [&](const std::string& path, bool small) { return pieces.item(path, small); };
    const auto container = [&](char digit) { return pieces.container(digit); };
    const std::string a = itemText("a.dat", false);
    const std::string b = itemText("b.dat", false);
    const std::string small = itemText("s.dat", true);
    std::string many;
    // Makes a long run of items, each with a comma after it, for the rows that go wrong only at
    // the end of the text. By then hundreds of items have been read, and the text must be refused
    // all the same.
    for (int index = 0; index < 300; ++index) {
        many += itemText(fmt::format("many/{}.dat", index), false) + ",";
    }
    // Several rows repeat "depot" or "items". A document tree keeps one value per key, while a
    // reader that takes items as they are parsed has already met the first list when the second
    // arrives, and must still end with the same files. Other rows put "items" at a depth where it
    // must not count.
    const struct {
        std::string text;
        bool refusedWhereTheDocumentWasTaken = false;
    } rows[] = {
        {R"({"version": 2, "depot": {"items": [)" + a + "," + b + "]}}"},
        {R"({"version": 2, "depot": {"items": [)" + a + R"(]}, "depot": {"items": [)" + b + "]}}"},
        {R"({"version": 2, "depot": {"items": [)" + a + R"(]}, "depot": {"items": []}})"},
        {R"({"version": 2, "depot": {"items": [)" + a + R"(]}, "depot": {"other": 1}})"},
        {R"({"version": 2, "depot": {"items": [)" + a + R"(]}, "depot": [{"items": []}]})"},
        {R"({"version": 2, "depot": {"items": [)" + a + R"(]}, "depot": null})"},
        {R"({"version": 2, "depot": {"items": [)" + a + R"(], "items": [)" + b + "]}}"},
        {R"({"version": 2, "depot": {"items": [)" + a + R"(], "items": {"0": )" + b + "}}}"},
        {R"({"version": 2, "depot": {"items": [)" + a + R"(], "items": null}})"},
        {R"({"version": 2, "depot": {"other": {"items": [)" + a + R"(]}, "items": [)" + b + "]}}"},
        {R"({"version": 2, "other": {"depot": {"items": [)" + a + R"(]}}, "depot": {"items": [)" + b + "]}}"},
        {R"({"version": 2, "depot": {"items": [[)" + a + "]," + b + "]}}"},
        {R"({"version": 2, "depot": {"items": [)" + a + ", null, " + b + "]}}"},
        {R"({"version": 2, "depot": {"items": [)" + a + ", 0, " + b + "]}}"},
        {R"({"version": 2, "depot": {"items": [)" + a + "," + a + "]}}"},
        {R"({"version": 2, "depot": {)" + container('c') + R"(, "items": [)" + small + "," + a + "]}}"},
        {R"({"version": 2, "depot": {"items": [)" + small + "," + a + "], " + container('c') + "}}"},
        {R"({"version": 2, "depot": {"items": [)" + small + "," + a + "]}}"},
        {R"({"version": 2, "depot": {)" + container('c') + R"(, "items": [)" + small + "], " + container('c') + "}}"},
        {R"({"version": 2, "depot": {)" + container('c') + R"(, "items": [)" + small + "], " + container('d') + "}}",
         true},
        {R"({"version": 2, "depot": {)" + container('c') + R"(, "items": [)" + a + "], " + container('d') + "}}", true},
        {R"({"version": 2, "depot": {"items": [)" + many + a + "]} trailing"},
        {R"({"version": 2, "depot": {"items": [)" + many + a.substr(0, a.size() / 2)},
        {R"({"version": 2, "depot": {"items": [)" + many + a + "]}, \"depot\": "},
        {R"({"version": 2, "depot": {"items": [)" + itemText("deep.dat", false).substr(0, a.size() - 1) + R"(, "x": )" +
         std::string(20, '[') + std::string(20, ']') + "}]}}"},
        {R"({"version": 2, "depot": {"items": [)" + itemText("deep.dat", false).substr(0, a.size() - 1) + R"(, "x": )" +
         std::string(80, '[') + std::string(80, ']') + "}]}}"},
    };
    std::size_t installed = 0;
    for (const auto& row : rows) {
        // Cut to 400 characters, since the rows with hundreds of items would flood the output.
        SCOPED_TRACE(row.text.substr(0, 400));
        const std::vector<std::string> whole = wholeDocumentFilesOf(row.text);
        const TestBuild hostile(cdn, repositoryWithDepotText(cdn, build, row.text));
        ProductContents contents = emptyContents();
        std::vector<std::string> taken;
        try {
            fill(hostile, contents);
            for (const auto& file : contents.base()) {
                const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(file.get());
                // The same format as `line` in wholeDocumentFilesOf; the two must be changed
                // together or the comparison fails for every installed row.
                taken.push_back(
                    file->installPathFileName() + " " + file->md5() + " " +
                    (physical != nullptr && physical->sfcReference() ? physical->sfcReference()->hash : "-"));
            }
        } catch (const std::exception&) {
            // Drops what may have been gathered, so a refused row compares as the one word, just
            // as in the reference.
            taken = {"refused"};
        }
        // A build with an empty file list counts as installed too, since only the single word
        // "refused" is left out.
        installed += taken != std::vector<std::string>{"refused"} ? 1 : 0;
        if (row.refusedWhereTheDocumentWasTaken) {
            // Both sides are checked, so the marked rows also fail if the whole-document read
            // starts to refuse them and the two no longer differ.
            EXPECT_NE(whole, std::vector<std::string>{"refused"});
            EXPECT_EQ(taken, std::vector<std::string>{"refused"});
        } else {
            EXPECT_EQ(taken, whole);
        }
    }
    // Ten rows install; the others are no JSON, go past a bound, name no list of items, hold an item
    // that is no object or a file of a container they do not name, or name one file twice.
    EXPECT_EQ(installed, 10U);
}

TEST_F(Generation2ContentsFixture, EntriesOfOneDepotManifestFetchItOnceAndAddItsFilesOnce)
{
    const TestBuild build(cdn, oneFileRepository());
    // 2000 entries stay below the limit of 10000 depots, so the repository is parsed and the
    // repetition reaches the fill.
    const ParsedManifest parsed = parseManifest(repositoryRepeatingItsFirstDepot(build, 2'000));
    RawProductInformation information = informationOf(build);
    // Swaps in the repeated depots but keeps build id, generation and link. fill() can't be used
    // for this, because it derives the information from the build itself, which lists the depot
    // once.
    information.manifest = json::Object(parsed.manifest);
    information.depots = json::Array<json::Object>(parsed.depots);

    const service_library::LogCapture log;
    ProductContents contents = emptyContents();
    EXPECT_TRUE(fillProductContents(sender, abort, fundamentals::PauseSignal::nonPauseable_, Language("en-US"),
                                    information, contents, OperatingSystem::MacOsSonoma, OsBitness::Bits64)
                    .empty());
    EXPECT_EQ(contentsPaths(contents.base()), std::vector<std::string>{"game.dat"});
    // One fetch for 2000 entries, and above it one game.dat rather than 2000.
    EXPECT_EQ(cdn.servedAnywhere(build.depots()[0].manifest.path), 1);
    EXPECT_TRUE(log.contains("The build lists 2000 depot entries of 1 manifests; each manifest is read once."))
        << testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace tolvan::content_system::internals::generation2
