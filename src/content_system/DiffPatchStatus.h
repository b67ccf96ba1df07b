#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::content_system {

// How far the content-system service is with a diff patch between two builds.
enum class DiffPatchStatus : std::int32_t {
    Absent = 0,
    Generating = 1,
    Ready = 2,
};

}  // namespace tolvan::content_system

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<content_system::DiffPatchStatus> : ValueNameTable<content_system::DiffPatchStatus> {
    static constexpr std::string_view typeName = "DiffPatchStatus";
    static constexpr ValueName<content_system::DiffPatchStatus> valueNames[] = {
        {content_system::DiffPatchStatus::Absent, "absent"},
        {content_system::DiffPatchStatus::Generating, "generating"},
        {content_system::DiffPatchStatus::Ready, "ready"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system {

// The value of exactly "absent", "generating" or "ready"; anything else throws std::logic_error
// "Unrecognized DiffPatchStatus value: {text}".
DiffPatchStatus toDiffPatchStatus(const std::string& text);

// Writes the value name; throws std::logic_error for a number that is no DiffPatchStatus.
std::ostream& operator<<(std::ostream& stream, const DiffPatchStatus& status);

}  // namespace tolvan::content_system
