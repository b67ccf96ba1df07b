/*
 * Checks how generation 2 manifests are turned into parsed data: the manifest itself, the
 * languages per product, product names, the DLC list and the size estimates. Most readers get
 * their input through generation2Information(), which wraps JSON text as raw product information,
 * while parseManifest() takes the text directly and the size estimates are fed ready-made depots.
 * The failure cases compare whole error messages as well as error types, so a change of wording in
 * a reader shows up here. Messages that quote the manifest are also searched for the client
 * secret, which must not appear in them.
 */
#include "content_system/internals/generation2/ProductManifest.h"

#include "content_system/ContentPaths.h"
#include "content_system/Depot.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/internals/Depots.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/UnsafePathError.h"
#include "service_library/LogCapture.h"
#include "json/Object.h"

#include "test_support/ErrorMessageOf.h"

#include <gtest/gtest.h>

namespace tolvan::content_system::internals::generation2 {
namespace {

using content_system_base::ManifestDeserializationError;
using content_system_base::ManifestParsingError;
using fundamentals::ProductId;
using fundamentals::language::Language;

// The text must be a valid JSON object, because the parse result is dereferenced without a check;
// malformed text is tried on parseManifest() alone. The build id 5117 set here is the one the
// language test expects to get back.
RawProductInformation generation2Information(const std::string& manifestJson)
{
    RawProductInformation information;
    information.manifest = *json::Object::parse(manifestJson);
    // Manifests whose "depots" is absent or not an array skip this step and keep the default
    // depots. That lets the same helper serve the error cases, where the reader under test has to
    // complain and not the helper.
    if (information.manifest.underlying().isArray("depots")) {
        information.depots = json::Array<json::Object>(*information.manifest.underlying().getArray("depots"));
    }
    information.generation = 2;
    information.buildId = 5117;
    return information;
}

TEST(Generation2ManifestTest, ParsesTheManifestOrNamesWhatIsWrong)
{
    // The unknown field "x" has to survive in the kept manifest object, beside the three fields
    // that are read into members of their own.
    const ParsedManifest parsed = parseManifest(
        R"({"depots": [{"productId": "1"}], "installDirectory": "Game", "scriptInterpreter": true, "x": 1})");
    EXPECT_EQ(parsed.depots.size(), 1U);
    EXPECT_EQ(parsed.installDirectory, "Game");
    EXPECT_TRUE(parsed.scriptInterpreter);
    EXPECT_TRUE(parsed.manifest.has("x"));

    // "scriptInterpreter" is read leniently: the text "true" and the number 1 count as true, while
    // null, an unrelated text and an object count as false and raise no error.
    struct Flag {
        const char* value;
        bool expected;
    };
    for (const Flag& flag : {Flag{"false", false}, Flag{"null", false}, Flag{R"("maybe")", false},
                             Flag{R"("true")", true}, Flag{"1", true}, Flag{"{}", false}}) {
        // The value is pasted in as raw JSON, so the entry with inner quotes is a JSON string and
        // the bare one is a literal. A left-out field is checked separately below, since this
        // pattern can't express it.
        const std::string text =
            std::string(R"({"depots": [], "installDirectory": "G", "scriptInterpreter": )") + flag.value + "}";
        EXPECT_EQ(parseManifest(text).scriptInterpreter, flag.expected) << flag.value;
    }
    EXPECT_FALSE(parseManifest(R"({"depots": [], "installDirectory": "G"})").scriptInterpreter);

    // The game's client secret is part of no message.
    for (const std::string& text :
         {std::string(R"({"depots": 5, "installDirectory": "G", "clientSecret": "s3cr3t-value"})"),
          std::string(R"({"installDirectory": "G", "clientSecret": "s3cr3t-value"})"),
          std::string(R"({"clientSecret": "s3cr3t-value", )")}) {
        // The three texts fail at different stages: a depots number, missing depots, and text that
        // breaks off after a comma. The last one can't be parsed into an object at all, so the
        // secret has to be kept out of a message that otherwise quotes the raw input, as the "not
        // json" case does.
        const std::string message = test_support::errorMessageOf([&] { parseManifest(text); });
        EXPECT_EQ(message.find("s3cr3t-value"), std::string::npos) << message;
        // Guards the check above: a text that parsed without complaint would also yield a message
        // free of the secret.
        EXPECT_NE(message, "no error");
    }

    // Text that isn't JSON has an error type of its own, apart from the parsing error raised for
    // valid JSON with a missing or wrong field.
    EXPECT_THROW(parseManifest("not json"), ManifestDeserializationError);
    EXPECT_EQ(test_support::errorMessageOf([] { parseManifest("not json"); }),
              "Failed to deserialize the JSON. Manifest: not json");
    EXPECT_EQ(test_support::errorMessageOf([] { parseManifest(R"({"depots": []})"); }),
              R"(JSON Field 'installDirectory' is null (or does not exist). Game manifest: {"depots":[]})");
    // An explicit null is reported in the same words as a missing field, and the quoted manifest
    // still shows the null.
    EXPECT_EQ(
        test_support::errorMessageOf([] { parseManifest(R"({"depots": null, "installDirectory": "G"})"); }),
        R"(JSON Field 'depots' is null (or does not exist). Game manifest: {"depots":null,"installDirectory":"G"})");
    const std::string notArray = R"({"depots": 5, "installDirectory": "G"})";
    try {
        // Here the field is present but has the wrong type, so the message is the general parsing
        // one and not the "is null" text. The catch clause also pins the error type.
        parseManifest(notArray);
        ADD_FAILURE() << "a depots number was accepted";
    } catch (const ManifestParsingError& error) {
        EXPECT_EQ(error.message(), R"(Failed parsing product manifest: {"depots":5,"installDirectory":"G"})");
        EXPECT_FALSE(error.rootTypes().empty());
    }
}

// A client secret of any JSON type beside a missing or wrong-typed field: every reader of the
// manifest fails with its own error, whose message shows no secret.
TEST(Generation2ManifestTest, AnOddClientSecretNeverBreaksTheReadersOwnErrors)
{
    // Both members are raw JSON pieces. `rest` holds the remaining fields and leaves out or
    // mistypes at least one that parseManifest() needs.
    struct Row {
        const char* secret;
        const char* rest;
    };
    const std::vector<Row> rows = {
        {"null", R"("installDirectory": "G")"},
        {"null", R"("depots": "all", "installDirectory": "G")"},
        {"null", R"("depots": [])"},
        {"5", R"("installDirectory": "G")"},
        {R"({"value": "s3cr3t-value"})", R"("depots": 5, "installDirectory": "G")"},
        {R"(["s3cr3t-value"])", R"("installDirectory": "G")"},
    };
    for (const Row& row : rows) {
        const std::string text = std::string(R"({"clientSecret": )") + row.secret + ", " + row.rest + "}";
        SCOPED_TRACE(text);
        EXPECT_THROW(parseManifest(text), ManifestParsingError);
        // A fresh record for each row, so that isEmpty() afterwards proves that a refused manifest
        // left nothing behind in it.
        RepositoryManifest record(ProductId("1207"), {}, {});
        EXPECT_THROW(record.setManifest(text, "hash"), ManifestParsingError);
        EXPECT_TRUE(record.isEmpty());
        const std::string message = test_support::errorMessageOf([&] { parseManifest(text); });
        EXPECT_EQ(message.find("s3cr3t-value"), std::string::npos) << message;

        // None of the rows has "products" or "baseProductId", so the three readers below fail for
        // want of their own fields, whatever is wrong with "depots" or "installDirectory".
        const RawProductInformation information = generation2Information(text);
        EXPECT_THROW(parseProductNames(information), ManifestParsingError);
        EXPECT_THROW(parseDlcProducts(ProductId("1207"), information), ManifestParsingError);
        EXPECT_THROW(createAvailableProductLanguages(information), ManifestParsingError);
    }
}

TEST(Generation2ManifestTest, LanguagesPerProductOfTheBuild)
{
    // The capture has to exist before the call below, since the skipped language is reported in
    // the log and not by an error.
    service_library::LogCapture log;
    const AvailableProductLanguages languages = createAvailableProductLanguages(generation2Information(R"({
        "baseProductId": "1207", "depots": [
            {"productId": "1207", "languages": ["en-US", "*"]},
            {"productId": "1207", "languages": ["de-DE", "xx-XX"]},
            {"productId": "1208", "languages": ["*"]},
            {"productId": "1209", "languages": ["fr-FR"]},
            {"productId": "1209"}]})"));
    EXPECT_EQ(languages.baseId(), ProductId("1207"));
    EXPECT_EQ(languages.buildId(), fundamentals::Optional<unsigned long long>(5117ULL));
    // For 1207 the two depots give en-US, "*", de-DE and xx-XX. The unknown xx-XX is skipped, and
    // the neutral "*" is dropped because real languages are there, which leaves two. Product 1208
    // has nothing but "*", so it keeps the neutral language.
    const AvailableProductLanguages::LanguagesMap expected{
        {ProductId("1207"), {Language("en-US"), Language("de-DE")}},
        {ProductId("1208"), {Language::NeutralLanguage}},
        // A depot without languages adds the neutral language after the clean-up.
        {ProductId("1209"), {Language("fr-FR"), Language::NeutralLanguage}},
    };
    EXPECT_EQ(languages.languages(), expected);
    EXPECT_TRUE(log.contains("Failed to add language 'xx-XX' for product '1207': unknown language"));

    // This manifest lacks "baseProductId" too, yet the error is about the depot's "productId": the
    // depots are gone through before the base id is demanded.
    EXPECT_EQ(test_support::errorMessageOf([] {
                  createAvailableProductLanguages(generation2Information(R"({"depots": [{"languages": []}]})"));
              }),
              R"(JSON Field 'productId' is null (or does not exist). Product item: {"languages":[]})");
    // rfind() with position 0 tests for a prefix; it returns 0 when the message starts with this
    // text. The manifest that follows in the message is left unchecked.
    EXPECT_EQ(test_support::errorMessageOf([] {
                  createAvailableProductLanguages(generation2Information(R"({"depots": [{"productId": "1"}]})"));
              }).rfind("JSON Field 'baseProductId' is null (or does not exist). Game manifest: ", 0),
              0U);
    // A language that isn't a string ends the whole call with a general message, unlike the
    // unknown code xx-XX above, which costs just that one entry.
    EXPECT_EQ(test_support::errorMessageOf([] {
                  createAvailableProductLanguages(generation2Information(
                      R"({"baseProductId": "1", "depots": [{"productId": "1", "languages": [7]}]})"));
              }),
              "Failed to create the available game versions.");
}

TEST(Generation2ManifestTest, NamesAndDlcsOfTheProducts)
{
    const RawProductInformation information = generation2Information(R"({"products": [
        {"productId": "1207", "name": "Base"}, {"productId": "1208", "name": "Dlc"},
        {"productId": "1207", "name": "Second"}]})");
    // Product 1207 is listed twice and its first name wins, so "Second" is ignored and no error is
    // raised.
    const std::unordered_map<ProductId, std::string> names = parseProductNames(information);
    EXPECT_EQ(names,
              (std::unordered_map<ProductId, std::string>{{ProductId("1207"), "Base"}, {ProductId("1208"), "Dlc"}}));
    // The DLC list is made of the products whose id differs from the given base id. Both 1207
    // entries drop out, which leaves 1208.
    EXPECT_EQ(parseDlcProducts(ProductId("1207"), information), std::set<ProductId>{ProductId("1208")});

