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

// Window types name themselves first: "f" gives the value name and, in parentheses, the number.
// "n" (or nothing) gives the name and "r" the number; any other letter is a format error.
template <>
struct fmt::formatter<tolvan::browser::WindowType, char> {
    char mode = 'n';

    constexpr auto parse(format_parse_context& context) -> format_parse_context::iterator
    {
        auto position = context.begin();
        if (position == context.end() || *position == '}') {
            return position;
        }
        if (*position == 'n' || *position == 'r' || *position == 'f') {
            mode = *position;
            return ++position;
        }
        context.on_error("Unknown enum format specifier");
        return position;
    }

    template <typename Context>
    auto format(const tolvan::browser::WindowType& value, Context& context) const -> decltype(context.out())
    {
        const auto number = static_cast<std::int32_t>(value);
        if (mode == 'r') {
            return fmt::format_to(context.out(), "{}", number);
        }
        const std::string name =
            tolvan::fundamentals::enum_traits::EnumTraits<tolvan::browser::WindowType>::toValueName(value);
        if (mode == 'f') {
            return fmt::format_to(context.out(), "{} ({})", name, number);
        }
        return fmt::format_to(context.out(), "{}", name);
    }
};

namespace tolvan::browser {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const WindowType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// The kind of window of a window name: the first of the well-known names and prefixes that matches,
// Generic for any other. AuthenticationBranded and PluginLogin never come from a name.
WindowType windowTypeFromId(const std::string& name);

}  // namespace tolvan::browser
