/*
 * Pins the exact JSON text that many kinds of game piece hold after their setters run. Most kinds
 * are rows of one table, whose functions build a piece, set it and return its serialized value for
 * a single loop to compare. Price and feature settings have tests of their own because they check
 * more than one text, and the last test checks how a product configuration turns into feature
 * flags. Since whole strings are compared, a renamed key, a changed order or a null that is
 * dropped instead of written fails a row.
 */
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/OsCompatibility.h"
#include "product_management/AvailableOperations.h"
#include "product_management/ProductConfiguration.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/internals/JsonGamePieces.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using fundamentals::Optional;
using fundamentals::language::Language;

// Shared by the pieces in this file. None of the expected texts contains it, so a row that shows a
// key got it from the value it set.
const GameReleaseKey jsonTextsKey("qov_3");

// Takes the base class, so one helper reads pieces of different kinds. The marker stands for a
// null value() and is not valid JSON, so it cannot pass for a real text.
std::string jsonPieceText(GamePiece& piece)
{
    return piece.value() == nullptr ? std::string("<no value>") : piece.value()->serialized();
}

struct JsonTextCase {
    std::string name;
    // Runs only when the loop calls it, inside the trace that names the row, so a failure while
    // building the piece is reported under that name.
    std::function<std::string()> write;
    std::string expected;
};

template <typename Piece, typename... Args>
std::unique_ptr<Piece> jsonTextsPiece(Args&&... args)
{
    return std::make_unique<Piece>(jsonTextsKey, std::forward<Args>(args)...);
}

