/*
 * Runs product information retrieval against a local CDN and a scripted content service, and
 * checks the answers, the errors and the requests that were sent. A typical test describes a
 * build, publishes it, serves a builds list that points to it, and then calls the retrieval
 * through the fixture's helpers. The fixture shares one abort signal and one repository manifest
 * between its calls, so an abort or a stored manifest from an earlier step affects the later ones.
 * That makes the order of steps inside a test part of what is tested. Language selection and the
 * languages read from the store details are covered at the end.
 */
#include "content_system/internals/ProductInformationRetrieval.h"
#include "content_system/LanguageSelection.h"
#include "content_system/ProductContents.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/RetrievedContents.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TestBuild.h"
#include "test_support/TestBuildGeneration1.h"
#include "website_data_legacy/ProductDetails.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvan::content_system {
namespace {

using build_selection::BuildSelectionError;
using build_selection::RemoteManifestStatus;
using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::language::Language;
using internals::ProductInformationRetrieval;
using test_support::errorMessageOf;
using test_support::Generation1TestBuildSpec;
using test_support::Generation1TestFile;
using test_support::TestBuildGeneration1;

// The same id is written out in the builds path and in the JSON of generation2Item, so a change
// here has to be made there too.
const ProductId retrievalProduct("1207");
// Empty optionals for the text and build id arguments that these tests leave unset.
const Optional<std::string> retrievalNoText;
const Optional<std::uint64_t> retrievalNoBuild;

// Sets the path and the content and leaves every other field of the test file at its default.
Generation1TestFile retrievalFile(std::string path, std::string content)
{
    Generation1TestFile file;
    file.path = std::move(path);
    file.content = std::move(content);
    return file;
}

// Keeps the order of the files, so a comparison with the result checks the order as well as the
// names.
std::vector<std::string> retrievalPaths(const content_system_base::ProductContentFiles& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back(file->installPathFileName());
    }
    return paths;
}

// Gives each test its own CDN, signed-in sender, abort signal and empty repository manifest.
// GoogleTest builds a new fixture object per test, so nothing stored or signalled here reaches the
// next test.
class ProductInformationRetrievalFixture : public testing::Test {
protected:
    void serveBuilds(const std::string& answer)
    {
        // The answer is captured by value because the handler runs after this function has
        // returned. Tests call this again with another list and count on the newest one being
        // served.
        cdn.contentService().on(buildsPath, [answer](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::json(200, answer);
        });
    }

    // One generation-2 build of the product whose manifest is the test build's.
    std::string generation2Item(const test_support::TestBuild& build, const std::string& tags = "[]")
    {
        // The text goes through fmt, so doubled braces come out as single ones. The tags argument
        // is pasted in as JSON text and must therefore be a complete array, such as "[]".
        return fmt::format(R"({{"product_id": "1207", "build_id": 5117, "generation": 2, "version_name": "v2", )"
                           R"("public": true, "tags": {}, "urls": [{}]}})",
                           tags, cdn.cdnEntryJson(0, build.path(), 1, 3));
    }

    // Fetches with the fixture's own abort signal and repository, so a signal raised earlier in
    // the test stops this call, and a manifest kept by an earlier call is seen by it.
    RawProductInformation raw(BuildSelectionStrategy strategy = BuildSelectionStrategy::Install)
    {
        return internals::fetchRawProductInformation(retrievalProduct, strategy, retrievalNoText, retrievalNoText,
                                                     retrievalNoBuild, abort, sender, repository);
    }

    // Creates a new retrieval object for each call. What one call leaves for the next is therefore
    // found in the repository member, not in the retrieval. The result is empty when the abort
    // signal was raised beforehand.
    Optional<ProductInformationRetrieval::ContentsAndDependencyDepots> contents(const Language& language)
    {
        return ProductInformationRetrieval(abort, fundamentals::PauseSignal::nonPauseable_, sender)
            .fetchInformation(retrievalProduct, BuildSelectionStrategy::Install, language, repository, retrievalNoBuild,
                              retrievalNoText, retrievalNoText, fundamentals::nullOpt, fundamentals::nullOpt);
    }

