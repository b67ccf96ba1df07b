#include "browser/WindowType.h"

#include "frontend_communication/WindowIds.h"

#include <utility>

namespace tolvan::browser {

WindowType windowTypeFromId(const std::string& name)
{
    namespace fc = frontend_communication;
    using Predicate = bool (*)(const std::string&);
    // The order decides between names that several predicates accept.
    static const std::pair<Predicate, WindowType> windowTypeIdTable[] = {
        {fc::isMainWindow, WindowType::Main},
        {fc::isChatWindow, WindowType::Chat},
        {fc::isSettingsWindow, WindowType::Settings},
        {fc::isFindFriendsWindow, WindowType::FindFriends},
        {fc::isGameEditWindow, WindowType::GameEdit},
        {fc::isGameConfigWindow, WindowType::GameConfig},
        {fc::isFriendsListWindow, WindowType::FriendsList},
        {fc::isPlatformDisconnectPromptWindow, WindowType::PlatformDisconnectPrompt},
        {fc::isPlatformConflictPromptWindow, WindowType::PlatformConflictPrompt},
        {fc::isAuthenticationWindow, WindowType::Authentication},
        {fc::isPluginFeaturePromptWindow, WindowType::PluginFeaturePrompt},
        {fc::isWhatsNewWindow, WindowType::WhatsNew},
        {fc::isRecentCustomizationWindow, WindowType::RecentCustomization},
        {fc::isCloudSyncConflictWindow, WindowType::CloudSyncConflict},
        {fc::isCloudSyncQuotaExceededWindow, WindowType::CloudSyncQuotaExceeded},
    };
    for (const auto& [matches, type] : windowTypeIdTable) {
        if (matches(name)) {
            return type;
        }
    }
    return WindowType::Generic;
}

}  // namespace tolvan::browser
