/*
 * Checks the readers that turn a generation 1 manifest into names, DLC products, languages and
 * settings, and the requests that lead to its depots. The reader tests feed JSON text through the
 * real parser and pass the raw information on, so each text must first satisfy the parser. The
 * request tests first look at the requests as plain values, then send them to a local CDN whose
 * directory answer is scripted. There a link is asked for first and a depot is fetched below it,
 * both under one abort signal.
 */
#include "content_system/RawProductInformation.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/generation1/ProductManifest.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/HttpRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/LocalCdn.h"

#include <Poco/Exception.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvan::content_system {
namespace {

namespace g1 = internals::generation1;
using fundamentals::ProductId;
using fundamentals::language::Language;
using test_support::errorMessageOf;
using test_support::ScriptedResponse;

// The raw information of a build whose manifest is the text, read as the retrieval reads it.
RawProductInformation generation1ManifestRaw(const std::string& text, std::uint64_t buildId = 51)
{
    // The parser insists on a product with an installDirectory and depots, so even a text meant to
    // break a later reader needs them; otherwise the exception would come from here.
    g1::ParsedManifest parsed = g1::parseManifest(text);
    RawProductInformation raw;
    raw.manifest = json::Object(parsed.manifest);
    raw.depots = json::Array<json::Object>(parsed.depots);
    raw.generation = 1;
    raw.buildId = buildId;
    return raw;
}

// The inserted members follow a comma, so they must not be empty and must not end in a comma
// themselves.
std::string generation1ManifestWith(const std::string& productMembers)
{
    return R"({"product": {"installDirectory": "Game", "depots": [], )" + productMembers + "}}";
}

const Language generation1English = Language::fromEnglishName("English");
const Language generation1German = Language::fromEnglishName("German");

// Besides the values read, this pins which exception type belongs to which defect, since callers
// can tell a manifest error from one of the JSON library only by its type.
TEST(Generation1ManifestParsing, InstallFolderDepotsAndMissingKeys)
{
    const std::string text = R"({"product": {"installDirectory": "Tolvan Game", "rootGameID": "1207",
        "depots": [{"gameIDs": ["1207"], "manifest": "a.json"}, {"redist": "vcredist"}]}, "version": 1})";
    const g1::ParsedManifest parsed = g1::parseManifest(text);
    // The suffix .app is added by the parser; the manifest itself only says "Tolvan Game".
    EXPECT_EQ(parsed.installDirectory, "Tolvan Game.app");
    EXPECT_TRUE(parsed.manifest.has("version")) << "the root object is kept, not its product";
    ASSERT_EQ(parsed.depots.size(), 2U);
    // Redistributables stay in the same array as game depots and keep their position.
    EXPECT_EQ(parsed.depots.getObject(1)->getValue<std::string>("redist"), "vcredist");
    EXPECT_EQ(g1::parseManifest(R"({"product": {"installDirectory": "Game.app", "depots": []}})").installDirectory,
              "Game.app.app")
        << "the suffix is appended even when it is there";

    struct Case {
        std::string text;
        std::string prefix;
    };
    for (const Case& failing : std::vector<Case>{
             {"{not json", "Failed to deserialize the JSON. Manifest: "},
             {R"({"products": {}})", "Failed to locate the product JSON key. Manifest: "},
             {R"({"product": {"installDirectory": "Game"}})", "Failed to locate the depots JSON key. Manifest: "},
             {R"({"product": {"depots": []}})", "Failed to locate the install directory JSON key. Manifest: "},
         }) {
        // The message ends with the input text itself, spaces included, so it can be compared by
        // simple joining.
        EXPECT_EQ(errorMessageOf([&] { (void)g1::parseManifest(failing.text); }), failing.prefix + failing.text);
    }
    EXPECT_THROW((void)g1::parseManifest("{not json"), content_system_base::ManifestDeserializationError);
    EXPECT_THROW((void)g1::parseManifest(R"({"products": {}})"), content_system_base::ManifestParsingError);
    // A product that is not an object gives a null pointer inside Poco, so it surfaces as Poco's
    // exception and not as a ManifestParsingError.
    EXPECT_THROW((void)g1::parseManifest(R"({"product": 5})"), Poco::NullPointerException);
    EXPECT_THROW((void)g1::parseManifest(R"({"product": {"installDirectory": "G", "depots": [null]}})"),
                 Poco::Exception)
        << "every depot is an object";
}

