#include "website_data/ProductDetails.h"
#include "website_data/StoreLocale.h"
#include "website_data/StoreProductState.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvan::website_data {
namespace {

TEST(StoreValues, LocaleAndCodesFormatAsTheirTexts)
{
    const StoreLocale locale{CountryCode("PL"), CurrencyCode("PLN")};
    EXPECT_EQ(fmt::format("{}", locale), "country 'PL', currency 'PLN'");
    EXPECT_EQ(fmt::format("[{:>4}]", locale.country), "[  PL]");
    EXPECT_EQ(fmt::format("{:.2}", locale.currency), "PL");
    EXPECT_TRUE((ReviewScore{4.5} == ReviewScore{4.5}));
    EXPECT_TRUE((ProductDetails::Tag{"rpg", "RPG"} == ProductDetails::Tag{"rpg", "RPG"}));
    EXPECT_FALSE((ProductDetails::Feature{"1", "a"} == ProductDetails::Feature{"1", "b"}));
}

TEST(StoreValues, StoreProductStatesHaveTheirValueNames)
{
    using Traits = fundamentals::enum_traits::EnumTraits<StoreProductState>;
    EXPECT_EQ(Traits::toValueName(StoreProductState::Default), "default");
    EXPECT_EQ(Traits::toValueName(StoreProductState::ComingSoon), "comingSoon");
    EXPECT_EQ(Traits::toValueName(StoreProductState::Preorder), "preorder");
    EXPECT_EQ(Traits::toValueName(StoreProductState::EarlyAccess), "earlyAccess");
    EXPECT_EQ(Traits::toValueName(StoreProductState::Unavailable), "unavailable");
    try {
        (void)Traits::toValueName(static_cast<StoreProductState>(5));
        FAIL() << "a state outside the table was named";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type StoreProductState(5) to its weak type "
                     "mapping.");
    }
}

}  // namespace
}  // namespace tolvan::website_data
