#include "games_db/UserLibraryImage.h"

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
    text << UserLibraryImage("https://i/{formatter}", "background");
    EXPECT_EQ(text.str(), "Image of type: background, with url format 'https://i/{formatter}'.");
}

}  // namespace
}  // namespace tolvan::games_db
