/*
 * Gives each reason for a client restart a fixed number and a text name, so that a stream can
 * print the name.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <ostream>

namespace tolvan::client_application {

// Why the client restarts itself.
enum class RestartContext : std::int32_t {
    PendingUpdate = 0,
    SignOut = 1,
};

}  // namespace tolvan::client_application

namespace tolvan::fundamentals::enum_traits {

// Stands ahead of the stream operator, so the specialization is already declared where writeTo is
// called for this type.
template <>
struct EnumTraits<tolvan::client_application::RestartContext>
    : ValueNameTable<tolvan::client_application::RestartContext> {
    using E = tolvan::client_application::RestartContext;
    static constexpr std::string_view typeName = "RestartContext";
    // A new enumerator needs its own row here; the compiler does not ask for one.
    static constexpr ValueName<E> valueNames[] = {
        {E::PendingUpdate, "PendingUpdate"},
        {E::SignOut, "SignOut"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::client_application {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const RestartContext& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::client_application
