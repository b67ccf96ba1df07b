#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::desktop_notifications {

// The kind of a desktop notification card as the notifications page knows it. 15/17 and 16/18
// share their names (a scan of the disk and a single import) but differ on the wire.
enum class NotificationType : std::uint8_t {
    GameUpdated = 6,
    GameUpdateFailure = 7,
    GameInstalled = 8,
    GameInstallFailure = 9,
    ScanAndImportSuccess = 15,
    ScanAndImportFailure = 16,
    GameImportSuccess = 17,
    GameImportFailure = 18,
    GameCloudStorageSynced = 20,
    GameCloudStorageSyncedFailed = 21,
    FromFrontend = 100,
    LocationChange = 101,
    VolumeChange = 102,
    VisibilityChange = 103,
    LanguageChange = 104,
};

// The user's answer to a card.
enum class Response : std::uint8_t {
    Acknowledged = 0,
    Accepted = 1,
    Declined = 2,
    Removed = 3,
};

// The screen corner of the cards; the texts are the values of the position setting.
enum class DesktopNotificationsLocation : std::uint8_t {
    TopLeft = 0,
    TopRight = 1,
    BottomRight = 2,
    BottomLeft = 3,
};

}  // namespace tolvan::desktop_notifications

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<desktop_notifications::NotificationType> : ValueNameTable<desktop_notifications::NotificationType> {
    using E = desktop_notifications::NotificationType;
    static constexpr std::string_view typeName = "NotificationType";
    static constexpr ValueName<E> valueNames[] = {{E::GameUpdated, "GameUpdated"},
                                                  {E::GameUpdateFailure, "GameUpdateFailure"},
                                                  {E::GameInstalled, "GameInstalled"},
                                                  {E::GameInstallFailure, "GameInstallFailure"},
                                                  {E::ScanAndImportSuccess, "ScanAndImportSuccess"},
                                                  {E::ScanAndImportFailure, "ScanAndImportFailure"},
                                                  {E::GameImportSuccess, "ScanAndImportSuccess"},
                                                  {E::GameImportFailure, "ScanAndImportFailure"},
                                                  {E::GameCloudStorageSynced, "GameCloudStorageSynced"},
                                                  {E::GameCloudStorageSyncedFailed, "GameCloudStorageSyncedFailed"},
                                                  {E::FromFrontend, "FromFrontend"},
                                                  {E::LocationChange, "LocationChange"},
                                                  {E::VolumeChange, "VolumeChange"},
                                                  {E::VisibilityChange, "VisibilityChange"},
                                                  {E::LanguageChange, "LanguageChange"}};
};

template <>
struct EnumTraits<desktop_notifications::Response> : ValueNameTable<desktop_notifications::Response> {
    using E = desktop_notifications::Response;
    static constexpr std::string_view typeName = "Response";
    static constexpr ValueName<E> valueNames[] = {{E::Acknowledged, "Acknowledged"},
                                                  {E::Accepted, "Accepted"},
                                                  {E::Declined, "Declined"},
                                                  {E::Removed, "Removed"}};
};

template <>
struct EnumTraits<desktop_notifications::DesktopNotificationsLocation>
    : ValueNameTable<desktop_notifications::DesktopNotificationsLocation> {
    using E = desktop_notifications::DesktopNotificationsLocation;
    static constexpr std::string_view typeName = "DesktopNotificationsLocation";
    // In the order in which a setting text is compared.
    static constexpr ValueName<E> valueNames[] = {{E::TopRight, "top_right"},
                                                  {E::TopLeft, "top_left"},
                                                  {E::BottomRight, "bottom_right"},
                                                  {E::BottomLeft, "bottom_left"}};
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::desktop_notifications {

inline std::ostream& operator<<(std::ostream& stream, const NotificationType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

inline std::ostream& operator<<(std::ostream& stream, const Response& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

inline std::ostream& operator<<(std::ostream& stream, const DesktopNotificationsLocation& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// The corner a setting text names, compared exactly; any other text is a logic error
// "Unrecognized DesktopNotificationsLocation value: <text>".
DesktopNotificationsLocation stringToLocation(const std::string& text);
// The setting text of a corner; a value outside the four is a logic error.
std::string locationToString(DesktopNotificationsLocation location);

}  // namespace tolvan::desktop_notifications