TEST(JsonGamePieceTexts, EachKindWritesItsExactText)
{
    using Seconds = client_base::Achievement::TimePoint;
    // The functions capture nothing and build their own pieces, so rows do not depend on each
    // other or on their order.
    const std::vector<JsonTextCase> cases = {
        {"changelog absent",
         [] {
             ChangelogGamePiece piece(jsonTextsKey);
             piece.setValue(nullOpt);
             return jsonPieceText(piece);
         },
         R"({"changelog":null})"},
        {"current session",
         [] {
             CurrentGameSessionGamePiece piece(jsonTextsKey);
             // The duration is written as a plain count of minutes, with the unit in the key.
             piece.setValue(std::chrono::minutes(42));
             return jsonPieceText(piece);
         },
         R"({"playTimeMinutes":42})"},
        {"current version",
         [] {
             CurrentVersionGamePiece piece(jsonTextsKey);
             piece.setValue(52ull, nullOpt, nullOpt);
             return jsonPieceText(piece);
         },
         R"({"buildId":"52","language":null,"versionName":null})"},
        {"current version full",
         [] {
             CurrentVersionGamePiece piece(jsonTextsKey);
             // This is 2^64 - 1, the largest unsigned 64-bit number. The build id is written as a
             // string, which keeps all its digits for readers that hold JSON numbers as doubles,
             // exact only up to 2^53.
             piece.setValue(18446744073709551615ull, std::string("1.2"), Language("pl-PL"));
             return jsonPieceText(piece);
         },
         R"({"buildId":"18446744073709551615","language":"pl-PL","versionName":"1.2"})"},
        {"releases empty",
         [] {
             AllGameReleasesGamePiece piece(jsonTextsKey);
             // An empty list gives [] while an absent one, in the next row, gives null, so a
             // reader can tell "no releases" from "not known".
             piece.setValue(std::vector<GameReleaseKey>{});
             return jsonPieceText(piece);
         },
         R"({"releases":[]})"},
        {"releases absent",
         [] {
             AllGameReleasesGamePiece piece(jsonTextsKey);
             piece.setValue(nullOpt);
             return jsonPieceText(piece);
         },
         R"({"releases":null})"},
        {"dlcs in given order",
         [] {
             DlcsGamePiece piece(jsonTextsKey);
             piece.setValue(std::vector<GameReleaseKey>{GameReleaseKey("qov_9"), GameReleaseKey("steam_1")});
             return jsonPieceText(piece);
         },
         R"({"dlcs":["qov_9","steam_1"]})"},
        {"original meta bare",
         [] {
             OriginalMetaGamePiece piece(jsonTextsKey);
             // Absent values are not treated alike here: the score and the date stay as null, but
             // the lists lose their keys altogether.
             piece.setValue(nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, nullOpt);
             return jsonPieceText(piece);
         },
         R"({"criticsScore":null,"releaseDate":null})"},
        {"original meta lists",
         [] {
             OriginalMetaGamePiece piece(jsonTextsKey);
             // The empty fifth argument is written as "developers":[], while the absent fourth one
             // adds no key, so empty and absent lists stay distinct. The date is written as
             // seconds since the epoch, so one day gives 86400. 80.5 is exact in a float, so no
             // rounding digits appear in the text.
             piece.setValue(80.5f, Seconds(std::chrono::seconds(86400)), std::vector<std::string>{"rpg"}, nullOpt,
                            std::vector<std::string>{}, std::vector<std::string>{"P"});
             return jsonPieceText(piece);
         },
         R"({"criticsScore":80.5,"developers":[],"genres":["rpg"],"publishers":["P"],"releaseDate":86400})"},
        {"original images",
         [] {
             OriginalImagesGamePiece piece(jsonTextsKey);
             piece.updateValue({{"background", std::string("b")}, {"squareIcon", nullOpt}});
             // The second update replaces the first instead of merging with it: "b" is gone and
             // background is null again. The text has a fixed set of three keys, so "logo" does
             // not show up and verticalCover is null though it was never passed.
             piece.updateValue({{"logo", std::string("x")}});
             return jsonPieceText(piece);
         },
         R"({"background":null,"squareIcon":null,"verticalCover":null})"},
        {"os compatibility from flags",
         [] {
             OsCompatibilityGamePiece piece(jsonTextsKey);
             // The flags are combined with Linux first, yet Windows is written first, so the order
             // comes from the piece and not from the caller. Flags carry no version information,
             // hence the null versions.
             piece.setValue(fundamentals::OsCompatibility::Linux | fundamentals::OsCompatibility::Windows);
             return jsonPieceText(piece);
         },
         R"({"supported":[{"name":"Windows","slug":"windows","versions":null},{"name":"Linux","slug":"linux","versions":null}]})"},
        {"store os compatibility from flags",
         [] {
             StoreOsCompatibilityGamePiece piece(jsonTextsKey);
             // Same flags and order as the row above, but entries of the store piece have no
             // versions key at all.
             piece.setValue(fundamentals::OsCompatibility::Linux | fundamentals::OsCompatibility::Windows);
             return jsonPieceText(piece);
         },
         R"({"supported":[{"name":"Windows","slug":"windows"},{"name":"Linux","slug":"linux"}]})"},
        {"os compatibility absent",
         [] {
             OsCompatibilityGamePiece piece(jsonTextsKey);
             // The absent value is given as a typed set, the other form of input besides flags. It
             // makes the whole list null, not empty.
             piece.setValue(Optional<std::set<client_base::SupportedOperatingSystem>>());
             return jsonPieceText(piece);
         },
         R"({"supported":null})"},
        {"localizations empty",
         [] {
             LocalizationsGamePiece piece(jsonTextsKey);
             piece.setValue({});
             return jsonPieceText(piece);
         },
         R"({"localizations":[]})"},
        {"localizations",
         [] {
             LocalizationsGamePiece piece(jsonTextsKey);
             // Scopes are written in sorted order, so "text", "audio" comes out as audio, text. A
             // language without scopes keeps its entry with an empty list.
             piece.setValue({{Language("de-DE"), {"text", "audio"}}, {Language("en-US"), {}}});
             return jsonPieceText(piece);
         },
         // In the order of the language table.
         R"({"localizations":[{"language":"de-DE","scopes":["audio","text"]},{"language":"en-US","scopes":[]}]})"},
        {"preferred localization absent",
         [] {
             PreferredLocalizationGamePiece piece(jsonTextsKey, unknownPieceLanguage());
             // Writes the same key as the localizations piece, but with null where that one, given
             // nothing, writes an empty list.
             piece.setValue(nullOpt);
             return jsonPieceText(piece);
         },
         R"({"localizations":null})"},
        {"preferred localization",
         [] {
             PreferredLocalizationGamePiece piece(jsonTextsKey, unknownPieceLanguage());
             // The single pair is wrapped in a list of one, so both localization pieces can be
             // read in the same way.
             piece.setValue(std::make_pair(Language("fr-FR"), std::set<std::string>{"text"}));
             return jsonPieceText(piece);
         },
         R"({"localizations":[{"language":"fr-FR","scopes":["text"]}]})"},
        {"price absent",
         [] {
             PriceGamePiece piece(jsonTextsKey);
             // All five keys remain with null, so the shape does not depend on whether a price is
             // known.
             piece.setValue(nullOpt);
             return jsonPieceText(piece);
         },
         R"({"country":null,"currency":null,"discount":null,"lowestPrice":null,"price":null})"},
        {"store product state absent",
         [] {
             StoreProductStateGamePiece piece(jsonTextsKey);
             piece.setValue(nullOpt);
             return jsonPieceText(piece);
         },
         R"({"state":null})"},
        {"store product state",
         [] {
             StoreProductStateGamePiece piece(jsonTextsKey);
             piece.setValue(website_data::StoreProductState::ComingSoon);
             return jsonPieceText(piece);
         },
         R"({"state":"comingSoon"})"},
        {"achievements count absent",
         [] {
             MyAchievementsCountGamePiece piece(jsonTextsKey);
             piece.setValue(nullOpt, nullOpt);
             return jsonPieceText(piece);
         },
         R"({"all":null,"unlocked":null})"},
        {"achievements count",
         [] {
             MyAchievementsCountGamePiece piece(jsonTextsKey);
             // The arguments are unlocked, then all, the reverse of the order in the text.
             // Swapping them would still compile and would give 3 achievements with 10 unlocked.
             piece.setValue(3u, 10u);
             return jsonPieceText(piece);
         },
         R"({"all":10,"unlocked":3})"},
        {"achievements rank",
         [] {
             AchievementsRankGamePiece piece(jsonTextsKey);
             // Keys are written sorted whatever the order given, and the whole number 1 gets no
             // decimal part.
             piece.updateValue({{"b", 2.5}, {"a", 1}});
             return jsonPieceText(piece);
         },
         R"({"a":1,"b":2.5})"},
        {"installation date",
         [] {
             InstallationDateGamePiece piece(jsonTextsKey);
             piece.setValue(Seconds(std::chrono::seconds(1600000000)));
             return jsonPieceText(piece);
         },
         R"({"timestamp":1600000000})"},
        {"parent",
         [] {
             ParentGamePiece piece(jsonTextsKey);
             piece.setValue(GameReleaseKey("qov_1"));
             return jsonPieceText(piece);
         },
         R"({"parentGrk":"qov_1"})"},
        {"platform",
         [] {
             PlatformGamePiece piece(jsonTextsKey);
             piece.setValue("steam");
             return jsonPieceText(piece);
         },
         R"({"platformId":"steam"})"},
        {"product links",
         [] {
             ProductLinksGamePiece piece(jsonTextsKey);
             // The fields are the product card, support and forum links in that order, while the
             // text lists them by key name. The missing support link stays as null.
             piece.setValue(ProductLinks{std::string("c"), nullOpt, std::string("f")});
             return jsonPieceText(piece);
         },
         R"({"forum":"f","productCard":"c","support":null})"},
        {"review score",
         [] {
             ReviewScoreGamePiece piece(jsonTextsKey);
             // The score is an object of its own with a value inside. When absent, as in the next
             // row, the outer score is null and there is no inner object.
             piece.setValue(website_data::ReviewScore{4.5});
             return jsonPieceText(piece);
         },
         R"({"score":{"value":4.5}})"},
        {"review score absent",
         [] {
             ReviewScoreGamePiece piece(jsonTextsKey);
             piece.setValue(nullOpt);
             return jsonPieceText(piece);
         },
         R"({"score":null})"},
        {"store features and tags",
         [] {
             StoreFeaturesGamePiece features(jsonTextsKey, unknownPieceLanguage());
             // Unlike the rank piece, the features keep the order given, so z stays before a.
             // Quotes inside a name are escaped, which keeps the text valid JSON.
             features.setValue({{"z", "Zed"}, {"a", "A \"q\""}});
             StoreTagsGamePiece tags(jsonTextsKey, unknownPieceLanguage());
             tags.setValue({});
             // Joins two texts so that one row covers both pieces, which differ in the name of
             // their list.
             return jsonPieceText(features) + jsonPieceText(tags);
         },
         R"({"features":[{"id":"z","name":"Zed"},{"id":"a","name":"A \"q\""}]}{"tags":[]})"},
        {"store images",
         [] {
             StoreImagesGamePiece piece(jsonTextsKey);
             piece.setValue(std::string("l"), nullOpt);
             return jsonPieceText(piece);
         },
         R"({"horizontalCover":null,"logo":"l"})"},
        {"media",
         [] {
             MediaGamePiece piece(jsonTextsKey);
             // The parts are screenshots, artworks, videos and the products API flag. Screenshots
             // keep their order, s2 before s1, and a video's missing thumbnail id is written as
             // null.
             piece.setValue(MediaValue{{"s2", "s1"}, {}, {{"youtube", "v", nullOpt, std::string("n")}}, true});
             StoreMediaGamePiece store(jsonTextsKey);
             // A default value gives empty lists and false, not nulls.
             store.setValue(MediaValue{});
             return jsonPieceText(piece) + jsonPieceText(store);
         },
         R"({"artworks":[],"isFromProductsApi":true,"screenshots":["s2","s1"],)"
         R"("videos":[{"name":"n","provider":"youtube","thumbnailId":null,"videoId":"v"}]})"
         R"({"artworks":[],"isFromProductsApi":false,"screenshots":[],"videos":[]})"},
        {"available operations",
         [] {
             using product_management::AvailableOperations;
             AvailableOperationsGamePiece piece(jsonTextsKey);
             // Available operations are combined flags and come out as a list of names, install
             // before uninstall although uninstall is named first. Unavailable ones are a map from
             // operation to reason, written as an object.
             piece.setValue({AvailableOperations::uninstall | AvailableOperations::install,
                             {{AvailableOperations::update, UnavailableOperationReason::IsNotInstalled}}});
             return jsonPieceText(piece);
         },
         R"({"availableOperations":["install","uninstall"],"unavailableOperations":{"update":"isNotInstalled"}})"},
        {"errors",
         [] {
             ErrorsGamePiece piece(jsonTextsKey);
             // Only the error and its data are given. The possibleOperations list is worked out
             // from the error, here "retry" for a game in session, and the data keys are written
             // sorted.
             piece.setValue(
                 {ErrorsGamePiece::ErrorValue{product_management::ProductOperationError::GameInSession,
                                              {{"b", Poco::Dynamic::Var(1)}, {"a", Poco::Dynamic::Var("x")}}}});
             return jsonPieceText(piece);
         },
         R"({"errors":[{"error":"gameInSession","errorData":{"a":"x","b":1},"possibleOperations":["retry"]}]})"},
        {"friends texts unchanged",
         [] {
             FriendsOwningGamePiece owning(jsonTextsKey);
             // These pieces hold text that was serialized elsewhere and hand it on unparsed, so
             // even "not json" comes back as it was given.
             owning.setValue("not json");
             MyFriendsActivityGamePiece activity(jsonTextsKey);
             activity.setValue("");
             return jsonPieceText(owning) + "|" + jsonPieceText(activity);
         },
         "not json|"},
        {"second set replaces the first",
         [] {
             OriginalTitleGamePiece piece(jsonTextsKey);
             piece.setValue(std::string("a"));
             // Setting an absent title must clear the earlier "a", not leave it standing.
             piece.setValue(nullOpt);
             return jsonPieceText(piece);
         },
         R"({"title":null})"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // EXPECT lets the loop go on, so one run reports all rows that differ.
        EXPECT_EQ(testCase.write(), testCase.expected);
    }
}

