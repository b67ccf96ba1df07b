#pragma once

#include <string>

namespace tolvan::frontend_communication {

namespace constants {
// The identifier of the main window in the pages' window messages.
extern const std::string mainWindowId;
}  // namespace constants

// Exact comparisons with the pages' window identifiers.
bool isChatWindow(const std::string& name);
bool isFriendsListWindow(const std::string& name);
bool isMainWindow(const std::string& name);
bool isSettingsWindow(const std::string& name);

}  // namespace tolvan::frontend_communication
