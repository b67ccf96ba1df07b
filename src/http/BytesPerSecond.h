#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace tolvan::http {

// A transfer rate in bytes per second: a bandwidth limit or a measured speed. An empty optional
// limit means no limit.
class BytesPerSecond {
public:
    constexpr BytesPerSecond() = default;
    constexpr explicit BytesPerSecond(std::uint64_t bytesPerSecond) : m_bytesPs(bytesPerSecond) {}

    [[nodiscard]] constexpr std::uint64_t bytesPs() const { return m_bytesPs; }

    constexpr BytesPerSecond& operator+=(BytesPerSecond other)
    {
        m_bytesPs += other.m_bytesPs;
        return *this;
    }
    friend constexpr BytesPerSecond operator+(BytesPerSecond left, BytesPerSecond right)
    {
        return BytesPerSecond(left.m_bytesPs + right.m_bytesPs);
    }
    friend constexpr BytesPerSecond operator-(BytesPerSecond left, BytesPerSecond right)
    {
        return BytesPerSecond(left.m_bytesPs - right.m_bytesPs);
    }
    friend constexpr BytesPerSecond operator*(BytesPerSecond rate, std::uint64_t factor)
    {
        return BytesPerSecond(rate.m_bytesPs * factor);
    }
    // Integer division, rounding down.
    friend constexpr BytesPerSecond operator/(BytesPerSecond rate, std::uint64_t divisor)
    {
        return BytesPerSecond(rate.m_bytesPs / divisor);
    }
    friend constexpr bool operator==(BytesPerSecond, BytesPerSecond) = default;
    friend constexpr auto operator<=>(BytesPerSecond, BytesPerSecond) = default;

private:
    std::uint64_t m_bytesPs = 0;
};

// "{} bytes/s".
inline std::ostream& operator<<(std::ostream& stream, const BytesPerSecond& rate)
{
    return stream << rate.bytesPs() << " bytes/s";
}

}  // namespace tolvan::http

// Formats through fmt's compiled core only, so a source that does not include fmt/format.h can
// still print a rate.
template <>
struct fmt::formatter<tolvan::http::BytesPerSecond> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }

    template <typename FormatContext>
    auto format(const tolvan::http::BytesPerSecond& rate, FormatContext& context) const
    {
        return fmt::format_to(context.out(), "{} bytes/s", rate.bytesPs());
    }
};
