/*
 * Runs the manifest fetch and parse functions against a scripted local CDN and checks their
 * requests, results, error texts and problem reports. The fixture owns the CDN, a sender bound to
 * it, an abort signal and one build, and its SetUp points process-wide state at them before a test
 * starts. A test typically scripts an answer at a path, calls a fetch function with that URL, then
 * compares what came back or was thrown with what the CDN and the report transport recorded. Two
 * parameterized suites also measure peak resident memory, which has to be reset right before the
 * call under measurement. The request builders and the item reader are tested without the fixture,
 * as they need no server.
 */
#include "content_system/internals/generation2/ManifestFiles.h"
#include "compression/Compression.h"
#include "content_system/ManifestRequests.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/generation1/ProductManifest.h"
#include "content_system/internals/generation2/ProductManifest.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/DepotManifestSignature.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "hashing/Hashing.h"
#include "http/HttpRequest.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/HostileJson.h"
#include "test_support/ManualClock.h"
#include "test_support/PeakMemory.h"
#include "test_support/TestBuild.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::content_system {
namespace {

using internals::generation2::fetchDecompressVerifyAndDeserializeManifestFile;
using test_support::ScriptedResponse;

// Handed to TestBuild as the manifest to publish. Its buildId is read back by
// TheRightBytesAreParsedAndKept, so the two have to change together.
constexpr const char* manifestFilesRepositoryJson =
    R"({"version": 2, "depot": {"buildId": "5117", "depots": [], "baseProductId": "1207"}})";

// gtest builds a new fixture for every test, so scripted answers, recorded requests and a raised
// abort signal do not carry over from one test to the next.
class ManifestFilesFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // Signatures are checked against this key. With the build's own key in place
        // build.signature() verifies, while a signature made with any other key is refused, which
        // VerificationFailuresInTheirOrder relies on.
        content_system_base::setDepotManifestPublicKeyForTesting(build.publicKey());
        // Reports end up in the recording transport, where tests count them and read their
        // properties.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
        // The reporter is a singleton and gets a raw pointer to a fixture member, so TearDown has
        // to take it back.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&coolDownClock);
    }
    void TearDown() override
    {
        // gtest calls TearDown before it destroys the fixture, so the singleton lets go of the
        // clock while coolDownClock still exists.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    std::string contentServiceUrl(const std::string& path)
    {
        return fmt::format("https://127.0.0.1:{}{}", cdn.contentService().port(), path);
    }

    // Fetches the published build from its own URL, so that a test varies just the expected digest
    // and signature. A failed check comes out as an exception; a result without a value is what an
    // abort gives.
    fundamentals::Optional<internals::generation2::FetchedManifestFile>
    fetch(const std::string& expectedHash, const fundamentals::Optional<security::Signature>& signature)
    {
        return fetchDecompressVerifyAndDeserializeManifestFile(sender, abort, fundamentals::PauseSignal::nonPauseable_,
                                                               build.url(), expectedHash, signature);
    }

    // Must stay above sender and build: both are constructed from it, and since members are
    // destroyed in reverse order it also outlives them.
    test_support::LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
    fundamentals::AbortSignal abort;
    test_support::TestBuild build{cdn, manifestFilesRepositoryJson};
    // Held by a shared pointer of the fixture's own, so the recorded reports stay readable
    // whatever the sender singleton does with its copy.
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> transport =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::ManualClock<std::chrono::steady_clock> coolDownClock;
};