TEST(Generation1ManifestReaders, NamesAndDownloadableContent)
{
    // Each product is listed twice with different names, and the two accepted keys, "en" and
    // "Neutral", both occur.
    const RawProductInformation raw = generation1ManifestRaw(generation1ManifestWith(R"("gameIDs": [
        {"gameID": "1207", "name": {"en": "Tolvan Game"}},
        {"gameID": "1300", "name": {"Neutral": "Soundtrack"}},
        {"gameID": "1207", "name": {"en": "Second name"}},
        {"gameID": "1300", "name": {"en": "Soundtrack again"}}])"));
    const auto names = g1::parseProductNames(raw);
    EXPECT_EQ(names.size(), 2U);
    EXPECT_EQ(names.at(ProductId("1207")), "Tolvan Game") << "the first name of a product wins";
    EXPECT_EQ(names.at(ProductId("1300")), "Soundtrack");
    // The DLCs are the listed products without the base product; being a set, the result names
    // 1300 once although it is listed twice.
    EXPECT_EQ(g1::parseDlcProducts(ProductId("1207"), raw), std::set<ProductId>{ProductId("1300")});

    struct Case {
        std::string games;
        std::string message;
    };
    // A name object must hold exactly one entry. An empty one breaks that rule too and gets the
    // same message as one with two.
    for (const Case& failing : std::vector<Case>{
             {R"([{"gameID": "1", "name": {"en": "a", "Neutral": "b"}}])", "More product names than 1"},
             {R"([{"gameID": "1", "name": {}}])", "More product names than 1"},
             {R"([{"gameID": "1", "name": {"de": "Spiel"}}])", "Code different than 'en' or neutral"},
             {R"([{"gameID": "1"}])", R"(Failed to locate JSON field 'name'. Product object: {"gameID":"1"})"},
         }) {
        const RawProductInformation broken =
            generation1ManifestRaw(generation1ManifestWith(R"("gameIDs": )" + failing.games));
        EXPECT_EQ(errorMessageOf([&] { (void)g1::parseProductNames(broken); }), failing.message) << failing.games;
    }
    // The member given here only keeps the JSON valid; what counts is that gameIDs is absent.
    const RawProductInformation without = generation1ManifestRaw(generation1ManifestWith(R"("rootGameID": "1")"));
    EXPECT_EQ(errorMessageOf([&] {
                  (void)g1::parseDlcProducts(ProductId("1"), without);
              }).rfind("Failed to locate JSON field 'gameIDs'. Game DLC manifest: ", 0),
              0U);
    EXPECT_THROW((void)g1::parseProductNames(without), content_system_base::ManifestParsingError);
}

TEST(Generation1ManifestReaders, LanguagesPerProduct)
{
    // The depots cover a mixed list, a repeated product, a value that is not an array, a
    // redistributable and a depot of two products. The build ID 77 differs from the default 51, so
    // the check below shows that it is passed through.
    const RawProductInformation raw = generation1ManifestRaw(R"({"product": {"installDirectory": "G",
        "rootGameID": "1207", "depots": [
        {"gameIDs": ["1207"], "manifest": "a", "languages": ["English", "Neutral"]},
        {"gameIDs": ["1300"], "manifest": "b", "languages": ["English"]},
        {"gameIDs": ["1300"], "manifest": "c"},
        {"gameIDs": ["1400"], "manifest": "d", "languages": "English"},
        {"redist": "vcredist", "languages": ["German"]},
        {"gameIDs": ["1207", "1500"], "manifest": "e", "languages": ["German"]}]}})",
                                                             77);
    // Depots are merged in order. For 1300 the first adds English and the next, without languages,
    // adds neutral, giving both; the neutral language is therefore not removed from the final
    // union, while for 1207 it goes although its depot lists it.
    const AvailableProductLanguages languages = g1::createAvailableProductLanguages(raw);
    EXPECT_EQ(languages.baseId(), ProductId("1207"));
    EXPECT_EQ(languages.buildId(), fundamentals::Optional<unsigned long long>(77));
    using Set = AvailableProductLanguages::LanguageSet;
    EXPECT_EQ(languages.productLanguages(ProductId("1207")), (Set{generation1English, generation1German}))
        << "the neutral language goes when a product has others";
    EXPECT_EQ(languages.productLanguages(ProductId("1300")), (Set{generation1English, Language::NeutralLanguage}))
        << "a later depot without languages adds the neutral one back";
    EXPECT_EQ(languages.productLanguages(ProductId("1400")), Set{Language::NeutralLanguage})
        << "languages that are not an array count as neutral";
    EXPECT_EQ(languages.productLanguages(ProductId("1500")), Set{generation1German});
    // The four are 1207, 1300, 1400 and 1500, the last known only from the depot it shares with
    // 1207.
    EXPECT_EQ(languages.languages().size(), 4U) << "a redistributable adds nothing";

    const auto failure = [](const std::string& text) {
        const RawProductInformation broken = generation1ManifestRaw(text);
        return errorMessageOf([&] { (void)g1::createAvailableProductLanguages(broken); });
    };
    // Only a redistributable may lack gameIDs; a depot with a manifest must have them.
    EXPECT_EQ(failure(R"({"product": {"installDirectory": "G", "rootGameID": "1", "depots": [{"manifest": "a"}]}})"),
              "Missing key 'gameIDs'.");
    // Without rootGameID the base product is unknown, and a general message replaces the detail.
    EXPECT_EQ(failure(R"({"product": {"installDirectory": "G", "depots": [{"gameIDs": ["1"], "manifest": "a"}]}})"),
              "Failed to create the available game versions.");
}

