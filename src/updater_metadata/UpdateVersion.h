#pragma once

#include "fundamentals/Version.h"

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::updater_metadata {

// The version record of one client update: the version and the self-update generation that wrote
// it (7 for the state files of this client, 6 for the legacy file). A plain value.
struct UpdateVersion {
    fundamentals::Version version;
    std::int32_t generation = 0;

    friend bool operator==(const UpdateVersion&, const UpdateVersion&) = default;
};

// "'2.1.0.5' (generation 7)".
std::string toText(const UpdateVersion& version);
std::ostream& operator<<(std::ostream& stream, const UpdateVersion& version);

}  // namespace tolvan::updater_metadata

template <>
struct fmt::formatter<tolvan::updater_metadata::UpdateVersion> : fmt::formatter<std::string> {
    auto format(const tolvan::updater_metadata::UpdateVersion& version, fmt::format_context& context) const
        -> decltype(context.out())
    {
        return fmt::formatter<std::string>::format(tolvan::updater_metadata::toText(version), context);
    }
};
