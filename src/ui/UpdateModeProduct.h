#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <string>

namespace tolvan::ui {

// The game the client was started to update, with its game folder.
struct UpdateModeProduct {
    fundamentals::GameReleaseKey releaseKey;
    std::string gamePath;
};

}  // namespace tolvan::ui