TEST(Generation1ManifestReaders, DisableSync)
{
    struct Case {
        std::string member;
        std::string expected;
    };
    // Each member begins with its own comma because it is appended directly after the depots, so
    // an empty string stands for an absent key. Absent, "0", "FALSE" and "" read as false, the
    // number 1 and other text as true, and null is an error instead of false.
    for (const Case& entry : std::vector<Case>{
             {"", "false"},
             {R"(, "disableSync": "0")", "false"},
             {R"(, "disableSync": "FALSE")", "false"},
             {R"(, "disableSync": "")", "false"},
             {R"(, "disableSync": 1)", "true"},
             {R"(, "disableSync": true)", "true"},
             {R"(, "disableSync": "yes")", "true"},
             {R"(, "disableSync": null)", "Failed to parse disable sync."},
         }) {
        const RawProductInformation raw =
            generation1ManifestRaw(R"({"product": {"installDirectory": "G", "depots": [])" + entry.member + "}}");
        std::string result;
        try {
            result = g1::parseDisableSync(raw) ? "true" : "false";
        } catch (const content_system_base::ManifestParsingError& error) {
            result = error.message();
        }
        EXPECT_EQ(result, entry.expected) << entry.member;
    }
}

// Reads the languages of a single depot, without the merging done per product.
TEST(Generation1ManifestReaders, DepotLanguages)
{
    using Set = std::set<Language>;
    // The function takes a depot as Poco's object pointer, so each text wraps it in a member "d"
    // from which that pointer can be obtained.
    const auto languagesOf = [](const std::string& text) {
        return g1::depotLanguages(*json::Object::parse(text)->underlying().getObject("d"));
    };
    EXPECT_EQ(languagesOf(R"({"d": {}})"), Set{Language::NeutralLanguage});
    EXPECT_EQ(languagesOf(R"({"d": {"languages": ["Neutral"]}})"), Set{Language::NeutralLanguage});
    EXPECT_EQ(languagesOf(R"({"d": {"languages": ["English", "German"]}})"),
              (Set{generation1English, generation1German}));
    EXPECT_EQ(languagesOf(R"({"d": {"languages": ["Klingon"]}})"), Set{Language::NeutralLanguage})
        << "an unknown name reads as neutral";
    // Stricter than createAvailableProductLanguages, which takes the same string as neutral: here
    // the absent array is a null pointer error.
    EXPECT_THROW(languagesOf(R"({"d": {"languages": "English"}})"), Poco::NullPointerException);
}