    // Members are built in this order and destroyed in reverse. The sender is constructed from the
    // CDN, so the CDN has to stand above it.
    test_support::LocalCdn cdn;
    testing_support::SignedInCdnSender sender{cdn};
    fundamentals::AbortSignal abort;
    // Starts empty. Tests use isEmpty() and hash() to see whether a fetch stored the manifest it
    // read.
    RepositoryManifest repository{retrievalProduct, "", ""};
    const std::string buildsPath = "/products/1207/os/osx/builds";
    const Language english = Language("en-US");
};

// Goes from the builds list inwards: unusable lists, an unknown product, a build that cannot be
// used, a good build, and finally an abort. The abort has to come last because the signal is not
// reset in this test.
TEST_F(ProductInformationRetrievalFixture, RawFetchErrorsWithTheirStatuses)
{
    Generation1TestBuildSpec spec;
    TestBuildGeneration1 build(cdn, spec);
    const std::string item = build.buildItemJson();
    // Applies the edits in turn, each to the first match in the text as changed so far. A pattern
    // that is not found makes std::string::replace throw std::out_of_range, which ends the test.
    const auto edited = [&item](const std::vector<std::pair<std::string, std::string>>& edits) {
        std::string text = item;
        for (const auto& [what, with] : edits) {
            text.replace(text.find(what), what.size(), with);
        }
        return text;
    };
    // One unusable builds list with the message and the status that the selection error has to
    // carry.
    struct Case {
        std::string answer;
        std::string message;
        RemoteManifestStatus status;
    };
    // The first answer is a well-formed list without builds, the second an array where the list
    // object belongs. Both count as a failed fetch and give the same message.
    for (const Case& failing : std::vector<Case>{
             {R"({"total_count": 0, "has_private_branches": false, "items": []})",
              "Failed to fetch builds list for product 1207", RemoteManifestStatus::FetchFailed},
             {"[]", "Failed to fetch builds list for product 1207", RemoteManifestStatus::FetchFailed},
         }) {
        serveBuilds(failing.answer);
        try {
            (void)raw();
            // Reached only when no exception was thrown. An exception of another type passes the
            // handler below and fails the test too.
            ADD_FAILURE() << failing.answer;
        } catch (const BuildSelectionError& error) {
            EXPECT_EQ(error.message(), failing.message);
            EXPECT_EQ(error.status(), failing.status);
        }
    }
    // A 404 is told apart from an unusable answer: it means the product is unknown and gets its
    // own status and message.
    cdn.contentService().on(buildsPath, [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(404, "{}");
    });
    try {
        (void)raw();
        ADD_FAILURE() << "an unknown product gave a build";
    } catch (const BuildSelectionError& error) {
        EXPECT_EQ(error.message(), "Unknown manifest for product 1207");
        EXPECT_EQ(error.status(), RemoteManifestStatus::UnknownManifest);
    }

    // The build is of generation 1, and after the edit its URL entry lists just generation 2. The
    // edit runs outside EXPECT_THROW, so an out_of_range from a pattern that was not found cannot
    // pass for the expected one.
    serveBuilds(TestBuildGeneration1::buildsListJson({edited({{"[1,2]", "[2]"}})}));
    EXPECT_THROW((void)raw(), std::out_of_range) << "no CDN serves the build's generation";
    // Both texts change together. The URL entry then does serve generation 3, which gets the run
    // past the previous case and on to the check of the generation itself.
    serveBuilds(
        TestBuildGeneration1::buildsListJson({edited({{"[1,2]", "[3]"}, {"\"generation\":1", "\"generation\":3"}})}));
    EXPECT_EQ(errorMessageOf([&] { (void)raw(); }), "Failed to determine the generation of the repository.");

    // Replaces the edited list with the build's own, so the calls from here on find a usable
    // build.
    build.serveBuildsList();
    const RawProductInformation fetched = raw(BuildSelectionStrategy::Repair);
    EXPECT_EQ(fetched.generation, 1);
    EXPECT_EQ(fetched.buildId, 51U);
    EXPECT_EQ(fetched.versionName, "1.0");
    // Putting the base URL of endpoint 0 in front of the path gives the absolute link that the
    // fetch is expected to report.
    EXPECT_EQ(fetched.manifestLink, build.repositoryManifestPath().insert(0, cdn.baseUrl(0)));
    EXPECT_EQ(fetched.depots.size(), 0U);
    EXPECT_TRUE(fetched.manifest.has("product"));
    EXPECT_TRUE(repository.isEmpty()) << "a generation-1 build leaves the stored manifest alone";

    abort.signal(fundamentals::AbortReason::ClientShutdown);
    // The hits are counted after the signal and before the call, so the comparison below covers
    // the aborted call alone. That call returns generation 0 instead of throwing.
    const std::size_t before = cdn.contentService().hits(buildsPath);
    const RawProductInformation aborted = raw();
    EXPECT_EQ(aborted.generation, 0);
    EXPECT_EQ(cdn.contentService().hits(buildsPath), before);
}

