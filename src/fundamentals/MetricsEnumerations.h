/*
 * Defines the metrics enumerations and ties each value to the text that represents it. Each
 * enumeration has an EnumTraits specialisation listing its type name and its value and name pairs,
 * which the shared enum_traits code can use without knowing the enumeration. A new value therefore
 * needs two edits, the enumerator and its row in valueNames, and the compiler does not report a
 * forgotten row.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

// The enumerations of the client's usage-metrics events. Their value names are sent to the backend
// as they stand.
namespace tolvan::fundamentals::metrics {

enum class MetricsEventType : std::int32_t {
    ClientAuthorized = 0,
    ClientBlurred = 1,
    ClientZeroSetupCompleted = 2,
    ClientFocused = 3,
    ClientLaunched = 4,
    GameInstalled = 5,
    GameLaunched = 6,
    PlatformConnected = 7,
    ProductDownloadFinished = 8,
    ExecutableFileLinked = 9,
    SettingsChanged = 10,
    UserPresenceChanged = 11,
};

// Numbers and names have meaning only together with their type: Manual is 1 here, 6 in
// ClientLaunchType and 0 in ClientFocusTriggerType, and all three are named "manual".
enum class AuthorizationType : std::int32_t {
    AutoAuthorized = 0,
    Manual = 1,
};

enum class ClientLaunchType : std::int32_t {
    Autostart = 0,
    ClientInstaller = 1,
    GameInstalled = 2,
    GameLaunched = 3,
    CloudStreamingGfn = 4,
    CloudStreamingLuna = 5,
    Manual = 6,
};

enum class ClientFocusTriggerType : std::int32_t {
    Manual = 0,
    Notification = 1,
    Tray = 2,
};

// The capital letter matters for Switch, since the lower-case word is a C++ keyword; the name
// table still gives it as "switch".
enum class UserActionType : std::int32_t {
    AppClosed = 0,
    Minimized = 1,
    Switch = 2,
    WindowClosed = 3,
};

}  // namespace tolvan::fundamentals::metrics

namespace tolvan::fundamentals::enum_traits {

// This specialisation must be visible before anything uses EnumTraits for the enumeration, so it
// stays in the same header as the type.
template <>
struct EnumTraits<metrics::MetricsEventType> : ValueNameTable<metrics::MetricsEventType> {
    using E = metrics::MetricsEventType;
    static constexpr std::string_view typeName = "MetricsEventType";
    // The array takes its length from the rows, so no count needs updating. As a static constexpr
    // member it is implicitly inline and may be defined in a header that several sources include.
    static constexpr ValueName<E> valueNames[] = {
        {E::ClientAuthorized, "client_authorized"},
        {E::ClientBlurred, "client_blurred"},
        {E::ClientZeroSetupCompleted, "client_zero_setup_completed"},
        {E::ClientFocused, "client_focused"},
        {E::ClientLaunched, "client_launched"},
        {E::GameInstalled, "game_installed"},
        {E::GameLaunched, "game_launched"},
        {E::PlatformConnected, "platform_connected"},
        {E::ProductDownloadFinished, "product_download_finished"},
        {E::ExecutableFileLinked, "executable_file_linked"},
        {E::SettingsChanged, "settings_changed"},
        {E::UserPresenceChanged, "user_presence_changed"},
    };
};

template <>
struct EnumTraits<metrics::AuthorizationType> : ValueNameTable<metrics::AuthorizationType> {
    using E = metrics::AuthorizationType;
    static constexpr std::string_view typeName = "AuthorizationType";
    // "auto-authorized" has a hyphen where the other tables use underscores. Since the names are
    // sent unchanged, making it uniform would change the transmitted value.
    static constexpr ValueName<E> valueNames[] = {{E::AutoAuthorized, "auto-authorized"}, {E::Manual, "manual"}};
};

template <>
struct EnumTraits<metrics::ClientLaunchType> : ValueNameTable<metrics::ClientLaunchType> {
    using E = metrics::ClientLaunchType;
    static constexpr std::string_view typeName = "ClientLaunchType";
    // "game_installed" and "game_launched" also occur among the event types, with other numbers (5
    // and 6 there, 2 and 3 here), so a name alone does not identify the enumeration.
    static constexpr ValueName<E> valueNames[] = {
        {E::Autostart, "autostart"},
        {E::ClientInstaller, "client_installer"},
        {E::GameInstalled, "game_installed"},
        {E::GameLaunched, "game_launched"},
        {E::CloudStreamingGfn, "cloud_streaming_gfn"},
        {E::CloudStreamingLuna, "cloud_streaming_luna"},
        {E::Manual, "manual"},
    };
};

template <>
struct EnumTraits<metrics::ClientFocusTriggerType> : ValueNameTable<metrics::ClientFocusTriggerType> {
    using E = metrics::ClientFocusTriggerType;
    static constexpr std::string_view typeName = "ClientFocusTriggerType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Manual, "manual"}, {E::Notification, "notification"}, {E::Tray, "tray"}};
};

template <>
struct EnumTraits<metrics::UserActionType> : ValueNameTable<metrics::UserActionType> {
    using E = metrics::UserActionType;
    static constexpr std::string_view typeName = "UserActionType";
    static constexpr ValueName<E> valueNames[] = {{E::AppClosed, "app_closed"},
                                                  {E::Minimized, "minimized"},
                                                  {E::Switch, "switch"},
                                                  {E::WindowClosed, "window_closed"}};
};

}  // namespace tolvan::fundamentals::enum_traits

// Stream output: the "{}" text of the formatter.
namespace tolvan::fundamentals::metrics {

// Declared in the namespace of the enumerations, so argument-dependent lookup finds the operators
// from any other namespace.
std::ostream& operator<<(std::ostream& stream, const MetricsEventType& value);
std::ostream& operator<<(std::ostream& stream, const AuthorizationType& value);
std::ostream& operator<<(std::ostream& stream, const ClientLaunchType& value);
std::ostream& operator<<(std::ostream& stream, const ClientFocusTriggerType& value);
std::ostream& operator<<(std::ostream& stream, const UserActionType& value);

}  // namespace tolvan::fundamentals::metrics
