/*
 * Pairs each pause reason with the text of its own enumerator through an EnumTraits
 * specialization, so a new reason needs its own row in valueNames.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::fundamentals {

// Why a group of tasks is paused.
enum class PauseReason : std::int32_t {
    // The numbers also set the order in which PauseState, a std::set, iterates its reasons.
    RequestedByUser = 0,
    ConnectionProblem = 1,
    GameLaunched = 2,
};

namespace enum_traits {

template <>
struct EnumTraits<PauseReason> : ValueNameTable<PauseReason> {
    static constexpr std::string_view typeName = "PauseReason";
    static constexpr ValueName<PauseReason> valueNames[] = {
        {PauseReason::RequestedByUser, "RequestedByUser"},
        {PauseReason::ConnectionProblem, "ConnectionProblem"},
        {PauseReason::GameLaunched, "GameLaunched"},
    };
};

}  // namespace enum_traits
}  // namespace tolvan::fundamentals