// A builds list refused at its bound fails the build selection naming the list and the bound, as
// the service's fault: not as a silence of the content service (FetchFailed), which an install
// would wait out and blame on the network.
TEST_F(ProductInformationRetrievalFixture, ABuildsListPastItsBoundFailsNamingTheListAndTheBound)
{
    cdn.contentService().on(buildsPath, [](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse answer;
        // This is 64 GiB, 2048 times the bound of 32 x 1024 x 1024 = 33554432 bytes. The first
        // factor is 64 bits wide because the product does not fit into a 32-bit int.
        answer.generatedBodySize = std::uint64_t{64} * 1024 * 1024 * 1024;
        // A chunked answer has no Content-Length, so its size is not known in advance and the
        // bound can only be noticed while the body arrives.
        answer.generatedChunked = true;
        return answer;
    });
    try {
        (void)raw();
        ADD_FAILURE() << "an endless builds list gave a build";
    } catch (const build_selection::AnswerPastBoundError& error) {
        EXPECT_EQ(error.message(), "The builds list of product 1207 from 127.0.0.1 was refused while it arrived: its "
                                   "body is longer than its bound of 33554432 bytes.");
        EXPECT_EQ(error.status(), RemoteManifestStatus::Invalid);
    }
}

// For English, product 1207 takes the first two depots and so meets data/a.dat twice, and one copy
// is dropped. DLC 1300 takes the second depot alone and has nothing to drop. The German depot is
// left out for both.
TEST_F(ProductInformationRetrievalFixture, Generation1ContentsLoseTheirDuplicates)
{
    Generation1TestBuildSpec spec;
    spec.products = {{"1207", "Tolvan Game"}, {"1300", "Tolvan Soundtrack"}};
    // Each depot names its products, its languages and its files. The depot with std::nullopt as
    // its languages is taken for the English request as well.
    spec.depots = {
        {{"1207"}, std::vector<std::string>{"English"}, {retrievalFile("data/a.dat", "one")}},
        {{"1207", "1300"}, std::nullopt, {retrievalFile("data/a.dat", "one"), retrievalFile("music.ogg", "m")}},
        {{"1207"}, std::vector<std::string>{"German"}, {retrievalFile("data/de.dat", "de")}},
    };
    TestBuildGeneration1 build(cdn, spec);
    build.serveBuildsList();
    // Has to exist before the retrieval runs, because the message counted below is logged during
    // that call.
    service_library::LogCapture capture;
    const auto result = contents(english);
    // Stops the test here if the result is empty, since the next line dereferences it.
    ASSERT_TRUE(result);
    const ProductContents& files = result->first;
    EXPECT_EQ(files.generation(), 1);
    EXPECT_EQ(files.buildId(), 51U);
    EXPECT_EQ(files.versionName(), "1.0");
    EXPECT_EQ(files.language(), english);
    EXPECT_EQ(retrievalPaths(files.base()), (std::vector<std::string>{"data/a.dat", "music.ogg"}));
    EXPECT_EQ(retrievalPaths(files.dlcs().at(ProductId("1300"))),
              (std::vector<std::string>{"data/a.dat", "music.ogg"}));
    EXPECT_TRUE(result->second.empty());
    // Exactly one message, for 1207: the list of the DLC has no duplicate and causes none.
    EXPECT_EQ(capture.count("Discovered a duplicate file for a generation 1 product 1207. Removing duplicates..."), 1U);
    // The manifest of the German depot is not even requested, so the language filter works before
    // the depot manifests are fetched.
    EXPECT_EQ(cdn.servedAnywhere(build.depotManifestPath(2)), 0);
}

