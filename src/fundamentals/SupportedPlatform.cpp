#include "fundamentals/SupportedPlatform.h"

#include "error_handling/TracedError.h"

#include <fmt/format.h>

#include <array>
#include <ostream>

namespace tolvan::fundamentals {

namespace {

void throwIfEmpty(const std::string& code)
{
    if (code.empty()) {
        throw error_handling::TracedError("Supported platform value cannot be empty");
    }
}

// The store's own code first; "eaApp" is the only code with a capital letter.
constexpr std::array<std::string_view, 88> supportedPlatformCodes{
    "qov",          "generic",   "xboxone",  "test",      "epic",      "uplay",       "steam",    "psn",
    "origin",       "battlenet", "bethesda", "paradox",   "humble",    "kartridge",   "itch",     "nswitch",
    "nwiiu",        "nwii",      "ncube",    "riot",      "wargaming", "ngameboy",    "atari",    "amiga",
    "snes",         "beamdog",   "d2d",      "discord",   "dotemu",    "gamehouse",   "gmg",      "weplay",
    "zx",           "vision",    "nes",      "sms",       "c64",       "pce",         "segag",    "neo",
    "sega32",       "segacd",    "3do",      "saturn",    "psx",       "ps2",         "n64",      "jaguar",
    "dc",           "xboxog",    "amazon",   "gg",        "egg",       "bb",          "gameuk",   "fanatical",
    "playasia",     "stadia",    "arc",      "eso",       "glyph",     "aionl",       "aion",     "blade",
    "gw",           "gw2",       "lin2",     "ffxi",      "ffxiv",     "totalwar",    "winstore", "elites",
    "star",         "psp",       "psvita",   "nds",       "3ds",       "pathofexile", "twitch",   "minecraft",
    "gamesessions", "nuuvem",    "fxstore",  "indiegala", "playfire",  "oculus",      "rockstar", "eaApp",
};

std::vector<SupportedPlatform> buildSupportedPlatforms()
{
    std::vector<SupportedPlatform> platforms;
    platforms.reserve(supportedPlatformCodes.size());
    for (const std::string_view code : supportedPlatformCodes) {
        platforms.emplace_back(std::string(code));
    }
    return platforms;
}

}  // namespace

SupportedPlatform::SupportedPlatform() : m_code("unknown") {}

SupportedPlatform::SupportedPlatform(const std::string& code) : m_code(code)
{
    throwIfEmpty(m_code);
}

SupportedPlatform::SupportedPlatform(std::string&& code) : m_code(std::move(code))
{
    throwIfEmpty(m_code);
}

SupportedPlatform SupportedPlatform::create(const std::string& code)
{
    return SupportedPlatform(code);
}

std::ostream& operator<<(std::ostream& stream, const SupportedPlatform& platform)
{
    return stream << platform.str();
}

const std::vector<SupportedPlatform>& allSupportedPlatforms()
{
    static const std::vector<SupportedPlatform> platforms = buildSupportedPlatforms();
    return platforms;
}

bool isValidExternalPlatform(const SupportedPlatform& platform)
{
    return platform != known_platform::Unknown && platform != known_platform::Generic &&
           platform != known_platform::Qov;
}

namespace literals {

SupportedPlatform operator""_platform(const char* code, std::size_t length)
{
    return SupportedPlatform(std::string(code, length));
}

}  // namespace literals

}  // namespace tolvan::fundamentals

fmt::format_context::iterator
fmt::formatter<tolvan::fundamentals::SupportedPlatform>::format(const tolvan::fundamentals::SupportedPlatform& platform,
                                                                fmt::format_context& context) const
{
    return fmt::formatter<std::string_view>::format(platform.str(), context);
}

template <>
std::string tolvan::fundamentals::string_algorithms::toString<tolvan::fundamentals::SupportedPlatform>(
    const tolvan::fundamentals::SupportedPlatform& value)
{
    return value.str();
}
