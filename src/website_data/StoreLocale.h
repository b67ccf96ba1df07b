#pragma once

#include <fmt/core.h>

#include <compare>
#include <string>
#include <utility>

namespace tolvan::website_data {

// A country as the store names it; not validated.
class CountryCode {
public:
    explicit CountryCode(std::string code) : m_code(std::move(code)) {}
    const std::string& str() const { return m_code; }
    friend auto operator<=>(const CountryCode&, const CountryCode&) = default;

private:
    std::string m_code;
};

// A currency as the store names it; not validated.
class CurrencyCode {
public:
    explicit CurrencyCode(std::string code) : m_code(std::move(code)) {}
    const std::string& str() const { return m_code; }
    friend auto operator<=>(const CurrencyCode&, const CurrencyCode&) = default;

private:
    std::string m_code;
};

// The country and currency in which the store shows its listings and prices.
struct StoreLocale {
    CountryCode country;
    CurrencyCode currency;

    friend auto operator<=>(const StoreLocale&, const StoreLocale&) = default;
};

// The store's average rating of a product, on its own scale.
struct ReviewScore {
    double value = 0.0;

    friend auto operator<=>(const ReviewScore&, const ReviewScore&) = default;
};

}  // namespace tolvan::website_data

// The code as text, taking the format options of a text (width, fill, alignment, precision).
template <>
struct fmt::formatter<tolvan::website_data::CountryCode> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::website_data::CountryCode& code, FormatContext& context) const
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(code.str()), context);
    }
};

template <>
struct fmt::formatter<tolvan::website_data::CurrencyCode> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::website_data::CurrencyCode& code, FormatContext& context) const
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(code.str()), context);
    }
};

// "country '<country>', currency '<currency>'".
template <>
struct fmt::formatter<tolvan::website_data::StoreLocale> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::website_data::StoreLocale& locale, FormatContext& context) const
    {
        const std::string text = fmt::format("country '{}', currency '{}'", locale.country, locale.currency);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
    }
};
