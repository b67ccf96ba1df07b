#include "frontend_communication/WindowIds.h"

namespace tolvan::frontend_communication {

namespace constants {
const std::string mainWindowId = "mainWindow";
}  // namespace constants

bool isChatWindow(const std::string& name)
{
    return name == "tolvanChatWindow";
}

bool isFriendsListWindow(const std::string& name)
{
    return name == "friendsListWindow";
}

bool isMainWindow(const std::string& name)
{
    return name == constants::mainWindowId;
}

bool isSettingsWindow(const std::string& name)
{
    return name == "tolvanSettingsWindow";
}

}  // namespace tolvan::frontend_communication