    // A null element has a message of its own, shared by both readers; elements of other wrong
    // kinds are handled in the next test.
    const RawProductInformation withNull = generation2Information(R"({"products": [null]})");
    EXPECT_EQ(test_support::errorMessageOf([&] { parseProductNames(withNull); }),
              "Null value inside 'products' array.");
    EXPECT_EQ(test_support::errorMessageOf([&] { parseDlcProducts(ProductId("1"), withNull); }),
              "Null value inside 'products' array.");
    EXPECT_EQ(test_support::errorMessageOf(
                  [] { parseProductNames(generation2Information(R"({"products": [{"productId": "1"}]})")); }),
              R"(JSON Field 'name' is null (or does not exist). Product object: {"productId":"1"})");
    EXPECT_EQ(test_support::errorMessageOf([] { parseDlcProducts(ProductId("1"), generation2Information("{}")); }),
              "JSON Field 'products' is null (or does not exist). Game manifest for DLC products: {}");
}

// Whatever kind of value "products" or one of its elements is, the readers of names and of
// downloadable content tell it as the manifest's parsing error with the value, never as a library
// error.
TEST(Generation2ManifestTest, ProductsOfTheWrongKindAreParsingErrors)
{
    // `products` is raw JSON placed after the field name. One `message` serves both readers, so
    // they have to keep the same wording.
    struct Case {
        const char* products;
        const char* message;
    };
    const Case cases[] = {
        {R"(5)", "The 'products' of the game manifest are not an array: 5"},
        {R"("all")", R"(The 'products' of the game manifest are not an array: "all")"},
        {R"({"productId": "1207"})", R"(The 'products' of the game manifest are not an array: {"productId":"1207"})"},
        {R"([{"productId": "1207", "name": "Base"}, 7])", "A value inside 'products' array is not an object: 7"},
        {R"(["1208"])", R"(A value inside 'products' array is not an object: "1208")"},
        {R"([[{"productId": "1208"}]])", R"(A value inside 'products' array is not an object: [{"productId":"1208"}])"},
        {R"([true])", "A value inside 'products' array is not an object: true"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.products);
        const RawProductInformation information =
            generation2Information(std::string(R"({"products": )") + entry.products + "}");
        // One bad element fails the whole list: in the row that ends in 7, the valid first product
        // doesn't save the call.
        EXPECT_EQ(test_support::errorMessageOf([&] { parseProductNames(information); }), entry.message);
        EXPECT_EQ(test_support::errorMessageOf([&] { parseDlcProducts(ProductId("1207"), information); }),
                  entry.message);
        EXPECT_THROW(parseProductNames(information), ManifestParsingError);
        EXPECT_THROW(parseDlcProducts(ProductId("1207"), information), ManifestParsingError);
    }
}