// The path climbs two folders up from the installation folder. The manifest is refused as a whole,
// and the content of the file is never requested.
TEST_F(ProductInformationRetrievalFixture, AManifestPathLeavingTheFolderFailsTheRetrieval)
{
    Generation1TestBuildSpec spec;
    spec.depots = {{{"1207"}, std::nullopt, {retrievalFile("../../x", "escaped")}}};
    TestBuildGeneration1 build(cdn, spec);
    build.serveBuildsList();
    try {
        (void)contents(english);
        ADD_FAILURE() << "the path was accepted";
    } catch (const content_system_base::ManifestParsingError& error) {
        // The path is searched for with its quotes, so the message has to name the offending entry
        // exactly as the manifest wrote it.
        EXPECT_NE(error.message().find("'../../x'"), std::string::npos) << error.message();
    }
    EXPECT_EQ(cdn.servedAnywhere(build.blobPath(0)), 0);
}

// Three parts share one repository member: a first fetch that stores the manifest, a repeated one
// that uses the stored copy, and a build whose two depots claim the same file.
TEST_F(ProductInformationRetrievalFixture, Generation2StoredManifestAndDuplicates)
{
    test_support::TestRepository description;
    description.baseProductId = "1207";
    description.products = {{"1207", "Tolvan Game", "", ""}, {"1300", "Tolvan Soundtrack", "", ""}};
    // The "*" depot fits any language and the "en-US" one fits the English request, so both the
    // game and its DLC have files in the result.
    description.depots = {test_support::TestDepot{"1207", {"*"}, {{"game.dat", "game", 100}}, {}},
                          test_support::TestDepot{"1300", {"en-US"}, {{"music.ogg", "music", 100}}, {}}};
    const test_support::TestBuild build(cdn, description);
    // The tag is not used by the fetches that follow. It is checked further down, through
    // disableSync.
    serveBuilds(TestBuildGeneration1::buildsListJson({generation2Item(build, R"(["Disable_Update"])")}));

    const auto first = contents(english);
    ASSERT_TRUE(first);
    EXPECT_EQ(retrievalPaths(first->first.base()), std::vector<std::string>{"game.dat"});
    EXPECT_EQ(retrievalPaths(first->first.dlcs().at(ProductId("1300"))), std::vector<std::string>{"music.ogg"});
    EXPECT_EQ(repository.hash(), build.hash()) << "the fetched manifest is kept";
    EXPECT_EQ(cdn.servedAnywhere(build.path()), 1);
    // The second call works with a new retrieval object but the same repository, whose hash
    // matches the build on offer. The count of served manifests therefore stays at one.
    const auto second = contents(english);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, first->first);
    EXPECT_EQ(cdn.servedAnywhere(build.path()), 1) << "a stored manifest of the same hash is not fetched again";

    // Built from the sender alone, without an abort or a pause signal. The base product is not
    // listed among the DLCs.
    const LatestProductInfo info = ProductInformationRetrieval(sender).latestProductInfo(
        retrievalProduct, BuildSelectionStrategy::Update, retrievalNoText, retrievalNoText, retrievalNoBuild,
        repository);
    EXPECT_TRUE(info.disableSync) << "the build's tag";
    EXPECT_EQ(info.buildId, 5117U);
    EXPECT_EQ(info.dlcs, std::set<ProductId>{ProductId("1300")});
    EXPECT_EQ(info.productNames.at(ProductId("1300")), "Tolvan Soundtrack");

    // Two depots of the same product and language hold game.dat with different contents. In
    // generation 2 this is an error, while the generation-1 test above has its duplicate removed
    // and goes on.
    test_support::TestRepository twice = description;
    twice.depots = {test_support::TestDepot{"1207", {"*"}, {{"game.dat", "game", 100}}, {}},
                    test_support::TestDepot{"1207", {"*"}, {{"game.dat", "other", 100}}, {}}};
    const test_support::TestBuild duplicated(cdn, twice);
    serveBuilds(TestBuildGeneration1::buildsListJson({generation2Item(duplicated)}));
    EXPECT_EQ(errorMessageOf([&] { (void)contents(english); }), "Discovered a duplicate file for product 1207.");
    // Runs the same retrieval again to check the type of the error, since the line above compares
    // just its message.
    EXPECT_THROW((void)contents(english), ProductContentsConsistencyError);
}

