#include "user_library/pullers/ProductDetailsVisitors.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "service_library/LogCapture.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesCollection.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;

const GameReleaseKey productVisitorKey(fundamentals::ProductId("12"));
const std::vector<std::string> productVisitorPieces = {
    "localizations", "preferredLocalization", "productLinks",      "storeFeatures", "storeImages",
    "storeMedia",    "storeOsCompatibility",  "storeProductState", "storeTags",     "title"};

// The value texts of the visited pieces, "<unset>" for a piece left without one.
std::map<std::string, std::string> productVisitorTexts(const std::vector<std::string>& types,
                                                       const std::function<void(GamePiecesCollection&)>& visit,
                                                       fundamentals::language::Language* localizedIn = nullptr)
{
    GamePieceFactory factory;
    GamePiecesCollection collection;
    for (const std::string& type : types) {
        collection.add(factory.createEmpty(type, productVisitorKey));
    }
    visit(collection);
    std::map<std::string, std::string> texts;
    collection.foreachPiece(
        fundamentals::AbortSignal::nonAbortable_, [&texts, localizedIn](const std::unique_ptr<GamePiece>& piece) {
            texts[piece->identifier()] = piece->hasValue() ? piece->value()->serialized() : "<unset>";
            // The localised pieces take the client language.
            if (const auto* localized = dynamic_cast<const addons::WithLocalization*>(piece.get());
                localized != nullptr && localizedIn != nullptr) {
                EXPECT_EQ(localized->language, *localizedIn) << piece->identifier();
            }
        });
    return texts;
}

