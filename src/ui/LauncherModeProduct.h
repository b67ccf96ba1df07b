#pragma once

#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::ui {

// The single game the client was started for (launcher mode), as the command line described it.
struct LauncherModeProduct {
    fundamentals::GameReleaseKey releaseKey;
    std::string gamePath;
    std::string gameName;
    frontend_communication::LoginTypes loginType = frontend_communication::LoginTypes::Login;
    bool showLoginPopup = false;
    bool showInstallationScreen = false;
    bool runGame = false;
    fundamentals::Optional<std::string> gameParameters;
};

}  // namespace tolvan::ui
