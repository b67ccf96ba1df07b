#pragma once

#include <string>

namespace tolvan::frontend_communication {

// The names under which the pages and the window controllers know the client's windows. Some are
// whole names, the others prefixes of names that carry a platform, plug-in or game.
namespace constants {
extern const std::string authenticationWindowId;
extern const std::string chatWindowId;
// The identifier of the main window in the pages' window messages.
extern const std::string mainWindowId;
extern const std::string settingsWindowId;
extern const std::string findFriendsWindowId;
extern const std::string friendsListWindowId;
extern const std::string recentCustomizationWindowId;
extern const std::string whatsNewWindowId;
extern const std::string cloudSyncConflictWindowId;
extern const std::string cloudSyncQuotaExceededWindowId;
extern const std::string gameEditWindowIdPrefix;
extern const std::string gameConfigWindowIdPrefix;
extern const std::string platformDisconnectPromptWindowIdPrefix;
extern const std::string platformConflictPromptWindowIdPrefix;
extern const std::string pluginFeaturePromptWindowIdPrefix;
}  // namespace constants

// Exact, case-sensitive comparisons with the whole names.
bool isAuthenticationWindow(const std::string& name);
bool isChatWindow(const std::string& name);
bool isMainWindow(const std::string& name);
bool isSettingsWindow(const std::string& name);
bool isFindFriendsWindow(const std::string& name);
bool isFriendsListWindow(const std::string& name);
bool isRecentCustomizationWindow(const std::string& name);
bool isWhatsNewWindow(const std::string& name);
bool isCloudSyncConflictWindow(const std::string& name);
bool isCloudSyncQuotaExceededWindow(const std::string& name);
// True for every name that begins with the prefix, the prefix itself included.
bool isGameEditWindow(const std::string& name);
bool isGameConfigWindow(const std::string& name);
bool isPlatformDisconnectPromptWindow(const std::string& name);
bool isPlatformConflictPromptWindow(const std::string& name);
bool isPluginFeaturePromptWindow(const std::string& name);

}  // namespace tolvan::frontend_communication
