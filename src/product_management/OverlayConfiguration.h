#pragma once

#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"

#include <fmt/core.h>

#include <iosfwd>
#include <set>
#include <string>

namespace tolvan::json {
class Object;
}

namespace tolvan::product_management {

// How the overlay is injected into a game ("default", "eac_compatible", …); any text is kept.
struct OverlayInjectionMethod {
    std::string text;
    friend auto operator<=>(const OverlayInjectionMethod&, const OverlayInjectionMethod&) = default;
};

// A special overlay switch ("disableCreateSwapChainForHwndHook", …); any text is kept.
struct OverlayFlag {
    std::string text;
    friend auto operator<=>(const OverlayFlag&, const OverlayFlag&) = default;
};

// Whether the in-game overlay supports a product, how it is injected and which switches apply; the
// overlay part of the product's remote configuration, kept in tables OverlayConfiguration and
// OverlayConfigurationFlags. A plain value used by one thread at a time.
class OverlayConfiguration : public sql_fundamentals::Entity {
public:
    // Throws TracedError for an empty product id.
    OverlayConfiguration(fundamentals::ProductId productId, bool isSupported, OverlayInjectionMethod injectionMethod,
                         std::set<OverlayFlag> flags);
    // Not supported, method "default", no flags.
    explicit OverlayConfiguration(fundamentals::ProductId productId);
    // The overlay object of the remote configuration: "supported" (required), "injection", "flags".
    OverlayConfiguration(fundamentals::ProductId productId, const json::Object& json);

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    bool operator==(const OverlayConfiguration& other) const;

    fundamentals::ProductId productId;
    bool isSupported;
    OverlayInjectionMethod injectionMethod;
    std::set<OverlayFlag> flags;
};

// "Overlay supported={} using method '{}', flags={a, b}".
std::string toText(const OverlayConfiguration& configuration);
std::ostream& operator<<(std::ostream& stream, const OverlayConfiguration& configuration);

}  // namespace tolvan::product_management

template <>
struct fmt::formatter<tolvan::product_management::OverlayInjectionMethod> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::product_management::OverlayInjectionMethod& method,
                                         fmt::format_context& context) const;
};
template <>
struct fmt::formatter<tolvan::product_management::OverlayFlag> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::product_management::OverlayFlag& flag,
                                         fmt::format_context& context) const;
};
template <>
struct fmt::formatter<tolvan::product_management::OverlayConfiguration> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::product_management::OverlayConfiguration& configuration,
                                         fmt::format_context& context) const;
};