TEST(ManifestRequestBuilders, DependencyLinkAndDirectoryRequests)
{
    // Generation 1 has its own path and an empty query even though the flag is true; for
    // generation 2 the same flag adds last_not_published to the query.
    const http::HttpRequest first = createDependenciesMainManifestRequest(1, true);
    EXPECT_EQ(first.path.toStdString(), "redists/repository");
    EXPECT_TRUE(first.query.empty());
    EXPECT_TRUE(first.useETagCache);
    EXPECT_EQ(first.timeout, std::chrono::seconds(10));
    EXPECT_EQ(first.endpoint.scheme, http::Scheme::Https);
    EXPECT_EQ(first.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_EQ(first.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(first.type(), http::HttpRequest::Type::Normal);
    EXPECT_EQ(first.method, http::HttpMethod::Get);

    // The flag is a key with an empty value. On the wire it appears without an equals sign, as
    // LinksComeFromTheKeyOfTheAnswer checks.
    EXPECT_EQ(createDependenciesMainManifestRequest(2, true).query,
              (http::QueryParameters{{"_version", "2"}, {"generation", "2"}, {"last_not_published", ""}}));
    const http::HttpRequest second = createDependenciesMainManifestRequest(2, false);
    EXPECT_EQ(second.path.toStdString(), "dependencies/repository");
    EXPECT_EQ(second.query, (http::QueryParameters{{"_version", "2"}, {"generation", "2"}}));

    const http::HttpRequest directory = internals::generation2::createDependencyManifestsDirectoryRequest();
    EXPECT_EQ(directory.path.toStdString(), "open_link");
    EXPECT_EQ(directory.query.find("generation")->second, "2");
    // The value is stored already percent-encoded. Encoding it once more while building the URL
    // would turn %2F into %252F and name another path.
    EXPECT_EQ(directory.query.find("path")->second, "dependencies%2Fmeta%2F");
    EXPECT_EQ(directory.acceptEncodings, 0U);
    EXPECT_FALSE(directory.useETagCache);
}

TEST_F(ManifestFilesFixture, TheFileRequestKeepsItsQueryAndAsksForTheStoredBytes)
{
    // The handler is registered by path alone; the query of the request below reaches it
    // separately, in the recorded request.
    cdn.contentService().on("/plain/manifest.json", [](const test_support::RecordedRequest&) {
        return ScriptedResponse::json(200, R"({"product": {"rootGameID": "1207"}})");
    });
    const Poco::JSON::Object manifest = fetchAndParseManifestFile(
        sender, abort, fundamentals::PauseSignal::nonPauseable_, contentServiceUrl("/plain/manifest.json?token=a%2Bb"));
    ASSERT_TRUE(manifest.has("product"));
    EXPECT_EQ(manifest.getObject("product")->getValue<std::string>("rootGameID"), "1207");

    const auto requests = cdn.contentService().requests();
    ASSERT_EQ(requests.size(), 1U);
    // The escape must arrive as it was written. Were the query decoded and rebuilt, %2B could come
    // out as a plus sign, which form decoding reads as a space, and the token would be another
    // one.
    EXPECT_EQ(requests[0].query, "token=a%2Bb");
    // With identity the server sends no transfer-compressed variant, so the bytes received are the
    // bytes stored. Digests in these tests are taken over stored bytes, before any inflating.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "identity");
    // A file gets 100 seconds where the dependency repository request gets 10.
    EXPECT_EQ(createManifestOrDepotFileRequest("https://c.example/a?b=1").timeout, std::chrono::seconds(100));

    cdn.contentService().on("/plain/broken.json", [](const test_support::RecordedRequest&) {
        return ScriptedResponse::json(200, "{not json");
    });
    try {
        (void)fetchAndParseManifestFile(sender, abort, fundamentals::PauseSignal::nonPauseable_,
                                        contentServiceUrl("/plain/broken.json"));
        ADD_FAILURE() << "broken JSON was accepted";
    } catch (const content_system_base::ManifestDeserializationError& error) {
        // This short body is quoted whole in the message. ManifestAnswerBoundsTest holds messages
        // about huge answers below 4096 bytes.
        EXPECT_EQ(error.message(), "Failed to deserialize the depot JSON. Manifest: {not json");
    }
}

// What a manifest answer may cost: each refused while it arrives (on the wire, while inflating,
// before parsing), the process's peak of resident memory grows by less than the bound stated (in
// the sanitizer's build, whose quarantine keeps freed buffers resident: an answer of unknown
// length is held by Qt's buffer and the body at once, each at most the bound), and no line of the
// log grows with the answer.
struct BoundedAnswer {
    // Serves as the last part of the object's path and, with dashes replaced, as the test's name,
    // so it must differ from row to row.
    const char* name;
    // The answer put at the path (or, when empty, a generated body of that many bytes).
    std::function<std::string()> bytes;
    // Read only when bytes is empty, as is chunked; rows with a stored object leave them at 0 and
    // false.
    std::uint64_t generatedSize;
    bool chunked;
    std::uint64_t peakGrowthBound;
    // A part of the expected exception text. It tells the bounds apart, so a row cannot pass by
    // being refused for some other cause.
    const char* reason;
};

class ManifestAnswerBoundsTest : public ManifestFilesFixture, public testing::WithParamInterface<BoundedAnswer> {};

// Each row gives the fetch one oversized answer and checks three costs of refusing it: the growth
// of peak memory, the length of the message and the length of every log line.
TEST_P(ManifestAnswerBoundsTest, AnAnswerPastItsBoundIsRefusedWhileItArrives)
{
    const BoundedAnswer& row = GetParam();
    const std::string path = std::string(test_support::TestBuild::manifestsRoot) + "/aa/bb/" + row.name;
    // Used for generated bodies, whose digest nobody computes. The length refuses them first, so
    // the test sees "longer than" and not a digest mismatch.
    std::string hash = "0123456789abcdef0123456789abcdef";
    if (row.bytes) {
        std::string stored = row.bytes();
        // Stored objects get their true digest, so the digest check lets them through to the
        // inflating and entry bounds. It has to be computed before the move on the next step
        // empties the string.
        hash = hashing::md5StringHasher(stored);
        cdn.putObject(path, std::move(stored));
    } else {
        // Capturing row by reference works because GetParam refers to the parameter gtest keeps
        // for the whole test, not to a local copy.
        cdn.endpoint(0).on(path, [&row](const test_support::RecordedRequest&) {
            ScriptedResponse answer;
            answer.generatedBodySize = row.generatedSize;
            answer.generatedChunked = row.chunked;
            return answer;
        });
    }
    service_library::LogCapture capture;
    // Comes after the stored object has been made. Building and compressing a 200 MiB text would
    // otherwise raise the peak beforehand and distort the growth measured for the fetch.
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    // Remains when the fetch returns normally; the search for the reason then fails and prints
    // this text.
    std::string message = "nothing thrown";
    try {
        (void)fetchDecompressVerifyAndDeserializeManifestFile(sender, abort, fundamentals::PauseSignal::nonPauseable_,
                                                              cdn.baseUrl(0) + path, hash, fundamentals::nullOpt);
    } catch (const std::exception& error) {
        message = error.what();
    }
    const std::uint64_t growth = test_support::peakResidentGrowthSince(before);
    EXPECT_NE(message.find(row.reason), std::string::npos) << message;
    // Leaves room for a URL, a digest and a reason, but not for a quoted answer.
    EXPECT_LT(message.size(), 4096U);
    EXPECT_LT(growth, row.peakGrowthBound) << "the peak of resident memory grew by " << growth << " bytes";
    for (const std::string& line : capture.lines()) {
        // Prints just the first 200 characters of a line that is too long, so a failure does not
        // flood the test output.
        EXPECT_LT(line.size(), 4096U) << line.substr(0, 200);
    }
}

// A million folders of one depot, each an entry of its own.
std::string manifestOfAMillionFolders()
{
    std::string json = R"({"version": 2, "depot": {"items": [)";
    // The count belongs to the case: the row expects the bound of 1000000 entries to be passed, so
    // a shorter list would not be refused with that message.
    for (int index = 0; index < 1'000'000; ++index) {
        // Doubled braces are how fmt writes literal ones. Index 0 gives
        // {"type":"DepotDirectory","path":"f/0"}, and each later entry brings its own leading
        // comma, so the list ends without one.
        json += fmt::format(R"({}{{"type":"DepotDirectory","path":"f/{}"}})", index == 0 ? "" : ",", index);
    }
    // Closes the items list, the depot object and the root, in that order.
    return compression::compress(json + "]}}");
}

// Typed as 64 bits so that products such as 1024 * mebibyte, which is 1073741824, are computed in
// that width.
constexpr std::uint64_t mebibyte = 1024 * 1024;

// An announced length can be refused before the body arrives, hence 64 MiB; a chunked body shows
// its size only by arriving, so it may take 512 MiB, still half of what is offered. The garbage is
// one letter repeated 200 Mi times: it compresses to very little, gets past the limit on the wire
// and is stopped while inflating. The folders inflate to an acceptable size and are stopped by
// their number.
INSTANTIATE_TEST_SUITE_P(
    Answers, ManifestAnswerBoundsTest,
    testing::Values(BoundedAnswer{"announced-gibibyte", {}, 1024 * mebibyte, false, 64 * mebibyte, "longer than"},
                    BoundedAnswer{"chunked-gibibyte", {}, 1024 * mebibyte, true, 512 * mebibyte, "longer than"},
                    BoundedAnswer{"inflated-garbage",
                                  [] { return compression::compress(std::string(200 * mebibyte, 'g')); }, 0, false,
                                  512 * mebibyte, "exceed the limit of"},
                    BoundedAnswer{"million-folders", manifestOfAMillionFolders, 0, false, 256 * mebibyte,
                                  "passed the bound of 1000000 entries"}),
    [](const testing::TestParamInfo<BoundedAnswer>& info) {
        // gtest accepts only letters, digits and underscores here, so "announced-gibibyte" becomes
        // "announced_gibibyte".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Every reader of manifest text (a depot manifest fetched by its hash and inflated, a manifest
// fetched by link as it is stored, the repository manifests of both generations) refuses a text
// that costs far more as a document than as text before it builds one, naming the manifest and the
// bound; the peak of resident memory grows by what the text and its transfer take (in the
// sanitizer's build), not by its document, which would take five hundred mebibytes and more.
class HostileManifestTextTest : public ManifestFilesFixture,
                                public testing::WithParamInterface<test_support::HostileJson> {};

TEST_P(HostileManifestTextTest, IsRefusedBeforeItIsBuilt)
{
    const test_support::HostileJson& row = GetParam();
    const std::string text = row.text();
    // The same text is served in two forms: compressed, at a path ending in the digest of the
    // compressed bytes, and plain, at a path without a digest. The repository parsers get it
    // straight from memory.
    const std::string stored = compression::compress(text);
    const std::string hash = hashing::md5StringHasher(stored);
    const std::string hashPath = std::string(test_support::TestBuild::manifestsRoot) + "/hostile/" + hash;
    cdn.putObject(hashPath, stored);
    const std::string linkPath = std::string(test_support::TestBuild::manifestsRoot) + "/hostile/plain";
    cdn.putObject(linkPath, text);
    // One entry for each way into the parsers. The lambdas capture the texts and paths by
    // reference, which holds because the array is used only inside this test body.
    const struct {
        const char* reader;
        std::function<void()> read;
        // How the message is expected to name the manifest: by digest where it was fetched by one,
        // otherwise by kind alone.
        std::string answer;
        // Read within a depot manifest's bounds; a repository manifest's are tighter.
        bool depotBounds = true;
    } readers[] = {
        {"depot manifest by hash",
         [&] {
             (void)fetchDecompressVerifyAndDeserializeManifestFile(
                 sender, abort, fundamentals::PauseSignal::nonPauseable_, cdn.baseUrl(0) + hashPath, hash,
                 fundamentals::nullOpt);
         },
         fmt::format("The manifest '{}'", hash)},
        {"manifest by link",
         [&] {
             (void)fetchAndParseManifestFile(sender, abort, fundamentals::PauseSignal::nonPauseable_,
                                             cdn.baseUrl(0) + linkPath);
         },
         "The manifest"},
        {"repository manifest", [&] { (void)internals::generation2::parseManifest(text); }, "The repository manifest",
         false},
        {"generation-1 repository manifest", [&] { (void)internals::generation1::parseManifest(text); },
         "The repository manifest", false},
    };
    for (const auto& reader : readers) {
        // A peak does not fall by itself. Without a reset for each reader, an expensive one would
        // leave the mark high and hide the growth caused by the next.
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        std::string message = "nothing thrown";
        try {
            reader.read();
        } catch (const content_system_base::ManifestParsingError& error) {
            message = error.message();
        }
        const std::uint64_t growth = test_support::peakResidentGrowthSince(before);
        // The row knows the bound a depot manifest passes, so that message is compared whole.
        // Repository manifests may stop at another bound, so there only the beginning is fixed.
        if (reader.depotBounds) {
            EXPECT_EQ(message, reader.answer + " passed the bound of " + row.manifestBound +
                                   "; it was refused before it was read.")
                << reader.reader;
        } else {
            // Searching backwards from position 0 can match at the very start alone, which makes
            // this a test for a prefix.
            EXPECT_EQ(message.rfind(reader.answer + " passed the bound of ", 0), 0U)
                << reader.reader << ": " << message;
        }
        EXPECT_LT(growth, 192 * mebibyte)
            << reader.reader << ": the peak of resident memory grew by " << growth << " bytes";
    }
}

// The names are passed on unchanged, so each row's name must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, HostileManifestTextTest, testing::ValuesIn(test_support::hostileJsonTexts()),
                         [](const testing::TestParamInfo<test_support::HostileJson>& info) { return info.param.name; });

TEST_F(ManifestFilesFixture, LinksComeFromTheKeyOfTheAnswer)
{
    const std::string linkUrl = build.url();
    // The link is captured by value because the handler belongs to the fixture's server, which
    // outlives this test body's locals.
    cdn.contentService().on("/dependencies/repository", [linkUrl](const test_support::RecordedRequest&) {
        return ScriptedResponse::json(200, R"({"repository_manifest": ")" + linkUrl + R"("})");
    });
    EXPECT_EQ(getDependenciesManifestUrl(sender, abort, fundamentals::PauseSignal::nonPauseable_, 2, true), linkUrl);
    const auto requests = cdn.contentService().requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].query, "_version=2&generation=2&last_not_published");

    // One handler serves both cases below. The directory request carries
    // path=dependencies%2Fmeta%2F and gets an empty body; the same request with its query cleared
    // gets a valid object that lacks the key "link".
    cdn.contentService().on("/open_link", [](const test_support::RecordedRequest& request) {
        return request.query.find("path=dependencies") != std::string::npos ? ScriptedResponse::json(200, "")
                                                                            : ScriptedResponse::json(200, "{}");
    });
    const http::HttpRequest directory = internals::generation2::createDependencyManifestsDirectoryRequest();
    EXPECT_THROW(
        (void)sendRequestAndObtainLink(sender, abort, fundamentals::PauseSignal::nonPauseable_, directory, "link"),
        ServerProblemError)
        << "an empty answer is a server problem, not a parse failure";
    http::HttpRequest other = directory;
    other.query.clear();
    try {
        (void)sendRequestAndObtainLink(sender, abort, fundamentals::PauseSignal::nonPauseable_, other, "link");
        ADD_FAILURE() << "a link came from an answer without one";
    } catch (const content_system_base::ManifestDeserializationError& error) {
        // Only the beginning is compared, as the rest is the text of the underlying exception.
        EXPECT_EQ(error.message().rfind("Problem deserializing response. Exception: ", 0), 0U) << error.message();
    }
}

TEST_F(ManifestFilesFixture, TheRightBytesAreParsedAndKept)
{
    const auto fetched = fetch(build.hash(), build.signature());
    ASSERT_TRUE(fetched);
    // The bytes come back as they were received, before decompression, next to the parsed
    // document. They are what the digest covers.
    EXPECT_EQ(fetched->rawContent, build.storedBytes());
    EXPECT_EQ(fetched->manifest.getObject("depot")->getValue<std::string>("buildId"), "5117");
    EXPECT_TRUE(fetch(build.hash(), fundamentals::nullOpt)) << "product manifests come unsigned";
}

TEST_F(ManifestFilesFixture, VerificationFailuresInTheirOrder)
{
    // Turns the outcome of a fetch into a text whose prefix names the check that refused it. An
    // exception of another type passes through and fails the test.
    const auto messageOf = [this](const std::string& hash, const fundamentals::Optional<security::Signature>& sig) {
        try {
            (void)fetch(hash, sig);
        } catch (const content_system_base::ManifestHashError& error) {
            return "hash: " + error.message();
        } catch (const content_system_base::ManifestParsingError& error) {
            return "signature: " + error.message();
        }
        return std::string("accepted");
    };
    // A well-formed signature of the same build by a fresh key, so nothing but the key is wrong
    // with it.
    const security::Signature foreign = build.signatureBy(security::makeRsaKey(2048).first);

    EXPECT_EQ(messageOf(build.hash(), foreign),
              fmt::format("signature: Depot manifest '{}' has invalid signature!", build.hash()));

    std::string upper = build.hash();
    for (char& c : upper) {
        // toupper is defined only for values of unsigned char and EOF; a negative char passed
        // directly would be undefined behaviour.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(messageOf(upper, build.signature()).rfind("hash: ", 0), 0U) << "the digest is compared as written";

    std::string flipped = build.storedBytes();
    // Changes a single bit in the middle and keeps the length, so only the digest can notice it
    // before inflating.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    build.publish(flipped);
    // Both checks would fail here, the digest for the flipped bit and the signature for the
    // foreign key, so the message shows which runs first. The expected digest is still that of the
    // unaltered build.
    EXPECT_EQ(messageOf(build.hash(), foreign),
              fmt::format("hash: Manifest hash did not match expected hash. Expected: {} Actual: {}", build.hash(),
                          hashing::md5StringHasher(flipped)))
        << "altered bytes fail on the digest before the signature is tried";
}

TEST_F(ManifestFilesFixture, OnlyAWholeAnswerCounts)
{
    const std::string bytes = build.storedBytes();
    cdn.contentService().on("/partial/manifest", [bytes](const test_support::RecordedRequest&) {
        // The body is complete and matches the digest; the status 206 alone is what gets it
        // refused.
        return ScriptedResponse::text(206, bytes);
    });
    try {
        (void)fetchDecompressVerifyAndDeserializeManifestFile(sender, abort, fundamentals::PauseSignal::nonPauseable_,
                                                              contentServiceUrl("/partial/manifest"), build.hash(),
                                                              fundamentals::nullOpt);
        ADD_FAILURE() << "a partial answer was accepted";
    } catch (const ServerProblemError& error) {
        EXPECT_EQ(error.message(), "Failed to download the file: partial/manifest. Server responded with code '206'");
        EXPECT_EQ(error.httpStatus(), 200) << "the transport reports its failures with one status";
    }
    const auto reports = transport->reports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].type(), "Depot-Manifest-URL-Fetch-Failed");
    // The report keeps the status the server sent, while the exception above carries 200.
    // Properties are texts, so even the flag below is compared with "false".
    EXPECT_EQ(reports[0].properties().at("httpStatus"), "206");
    EXPECT_EQ(reports[0].properties().at("isRedist"), "false");
}