// A served repository manifest with a null client secret beside a missing or wrong-typed field
// fails the fetch with the manifest's own error, and the stored manifest stays as it was.
TEST_F(ProductInformationRetrievalFixture, AFaultyManifestWithANullSecretIsAManifestError)
{
    // In the first document the depots are missing, in the second they are an object instead of a
    // list. Both have the null secret, so the error must come from the manifest check and not from
    // reading the secret.
    for (const char* manifest : {R"({"clientSecret": null, "installDirectory": "G"})",
                                 R"({"clientSecret": null, "depots": {}, "installDirectory": "G"})"}) {
        const test_support::TestBuild build(cdn, manifest);
        serveBuilds(TestBuildGeneration1::buildsListJson({generation2Item(build)}));
        EXPECT_THROW((void)raw(), content_system_base::ManifestParsingError) << manifest;
        // Both rounds use the same repository. A faulty manifest kept in the first round would
        // still be there in the second.
        EXPECT_TRUE(repository.isEmpty()) << manifest;
    }
}

// Reads names, DLCs, languages and the sync flag from a generation-1 manifest, then repeats the
// call under an abort to see the empty answer.
TEST_F(ProductInformationRetrievalFixture, LatestProductInfoOfAGeneration1Build)
{
    Generation1TestBuildSpec spec;
    // Product 1207 is listed twice with different names, which shows that a later entry does not
    // overwrite an earlier one.
    spec.products = {{"1207", "Tolvan Game"}, {"1300", "Tolvan Soundtrack"}, {"1207", "Renamed"}};
    spec.depots = {{{"1207"}, std::vector<std::string>{"English", "German"}, {retrievalFile("a", "a")}},
                   {{"1300"}, std::nullopt, {retrievalFile("b", "b")}}};
    spec.disableSync = true;
    TestBuildGeneration1 build(cdn, spec);
    build.serveBuildsList();
    const LatestProductInfo info =
        ProductInformationRetrieval(abort, sender)
            .latestProductInfo(retrievalProduct, BuildSelectionStrategy::Install, retrievalNoText, retrievalNoText,
                               retrievalNoBuild, repository);
    EXPECT_EQ(info.productId, retrievalProduct);
    EXPECT_EQ(info.buildId, 51U);
    EXPECT_TRUE(info.disableSync);
    EXPECT_EQ(info.productNames.at(retrievalProduct), "Tolvan Game") << "the first name wins";
    EXPECT_EQ(info.dlcs, std::set<ProductId>{ProductId("1300")}) << "the base product is no DLC";
    // The manifest gives languages by their English names, and the result holds them as language
    // codes: "English" becomes en-US and "German" de-DE.
    EXPECT_EQ(info.languages.productLanguages(retrievalProduct),
              (AvailableProductLanguages::LanguageSet{english, Language("de-DE")}));
    EXPECT_EQ(info.languages.buildId(), Optional<unsigned long long>(51));

    abort.signal(fundamentals::AbortReason::ClientShutdown);
    const LatestProductInfo empty =
        ProductInformationRetrieval(abort, sender)
            .latestProductInfo(retrievalProduct, BuildSelectionStrategy::Install, retrievalNoText, retrievalNoText,
                               retrievalNoBuild, repository);
    // An aborted call answers with the empty product id and not with 1207, so a caller can tell it
    // from a real answer. The build sets disableSync, so the false below shows that its data was
    // not taken over.
    EXPECT_EQ(empty.productId, ProductId::Empty);
    EXPECT_EQ(empty.languages.baseId(), ProductId::Empty);
    EXPECT_FALSE(empty.languages.buildId());
    EXPECT_TRUE(empty.productNames.empty());
    EXPECT_FALSE(empty.disableSync);
}

