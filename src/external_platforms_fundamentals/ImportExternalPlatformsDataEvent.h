#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tolvan::external_platforms_fundamentals {

// The kinds of data the library can ask the external platforms for.
enum class ExternalPlatformsDataType : std::int32_t {
    // The disk size of an installed game.
    LocalSize = 0,
};

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::external_platforms_fundamentals::ExternalPlatformsDataType>
    : ValueNameTable<tolvan::external_platforms_fundamentals::ExternalPlatformsDataType> {
    using E = tolvan::external_platforms_fundamentals::ExternalPlatformsDataType;
    static constexpr std::string_view typeName = "ExternalPlatformsDataType";
    static constexpr ValueName<E> valueNames[] = {{E::LocalSize, "LocalSize"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::external_platforms_fundamentals {

// A request for data about games of other platforms, handed through the process-wide message queue
// of its type to the platform controllers. A plain value.
struct ImportExternalPlatformsDataEvent {
    ImportExternalPlatformsDataEvent(const ExternalPlatformsDataType& type, fundamentals::GameReleaseKey key)
        : type(type), keys{std::move(key)}
    {
    }

    ExternalPlatformsDataType type;
    std::vector<fundamentals::GameReleaseKey> keys;
};

}  // namespace tolvan::external_platforms_fundamentals
