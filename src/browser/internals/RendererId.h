#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::browser::internals {

// The browser renderers the client opens.
enum class RendererId : std::int32_t {
    Unknown = 0,
    MainWindow = 1,
    Gpu = 2,
    Notifications = 3,
    Authentication = 4,
};

}  // namespace tolvan::browser::internals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::browser::internals::RendererId> : ValueNameTable<tolvan::browser::internals::RendererId> {
    using E = tolvan::browser::internals::RendererId;
    static constexpr std::string_view typeName = "RendererId";
    static constexpr ValueName<E> valueNames[] = {
        {E::Unknown, "Unknown"},
        {E::MainWindow, "MainWindow"},
        {E::Gpu, "Gpu"},
        {E::Notifications, "Notifications"},
        {E::Authentication, "Authentication"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::browser::internals {

// What a page of that address is: the URL ends in "main.html", "login.html" or
// "notifications.html" (exactly, no query), else Unknown.
RendererId toRendererId(const std::string& url);

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const RendererId& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::browser::internals
