/*
 * Checks how an image template from the games database becomes a map from frontend image name to
 * finished URL. The kind of the image selects the frontend name, the formatter text and the
 * extension, and the last two are put into the template. One image is tested first, then a whole
 * object that merges the maps of its images, and finally the lookup tables that the conversion
 * depends on.
 */
#include "games_db/UserLibraryImage.h"

#include "games_db/FrontendImageTypes.h"
#include "games_db/GamesDbObject.h"

#include <gmock/gmock.h>

#include <map>
#include <sstream>
#include <string>

namespace tolvan::games_db {
namespace {

using FrontendImages = std::map<std::string, std::string>;

TEST(UserLibraryImageTest, OnlyTheTwoPlaceholdersAreFilledAndOnlyTheThreeKindsHaveFrontendNames)
{
    const struct {
        std::string urlFormat;
        std::string imageType;
        FrontendImages expected;
    } cases[] = {
        {"https://images/v1{formatter}.{ext}",
         "vertical_cover",
         {{"verticalCover", "https://images/v1_tnv_vertical_cover.webp"}}},
        {"https://images/b{formatter}.{ext}",
         "background",
         {{"background", "https://images/b_tnv_bg_top_padding_7.webp"}}},
        {"https://images/s{formatter}.{ext}",
         "square_icon",
         {{"squareIcon", "https://images/s_tnv_square_icon_v2.webp"}}},
        {"https://images/plain.png", "background", {{"background", "https://images/plain.png"}}},
        // The service's own text is never a format: other fields, stray braces and "%" stay.
        {"https://images/{width}/{{x}}{/%s{formatter}{ext}{",
         "square_icon",
         {{"squareIcon", "https://images/{width}/{{x}}{/%s_tnv_square_icon_v2webp{"}}},
        {"{ext}{formatter}{ext}", "background", {{"background", "webp_tnv_bg_top_padding_7webp"}}},
        {"https://images/shot{formatter}.{ext}", "screenshots", {}},
        {"https://images/v{formatter}.{ext}", "verticalCover", {}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(UserLibraryImage(testCase.urlFormat, testCase.imageType).frontendImages(), testCase.expected)
            << testCase.urlFormat << " " << testCase.imageType;
    }
}

TEST(UserLibraryImageTest, ImagesAreEqualWhenTemplateAndKindAreAndWriteBoth)
{
    EXPECT_EQ(UserLibraryImage("u", "background"), UserLibraryImage("u", "background"));
    EXPECT_NE(UserLibraryImage("u", "background"), UserLibraryImage("u", "square_icon"));
    EXPECT_NE(UserLibraryImage("u", "background"), UserLibraryImage("v", "background"));
    std::ostringstream text;
    // The stream output shows the raw template with its placeholder unfilled.
    text << UserLibraryImage("https://i/{formatter}", "background");
    EXPECT_EQ(text.str(), "Image of type: background, with url format 'https://i/{formatter}'.");
}

TEST(UserLibraryImageTest, AnObjectGivesTheSetsOfItsThreeSingleImages)
{
    GamesDbObject object;
    EXPECT_TRUE(frontendImagesOfGamesDbObject(object).empty());
    object.setBackground(UserLibraryImage("https://img/b{formatter}.{ext}", "background"));
    object.setSquareIcon(UserLibraryImage("https://img/{size}/x", "square_icon"));
    // Screenshots add nothing to the merged map, although their template has both placeholders.
    object.setScreenshots({UserLibraryImage("https://img/s{formatter}.{ext}", "screenshots")});
    EXPECT_EQ(frontendImagesOfGamesDbObject(object),
              (FrontendImages{{"background", "https://img/b_tnv_bg_top_padding_7.webp"},
                              {"squareIcon", "https://img/{size}/x"}}));
    // An image filed under another kind's member keeps its own kind; the first URL of a name stays.
    object.setVerticalCover(UserLibraryImage("https://img/other", "background"));
    EXPECT_EQ(frontendImagesOfGamesDbObject(object).at("background"), "https://img/b_tnv_bg_top_padding_7.webp");
    // An empty optional gives an empty map, so an image that was never set needs no check by the
    // caller.
    EXPECT_TRUE(frontendImagesOf(fundamentals::Optional<UserLibraryImage>()).empty());
    EXPECT_EQ(frontendImagesOf(UserLibraryImage("https://img/x{formatter}.{ext}", "vertical_cover")),
              (FrontendImages{{"verticalCover", "https://img/x_tnv_vertical_cover.webp"}}));
}

// Walks from each games database kind to its frontend name, then requires an extension and a
// formatter for that name. A kind added to the expected set must therefore be added to the other
// tables too, or this test fails.
TEST(UserLibraryImageTest, TheNameTablesJoinBothVocabularies)
{
    EXPECT_EQ(expectedGamesDbImageTypes,
              (std::unordered_set<std::string>{"background", "square_icon", "vertical_cover"}));
    for (const std::string& gamesDbType : expectedGamesDbImageTypes) {
        // Must be an ASSERT: the next line dereferences the result of find, which would be the end
        // iterator for a kind without a mapping.
        ASSERT_EQ(gamesDbToFrontendImageType.count(gamesDbType), 1U) << gamesDbType;
        const std::string& frontendType = gamesDbToFrontendImageType.find(gamesDbType)->second;
        EXPECT_TRUE(expectedFrontendImageTypes.contains(frontendType)) << frontendType;
        EXPECT_EQ(frontendImageTypeToExtension.at(frontendType), "webp");
        EXPECT_TRUE(frontendImageTypeToFormatter.contains(frontendType));
    }
}

}  // namespace
}  // namespace tolvan::games_db
