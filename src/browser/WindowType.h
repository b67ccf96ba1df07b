#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::browser {

// The client's well-known kinds of window; each has fixed window properties.
enum class WindowType : std::int32_t {
    Main = 0,
    FriendsList = 1,
    Settings = 2,
    Chat = 3,
    FindFriends = 4,
    GameEdit = 5,
    GameConfig = 6,
    Authentication = 7,
    AuthenticationBranded = 8,
    PluginLogin = 9,
    PlatformDisconnectPrompt = 10,
    PlatformConflictPrompt = 11,
    PluginFeaturePrompt = 12,
    WhatsNew = 13,
    RecentCustomization = 14,
    Generic = 15,
    CloudSyncConflict = 16,
    CloudSyncQuotaExceeded = 17,
};

}  // namespace tolvan::browser

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::browser::WindowType> : ValueNameTable<tolvan::browser::WindowType> {
    using E = tolvan::browser::WindowType;
    static constexpr std::string_view typeName = "WindowType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Main, "Main"},
        {E::FriendsList, "FriendsList"},
        {E::Settings, "Settings"},
        {E::Chat, "Chat"},
        {E::FindFriends, "FindFriends"},
        {E::GameEdit, "GameEdit"},
        {E::GameConfig, "GameConfig"},
        {E::Authentication, "Authentication"},
        {E::AuthenticationBranded, "AuthenticationBranded"},
        {E::PluginLogin, "PluginLogin"},
        {E::PlatformDisconnectPrompt, "PlatformDisconnectPrompt"},
        {E::PlatformConflictPrompt, "PlatformConflictPrompt"},
        {E::PluginFeaturePrompt, "PluginFeaturePrompt"},
        {E::WhatsNew, "WhatsNew"},
        {E::RecentCustomization, "RecentCustomization"},
        {E::Generic, "Generic"},
        {E::CloudSyncConflict, "CloudSyncConflict"},
        {E::CloudSyncQuotaExceeded, "CloudSyncQuotaExceeded"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::browser {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const WindowType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::browser
