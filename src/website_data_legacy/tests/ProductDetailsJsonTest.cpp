/*
 * Checks how a product record is read from an answer's JSON and written back to JSON, without
 * network or database. Answers come in two shapes, the catalogue's with the product under
 * "_embedded" and the store's with its members at the top; small helpers parse a text, build the
 * record with a fixed language and time, and turn sections and objects back into comparable text.
 * Most sections are kept as text, so the expectations are exact strings in which member order and
 * spacing count. The remaining tests cover the errors for unusable answers, the round trip and the
 * predicates that tell empty, basic and extended records apart.
 */
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsParsingError.h"

#include "json/JsonSerializer.h"

#include <Poco/JSON/Object.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::website_data_legacy {
namespace {

using fundamentals::ProductId;
using fundamentals::ProductType;
using fundamentals::language::defaultClientLanguage;

// Fixed, and handed in by the caller: the record takes its storing time from this argument, not
// from the answer.
const auto recordStoredAt = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

// Parses a text that must be a JSON object. A failed parse is recorded without ending the test, as
// a fatal assertion can't be used in a function that returns a value; the empty object returned
// instead keeps the caller from dereferencing null.
Poco::JSON::Object::Ptr answerObject(const std::string& text)
{
    Poco::JSON::Object::Ptr object;
    EXPECT_TRUE(json::JsonSerializer::readFromBuffer(object, text)) << text;
    return object.isNull() ? Poco::JSON::Object::Ptr(new Poco::JSON::Object) : object;
}

ProductDetails readAnswer(const std::string& text)
{
    return ProductDetails(*answerObject(text), defaultClientLanguage, recordStoredAt);
}

// The section's text, or a marker that no text can be.
std::string sectionText(const fundamentals::Optional<std::string>& section)
{
    return section.valueOr("<no value>");
}

// Stringifying without an indent gives a single line without spaces, the same form in which the
// record keeps its object and array sections.
std::string compactText(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    object.stringify(text);
    return text.str();
}

TEST(ProductDetailsJsonTest, CatalogueShapeGivesIdentityLinksAndDerivedImagesOnly)
{
    // Id and title come from the embedded product, the icon from the outer "_links" and the logo
    // from the product's own. The store's members at the end are there to be ignored.
    const ProductDetails details = readAnswer(
        R"({"_embedded":{"product":{"id":5,"title":"T","_links":{"image":{"href":"//x/{formatter}.png"}}}},)"
        R"("_links":{"icon":{"href":"img/a.b.png"}},"downloads":{},"is_pre_order":true,"dlcs":{"products":[]}})");
    EXPECT_EQ(details.productId, ProductId("5"));
    EXPECT_EQ(details.productType, ProductType::Game);
    EXPECT_EQ(sectionText(details.title), "T");
    // Holds the outer "_links" only, with the address as it arrived; the product's image link
    // shows up solely in the derived images.
    EXPECT_EQ(sectionText(details.links), R"({"icon":{"href":"img/a.b.png"}})");
    // The icon is split at its last dot, so "img/a.b.png" gives "img/a.b" + "_sbicon" + ".png".
    // The logo "//x/{formatter}.png" gains "https:" and has its placeholder replaced by "tnv_logo"
    // and "tnv_logo_2x".
    EXPECT_EQ(sectionText(details.images),
              R"({"icon":"img/a.b.png","logo":"https://x/tnv_logo.png","logo2x":"https://x/)"
              R"(tnv_logo_2x.png","sidebarIcon":"img/a.b_sbicon.png","sidebarIcon2x":"img/)"
              R"(a.b_sbicon_2x.png"})");
    // The answer does have "downloads", "is_pre_order" and "dlcs", but in the catalogue shape they
    // are not read, so the record has no extended properties.
    EXPECT_FALSE(details.downloads);
    EXPECT_FALSE(details.isPreorder);
    EXPECT_FALSE(details.dlcs);
    EXPECT_FALSE(details.hasExtendedProperties());
    EXPECT_EQ(details.language, defaultClientLanguage);
    EXPECT_EQ(details.storedAt, recordStoredAt);
}