TEST(JsonGamePieceTexts, PriceKeepsTheServiceMembersWithoutProductId)
{
    // The result must be checked before it is dereferenced below, hence the ASSERT on the next
    // line, which ends the test if parsing failed.
    auto parsed = json::Object::parse(R"({"productId":"3","price":{"final":"100"},"discount":10})");
    ASSERT_TRUE(parsed.hasValue());
    PriceGamePiece::Data data{*parsed, 90u, website_data::CountryCode("PL"), website_data::CurrencyCode("PLN")};
    PriceGamePiece piece(jsonTextsKey);
    // The members of the service's object are merged with the country, currency and lowest price
    // into one flat object. productId is left out, while price and discount pass through as they
    // are.
    piece.setValue(data);
    EXPECT_EQ(jsonPieceText(piece),
              R"({"country":"PL","currency":"PLN","discount":10,"lowestPrice":90,"price":{"final":"100"}})");
    // The given object is not changed by the piece.
    EXPECT_TRUE(data.price.has("productId"));
    // The same data is set again with one field cleared. The key must stay with null, and the 90
    // of the first set must not linger.
    data.lowestPrice = nullOpt;
    piece.setValue(data);
    EXPECT_EQ(jsonPieceText(piece),
              R"({"country":"PL","currency":"PLN","discount":10,"lowestPrice":null,"price":{"final":"100"}})");
}

