#include "frontend_communication/WindowIds.h"

namespace tolvan::frontend_communication {

namespace constants {
const std::string authenticationWindowId = "authenticationWindow";
const std::string chatWindowId = "tolvanChatWindow";
const std::string mainWindowId = "mainWindow";
const std::string settingsWindowId = "tolvanSettingsWindow";
const std::string findFriendsWindowId = "findFriendsWindow";
const std::string friendsListWindowId = "friendsListWindow";
const std::string recentCustomizationWindowId = "recentViewCustomizationWindow";
const std::string whatsNewWindowId = "whatsNewWindow";
const std::string cloudSyncConflictWindowId = "cloudSyncConflictWindow";
const std::string cloudSyncQuotaExceededWindowId = "cloudSyncQuotaExceededWindow";
const std::string gameEditWindowIdPrefix = "gameEditWindow";
const std::string gameConfigWindowIdPrefix = "gameConfigWindow";
const std::string platformDisconnectPromptWindowIdPrefix = "platformDisconnectPrompt";
const std::string platformConflictPromptWindowIdPrefix = "platformConflictPrompt";
const std::string pluginFeaturePromptWindowIdPrefix = "pluginFeaturesPrompt";
}  // namespace constants

namespace {

bool windowNameStartsWith(const std::string& name, const std::string& prefix)
{
    return name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool isAuthenticationWindow(const std::string& name)
{
    return name == constants::authenticationWindowId;
}

bool isChatWindow(const std::string& name)
{
    return name == constants::chatWindowId;
}

bool isMainWindow(const std::string& name)
{
    return name == constants::mainWindowId;
}

bool isSettingsWindow(const std::string& name)
{
    return name == constants::settingsWindowId;
}

bool isFindFriendsWindow(const std::string& name)
{
    return name == constants::findFriendsWindowId;
}

bool isFriendsListWindow(const std::string& name)
{
    return name == constants::friendsListWindowId;
}

bool isRecentCustomizationWindow(const std::string& name)
{
    return name == constants::recentCustomizationWindowId;
}

bool isWhatsNewWindow(const std::string& name)
{
    return name == constants::whatsNewWindowId;
}

bool isCloudSyncConflictWindow(const std::string& name)
{
    return name == constants::cloudSyncConflictWindowId;
}

bool isCloudSyncQuotaExceededWindow(const std::string& name)
{
    return name == constants::cloudSyncQuotaExceededWindowId;
}

bool isGameEditWindow(const std::string& name)
{
    return windowNameStartsWith(name, constants::gameEditWindowIdPrefix);
}

bool isGameConfigWindow(const std::string& name)
{
    return windowNameStartsWith(name, constants::gameConfigWindowIdPrefix);
}

bool isPlatformDisconnectPromptWindow(const std::string& name)
{
    return windowNameStartsWith(name, constants::platformDisconnectPromptWindowIdPrefix);
}

bool isPlatformConflictPromptWindow(const std::string& name)
{
    return windowNameStartsWith(name, constants::platformConflictPromptWindowIdPrefix);
}

bool isPluginFeaturePromptWindow(const std::string& name)
{
    return windowNameStartsWith(name, constants::pluginFeaturePromptWindowIdPrefix);
}

}  // namespace tolvan::frontend_communication
