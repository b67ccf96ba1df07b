/*
 * Checks how the diff patch between two builds is looked up and turned into product contents. A
 * fetch validates its arguments, asks the content service for a patch link, loads and verifies the
 * manifest behind it and then reads only the depots that fit the language and system. The fixture
 * serves those steps from a local CDN whose recorded requests show how far a fetch got. No
 * available patch gives empty contents, while unusable answers or manifests throw. The last test
 * calls the manifest step directly, with a sender that must stay unused.
 */
#include "content_system/internals/DiffPatchInformationRetrieval.h"
#include "content_system/internals/generation2/DiffPatchContents.h"

#include "content_system/tests/CdnTestSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "hashing/Hashing.h"
#include "service_library/LogCapture.h"
#include "test_support/TestBuild.h"
#include "test_support/UnusedRequestSender.h"

#include "test_support/ErrorMessageOf.h"
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

namespace tolvan::content_system::internals {
namespace {

using content_system_base::DiffPatchFile;
using fundamentals::ProductId;
using fundamentals::language::Language;
using fundamentals::platform::OperatingSystem;
using fundamentals::platform::OsBitness;
using test_support::ScriptedResponse;

const ProductId patchBase("1207");
const ProductId patchDlc("1208");
// Contains the ID of patchBase, so both have to change together or the scripted answer is never
// asked for.
const std::string patchesPath = "/products/1207/patches";

class DiffPatchInformationFixture : public testing::Test {
protected:
    // Always asks for 64-bit macOS Sonoma, which is why a depot limited to win10 must be left out.
    // The fixture's abort signal is shared by all fetches of a test.
    ProductContents fetch(const ProductId& product, const Language& language, unsigned long long from,
                          unsigned long long to)
    {
        const DiffPatchInformationRetrieval retrieval(sender, abort, fundamentals::PauseSignal::nonPauseable_);
        return retrieval.fetch(product, language, from, to, OperatingSystem::MacOsSonoma, OsBitness::Bits64);
    }

    // Can be called again within a test to give the next fetch another answer. The handler
    // captures status and body by value because it runs after this method has returned.
    void answerPatches(int status, const std::string& body)
    {
        cdn.contentService().on(patchesPath, [status, body](const test_support::RecordedRequest&) {
            return ScriptedResponse::json(status, body);
        });
    }

    // Describes a patch from build 5 to 8 with four depots. For US English on macOS the first
    // depot and the language-neutral DLC depot apply; the German one and the one limited to win10
    // do not. Tests refer to depots by index, so their order matters.
    test_support::TestPatchRepository patchRepository(const std::string& algorithm = "xdelta3")
    {
        test_support::TestPatchRepository repository;
        repository.baseProductId = patchBase.str();
        repository.fromBuildId = 5;
        repository.toBuildId = 8;
        repository.algorithm = algorithm;
        // The long common start gives the patch something to copy, and the endings differ in
        // length, so source and target sizes differ too.
        const std::string oldGame = std::string(4000, 'a') + "old ending";
        const std::string newGame = std::string(4000, 'a') + "a new and longer ending";
        // The first file uses a chunk size of 16 to have its patch split into several chunks; its
        // backslash path checks the conversion to forward slashes.
        repository.depots = {
            {patchBase.str(), {"en-US"}, {{"bin\\game.dat", oldGame, "bin\\game.dat", newGame, 16}}, {}},
            {patchBase.str(), {"de-DE"}, {{"de.dat", "alt", "de.dat", "neu", 1024}}, {}},
            {patchDlc.str(), {"*"}, {{"dlc.dat", "dlc one", "dlc.dat", "dlc two", 1024}}, {}},
            {patchBase.str(), {"*"}, {{"win.dll", "w1", "win.dll", "w2", 1024}}, {"win10"}},
        };
        return repository;
    }

    // Must be declared before the sender, which is constructed with a reference to it and is
    // destroyed first.
    test_support::LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
    fundamentals::AbortSignal abort;
};

TEST_F(DiffPatchInformationFixture, RefusedBeforeAnyRequest)
{
    struct Refused {
        ProductId product;
        Language language;
        unsigned long long from;
        unsigned long long to;
        const char* message;
    };
    // One argument is invalid per row: empty product, unknown language, source build 0, target
    // build 0. The others stay valid, so the message can only come from that check.
    const std::vector<Refused> refused = {
        {ProductId(), Language("en-US"), 5, 8, "Cannot retrieve diff patch information for empty product ID!"},
        {patchBase, Language(fundamentals::language::UnknownQovLanguage), 5, 8,
         "Cannot retrieve diff patch information for unknown language!"},
        {patchBase, Language("en-US"), 0, 0, "Cannot retrieve diff patch information for source build ID 0!"},
        {patchBase, Language("en-US"), 5, 0, "Cannot retrieve diff patch information for target build ID 0!"},
    };
    for (const Refused& row : refused) {
        EXPECT_EQ(test_support::errorMessageOf([&] { fetch(row.product, row.language, row.from, row.to); }),
                  row.message);
    }
    // Shows that the checks run before the content service is contacted.
    EXPECT_TRUE(cdn.contentService().requests().empty());
}

TEST_F(DiffPatchInformationFixture, NoPatchGivesEmptyContents)
{
    service_library::LogCapture log;
    // A 404 means that there is no patch between the builds. It is an ordinary outcome that is
    // logged, not an error.
    answerPatches(404, R"({"error": "not_found"})");
    const ProductContents none = fetch(patchBase, Language("en-US"), 5, 8);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.productId(), patchBase);
    // Even without a patch the contents carry the product ID and generation 2. Their language is
    // neutral, not the English that was asked for.
    EXPECT_EQ(none.generation(), 2U);
    EXPECT_EQ(none.language(), Language::NeutralLanguage);
    EXPECT_TRUE(log.contains("No diff patch found for product '1207', from build 5 to 8."));
    const auto requests = cdn.contentService().requestsTo(patchesPath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].query, "_version=4&from_build_id=5&to_build_id=8");

