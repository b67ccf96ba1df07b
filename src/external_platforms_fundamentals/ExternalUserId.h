#pragma once

#include "fundamentals/SupportedPlatformBasedId.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvan::external_platforms_fundamentals {

// The id of a user account on another platform. Written "u/{platform}_{id}". A plain value.
class ExternalUserId : public fundamentals::SupportedPlatformBasedId<ExternalUserId> {
public:
    // Any id text is accepted, the empty one included.
    ExternalUserId(fundamentals::SupportedPlatform platform, std::string id);

    static const std::string& idPrefix();
    static const std::string& idSeparator();
};

// One id on `platform` per text, in order; nothing is dropped, merged or checked.
std::vector<ExternalUserId> toExternalUserIds(const fundamentals::SupportedPlatform& platform,
                                              const std::vector<std::string>& ids);

// The id texts, in order, without their platforms (a plug-in knows its own platform).
std::vector<std::string> toPlatformAgnosticIds(const std::vector<ExternalUserId>& ids);

}  // namespace tolvan::external_platforms_fundamentals

template <>
struct std::hash<tolvan::external_platforms_fundamentals::ExternalUserId>
    : tolvan::fundamentals::SupportedPlatformBasedIdHash<tolvan::external_platforms_fundamentals::ExternalUserId> {
};

template <>
struct fmt::formatter<tolvan::external_platforms_fundamentals::ExternalUserId>
    : fmt::formatter<
          tolvan::fundamentals::SupportedPlatformBasedId<tolvan::external_platforms_fundamentals::ExternalUserId>> {
};
