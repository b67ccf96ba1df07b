#pragma once

#include <map>
#include <string>
#include <unordered_set>

namespace tolvan::games_db {

// The names the pages give the custom images of a game.
extern const std::string frontendBackground;
extern const std::string frontendSquareIcon;
extern const std::string frontendVerticalCover;

// The same kinds in the games database's words.
extern const std::string gamesDbBackground;
extern const std::string gamesDbSquareIcon;
extern const std::string gamesDbVerticalCover;

// The frontend images a complete image set has. Built while the program loads; an object built
// while the program loads must not read it.
extern const std::unordered_set<std::string> expectedFrontendImageTypes;
// The three single images of a games-database object, in its words.
extern const std::unordered_set<std::string> expectedGamesDbImageTypes;
// The frontend names of each games-database kind (one each).
extern const std::multimap<std::string, std::string> gamesDbToFrontendImageType;
// The image service's rendition and file extension of each frontend image.
extern const std::map<std::string, std::string> frontendImageTypeToFormatter;
extern const std::map<std::string, std::string> frontendImageTypeToExtension;

}  // namespace tolvan::games_db
