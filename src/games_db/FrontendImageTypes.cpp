#include "games_db/FrontendImageTypes.h"

namespace tolvan::games_db {

const std::string frontendBackground = "background";
const std::string frontendSquareIcon = "squareIcon";
const std::string frontendVerticalCover = "verticalCover";

// Defined after the names it is built from: one file initialises in the order of its definitions.
const std::unordered_set<std::string> expectedFrontendImageTypes{frontendBackground, frontendSquareIcon,
                                                                 frontendVerticalCover};

}  // namespace tolvan::games_db
