#pragma once

#include <fmt/core.h>

#include <compare>
#include <ostream>
#include <string>
#include <utility>

namespace tolvan::external_platforms_fundamentals {

// The name of a subscription service of a platform ("Game Pass") through which a user has games;
// ordered and compared as its text.
class SubscriptionName {
public:
    SubscriptionName() = default;
    explicit SubscriptionName(std::string name) : m_name(std::move(name)) {}

    const std::string& str() const { return m_name; }

    friend bool operator==(const SubscriptionName&, const SubscriptionName&) = default;
    friend auto operator<=>(const SubscriptionName&, const SubscriptionName&) = default;
    friend std::ostream& operator<<(std::ostream& stream, const SubscriptionName& name)
    {
        return stream << name.m_name;
    }

private:
    std::string m_name;
};

}  // namespace tolvan::external_platforms_fundamentals

// The text, with the ordinary text specifications (fill, alignment, width, precision).
template <>
struct fmt::formatter<tolvan::external_platforms_fundamentals::SubscriptionName> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const tolvan::external_platforms_fundamentals::SubscriptionName& name, Context& context) const
        -> decltype(context.out())
    {
        return fmt::formatter<std::string_view>::format(name.str(), context);
    }
};
