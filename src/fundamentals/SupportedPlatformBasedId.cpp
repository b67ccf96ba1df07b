#include "fundamentals/SupportedPlatformBasedId.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::fundamentals::internals {

fmt::format_context::iterator formatPlatformBasedId(fmt::format_context::iterator out, const std::string& prefix,
                                                    const SupportedPlatform& platform, const std::string& separator,
                                                    const std::string& id)
{
    return fmt::format_to(out, "{prefix}{platform}{separator}{id}", fmt::arg("prefix", prefix),
                          fmt::arg("platform", platform), fmt::arg("separator", separator), fmt::arg("id", id));
}

void writePlatformBasedId(std::ostream& stream, const std::string& prefix, const SupportedPlatform& platform,
                          const std::string& separator, const std::string& id)
{
    fmt::memory_buffer text;
    formatPlatformBasedId(fmt::appender(text), prefix, platform, separator, id);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::size_t hashPlatformBasedId(const SupportedPlatform& platform, const std::string& id) noexcept
{
    return std::hash<std::string>{}(platform.str()) ^ std::hash<std::string>{}(id);
}

}  // namespace tolvan::fundamentals::internals