    // An answer with an empty link is no patch either, and nothing more is asked.
    answerPatches(200, R"({"link": "", "id": "p", "from_build_id": 5, "to_build_id": 8})");
    EXPECT_TRUE(fetch(patchBase, Language("en-US"), 5, 8).empty());
    // Counts both fetches so far: one for the 404 and one for the empty link.
    EXPECT_EQ(cdn.contentService().requests().size(), 2U);

    // An abort before the request asks nothing.
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_TRUE(fetch(patchBase, Language("en-US"), 5, 8).empty());
    EXPECT_EQ(cdn.contentService().requests().size(), 2U);
}

// Goes the whole way from the answer through the manifests to the patch files, with a real delta
// between the two versions of the file.
TEST_F(DiffPatchInformationFixture, ARealPatchGivesThePatchesOfTheMatchingDepots)
{
    const test_support::TestPatchRepository repository = patchRepository();
    const test_support::TestDiffPatch patch(cdn, repository);
    answerPatches(200, patch.answerJson("patch-17"));
    service_library::LogCapture log;

    const ProductContents contents = fetch(patchBase, Language("en-US"), 5, 8);

    ASSERT_EQ(contents.base().size(), 1U);
    // A cast to a reference throws if the entry is not a DiffPatchFile, so the test fails here
    // rather than reading a wrong type.
    const auto& game = dynamic_cast<const DiffPatchFile&>(*contents.base().front());
    // The name is the target path with forward slashes and ".diff" appended.
    EXPECT_EQ(game.installPathFileName(), "bin/game.dat.diff");
    EXPECT_EQ(game.md5(), hashing::md5StringHasher(patch.patch(0, 0)));
    EXPECT_EQ(game.sourceFileHash(), hashing::md5StringHasher(repository.depots[0].files[0].source));
    EXPECT_EQ(game.targetFileHash(), hashing::md5StringHasher(repository.depots[0].files[0].target));
    EXPECT_EQ(game.algorithm(), content_system_base::DiffPatchAlgorithm::Xdelta3);
    EXPECT_EQ(game.fileSize(), patch.patch(0, 0).size());
    // Rounds up to whole chunks of 16 bytes: a patch of 33 bytes gives (33 + 15) / 16 = 3 chunks,
    // the last one partly filled.
    EXPECT_EQ(game.chunks().size(), (patch.patch(0, 0).size() + 15) / 16);
    // The patch is a real one: applied to the installed file it gives the new file.
    EXPECT_EQ(test_support::applyXdelta3Patch(repository.depots[0].files[0].source, patch.patch(0, 0)),
              repository.depots[0].files[0].target);

    // The DLC depot has its own product ID, so its patch is filed under that DLC and not among the
    // base files.
    ASSERT_EQ(contents.dlcs().size(), 1U);
    EXPECT_EQ(contents.dlcs().at(patchDlc).front()->installPathFileName(), "dlc.dat.diff");
    // Depots that do not fit are skipped before their manifests are loaded: index 1 is the German
    // one, index 3 the one limited to win10.
    EXPECT_EQ(cdn.servedAnywhere(patch.depots()[1].manifest.path), 0);
    EXPECT_EQ(cdn.servedAnywhere(patch.depots()[3].manifest.path), 0);
    EXPECT_TRUE(log.contains("Found diff patch for product '1207', from build 5 to 8: id=patch-17."));
    EXPECT_TRUE(log.contains("Filling diff patch product contents using language 'English' on OS 'macOS Sonoma' "
                             "64-bit architecture"));
}