// Uses one generation-1 build for three questions: which build and folder an installation gets,
// how large it is per language, and how a manifest without a usable folder is reported.
TEST_F(ProductInformationRetrievalFixture, InstallFolderAndSizeEstimates)
{
    Generation1TestBuildSpec spec;
    spec.products = {{"1207", "Tolvan Game"}, {"1300", "Tolvan Soundtrack"}};
    // The contents are 100 bytes in English, 50 for any language and 7 in German. The German file
    // belongs to the DLC, not to the game.
    spec.depots = {{{"1207"}, std::vector<std::string>{"English"}, {retrievalFile("a", std::string(100, 'a'))}},
                   {{"1207"}, std::nullopt, {retrievalFile("n", std::string(50, 'n'))}},
                   {{"1300"}, std::vector<std::string>{"German"}, {retrievalFile("d", std::string(7, 'd'))}}};
    TestBuildGeneration1 build(cdn, spec);
    // The installation takes the propagated build, an update the newest one.
    std::string newer = build.buildItemJson(R"("date_published": "2026-05-02T00:00:00Z")");
    // The searched text is exactly 20 characters long, so the replacement swaps the id 51 for 52
    // and leaves the rest of the item as it was.
    newer.replace(newer.find("\"legacy_build_id\":51"), 20, "\"legacy_build_id\":52");
    // Build 51 is older and has the "propagated" tag, build 52 is a day newer and has none. The
    // two strategies below pick different builds from this same list.
    build.serveBuildsList(
        {build.buildItemJson(R"("date_published": "2026-05-01T00:00:00Z", "tags": ["propagated"])"), newer});
    const ProductInformationRetrieval retrieval(fundamentals::PauseSignal::nonPauseable_, sender);
    EXPECT_EQ(retrieval.fetchBuildIdAndInstallDirForInstallation(retrievalProduct, retrievalNoText, retrievalNoText,
                                                                 retrievalNoBuild),
              std::make_pair(std::uint64_t{51}, std::string("Tolvan Test Game.app")));
    EXPECT_EQ(raw(BuildSelectionStrategy::Update).buildId, 52U);

    using Sizes = SizeEstimatePerLanguage;
    // The 50 bytes for any language count towards each language: English is 100 + 50 = 150 and
    // German 7 + 50 = 57. Both figures of a pair are equal for this build.
    EXPECT_EQ(retrieval.estimateInstallationSizesPerLanguage(retrievalProduct, {ProductId("1300")}, retrievalNoText,
                                                             retrievalNoText, retrievalNoBuild, repository),
              (Sizes{{english, {150, 150}}, {Language("de-DE"), {57, 57}}}));
    // Another product of the same build, which no depot serves.
    const std::string builds = TestBuildGeneration1::buildsListJson({build.buildItemJson()});
    cdn.contentService().on("/products/1400/os/osx/builds", [builds](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(200, builds);
    });
    // A product without depots still gets one entry, the neutral language with zero sizes. An
    // empty map is the answer to an abort, as AnAbortBeforehandSendsNothing shows.
    EXPECT_EQ(retrieval.estimateInstallationSizesPerLanguage(ProductId("1400"), {}, retrievalNoText, retrievalNoText,
                                                             retrievalNoBuild, repository),
              (Sizes{{Language::NeutralLanguage, {0, 0}}}))
        << "no depot of the product";

    // The first manifest is valid JSON with a product of the wrong type, the second cannot be
    // parsed. Each message quotes the manifest text, so the texts appear again in the expected
    // messages.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {R"({"product": 5})",
              R"(Failed getting installation directory for product 1207; manifest: {"product": 5})"},
             {"{broken", "Failed to deserialize the JSON. Manifest: {broken"},
         }) {
        build.publishRepositoryManifest(text);
        EXPECT_EQ(errorMessageOf([&] {
                      (void)retrieval.fetchBuildIdAndInstallDirForInstallation(retrievalProduct, retrievalNoText,
                                                                               retrievalNoText, retrievalNoBuild);
                  }),
                  expected);
    }
}