TEST(JsonGamePieceTexts, FeatureSettingsWriteTheirPlayTasksInOrderWhicheverWasAddedFirst)
{
    // The ids run against the expected order: this task has id 1 but must be written after the one
    // with id 9. The fourth argument, 2 here and 1 below, agrees with the expected order, so
    // sorting by id would fail.
    const sql_fundamentals::PlayTask second(1, jsonTextsKey, 5ull, 2, std::string("/g/run"), nullOpt,
                                            std::string("Run"), sql_fundamentals::PlayTaskType::BuiltInPrimary, true);
    const sql_fundamentals::PlayTask first(9, jsonTextsKey, 5ull, 1, nullOpt, std::string("-x"), nullOpt,
                                           sql_fundamentals::PlayTaskType::Custom, false);
    std::vector<std::string> texts;
    for (const bool firstAddedFirst : {true, false}) {
        // An unordered set promises no iteration order, and the order may depend on how it was
        // filled. Writing the tasks straight from it could give different texts for equal
        // settings, so both ways of filling it are tried.
        std::unordered_set<sql_fundamentals::PlayTask> tasks;
        if (firstAddedFirst) {
            tasks.insert(first);
            tasks.insert(second);
        } else {
            tasks.insert(second);
            tasks.insert(first);
        }
        FeatureSettingsGamePiece piece(jsonTextsKey, 5);
        // The tasks can be moved because the set is built anew in each pass. The build id 7 is a
        // number here and a string in the text.
        piece.setValue(FeatureSettingsGamePiece::Value(7ull, std::string("beta"), std::string("pw"), true, false, true,
                                                       false, true, std::move(tasks)));
        texts.push_back(jsonPieceText(piece));
    }
    // With both texts equal, comparing one of them with the full text below is enough to pin both.
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(
        texts[0],
        R"({"autoUpdateEnabled":false,"branchPassword":"pw","cloudStorageEnabled":true,"desktopShortcut":true,)"
        R"("overlayEnabled":false,"playTasks":[)"
        R"({"commandLineArguments":"-x","executablePath":null,"id":9,"isPrimary":false,"label":null,"type":"Custom"},)"
        R"({"commandLineArguments":null,"executablePath":"/g/run","id":1,"isPrimary":true,"label":"Run","type":"BuiltInPrimary"}],)"
        R"("playTasksEnabled":true,"selectedBranch":"beta","selectedBuildId":"7"})");

    FeatureSettingsGamePiece empty(jsonTextsKey, 5);
    // Default settings write the play tasks as an empty list and the flags as false. Only the
    // branch, its password and the build id become null.
    empty.setValue(FeatureSettingsGamePiece::Value());
    EXPECT_EQ(
        jsonPieceText(empty),
        R"({"autoUpdateEnabled":false,"branchPassword":null,"cloudStorageEnabled":false,"desktopShortcut":false,)"
        R"("overlayEnabled":false,"playTasks":[],"playTasksEnabled":false,"selectedBranch":null,"selectedBuildId":null})");
}

