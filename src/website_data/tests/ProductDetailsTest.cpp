#include "website_data/ProductDetails.h"
#include "website_data/ProductDetailsFormatter.h"

#include "http/HttpRequest.h"
#include "service_library/LogCapture.h"
#include "json/Object.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <sstream>
#include <string>
#include <vector>

namespace tolvan::website_data {
namespace {

using fundamentals::language::Language;

// A games-API document of product 1207 with the given members of `_embedded` beside the product,
// and the given top-level members beside `_embedded`.
std::string gamesDocument(const std::string& embedded, const std::string& topLevel = R"("_links":{})")
{
    return R"({"_embedded":{"product":{"id":1207})" + (embedded.empty() ? "" : "," + embedded) + "}" +
           (topLevel.empty() ? "" : "," + topLevel) + "}";
}

std::string localizationItem(const std::string& language, const std::string& type)
{
    return R"({"_embedded":{"language":)" + language + R"(,"localizationScope":{"type":")" + type + R"("}}})";
}

TEST(ProductDetailsTest, TheRequestAsksTheGamesApiWithoutTokenInTheLanguage)
{
    const auto language = Language::tryFromCode("en-US");
    ASSERT_TRUE(language.hasValue());
    const http::HttpRequest request = productDetailsRequest(fundamentals::ProductId("1207"), *language);
    EXPECT_EQ(request.method, http::HttpMethod::Get);
    EXPECT_EQ(request.path.toStdString(), "v2/games/1207");
    EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_EQ(request.priority, http::HttpRequest::Priority::High);
    EXPECT_TRUE(request.useETagCache);
    EXPECT_EQ(request.timeout, std::chrono::seconds(20));
    EXPECT_EQ(request.endpoint.scheme, http::Scheme::Https);
    EXPECT_EQ(request.endpoint.port, 443);
    ASSERT_EQ(request.query.size(), 2U);
    EXPECT_EQ(request.query.find("locale")->second, "en-US");
    EXPECT_EQ(request.query.find("nonComplete")->second, "1");
}

TEST(ProductDetailsTest, ABareDocumentGivesTheIdAndTheDefaultStateWithAWarning)
{
    service_library::LogCapture log;
    const auto details = ProductDetails::fromRaw(gamesDocument(""));
    ASSERT_TRUE(details.hasValue());
    EXPECT_EQ(details->productId.str(), "1207");
    EXPECT_EQ(details->links, ProductDetails::Links{});
    EXPECT_TRUE(details->tags.empty());
    EXPECT_TRUE(details->localizations.empty());
    EXPECT_TRUE(details->supportedOperatingSystems.empty());
    EXPECT_TRUE(details->media.screenshots.empty());
    EXPECT_EQ(details->state, StoreProductState::Default);
    EXPECT_FALSE(details->horizontalCover.hasValue());
    EXPECT_EQ(log.count("No release status for '1207'! Assuming default."), 1U);
}

TEST(ProductDetailsTest, AFullDocumentIsReadAndBadItemsLoseOnlyThemselves)
{
    const std::string embedded =
        R"("properties":[{"slug":"rpg","name":"RPG"},{"slug":"bad"},{"slug":"indie","name":"Indie"}],)"
        R"("features":[{"id":"1","name":"Single"},{"id":"2"}],)"
        R"("localizations":[)" +
        localizationItem(R"({"code":"de-DE","name":"German"})", "text") + "," +
        localizationItem(R"({"code":"xx-XX","name":"German"})", "audio") + "," +
        localizationItem(R"({"code":"de-DE"})", "text") + "," + localizationItem(R"({"code":"zz"})", "text") + "," +
        localizationItem(R"({"name":"Klingon"})", "text") +
        R"(],)"
        R"("supportedOperatingSystems":[{"operatingSystem":{"name":"windows","versions":"10, 11"}},)"
        R"({"operatingSystem":{"name":"amiga"}},{"operatingSystem":{"name":"osx"}}],)"
        R"("screenshots":[{"_links":{"self":{"href":"https://img/1.jpg"}}},{"_links":{}}],)"
        R"("videos":[{"provider":"yt","videoId":"v1","thumbnailId":"t1"},{"provider":"yt"}])";
    const std::string topLevel =
        R"("_links":{"forum":{"href":"https://forum"},"store":{},"logo":{"href":"https://logo"}},)"
        R"("releaseStatus":"preorder")";
    service_library::LogCapture log;
    const auto details = ProductDetails::fromRaw(gamesDocument(embedded, topLevel));
    ASSERT_TRUE(details.hasValue());
    EXPECT_EQ(details->links.forum, fundamentals::Optional<std::string>("https://forum"));
    EXPECT_FALSE(details->links.store.hasValue());
    EXPECT_FALSE(details->links.support.hasValue());
    EXPECT_EQ(details->links.logo, fundamentals::Optional<std::string>("https://logo"));
    EXPECT_EQ(details->tags, (std::vector<ProductDetails::Tag>{{"rpg", "RPG"}, {"indie", "Indie"}}));
    EXPECT_EQ(details->features, (std::vector<ProductDetails::Feature>{{"1", "Single"}}));
    const auto german = Language::tryFromCode("de-DE");
    ASSERT_TRUE(german.hasValue());
    ASSERT_EQ(details->localizations.size(), 1U);
    EXPECT_EQ(details->localizations.at(*german), (std::set<std::string>{"audio", "text"}));
    EXPECT_EQ(details->supportedOperatingSystems, (std::vector<ProductDetails::SupportedOs>{
                                                      {fundamentals::OsCompatibility::Windows, std::string("10, 11")},
                                                      {fundamentals::OsCompatibility::MacOs, fundamentals::nullOpt}}));
    EXPECT_EQ(details->media.screenshots, std::vector<std::string>{"https://img/1.jpg"});
    ASSERT_EQ(details->media.videos.size(), 1U);
    EXPECT_EQ(details->media.videos[0].videoId, "v1");
    EXPECT_EQ(details->media.videos[0].thumbnailId, fundamentals::Optional<std::string>("t1"));
    EXPECT_EQ(details->state, StoreProductState::Preorder);
    EXPECT_EQ(log.count("Failed to deserialize item in 'properties' array: "), 1U);
    EXPECT_EQ(log.count("Failed to deserialize item in 'features' array: "), 1U);
    EXPECT_EQ(log.count("Failed to deserialize item in 'videos' array: "), 1U);
    EXPECT_EQ(log.count("Failed to deserialize a localization item in product details for '1207': "), 2U);
    EXPECT_EQ(log.count("Failed to deserialize language"), 1U);
    EXPECT_EQ(log.count("Failed to deserialize a supported operating system item in product details for '1207': "), 1U);
    EXPECT_EQ(log.count("Unrecognized operatingSystem.name."), 1U);
    EXPECT_EQ(log.count("Failed to deserialize a screenshot item in product details for '1207': "), 1U);
}

TEST(ProductDetailsTest, StatesAndTheCoverAreRead)
{
    struct Row {
        std::string status;
        StoreProductState state;
        std::string warning;
    };
    const std::vector<Row> rows = {
        {"coming-soon", StoreProductState::ComingSoon, ""},
        {"early-access", StoreProductState::EarlyAccess, ""},
        {"unavailable", StoreProductState::Unavailable, ""},
        {"default", StoreProductState::Default, ""},
        {"Preorder", StoreProductState::Default,
         "Unrecognized release status, 'Preorder', for product '1207'! Falling back to default."},
    };
    for (const Row& row : rows) {
        service_library::LogCapture log;
        const auto details =
            ProductDetails::fromRaw(gamesDocument("", R"("_links":{},"releaseStatus":")" + row.status + "\""));
        ASSERT_TRUE(details.hasValue()) << row.status;
        EXPECT_EQ(details->state, row.state) << row.status;
        EXPECT_EQ(log.count("release status"), row.warning.empty() ? 0U : 1U) << row.status;
        if (!row.warning.empty()) {
            EXPECT_TRUE(log.contains(row.warning));
        }
    }
    const auto covered = ProductDetails::fromRaw(
        R"({"_embedded":{"product":{"id":1207,"_links":{"image":{"href":"https://cover"}}}},"_links":{}})");
    ASSERT_TRUE(covered.hasValue());
    EXPECT_EQ(covered->horizontalCover, fundamentals::Optional<std::string>("https://cover"));
}

TEST(ProductDetailsTest, UnreadableDocumentsGiveNothingWithTheErrorLine)
{
    const std::vector<std::string> documents = {
        gamesDocument("", ""),
        R"({"_links":{}})",
        R"({"_embedded":{"product":{"name":"no id"}},"_links":{}})",
        gamesDocument(R"("localizations":[7])"),
        gamesDocument(R"("screenshots":{})"),
        gamesDocument("", R"("_links":{"forum":"https://forum"})"),
    };
    for (const std::string& document : documents) {
        service_library::LogCapture log;
        EXPECT_FALSE(ProductDetails::fromRaw(document).hasValue()) << document;
        EXPECT_EQ(log.count("Failed to parse JSON ("), 1U) << document;
        EXPECT_EQ(log.count(") as product details V2. "), 1U) << document;
    }
    service_library::LogCapture log;
    EXPECT_FALSE(ProductDetails::fromRaw("[1]").hasValue());
    EXPECT_EQ(log.count("product details"), 0U);
}

TEST(ProductDetailsTest, StatesFormatInTheirThreeForms)
{
    EXPECT_EQ(fmt::format("{}", StoreProductState::EarlyAccess), "earlyAccess");
    EXPECT_EQ(fmt::format("{:n}", StoreProductState::EarlyAccess), "earlyAccess");
    EXPECT_EQ(fmt::format("{:r}", StoreProductState::EarlyAccess), "3");
    EXPECT_EQ(fmt::format("{:f}", StoreProductState::EarlyAccess), "3 (earlyAccess)");
    EXPECT_THROW(static_cast<void>(fmt::format(fmt::runtime("{:x}"), StoreProductState::Preorder)), fmt::format_error);
}

TEST(ProductDetailsTest, TheTextFormsOfStreamAndFormatterAgree)
{
    ProductDetails details;
    details.productId = fundamentals::ProductId("1207");
    details.links.store = std::string("https://store");
    details.tags = {{"rpg", "RPG"}, {"indie", "Indie"}};
    details.localizations[*Language::tryFromCode("de-DE")] = {"audio", "text"};
    details.supportedOperatingSystems = {{fundamentals::OsCompatibility::MacOs, std::string("14")}};
    details.media.screenshots = {"https://s1", "https://s2"};
    details.state = StoreProductState::ComingSoon;
    const std::string text = fmt::format("{}", details);
    std::ostringstream streamed;
    streamed << details;
    EXPECT_EQ(streamed.str(), text);
    EXPECT_THAT(text, testing::StartsWith("Product Details: product=1207, links={forum="));
    EXPECT_THAT(text, testing::HasSubstr(", store=https://store, "));
    EXPECT_THAT(text, testing::HasSubstr("tags=[{id=rpg, name=RPG}, {id=indie, name=Indie}], features=[{}], "));
    EXPECT_THAT(text, testing::HasSubstr("localizations=[{language=de-DE, scopes=['audio', 'text']}], "));
    EXPECT_THAT(text,
                testing::HasSubstr("supported operating systems=[{os=" +
                                   fmt::format("{:n}", fundamentals::OsCompatibility::MacOs) + ", versions='14'}], "));
    EXPECT_THAT(text, testing::HasSubstr("media={screenshots=[https://s1, https://s2], videos=[{}]}, "));
    EXPECT_THAT(text, testing::HasSubstr("state=comingSoon, horizontal cover='"));
    EXPECT_EQ(fmt::format("{}", ProductDetails::Feature{"1", "Co-op"}), "id=1, name=Co-op");
}

}  // namespace
}  // namespace tolvan::website_data