// Product ids name folders and support files: anything but a plain decimal number is refused before
// any path is built from it, in the DLC list as in a product depot.
TEST(Generation2ManifestTest, AProductIdThatIsNoPlainNumberIsAParsingError)
{
    // Beside path pieces, the list covers an empty id, a leading blank, a sign, trailing letters,
    // and 21 digits, which is more than a 64-bit number can hold.
    for (const std::string id : {"../../../r2escape", "12a", "", " 12", "-1", "1/2", "123456789012345678901"}) {
        SCOPED_TRACE(id);
        const RawProductInformation information = generation2Information(
            R"({"products": [{"productId": "1207", "name": "Base"}, {"productId": ")" + id + R"(", "name": "Dlc"}]})");
        EXPECT_THROW(parseDlcProducts(ProductId("1207"), information), content_system_base::ManifestParsingError);
        EXPECT_EQ(test_support::errorMessageOf([&] { parseDlcProducts(ProductId("1207"), information); }),
                  "The product id '" + id + "' of the product DLC object is not a plain decimal number.");
        // The depot's constructor refuses the id itself, so no ProductDepot with such an id comes
        // into being for later code to use.
        EXPECT_THROW(internals::ProductDepot(*json::Object::parse(
                         R"({"languages": [], "size": 1, "manifest": "m", "productId": ")" + id + R"("})")),
                     content_system_base::ManifestParsingError);
    }
    // Paths join ids as outside names too.
    EXPECT_THROW(pathForDownloadedFile("/D", ProductId("../../../r2escape"), "r2.ini", true),
                 fundamentals::UnsafePathError);
    EXPECT_THROW(supportPrefix("/S", ProductId("../r2escape")), fundamentals::UnsafePathError);
    // The upper limit: 18446744073709551615 is the largest unsigned 64-bit number and is still
    // accepted, as the counterpart to the 21 digits refused above.
    EXPECT_EQ(parseDlcProducts(ProductId("1207"), generation2Information(R"({"products": [
        {"productId": "1207", "name": "Base"}, {"productId": "18446744073709551615", "name": "Dlc"}]})")),
              std::set<ProductId>{ProductId("18446744073709551615")});
}