TEST(JsonGamePieceTexts, FeaturesFromProductConfiguration)
{
    const fundamentals::ProductId product("12");
    // Malformed text, or text that is not an object, makes Poco throw here, which fails the test
    // before any configuration is built.
    const auto parse = [](const std::string& text) {
        return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    };
    // A configuration built from the product id alone has neither section, and that must give no
    // features instead of an error.
    EXPECT_EQ(featuresFromProductConfiguration(product_management::ProductConfiguration(product)),
              AvailableFeatures::None);
    // Enabled cloud storage accounts for two flags, CloudSaves and CloudStorageBackupDownload, and
    // a supported overlay for the third. The empty locations list does not hold the cloud flags
    // back.
    const product_management::ProductConfiguration both(
        product, parse(R"({"cloudStorage": {"enabled": true, "locations": []}, "overlay": {"supported": true}})"), {},
        {});
    EXPECT_EQ(featuresFromProductConfiguration(both), AvailableFeatures::CloudSaves | AvailableFeatures::Overlay |
                                                          AvailableFeatures::CloudStorageBackupDownload);
    // The cloudStorage section is still present but disabled, and both cloud flags go. What counts
    // is the enabled member, not the presence of the section.
    const product_management::ProductConfiguration overlayOnly(
        product, parse(R"({"cloudStorage": {"enabled": false, "locations": []}, "overlay": {"supported": true}})"), {},
        {});
    EXPECT_EQ(featuresFromProductConfiguration(overlayOnly), AvailableFeatures::Overlay);
}

}  // namespace
}  // namespace tolvan::user_library::internals
