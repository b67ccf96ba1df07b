#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::external_platforms {

// The state of an integration plug-in as the pages show it.
enum class PluginState : std::int32_t {
    Connected = 0,
    Connecting = 1,
    ConnectionLost = 2,
    Crashed = 3,
    Disconnecting = 4,
    Downloading = 5,
    FailedToStart = 6,
    LoggedOnAnotherMachine = 7,
    NeverLogged = 8,
    NotResponding = 9,
    Offline = 10,
    Starting = 11,
    StartingSilently = 12,
    Stopped = 13,
    Synchronizing = 14,
};

}  // namespace tolvan::external_platforms

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::external_platforms::PluginState> : ValueNameTable<tolvan::external_platforms::PluginState> {
    using E = tolvan::external_platforms::PluginState;
    static constexpr std::string_view typeName = "PluginState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Connected, "connected"},
        {E::Connecting, "connecting"},
        {E::ConnectionLost, "connectionLost"},
        {E::Crashed, "crashed"},
        {E::Disconnecting, "disconnecting"},
        {E::Downloading, "downloading"},
        {E::FailedToStart, "failedToStart"},
        {E::LoggedOnAnotherMachine, "loggedOnAnotherMachine"},
        {E::NeverLogged, "neverLogged"},
        {E::NotResponding, "notResponding"},
        {E::Offline, "offline"},
        {E::Starting, "starting"},
        {E::StartingSilently, "startingSilently"},
        {E::Stopped, "stopped"},
        {E::Synchronizing, "synchronizing"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::external_platforms {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const PluginState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::external_platforms