TEST_F(ManifestFilesFixture, NoAnswerIsAConnectionProblem)
{
    try {
        (void)downloadSingleRepository(sender, abort, fundamentals::PauseSignal::nonPauseable_,
                                       "https://127.0.0.1:1/closed/manifest");
        ADD_FAILURE() << "a closed port answered";
    } catch (const content_system_base::ConnectionProblemError& error) {
        EXPECT_EQ(error.message(), "Failed to download the file: closed/manifest. Response code '0'");
    }
    EXPECT_TRUE(transport->reports().empty()) << "only answers that came are reported";
}

TEST_F(ManifestFilesFixture, AnAbortGivesNothingAndChecksNothing)
{
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    // The digest given could match nothing, yet no ManifestHashError comes out: after an abort the
    // checks are not reached.
    EXPECT_FALSE(fetch("not-the-hash", build.signature()));
    EXPECT_EQ(cdn.servedAnywhere(build.path()), 0);
    // Each function has its own empty result on an abort: no value, an object without members, an
    // empty string. None of them throws.
    EXPECT_TRUE(
        fetchAndParseManifestFile(sender, abort, fundamentals::PauseSignal::nonPauseable_, build.url()).size() == 0);
    EXPECT_EQ(getDependenciesManifestUrl(sender, abort, fundamentals::PauseSignal::nonPauseable_, 2, false), "");
    EXPECT_TRUE(transport->reports().empty());
}

