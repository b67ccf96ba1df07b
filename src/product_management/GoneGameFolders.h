#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <string>

// The games this process forgot because their folder was gone when the installed products were
// loaded (the user moved or removed it): a command for one of them names the game and its folder
// instead of calling it a game that was never installed. In memory only; any thread.
namespace tolvan::product_management::gone_game_folders {

// The game's name as the store knows it, and its folder.
void record(const fundamentals::ProductId& productId, const std::string& name, const std::string& folder);
fundamentals::Optional<std::string> folderOf(const fundamentals::ProductId& productId);

// "<name> is not installed", followed by ": its folder '<folder>' is gone (moved or removed); put it
// back and restart the client, or install the game again" for a game forgotten so, which is then
// named by its recorded name.
std::string notInstalledText(const fundamentals::ProductId& productId, const std::string& name);

}  // namespace tolvan::product_management::gone_game_folders
