#pragma once

#include "fundamentals/SupportedPlatformBasedId.h"
#include "fundamentals/ToString.h"

#include <functional>
#include <string>

namespace tolvan::external_platforms_fundamentals {

// The id of a chat room or conversation on another platform. Written "r/{platform}_{id}". A plain value.
class RoomId : public fundamentals::SupportedPlatformBasedId<RoomId> {
public:
    // Any id text is accepted, the empty one included.
    RoomId(fundamentals::SupportedPlatform platform, std::string id);

    static const std::string& idPrefix();
    static const std::string& idSeparator();
};

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::string_algorithms {
// The "{}" text.
template <>
std::string
toString<tolvan::external_platforms_fundamentals::RoomId>(const tolvan::external_platforms_fundamentals::RoomId& value);
}  // namespace tolvan::fundamentals::string_algorithms

template <>
struct std::hash<tolvan::external_platforms_fundamentals::RoomId>
    : tolvan::fundamentals::SupportedPlatformBasedIdHash<tolvan::external_platforms_fundamentals::RoomId> {
};

template <>
struct fmt::formatter<tolvan::external_platforms_fundamentals::RoomId>
    : fmt::formatter<tolvan::fundamentals::SupportedPlatformBasedId<tolvan::external_platforms_fundamentals::RoomId>> {
};
