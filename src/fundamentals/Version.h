#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>
#include <string>

class QString;

namespace tolvan::fundamentals {

// A version of four numbers (major, minor, patch, build), parsed from dotted text, ordered
// numerically and stepped to its neighbours at any level. A plain value, safe to copy anywhere.
class Version {
public:
    static constexpr std::uint16_t maximum = 65535;

    // Parses "Major.Minor[.Patch[.Build]]"; missing numbers are 0. Throws a TracedError for a text of
    // fewer than two or more than four numbers, or a number that does not convert or lies outside
    // 0 to 65535.
    explicit Version(const std::string& text);
    explicit Version(const QString& text);
    explicit Version(const char* text);
    constexpr Version(std::uint16_t major, std::uint16_t minor, std::uint16_t patch, std::uint16_t build)
        : m_major(major), m_minor(minor), m_patch(patch), m_build(build)
    {
    }

    std::uint16_t majorNumber() const { return m_major; }
    std::uint16_t minorNumber() const { return m_minor; }
    std::uint16_t patchNumber() const { return m_patch; }
    std::uint16_t buildNumber() const { return m_build; }

    // All four numbers, or only the first three.
    std::string str(bool full) const;

    Version previousMajor() const;
    Version previousMinor() const;
    Version previousPatch() const;
    Version previousBuild() const;
    Version nextMajor() const;
    Version nextMinor() const;
    Version nextPatch() const;
    Version nextBuild() const;

    friend auto operator<=>(const Version&, const Version&) = default;
    friend bool operator==(const Version&, const Version&) = default;

private:
    std::uint16_t m_major = 0;
    std::uint16_t m_minor = 0;
    std::uint16_t m_patch = 0;
    std::uint16_t m_build = 0;
};

std::ostream& operator<<(std::ostream& stream, const Version& version);

}  // namespace tolvan::fundamentals

// "{}" and "{:f}" write all four numbers, "{:s}" the first three.
template <>
struct fmt::formatter<tolvan::fundamentals::Version> {
    bool full = true;

    constexpr auto parse(format_parse_context& context)
    {
        auto it = context.begin();
        if (it != context.end() && (*it == 's' || *it == 'f')) {
            full = *it == 'f';
            ++it;
        }
        return it;
    }

    template <typename FormatContext>
    auto format(const tolvan::fundamentals::Version& version, FormatContext& context) const
    {
        if (full) {
            return fmt::format_to(context.out(), "{}.{}.{}.{}", version.majorNumber(), version.minorNumber(),
                                  version.patchNumber(), version.buildNumber());
        }
        return fmt::format_to(context.out(), "{}.{}.{}", version.majorNumber(), version.minorNumber(),
                              version.patchNumber());
    }
};