// The first figure of a pair is the size of the files, here 300 bytes, and the second the
// compressed size of the depot, which is what gets downloaded.
TEST_F(ProductInformationRetrievalFixture, Generation2SizesCountTheirDependencies)
{
    test_support::TestRepository description;
    description.baseProductId = "1207";
    description.products = {{"1207", "Tolvan Game", "", ""}};
    description.depots = {test_support::TestDepot{"1207", {"en-US"}, {{"game.dat", std::string(300, 'g'), 100}}, {}}};
    const test_support::TestBuild build(cdn, description);
    // A dependencies repository without any entries is published next to the build. It adds
    // nothing, so the sums below are those of the game alone.
    const test_support::TestDependenciesRepository dependencies(cdn, {});
    serveBuilds(TestBuildGeneration1::buildsListJson({generation2Item(build)}));
    const SizeEstimatePerLanguage sizes = ProductInformationRetrieval(sender).estimateInstallationSizesPerLanguage(
        retrievalProduct, {}, retrievalNoText, retrievalNoText, retrievalNoBuild, repository);
    ASSERT_EQ(sizes.size(), 1U);
    EXPECT_EQ(sizes.at(english).first, 300U);
    EXPECT_EQ(sizes.at(english).second, build.depots().at(0).compressedSize);
}

// Each operation has its own empty answer under an abort: an empty optional, an empty map, or
// build id 0 with an empty folder. None of them throws.
TEST_F(ProductInformationRetrievalFixture, AnAbortBeforehandSendsNothing)
{
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    const ProductInformationRetrieval retrieval(abort, sender);
    EXPECT_FALSE(contents(english));
    EXPECT_TRUE(retrieval
                    .estimateInstallationSizesPerLanguage(retrievalProduct, {}, retrievalNoText, retrievalNoText,
                                                          retrievalNoBuild, repository)
                    .empty());
    EXPECT_EQ(retrieval.fetchBuildIdAndInstallDirForInstallation(retrievalProduct, retrievalNoText, retrievalNoText,
                                                                 retrievalNoBuild),
              std::make_pair(std::uint64_t{0}, std::string()));
    // Covers all three calls above: not even the builds list was asked for.
    EXPECT_TRUE(cdn.contentService().requests().empty());
    const RetrievedContents none;
    EXPECT_TRUE(none.targetContents.empty());
    EXPECT_TRUE(none.dependencyDepots.empty());
}