TEST(Generation2ManifestTest, SizeEstimatesPerLanguage)
{
    // The compressed size is always half the size, so the second number of each expected pair is
    // half the first. `os` is pasted in behind the last field and therefore has to bring its own
    // leading comma.
    const auto productDepot = [](const std::string& product, const std::string& languages, std::uint64_t size,
                                 const std::string& os = "") {
        return ProductDepot(*json::Object::parse(R"({"productId": ")" + product + R"(", "languages": )" + languages +
                                                 R"(, "manifest": "m", "size": )" + std::to_string(size) +
                                                 R"(, "compressedSize": )" + std::to_string(size / 2) + os + "}"));
    };
    // Dependency depots are all built with the language "*", so what can vary is their size and
    // the system they are limited to.
    const auto dependencyDepot = [](std::uint64_t size, const std::string& os = "") {
        return DependencyDepot(*json::Object::parse(
            R"({"dependencyId": "D", "signature": "c2ln", "languages": ["*"], "manifest": "m", "size": )" +
            std::to_string(size) + R"(, "compressedSize": )" + std::to_string(size / 2) + os + "}"));
    };
    const ProductId base("1207");
    // 1207 and 1208 are the products that count. 1300 in the cases below is neither base nor DLC,
    // so its 1000 bytes must not show up.
    const std::set<ProductId> dlcs{ProductId("1208")};
    using Sizes = SizeEstimatePerLanguage;
    struct Case {
        const char* name;
        std::vector<ProductDepot> depots;
        std::vector<DependencyDepot> dependencies;
        Sizes expected;
    };
    // Neutral depots get an entry of their own only when no language is named; otherwise they are
    // added to it, 100 + 20 = 120. In the DLC case de-DE is 100 + 10 = 110, while en-US stays at
    // 100 because the 1000 of product 1300 and the 4000 limited to win10 are left out. The
    // dependency of 8 raises both entries, to 108 and 208, and the one limited to win11 raises
    // neither.
    const std::vector<Case> cases = {
        {"only neutral", {productDepot("1207", R"(["*"])", 100)}, {}, {{Language::NeutralLanguage, {100, 50}}}},
        {"neutral joins English",
         {productDepot("1207", R"(["en-US"])", 100), productDepot("1207", R"(["*"])", 20)},
         {},
         {{Language("en-US"), {120, 60}}}},
        {"DLC counted, other products and other systems not",
         {productDepot("1207", R"(["en-US", "de-DE"])", 100), productDepot("1208", R"(["de-DE"])", 10),
          productDepot("1300", R"(["en-US"])", 1000),
          productDepot("1207", R"(["en-US"])", 4000, R"(, "os": ["win10"])")},
         {},
         {{Language("en-US"), {100, 50}}, {Language("de-DE"), {110, 55}}}},
        {"dependencies added to every entry",
         {productDepot("1207", R"(["en-US"])", 100), productDepot("1207", R"(["de-DE"])", 200)},
         {dependencyDepot(8), dependencyDepot(1000, R"(, "os": ["win11"])")},
         {{Language("en-US"), {108, 54}}, {Language("de-DE"), {208, 104}}}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(estimateSizesForDepots(base, dlcs, testCase.depots, testCase.dependencies), testCase.expected)
            << testCase.name;
    }
}

}  // namespace
}  // namespace tolvan::content_system::internals::generation2
