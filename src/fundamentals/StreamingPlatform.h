#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace tolvan::fundamentals {

// The cloud-gaming service the client runs in, when it runs in one.
enum class StreamingPlatform : std::int32_t {
    NvidiaGeforceNow = 0,
    AmazonLuna = 1,
};

std::ostream& operator<<(std::ostream& stream, const StreamingPlatform& platform);

}  // namespace tolvan::fundamentals

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::fundamentals::StreamingPlatform>
    : tolvan::fundamentals::enum_traits::ValueNameTable<tolvan::fundamentals::StreamingPlatform> {
    using StreamingPlatform = tolvan::fundamentals::StreamingPlatform;
    static constexpr std::string_view typeName = "StreamingPlatform";
    static constexpr ValueName<StreamingPlatform> valueNames[] = {
        {StreamingPlatform::NvidiaGeforceNow, "nvidia_geforce_now"},
        {StreamingPlatform::AmazonLuna, "amazon_luna"},
    };

    // The value names, and their hyphenated forms, with exact case.
    static Optional<StreamingPlatform> tryFromValueName(const std::string_view& text);
};
