#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>

namespace tolvan::fundamentals {

// The kind of shop chosen in the settings, as its text. Any text can be held; isKnownStoreType
// tells the two the client knows. A plain value.
class StoreType {
public:
    explicit StoreType(std::string text) : m_text(std::move(text)) {}

    const std::string& str() const { return m_text; }

    friend bool operator==(const StoreType&, const StoreType&) = default;

private:
    std::string m_text;
};

// The store's web shop, and no shop.
inline const StoreType storeQovCom{"qovCom"};
inline const StoreType storeNone{"none"};

// True for exactly "qovCom" and "none", compared case-sensitively.
bool isKnownStoreType(const StoreType& storeType);

}  // namespace tolvan::fundamentals

// The text with the standard string specification.
template <>
struct fmt::formatter<tolvan::fundamentals::StoreType> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(const tolvan::fundamentals::StoreType& storeType,
                                         fmt::format_context& context) const;
};
