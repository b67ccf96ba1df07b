/*
 * Defines the constant tables that tie together the three custom image kinds: the frontend's name,
 * the games database's word, and the rendition and extension that go with each.
 */
#include "games_db/FrontendImageTypes.h"

namespace tolvan::games_db {

const std::string frontendBackground = "background";
const std::string frontendSquareIcon = "squareIcon";
const std::string frontendVerticalCover = "verticalCover";
const std::string gamesDbBackground = "background";
const std::string gamesDbSquareIcon = "square_icon";
const std::string gamesDbVerticalCover = "vertical_cover";

// Defined after the names it is built from: one file initialises in the order of its definitions.
const std::unordered_set<std::string> expectedFrontendImageTypes{frontendBackground, frontendSquareIcon,
                                                                 frontendVerticalCover};
const std::unordered_set<std::string> expectedGamesDbImageTypes{gamesDbBackground, gamesDbSquareIcon,
                                                                gamesDbVerticalCover};
// "square_icon" leads to "squareIcon" and "vertical_cover" to "verticalCover"; "background" is
// spelled alike on both sides.
const std::multimap<std::string, std::string> gamesDbToFrontendImageType{
    {gamesDbBackground, frontendBackground},
    {gamesDbSquareIcon, frontendSquareIcon},
    {gamesDbVerticalCover, frontendVerticalCover},
};
// A kind added to expectedFrontendImageTypes needs a row here and in the extension table too. Both
// maps are const, so a lookup goes through find or at and gets no default entry.
const std::map<std::string, std::string> frontendImageTypeToFormatter{
    {frontendBackground, "_tnv_bg_top_padding_7"},
    {frontendSquareIcon, "_tnv_square_icon_v2"},
    {frontendVerticalCover, "_tnv_vertical_cover"},
};
const std::map<std::string, std::string> frontendImageTypeToExtension{
    {frontendBackground, "webp"},
    {frontendSquareIcon, "webp"},
    {frontendVerticalCover, "webp"},
};

}  // namespace tolvan::games_db
