#pragma once

#include "fundamentals/SupportedPlatform.h"

#include <fmt/core.h>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <tuple>
#include <utility>

namespace tolvan::fundamentals {

// The shape shared by identifiers that a platform hands out (plug-ins, users, chat rooms): the
// platform and the id text on that platform. T derives from SupportedPlatformBasedId<T> and gives
// the static texts idPrefix() and idSeparator() of its text form. Compared and ordered by platform
// text, then id text, byte by byte; ids of different types never compare. A plain value.
template <typename T>
class SupportedPlatformBasedId {
public:
    virtual ~SupportedPlatformBasedId() = default;

    const SupportedPlatform& platform() const { return m_platform; }
    const std::string& id() const { return m_id; }

    friend bool operator==(const SupportedPlatformBasedId& left, const SupportedPlatformBasedId& right)
    {
        return left.m_platform == right.m_platform && left.m_id == right.m_id;
    }
    friend bool operator<(const SupportedPlatformBasedId& left, const SupportedPlatformBasedId& right)
    {
        return std::tie(left.m_platform, left.m_id) < std::tie(right.m_platform, right.m_id);
    }

protected:
    SupportedPlatformBasedId(SupportedPlatform platform, std::string id)
        : m_platform(std::move(platform)), m_id(std::move(id))
    {
    }
    SupportedPlatformBasedId(const SupportedPlatformBasedId&) = default;
    SupportedPlatformBasedId(SupportedPlatformBasedId&&) = default;
    SupportedPlatformBasedId& operator=(const SupportedPlatformBasedId&) = default;
    SupportedPlatformBasedId& operator=(SupportedPlatformBasedId&&) = default;

private:
    SupportedPlatform m_platform;
    std::string m_id;
};

namespace internals {

// Writes "{prefix}{platform}{separator}{id}", the platform through its own formatter.
fmt::format_context::iterator formatPlatformBasedId(fmt::format_context::iterator out, const std::string& prefix,
                                                    const SupportedPlatform& platform, const std::string& separator,
                                                    const std::string& id);

void writePlatformBasedId(std::ostream& stream, const std::string& prefix, const SupportedPlatform& platform,
                          const std::string& separator, const std::string& id);

// The standard string hashes of platform and id text, combined by exclusive or.
std::size_t hashPlatformBasedId(const SupportedPlatform& platform, const std::string& id) noexcept;

}  // namespace internals

// Writes the "{}" text of the id.
template <typename T>
std::ostream& operator<<(std::ostream& stream, const SupportedPlatformBasedId<T>& value)
{
    internals::writePlatformBasedId(stream, T::idPrefix(), value.platform(), T::idSeparator(), value.id());
    return stream;
}

// The hash of an id type, for the std::hash specialisation of each T.
template <typename T>
struct SupportedPlatformBasedIdHash {
    std::size_t operator()(const SupportedPlatformBasedId<T>& value) const noexcept
    {
        return internals::hashPlatformBasedId(value.platform(), value.id());
    }
};

}  // namespace tolvan::fundamentals

// Takes no format specification.
template <typename T>
struct fmt::formatter<tolvan::fundamentals::SupportedPlatformBasedId<T>> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }

    fmt::format_context::iterator format(const tolvan::fundamentals::SupportedPlatformBasedId<T>& value,
                                         fmt::format_context& context) const
    {
        return tolvan::fundamentals::internals::formatPlatformBasedId(context.out(), T::idPrefix(), value.platform(),
                                                                      T::idSeparator(), value.id());
    }
};