// The order of preference is the requested language, then a variant of the same language, then
// English, then the first one available. The neutral language is chosen only when nothing else is
// there.
TEST(LanguageSelectionTest, RequestedVariantEnglishOrFirst)
{
    using Set = std::set<Language>;
    struct Case {
        std::string requested;
        Set available;
        Language expected;
    };
    // Traced for some rows: en-GB gets en-US, pt-PT gets pt-BR, and de-DE with two kinds of
    // English gets en-US. With French and Polish the smaller one wins, so std::min states the
    // expectation through the order of Language itself.
    for (const Case& entry : std::vector<Case>{
             {"de-DE", {Language("de-DE"), Language("en-US")}, Language("de-DE")},
             {"en-GB", {Language("fr-FR"), Language("en-US")}, Language("en-US")},
             {"pt-PT", {Language("pt-BR"), Language("fr-FR")}, Language("pt-BR")},
             {"de-DE", {Language("en-GB"), Language("en-US")}, Language("en-US")},
             {"de-DE", {Language("fr-FR"), Language("pl-PL")}, std::min(Language("fr-FR"), Language("pl-PL"))},
             {"de-DE", {Language::NeutralLanguage, Language("pl-PL")}, Language("pl-PL")},
             {"de-DE", {Language::NeutralLanguage}, Language::NeutralLanguage},
         }) {
        EXPECT_EQ(selectLanguage(Language(entry.requested), entry.available), entry.expected) << entry.requested;
    }
    // An empty set has no language to fall back on, so it is an error of the caller and not a
    // neutral result.
    EXPECT_EQ(errorMessageOf([] { (void)selectLanguage(Language("de-DE"), {}); }),
              "Cannot select language from empty set!");
    EXPECT_THROW((void)selectLanguage(Language("de-DE"), {}), std::logic_error);
}

// The store is asked once per product and language. The first answer is kept and used again later,
// even after the store has begun to answer with 404.
TEST_F(ProductInformationRetrievalFixture, ProductLanguagesFromTheStoreDetails)
{
    const test_support::MainDatabaseFolder mainDatabase;
    const std::string storePath = "/products/1207";
    cdn.contentService().on(storePath, [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(
            200, R"({"id": 1207, "game_type": "game", "title": "Tolvan Game", "links": {}, "images": {}, )"
                 R"("languages": {"en-US": "English", "de-DE": "Deutsch", "xx-YY": "Unknown"}})");
    });
    service_library::LogCapture capture;
    const auto languages = internals::retrieveProductLanguages(sender, abort, retrievalProduct, english).get();
    ASSERT_TRUE(languages);
    // The store maps codes to names, and the result maps names to languages. The entry with the
    // unknown code is left out and logged, and the other two are kept.
    EXPECT_EQ(*languages, (std::map<std::string, Language>{{"Deutsch", Language("de-DE")}, {"English", english}}));
    // Has to be an assertion, because front() below is undefined on an empty list.
    ASSERT_EQ(cdn.contentService().requestsTo(storePath).size(), 1U);
    EXPECT_EQ(cdn.contentService().requestsTo(storePath).front().query,
              "expand=downloads,expanded_dlcs,related_products,changelog&locale=en-US");
    EXPECT_TRUE(capture.contains("Failed to add language 'Unknown' (xx-YY) for product '1207': "));
    EXPECT_TRUE(capture.contains("getManyProductDetails return 1 results (1 new)"));

    // Another language is not cached yet, and the store has nothing to say.
    cdn.contentService().on(storePath, [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(404, "{}");
    });
    // German details were not fetched before, so this call does send a request, the second in
    // total. Its 404 leads to an empty result and not to an exception.
    EXPECT_FALSE(internals::retrieveProductLanguages(sender, abort, retrievalProduct, Language("de-DE")).get())
        << "no details, no languages";
    EXPECT_EQ(cdn.contentService().requestsTo(storePath).size(), 2U);
    // The store now answers 404, so a result here can only come from the English details kept
    // earlier. The unchanged count below confirms that no request went out.
    EXPECT_TRUE(internals::retrieveProductLanguages(sender, abort, retrievalProduct, english).get())
        << "the cached details serve without the store";
    EXPECT_EQ(cdn.contentService().requestsTo(storePath).size(), 2U);
}

}  // namespace
}  // namespace tolvan::content_system