TEST(ProductDetailsJsonTest, CatalogueImagesTable)
{
    // The links are the outer "_links", source of icon and background; productLinks are those of
    // the embedded product, source of the logo.
    struct Row {
        std::string links;
        std::string productLinks;
        std::string images;
    };
    const std::vector<Row> rows = {
        // Only the extension of the last segment takes the suffix.
        {R"({"icon":{"href":"img/a.b.png"}})", "{}",
         R"({"icon":"img/a.b.png","sidebarIcon":"img/a.b_sbicon.png","sidebarIcon2x":"img/a.b_sbicon_2x.png"})"},
        {R"({"icon":{"href":"icon"}})", "{}", R"({"icon":"icon"})"},
        // A host name is never taken for a file name.
        {R"({"icon":{"href":"//img.example.com/icon"}})", "{}", R"({"icon":"https://img.example.com/icon"})"},
        {R"({"icon":{"href":"//c/d.png"}})", "{}",
         R"({"icon":"https://c/d.png","sidebarIcon":"https://c/d_sbicon.png","sidebarIcon2x":"https://c/d_sbicon_2x.png"})"},
        {R"({"backgroundImage":{"href":"http://b/g.jpg"}})", R"({"image":{"href":"https://l/plain.png"}})",
         R"({"background":"https://b/g.jpg","logo":"https://l/plain.png","logo2x":"https://l/plain.png"})"},
        // Only the first placeholder is filled.
        {"{}", R"({"image":{"href":"https://l/{formatter}/{formatter}.png"}})",
         R"({"logo":"https://l/tnv_logo/{formatter}.png","logo2x":"https://l/tnv_logo_2x/{formatter}.png"})"},
    };
    for (const Row& row : rows) {
        // The id is given as text here and as a number in the test above; both forms are accepted.
        const ProductDetails details = readAnswer(R"({"_embedded":{"product":{"id":"7","title":"x","_links":)" +
                                                  row.productLinks + R"(}},"_links":)" + row.links + "}");
        EXPECT_EQ(sectionText(details.images), row.images) << row.links << " " << row.productLinks;
    }
}

TEST(ProductDetailsJsonTest, StoreShapeReadsEverySectionAsText)
{
    const ProductDetails details = readAnswer(
        R"({"id":"1207","game_type":"dlc","title":"Game","links":{"store":"s"},"images":{"a":"http://p/q.png",)"
        R"("b":"//c/d.png","c":"FILE:///e","d":"ftp://f/g","e":"HTTPS://h","f":"","g":null,"h":"hTTP://x/http"},)"
        R"("languages":{"en-US":"English"},"downloads":{"bonus_content":[]},"expanded_dlcs":[],)"
        R"("description":{"full":"d"},"related_products":[{"id":3}],"dlcs":{"products":[]},"screenshots":[],)"
        R"("videos":[],"changelog":"c","in_development":{"active":false},"is_pre_order":false,)"
        R"("release_date":"2020-01-01","slug":"game","content_system_compatibility":{"osx":true}})");
    EXPECT_EQ(details.productId, ProductId("1207"));
    EXPECT_EQ(details.productType, ProductType::Dlc);
    EXPECT_EQ(sectionText(details.title), "Game");
    EXPECT_EQ(sectionText(details.links), R"({"store":"s"})");
    EXPECT_EQ(sectionText(details.images),
              R"({"a":"https://p/q.png","b":"https://c/d.png","c":"FILE:///e","d":"ftp://f/g",)"
              R"("e":"HTTPS://h","f":"","g":null,"h":"hTTP://x/http"})");
    EXPECT_EQ(sectionText(details.availableLanguages), R"({"en-US":"English"})");
    EXPECT_EQ(sectionText(details.downloads), R"({"bonus_content":[]})");
    // Filled from "expanded_dlcs", whereas the member called dlcs below is filled from "dlcs"; the
    // two are easily swapped.
    EXPECT_EQ(sectionText(details.dlcDownloads), "[]");
    EXPECT_EQ(sectionText(details.description), R"({"full":"d"})");
    EXPECT_EQ(sectionText(details.relatedProducts), R"([{"id":3}])");
    EXPECT_EQ(sectionText(details.dlcs), R"({"products":[]})");
    EXPECT_EQ(sectionText(details.screenshots), "[]");
    EXPECT_EQ(sectionText(details.videos), "[]");
    // A string section is stored as its plain text without quotes, unlike objects and arrays,
    // which keep their JSON form.
    EXPECT_EQ(sectionText(details.changelog), "c");
    EXPECT_EQ(sectionText(details.inDevelopment), R"({"active":false})");
    // Compared with an Optional holding false, because false is a value here and differs from a
    // member that is missing.
    EXPECT_EQ(details.isPreorder, fundamentals::Optional<bool>(false));
    EXPECT_EQ(sectionText(details.releaseDate), "2020-01-01");
    EXPECT_EQ(sectionText(details.slug), "game");
    EXPECT_EQ(sectionText(details.contentSystemCompatibility), R"({"osx":true})");
}

TEST(ProductDetailsJsonTest, StoreShapeImagesOfOtherKindsBecomeTheirText)
{
    const ProductDetails details = readAnswer(
        R"({"id":1,"game_type":"game","title":"x","links":{},"images":{"n":5,"o":{"k":"http://v"},"s":"//w"}})");
    EXPECT_EQ(sectionText(details.images), R"({"n":"5","o":"{\"k\":\"http://v\"}","s":"https://w"})");
}

TEST(ProductDetailsJsonTest, NullAndMissingSectionsHaveNoValue)
{
    // Covers three cases: members that are null, members that are absent such as "languages", and
    // members of an unexpected kind such as true or 12.
    const ProductDetails details = readAnswer(
        R"({"id":1,"game_type":"game","title":"x","links":{},"images":{},"is_pre_order":null,"release_date":null,)"
        R"("downloads":null,"slug":true,"dlcs":12})");
    EXPECT_FALSE(details.isPreorder);
    EXPECT_FALSE(details.releaseDate);
    EXPECT_FALSE(details.downloads);
    EXPECT_FALSE(details.availableLanguages);
    // Only null counts as missing; a boolean or number in a text section is kept as its text
    // instead of being refused.
    EXPECT_EQ(sectionText(details.slug), "true");
    EXPECT_EQ(sectionText(details.dlcs), "12");
}

TEST(ProductDetailsJsonTest, ProductTypeTable)
{
    struct Row {
        std::string members;
        ProductType type;
    };
    // The names match case-sensitively, and an unfamiliar one gives Unknown rather than an error.
    // Without "game_type" the type follows from "_links": a non-empty "requiresGames" gives Dlc
    // and is decided first, so "includesGames":"any" does no harm beside it; next a non-empty
    // "includesGames" gives Pack, and otherwise it is a Game.
    const std::vector<Row> rows = {
        {R"("game_type":"game","links":{})", ProductType::Game},
        {R"("game_type":"pack","links":{})", ProductType::Pack},
        {R"("game_type":"DLC","links":{})", ProductType::Unknown},
        {R"("game_type":"bundle","links":{})", ProductType::Unknown},
        {R"("_links":{"requiresGames":[],"includesGames":[{"id":2}]})", ProductType::Pack},
        {R"("_links":{"requiresGames":[{"id":2}],"includesGames":[{"id":3}]})", ProductType::Dlc},
        {R"("_links":{"requiresGames":[{"id":2}],"includesGames":"any"})", ProductType::Dlc},
        {R"("_links":{"requiresGames":[],"includesGames":[]})", ProductType::Game},
        {R"("_links":{})", ProductType::Game},
    };
    for (const Row& row : rows) {
        // Id, title and images stand at the top for every row, so the rows with "_links" show that
        // the type can be derived from links without an embedded product.
        const ProductDetails details = readAnswer(R"({"id":1,"title":"x","images":{},)" + row.members + "}");
        EXPECT_EQ(details.productType, row.type) << row.members;
    }
}

TEST(ProductDetailsJsonTest, FailuresNameTheStepAndTheProduct)
{
    // An empty productId means that the failure came before the id was read; later failures carry
    // the id.
    struct Row {
        std::string answer;
        std::string message;
        std::string productId;
    };
    // The rows also fix an order. The id is read before the rest, and images come last: the rows
    // without links, type or title lack images too, yet report the earlier step. Rows with
    // "icon":{} or a null "href" show that a link which is present but has no usable address is an
    // error, unlike a link that is absent.
    const std::vector<Row> rows = {
        {"{}", "Failed extracting id from product details object", ""},
        {R"({"id":null,"title":"x"})", "Failed extracting id from product details object", ""},
        {R"({"_embedded":{"item":{}},"_links":{}})", "Failed extracting id from product details object", ""},
        {R"({"id":1,"game_type":"game","title":"x"})", "Failed loading links from product details object.", "1"},
        {R"({"id":1,"title":"x","links":{}})", "Failed loading product type from product details object.", "1"},
        {R"({"id":1,"title":"x","_links":{"requiresGames":{}}})",
         "Failed loading product type from product details object.", "1"},
        {R"({"id":1,"title":"x","_links":{"includesGames":7}})",
         "Failed loading product type from product details object.", "1"},
        {R"({"id":1,"game_type":"game","links":{}})", "Failed loading title from product details object.", "1"},
        {R"({"id":1,"game_type":"game","title":null,"links":{}})", "Failed loading title from product details object.",
         "1"},
        {R"({"id":2,"game_type":"game","title":"x","links":{}})", "Failed loading images from product details object.",
         "2"},
        {R"({"id":2,"game_type":"game","title":"x","links":{},"images":[]})",
         "Failed loading images from product details object.", "2"},
        {R"({"_embedded":{"product":{"id":3,"title":"x"}},"_links":{}})",
         "Failed loading images from product details object.", "3"},
        {R"({"_embedded":{"product":{"id":3,"title":"x","_links":{}}},"_links":{"icon":{}}})",
         "Failed loading images from product details object.", "3"},
        {R"({"_embedded":{"product":{"id":3,"title":"x","_links":{}}},"_links":{"icon":"//x/i.png"}})",
         "Failed loading images from product details object.", "3"},
        {R"({"_embedded":{"product":{"id":3,"title":"x","_links":{"image":{"href":null}}}},"_links":{}})",
         "Failed loading images from product details object.", "3"},
    };
    for (const Row& row : rows) {
        try {
            static_cast<void>(readAnswer(row.answer));
            // Reached only when reading succeeds, so a malformed answer that is accepted doesn't
            // pass unnoticed.
            ADD_FAILURE() << "no error for " << row.answer;
        } catch (const ProductDetailsParsingError& error) {
            EXPECT_EQ(error.message(), row.message) << row.answer;
            EXPECT_EQ(error.productId(), ProductId(row.productId)) << row.answer;
            // The error keeps the types of the underlying failure, so the step named in the
            // message doesn't hide the cause.
            EXPECT_FALSE(error.rootTypes().empty()) << row.answer;
        }
    }
}

TEST(ProductDetailsJsonTest, ParsingErrorConstructors)
{
    const ProductDetailsParsingError empty;
    EXPECT_EQ(empty.message(), "");
    EXPECT_TRUE(empty.productId().empty());
    const ProductDetailsParsingError plain("plain", ProductId("8"));
    EXPECT_EQ(plain.message(), "plain");
    EXPECT_EQ(plain.productId(), ProductId("8"));
    // Built without a cause, so there are no types to list; the next constructor takes one.
    EXPECT_TRUE(plain.rootTypes().empty());
    const ProductDetailsParsingError rooted("rooted", std::runtime_error("cause"), ProductId("9"));
    EXPECT_EQ(rooted.productId(), ProductId("9"));
    // The cause appears in what(), while message() stays the bare text given to the constructor.
    EXPECT_NE(std::string(rooted.what()).find("cause"), std::string::npos);
    // A reference, so the object isn't sliced; the message must read the same for code that
    // catches the base type.
    const error_handling::TracedError& base = rooted;
    EXPECT_EQ(base.message(), "rooted");
}

TEST(ProductDetailsJsonTest, AsJsonWritesMembersInOrderAndBadTextAsString)
{
    // Filled by hand, so that sections can hold broken JSON. Text that begins like an object or
    // array but doesn't parse is written as a JSON string, so nothing is lost and writing doesn't
    // fail.
    ProductDetails details(ProductId("1207"), defaultClientLanguage, recordStoredAt);
    details.productType = ProductType::Pack;
    details.title = "Title";
    details.links = R"({"store":"s"})";
    details.images = "[1,2]";
    details.downloads = "{bad";
    details.dlcs = "[broken";
    details.description = "plain text";
    details.isPreorder = false;
    details.releaseDate = R"({"date":"2020"})";
    // An empty text still counts as a value and is written as "", whereas sections that were not
    // set, such as the languages, are left out of the output.
    details.slug = "";
    EXPECT_EQ(compactText(*details.asJson()),
              R"({"id":"1207","game_type":"pack","title":"Title","links":{"store":"s"},"images":[1,2],)"
              R"("downloads":"{bad","dlcs":"[broken","description":"plain text","is_pre_order":false,)"
              R"("release_date":{"date":"2020"},"slug":""})");
}

TEST(ProductDetailsJsonTest, AsJsonOfEveryMemberFollowsTheFixedOrder)
{
    const ProductDetails details = readAnswer(
        R"({"id":"4294967296","game_type":"game","title":"x","links":{},"images":{},"languages":{},)"
        R"("downloads":{},"expanded_dlcs":[],"description":"d","related_products":[],"dlcs":{},"screenshots":[],)"
        R"("videos":[],"changelog":"c","in_development":{},"is_pre_order":true,"release_date":"r","slug":"s",)"
        R"("content_system_compatibility":{}})");
    // The description stands before "related_products" in the answer but after "videos" here, so
    // the order belongs to the writer and not to the input. The id 4294967296 is 2 to the power of
    // 32 and shows that ids are not cut to 32 bits.
    EXPECT_EQ(compactText(*details.asJson()),
              R"({"id":"4294967296","game_type":"game","title":"x","links":{},"images":{},"languages":{},)"
              R"("downloads":{},"expanded_dlcs":[],"related_products":[],"dlcs":{},"screenshots":[],"videos":[],)"
              R"("description":"d","changelog":"c","in_development":{},"is_pre_order":true,"release_date":"r",)"
              R"("slug":"s","content_system_compatibility":{}})");
}

TEST(ProductDetailsJsonTest, AsJsonReadsBackAsTheSameRecord)
{
    // The id is a number here, one above the largest signed 32-bit value, and is written as text;
    // reading back must accept that form and give the same id.
    const ProductDetails details = readAnswer(
        R"({"id":2147483648,"game_type":"pack","title":"x","links":{"a":"b"},"images":{"i":"//c/d.png"},)"
        R"("languages":{"de-DE":"German"},"downloads":{"installers":[{"id":"i"}]},"expanded_dlcs":[{"id":1}],)"
        R"("description":"d","related_products":[],"dlcs":{"products":[]},"videos":[],"is_pre_order":true,)"
        R"("release_date":"2021","slug":"s","content_system_compatibility":{"osx":false}})");
    const Poco::JSON::Object::Ptr written = details.asJson();
    // The written form has "game_type" and top-level members, so it is read as the store shape.
    const ProductDetails readBack(*written, defaultClientLanguage, recordStoredAt);
    EXPECT_EQ(readBack.productId, ProductId("2147483648"));
    EXPECT_EQ(compactText(*readBack.asJson()), compactText(*written));
    EXPECT_EQ(sectionText(readBack.images), R"({"i":"https://c/d.png"})");
}

TEST(ProductDetailsJsonTest, EmptyRecordAndPredicates)
{
    ProductDetails details(ProductId("1"), defaultClientLanguage, recordStoredAt);
    EXPECT_EQ(details.productType, ProductType::Game);
    // Id and type don't count as content: a new record has both, writes both, and is still empty.
    EXPECT_TRUE(details.empty());
    EXPECT_FALSE(details.hasExtendedProperties());
    EXPECT_EQ(compactText(*details.asJson()), R"({"id":"1","game_type":"game"})");

    // These three sections count for neither predicate, so a record that holds only them is still
    // taken as empty.
    details.description = "d";
    details.slug = "s";
    details.contentSystemCompatibility = "{}";
    EXPECT_TRUE(details.empty());
    EXPECT_FALSE(details.hasExtendedProperties());

    using Member = fundamentals::Optional<std::string> ProductDetails::*;
    // Goes through the sections by pointer to member, each set on a fresh copy so that it alone
    // must turn both predicates. A new section that should count as extended belongs in this list.
    for (const Member member : {&ProductDetails::availableLanguages, &ProductDetails::downloads,
                                &ProductDetails::dlcDownloads, &ProductDetails::relatedProducts, &ProductDetails::dlcs,
                                &ProductDetails::screenshots, &ProductDetails::videos, &ProductDetails::changelog,
                                &ProductDetails::inDevelopment, &ProductDetails::releaseDate}) {
        ProductDetails extended = details;
        // An empty text is enough, since the predicates ask whether a value is present and not
        // what it holds.
        extended.*member = "";
        EXPECT_TRUE(extended.hasExtendedProperties());
        EXPECT_FALSE(extended.empty());
    }
    ProductDetails preorder = details;
    // The same holds for a pre-order flag of false: knowing that it is no pre-order is already
    // extended information.
    preorder.isPreorder = false;
    EXPECT_TRUE(preorder.hasExtendedProperties());
    // Title, links and images make a record non-empty without making it extended; this difference
    // tells limited details from full ones.
    for (const Member member : {&ProductDetails::title, &ProductDetails::links, &ProductDetails::images}) {
        ProductDetails basic = details;
        basic.*member = "x";
        EXPECT_FALSE(basic.empty());
        EXPECT_FALSE(basic.hasExtendedProperties());
    }
}

}  // namespace
}  // namespace tolvan::website_data_legacy