TEST(Generation1ManifestRequests, DirectoryRequests)
{
    const http::HttpRequest manifests = g1::createManifestDirectoryRequest(ProductId("1207"), 1400000000ULL);
    EXPECT_EQ(manifests.path.toStdString(), "open_link");
    // The value is already percent-encoded when stored, %2F being a slash, so it stands for
    // manifests/1207/osx/1400000000. Encoding it once more when the URL is built would change the
    // path.
    EXPECT_EQ(manifests.query.find("path")->second, "manifests%2F1207%2Fosx%2F1400000000");
    EXPECT_EQ(manifests.query.size(), 1U);
    EXPECT_EQ(manifests.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(manifests.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_EQ(manifests.type(), http::HttpRequest::Type::Normal);
    EXPECT_EQ(manifests.method, http::HttpMethod::Get);
    EXPECT_EQ(manifests.endpoint.scheme, http::Scheme::Https);
    EXPECT_EQ(manifests.endpoint.port, std::optional<std::uint16_t>(443));
    // Compared with the configured host instead of a literal, so the test follows the
    // configuration.
    EXPECT_EQ(manifests.endpoint.host, preferences::ConfigurationProvider::instance().contentSystemHost(false));
    EXPECT_EQ(manifests.timeout, std::chrono::seconds(10));
    EXPECT_FALSE(manifests.useETagCache);

    const http::HttpRequest redistributables = g1::createRedistributableManifestsDirectoryRequest(1300000000ULL);
    EXPECT_EQ(redistributables.path.toStdString(), "open_link");
    // Redistributables belong to no product, so this path has neither a product ID nor a platform
    // folder.
    EXPECT_EQ(redistributables.query.find("path")->second, "redists%2Fmanifests%2F1300000000");
}

// Serves both the directory answer and the depot manifests from one local CDN; the sender is built
// from it and so must be declared after it.
class Generation1LinkFixture : public testing::Test {
protected:
    // Status and body are captured by value because the handler runs later, when a request
    // arrives. Calling this again replaces the answer, which the test of failed answers relies on.
    void answerDirectory(int status, std::string body)
    {
        cdn.contentService().on("/open_link", [status, body](const test_support::RecordedRequest&) {
            return ScriptedResponse::json(status, body);
        });
    }
    std::string link()
    {
        return g1::sendRequestAndObtainLinkWithProductId(sender, abort, fundamentals::PauseSignal::nonPauseable_,
                                                         ProductId("1207"), 1400000000ULL);
    }

    test_support::LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
    fundamentals::AbortSignal abort;
};

TEST_F(Generation1LinkFixture, DirectoryLinksAndDepotManifests)
{
    // The link points back to the local CDN, so the depot fetched below it is served there as
    // well.
    const std::string folder = cdn.baseUrl(0) + "/manifests/1207";
    cdn.putObject("/manifests/1207/a.json", R"({"depot": {"files": []}})");
    cdn.putObject("/manifests/1207/broken.json", "{broken");
    answerDirectory(200, R"({"link": ")" + folder + R"("})");
    EXPECT_EQ(link(), folder);
    const auto requests = cdn.contentService().requestsTo("/open_link");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].query, "path=manifests%2F1207%2Fosx%2F1400000000");
    EXPECT_FALSE(requests[0].header("Authorization").has_value()) << "the request carries no user token";

    // Each call asks for the directory link and then loads the named manifest from below it.
    const auto fetch = [this](const std::string& name) {
        return g1::fetchDepot(sender, abort, fundamentals::PauseSignal::nonPauseable_, ProductId("1207"), 1400000000ULL,
                              name);
    };
    EXPECT_TRUE(fetch("a.json").has("depot"));
    EXPECT_EQ(errorMessageOf([&] { (void)fetch("broken.json"); }), "Failed to deserialize the JSON. Manifest: {broken");
    // One request came from link() and one from each of the two fetches, including the one whose
    // manifest was broken.
    EXPECT_EQ(cdn.contentService().hits("/open_link"), 3U) << "every depot asks for the link again";

    // After an abort both calls return empty values instead of throwing, so a caller has to check
    // the signal to tell an abort from an empty result. The count of 1 for a.json shows that
    // nothing more was downloaded.
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_EQ(fetch("a.json").size(), 0U);
    EXPECT_EQ(link(), "");
    EXPECT_EQ(cdn.servedAnywhere("/manifests/1207/a.json"), 1);
}

TEST_F(Generation1LinkFixture, FailedDirectoryAnswers)
{
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // An empty body is an error even with status 200, and a 404 is one even though its body holds
    // a link: status and presence of a body are checked before the JSON is read.
    for (const Case& failing : std::vector<Case>{
             {200, "", "Http error, response code: 200 - OK"},
             {404, R"({"link": "x"})", "Http error, response code: 404 - Not Found"},
             {200, "[no json", "Failed to deserialize the JSON. Manifest: [no json"},
         }) {
        answerDirectory(failing.status, failing.body);
        EXPECT_EQ(errorMessageOf([&] { (void)link(); }), failing.message);
    }
    // Repeats the empty answer to look at the exception's type and its stored status, which the
    // message comparison above does not cover.
    answerDirectory(200, "");
    try {
        (void)link();
        ADD_FAILURE() << "an empty answer gave a link";
    } catch (const ServerProblemError& error) {
        EXPECT_EQ(error.httpStatus(), 200);
    }
    answerDirectory(200, R"({"url": "x"})");
    EXPECT_THROW((void)link(), Poco::Exception) << "an answer without a link is the JSON library's error";
}

}  // namespace
}  // namespace tolvan::content_system