// The reader of a depot manifest's items sees each object of the root's "depot"/"items" list once it
// is read, with its index, and what it took is gone from the document while the rest stays in its
// place; objects of other lists, or of a list of that name elsewhere, are not handed to it, and a
// later list of items starts it again.
TEST(DepotItemReaderTest, EachItemIsHandedOnceReadAndWhatIsTakenLeavesTheDocument)
{
    struct Case {
        const char* text;
        // The indexes handed to the reader after its last restart, and the items left in the
        // document (by their "n"), in order; a taken item leaves an empty place.
        std::vector<unsigned int> handed;
        std::vector<std::string> left;
        // Counts how often an items list of the root's depot began, including one that turns out
        // empty.
        int restarts;
    };
    // In the first row 7 is no object, so it is not handed over but still uses up index 2; the
    // handed indexes are 0, 1 and 3, and item 1 stays because of "keep". In the fourth row the key
    // "depot" occurs twice: the second list restarts the reader, wipes the indexes of the first
    // and is the one found in the document.
    const std::vector<Case> cases = {
        {R"({"depot": {"items": [{"n": 0}, {"n": 1, "keep": true}, 7, {"n": 3}]}})", {0, 1, 3}, {"", "1", "7", ""}, 1},
        {R"({"other": {"items": [{"n": 0}]}, "depot": {"items": [], "x": {"items": [{"n": 9}]}}})", {}, {}, 1},
        {R"({"depot": {"items": [{"n": 0, "chunks": [{"n": 5}]}], "smallFilesContainer": {"n": 6}}})", {0}, {""}, 1},
        {R"({"depot": {"items": [{"n": 0}]}, "depot": {"items": [{"n": 1}, {"n": 2, "keep": 1}]}})",
         {0, 1},
         {"", "2"},
         2},
        {R"({"items": [{"n": 0}], "depot": {"items": [{"items": [{"n": 4}]}]}})", {0}, {""}, 1},
    };
    for (const Case& row : cases) {
        std::vector<unsigned int> handed;
        int restarts = 0;
        // The first callback runs when a list starts and must drop whatever was gathered from an
        // earlier one. The second returns true to take an item out of the document and false to
        // leave it there.
        const internals::generation2::DepotItemReader reader{
            [&] {
                handed.clear();
                ++restarts;
            },
            [&](const Poco::JSON::Object& depot, unsigned int index, const Poco::JSON::Object& item) {
                EXPECT_TRUE(depot.has("items")) << row.text;
                handed.push_back(index);
                return !item.has("keep");
            }};
        const Poco::SharedPtr<Poco::JSON::Object> document =
            internals::generation2::deserializeManifestContent(row.text, "The manifest", &reader);
        EXPECT_EQ(handed, row.handed) << row.text;
        EXPECT_EQ(restarts, row.restarts) << row.text;
        std::vector<std::string> left;
        const Poco::JSON::Array::Ptr items = document->getObject("depot")->getArray("items");
        for (unsigned int index = 0; index < items->size(); ++index) {
            const Poco::Dynamic::Var element = items->get(index);
            const Poco::JSON::Object::Ptr item = items->getObject(index);
            // The order of the tests matters: a taken item is an empty value, a plain value such
            // as 7 yields a null object pointer, and only what remains can be asked for its "n".
            left.push_back(element.isEmpty() ? std::string()
                           : item.isNull()   ? element.toString()
                                             : item->get("n").toString());
        }
        EXPECT_EQ(left, row.left) << row.text;
    }
}

}  // namespace
}  // namespace tolvan::content_system
