#pragma once

#include "fundamentals/EnumTraits.h"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::client_metrics::internals {

// Where the user lets one kind of notification show.
enum class NotificationLocation : std::int32_t {
    Nowhere = 0,
    Desktop = 1,
    Overlay = 2,
    DesktopAndOverlay = 3,
};

std::ostream& operator<<(std::ostream& stream, const NotificationLocation& location);

// Turns one settings change of the pages ({"key", "value"} and, for the per-platform settings,
// "oldValue") into the fields of the "settings_changed" metrics event. Throws TracedError "Missing
// settings translation for key '{}'." for a setting that is not reported, "No changes for {}
// setting!" for a per-platform setting that did not change, and the JSON library's errors for values
// of the wrong kind. Pure; any thread.
Poco::JSON::Object translateSettings(const std::string& key, const Poco::JSON::Object& change);

}  // namespace tolvan::client_metrics::internals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<client_metrics::internals::NotificationLocation>
    : ValueNameTable<client_metrics::internals::NotificationLocation> {
    using E = client_metrics::internals::NotificationLocation;
    static constexpr std::string_view typeName = "NotificationLocation";
    static constexpr ValueName<E> valueNames[] = {{E::Nowhere, "nowhere"},
                                                  {E::Desktop, "desktop"},
                                                  {E::Overlay, "overlay"},
                                                  {E::DesktopAndOverlay, "desktop_and_overlay"}};
};

}  // namespace tolvan::fundamentals::enum_traits
