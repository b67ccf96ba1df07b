#pragma once

#include "fundamentals/ToString.h"
#include <fmt/core.h>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::fundamentals {

// The code of the platform a release comes from ("qov" for the store itself, "steam", "epic" ...).
// Any non-empty text is a platform: codes are neither trimmed nor lower-cased nor checked against
// the known list. Compared, ordered and hashed by the text, byte by byte. A plain value.
class SupportedPlatform {
public:
    // The platform "unknown".
    SupportedPlatform();
    // Throw a traced error when the code is empty.
    explicit SupportedPlatform(const std::string& code);
    explicit SupportedPlatform(std::string&& code);

    static SupportedPlatform create(const std::string& code);

    const std::string& str() const { return m_code; }

    friend bool operator==(const SupportedPlatform&, const SupportedPlatform&) = default;
    friend auto operator<=>(const SupportedPlatform&, const SupportedPlatform&) = default;

private:
    std::string m_code;
};

std::ostream& operator<<(std::ostream& stream, const SupportedPlatform& platform);

// The platforms the code base names directly, one object each for the whole program. An object
// built while the program loads must not use them: Clang initialises inline variables of
// different files in no fixed order, whatever the order of the includes.
namespace known_platform {
inline const SupportedPlatform Unknown{"unknown"};
inline const SupportedPlatform Generic{"generic"};
inline const SupportedPlatform Test{"test"};
inline const SupportedPlatform Qov{"qov"};
inline const SupportedPlatform XboxOne{"xboxone"};
inline const SupportedPlatform Epic{"epic"};
}  // namespace known_platform

// Every platform code the client knows, the store's own first; built once on first use.
const std::vector<SupportedPlatform>& allSupportedPlatforms();

// False for the placeholders and the store's own platform ("unknown", "generic", "qov"), true for
// every other code, listed or not.
bool isValidExternalPlatform(const SupportedPlatform& platform);

namespace literals {
SupportedPlatform operator""_platform(const char* code, std::size_t length);
}  // namespace literals

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::string_algorithms {
// The code.
template <>
std::string toString<SupportedPlatform>(const SupportedPlatform& value);
}  // namespace tolvan::fundamentals::string_algorithms

template <>
struct std::hash<tolvan::fundamentals::SupportedPlatform> {
    std::size_t operator()(const tolvan::fundamentals::SupportedPlatform& platform) const noexcept
    {
        return std::hash<std::string>{}(platform.str());
    }
};

// The code with the standard string specification (fill, alignment, width, precision).
template <>
struct fmt::formatter<tolvan::fundamentals::SupportedPlatform> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(const tolvan::fundamentals::SupportedPlatform& platform,
                                         fmt::format_context& context) const;
};