TEST(ProductDetailsPiecesVisitorTest, AListingFillsTheStorePiecesAndNoListingGivesAProductWithoutData)
{
    const auto details = website_data::ProductDetails::fromRaw(
        R"({"_embedded":{"product":{"id":12,"_links":{"image":{"href":"https://cover"}}},)"
        R"("properties":[{"slug":"rpg","name":"RPG"}],"features":[{"id":"1","name":"Single"}],)"
        R"("localizations":[{"_embedded":{"language":{"code":"en-US","name":"English"},)"
        R"("localizationScope":{"type":"text"}}}],)"
        R"("supportedOperatingSystems":[{"operatingSystem":{"name":"windows","versions":"10"}}],)"
        R"("screenshots":[{"_links":{"self":{"href":"https://img/1.jpg"}}}],)"
        R"("videos":[{"provider":"yt","videoId":"v1","thumbnailId":"t1"}]},)"
        R"("_links":{"store":{"href":"https://store/12"},"support":{"href":"https://support"},)"
        R"("logo":{"href":"https://logo"}},"releaseStatus":"early-access"})");
    ASSERT_TRUE(details.hasValue());
    fundamentals::AbortSignal abort;
    fundamentals::language::Language english = fundamentals::language::defaultClientLanguage;
    const auto filled = productVisitorTexts(
        productVisitorPieces,
        [&](GamePiecesCollection& collection) {
            ProductDetailsPiecesVisitor(abort, details, english, 31).process(collection);
        },
        &english);
    const auto empty = productVisitorTexts(productVisitorPieces, [&](GamePiecesCollection& collection) {
        ProductDetailsPiecesVisitor(abort, fundamentals::nullOpt, fundamentals::language::defaultClientLanguage, 31)
            .process(collection);
    });
    const std::map<std::string, std::string> expectedFilled = {
        {"localizations", R"({"localizations":[{"language":"en-US","scopes":["text"]}]})"},
        {"preferredLocalization", R"({"localizations":[{"language":"en-US","scopes":["text"]}]})"},
        {"productLinks", R"({"forum":null,"productCard":"https://store/12","support":"https://support"})"},
        {"storeFeatures", R"({"features":[{"id":"1","name":"Single"}]})"},
        {"storeImages", R"({"horizontalCover":"https://cover","logo":"https://logo"})"},
        {"storeMedia", R"({"artworks":[],"isFromProductsApi":true,"screenshots":["https://img/1.jpg"],)"
                       R"("videos":[{"name":null,"provider":"yt","thumbnailId":"t1","videoId":"v1"}]})"},
        {"storeOsCompatibility", R"({"supported":[{"name":"Windows","slug":"windows"}]})"},
        {"storeProductState", R"({"state":"earlyAccess"})"},
        {"storeTags", R"({"tags":[{"id":"rpg","name":"RPG"}]})"},
        {"title", "<unset>"},
    };
    EXPECT_EQ(filled, expectedFilled);
    const std::map<std::string, std::string> expectedEmpty = {
        {"localizations", R"({"localizations":[]})"},
        {"preferredLocalization", R"({"localizations":null})"},
        {"productLinks", R"({"forum":null,"productCard":null,"support":null})"},
        {"storeFeatures", R"({"features":[]})"},
        {"storeImages", R"({"horizontalCover":null,"logo":null})"},
        {"storeMedia", R"({"artworks":[],"isFromProductsApi":true,"screenshots":[],"videos":[]})"},
        {"storeOsCompatibility", R"({"supported":null})"},
        {"storeProductState", R"({"state":null})"},
        {"storeTags", R"({"tags":[]})"},
        {"title", "<unset>"},
    };
    EXPECT_EQ(empty, expectedEmpty);
}

TEST(LegacyProductDetailsPiecesVisitorTest, TheChangeLogAndExtrasComeFromTheAnswerAndAnUnknownProductHasNone)
{
    const std::vector<std::string> pieces = {"changelog", "goodies", "title"};
    fundamentals::AbortSignal abort;
    const std::string answer = R"({"id": 12, "title": "Twelve", "game_type": "game", "links": {"store": "/game/12"},)"
                               R"( "images": {"logo": "//images.example/12.png"}, "changelog": "<p>fixed</p>",)"
                               R"( "downloads": {"installers": [], "bonus_content": []}})";
    const auto filled = productVisitorTexts(pieces, [&](GamePiecesCollection& collection) {
        LegacyProductDetailsPiecesVisitor(productVisitorKey, answer, abort).process(collection);
    });
    EXPECT_EQ(filled.at("changelog"), R"({"changelog":"<p>fixed</p>"})");
    EXPECT_NE(filled.at("goodies"), "<unset>");
    EXPECT_EQ(filled.at("title"), "<unset>");

    // The store does not know the product: an empty description.
    const auto empty = productVisitorTexts(pieces, [&](GamePiecesCollection& collection) {
        LegacyProductDetailsPiecesVisitor(
            abort, website_data_legacy::ProductDetails(fundamentals::ProductId("12"),
                                                       fundamentals::language::defaultClientLanguage,
                                                       std::chrono::system_clock::now()))
            .process(collection);
    });
    EXPECT_EQ(empty.at("changelog"), R"({"changelog":null})");
    EXPECT_EQ(empty.at("goodies"), "<unset>");
}

TEST(LegacyProductDetailsPiecesVisitorTest, AnUnreadableAnswerIsQuotedOnlyInItsFirstKilobyte)
{
    fundamentals::AbortSignal abort;
    struct Case {
        std::string body;
        std::string message;
    };
    const std::string longBody = "x{" + std::string(5000, 'y');
    const std::vector<Case> cases = {
        {"x{", "Failed to deserialize response data from Product Details, productId: 12, raw response: x{ "
               "(response length: 2)"},
        {longBody, "Failed to deserialize response data from Product Details, productId: 12, raw response: " +
                       longBody.substr(0, 1024) + " (response length: 5002)"},
        {"null", "Failed to deserialize response data from Product Details (root object is null)."},
    };
    for (const Case& test : cases) {
        try {
            LegacyProductDetailsPiecesVisitor visitor(productVisitorKey, test.body, abort);
            ADD_FAILURE() << test.body;
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), test.message);
        }
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
