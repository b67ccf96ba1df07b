#pragma once

#include <string_view>

namespace tolvan::user_library {

// The log channels on which the game pieces' way through the library is traced.
inline constexpr std::string_view gamePiecesChannel = "GamePieces";
inline constexpr std::string_view gamePiecesOptChannel = "GamePiecesOptimization";

}  // namespace tolvan::user_library