TEST_F(DiffPatchInformationFixture, RefusedPatchManifests)
{
    {
        // The algorithm name is compared with its case, so "XDELTA3" is refused although "xdelta3"
        // is supported.
        const test_support::TestDiffPatch unsupported(cdn, patchRepository("XDELTA3"));
        answerPatches(200, unsupported.answerJson());
        const std::string message = test_support::errorMessageOf([&] { fetch(patchBase, Language("en-US"), 5, 8); });
        // Searching backwards from position 0 can only match at the start, so this checks a prefix
        // and leaves out the manifest text that follows.
        EXPECT_EQ(message.rfind("Unsupported diff patch algorithm (XDELTA3). Manifest: {", 0), 0U) << message;
        EXPECT_EQ(cdn.servedAnywhere(unsupported.depots()[0].manifest.path), 0);
    }
    {
        // Bytes that are not the ones the link names are never decompressed or read.
        test_support::TestDiffPatch altered(cdn, patchRepository());
        altered.publish(compression::compress(std::string(R"({"baseProductId": "1207"})")));
        answerPatches(200, altered.answerJson());
        // The fetch runs twice, once to check the exception type and once to check the start of
        // its message.
        EXPECT_THROW(fetch(patchBase, Language("en-US"), 5, 8), content_system_base::ManifestHashError);
        EXPECT_EQ(test_support::errorMessageOf([&] {
                      fetch(patchBase, Language("en-US"), 5, 8);
                  }).rfind("Manifest hash did not match expected hash. Expected: " + altered.manifest().hash, 0),
                  0U);
        EXPECT_EQ(cdn.servedAnywhere(altered.depots()[0].manifest.path), 0);
    }
}

TEST_F(DiffPatchInformationFixture, RefusedAnswers)
{
    struct Answer {
        int status;
        std::string body;
        std::string message;
    };
    // The cases cover an answer for another target build, a missing ID, a missing link, valid JSON
    // that is not an object, and a status other than 404, which counts as a failure and not as a
    // missing patch.
    const std::vector<Answer> answers = {
        {200, R"({"link": "x", "id": "p", "from_build_id": 5, "to_build_id": 7})",
         "Requested patch for product '1207', from build 5 to build 8 but received: 5 -> 7"},
        {200, R"({"link": "x", "from_build_id": 5, "to_build_id": 8})",
         R"(Failed to locate the ID JSON key. Response contents: '{"link": "x", "from_build_id": 5, "to_build_id": 8}'.)"},
        {200, R"({"id": "p"})", R"(Failed to locate the link JSON key. Response contents: '{"id": "p"}'.)"},
        {200, "[1]", "Failed to deserialize diff patch response JSON. Contents: '[1]'."},
        {400, "{}",
         "Could not retrieve diff patch manifest for product '1207', from build 5 to build 8: 400 - Bad Request"},
    };
    for (const Answer& answer : answers) {
        answerPatches(answer.status, answer.body);
        EXPECT_EQ(test_support::errorMessageOf([&] { fetch(patchBase, Language("en-US"), 5, 8); }), answer.message);
    }
}

TEST(DiffPatchContentsTest, MismatchesFailBeforeAnyDownload)
{
    // Wraps a manifest text in the raw information for builds 5 and 8, which the manifest has to
    // agree with. Nothing is fetched from the link, since the mismatch is found first.
    const auto information = [](const std::string& json) {
        Poco::JSON::Parser parser;
        const auto object = parser.parse(json).extract<Poco::JSON::Object::Ptr>();
        return generation2::RawDiffPatchInformation(*object, 5, 8,
                                                    "https://127.0.0.1:1/patches/ab/cd/abcdef0123456789");
    };
    // The shared rest of the manifest is acceptable, so in the cases that append it only the
    // changed ID can cause the error. The last case spells out its manifest because it needs
    // "products" to be null.
    const std::string valid = R"("products": [], "depots": [{"productId": "1207"}], "algorithm": "xdelta3")";
    struct Case {
        std::string json;
        std::string messageStart;
    };
    const std::vector<Case> cases = {
        {R"({"baseProductId": "99", "buildId_source": 5, "buildId_target": 8, )" + valid + "}",
         "Product ID mismatch: expected=1207, got=99. Manifest: {"},
        {R"({"baseProductId": "1207", "buildId_source": 4, "buildId_target": 8, )" + valid + "}",
         "Source build ID is different in manifest than in raw information (5). Manifest: {"},
        {R"({"baseProductId": "1207", "buildId_source": 5, "buildId_target": 9, )" + valid + "}",
         "Target build ID is different in manifest than in raw information (8). Manifest: {"},
        {R"({"baseProductId": "1207", "buildId_source": 5, "buildId_target": 8, "products": null, "depots": [], "algorithm": "xdelta3"})",
         "JSON Field 'products' is null (or does not exist). Diff patch manifest: {"},
    };
    fundamentals::AbortSignal abort;
    test_support::UnusedRequestSender unused;
    for (const Case& testCase : cases) {
        // New contents per case, so the emptiness check afterwards shows that this failure left
        // nothing half filled.
        ProductContents contents(patchBase, 2, fundamentals::nullOpt, Language::NeutralLanguage, {});
        const std::string message = test_support::errorMessageOf([&] {
            generation2::fillDiffPatchContents(unused, abort, fundamentals::PauseSignal::nonPauseable_,
                                               Language("en-US"), information(testCase.json), contents,
                                               OperatingSystem::MacOsSonoma, OsBitness::Bits64);
        });
        EXPECT_EQ(message.rfind(testCase.messageStart, 0), 0U) << message;
        EXPECT_TRUE(contents.empty());
    }
    // Checked after the loop, so it covers all the cases: no mismatch may lead to a request.
    EXPECT_EQ(unused.requests(), 0);
}

}  // namespace
}  // namespace tolvan::content_system::internals
