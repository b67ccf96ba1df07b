#pragma once

#include <string>
#include <unordered_set>

namespace tolvan::games_db {

// The names the pages give the custom images of a game.
extern const std::string frontendBackground;
extern const std::string frontendSquareIcon;
extern const std::string frontendVerticalCover;

// The frontend images a complete image set has. Built while the program loads; an object built
// while the program loads must not read it.
extern const std::unordered_set<std::string> expectedFrontendImageTypes;

}  // namespace tolvan::games_db
