/*
 * Pairs each scheduling outcome with its name, so that a result can be streamed as text through
 * the shared enum helpers.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::scheduling {

// The outcome of handing a task to a task sub-system.
enum class ETaskSchedulingResult : std::uint32_t {
    // The one value for an accepted task; the other three say why it was refused.
    ScheduledOK = 0,
    ErrorTaskInProgress = 1,
    ErrorShutdownInProgress = 2,
    CantRunInAnonymousMode = 3,
};

}  // namespace tolvan::scheduling

namespace tolvan::fundamentals::enum_traits {

// A specialisation belongs to the namespace of its template, hence the switch of namespaces, and
// has to be declared before its first use.
template <>
struct EnumTraits<tolvan::scheduling::ETaskSchedulingResult>
    : ValueNameTable<tolvan::scheduling::ETaskSchedulingResult> {
    using E = tolvan::scheduling::ETaskSchedulingResult;
    static constexpr std::string_view typeName = "ETaskSchedulingResult";
    // A new enumerator needs its own entry here.
    static constexpr ValueName<E> valueNames[] = {
        {E::ScheduledOK, "ScheduledOK"},
        {E::ErrorTaskInProgress, "ErrorTaskInProgress"},
        {E::ErrorShutdownInProgress, "ErrorShutdownInProgress"},
        {E::CantRunInAnonymousMode, "CantRunInAnonymousMode"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::scheduling {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const ETaskSchedulingResult& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::scheduling
