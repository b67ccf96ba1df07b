/*
 * Checks a three-valued logic type with the values No, Yes and Unknown: its operators, its
 * conversions to numbers and optional booleans, and its text forms. A value outside the three
 * serves throughout to show which operations examine their operand and throw a logic error, and
 * which let it pass. Conversions are checked in both directions, so each valid value has to
 * survive the round trip.
 */
#include "fundamentals/Tribool.h"
#include "test_support/LogicErrorOf.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace tolvan::fundamentals {
namespace {

constexpr Tribool F = Tribool::No;
constexpr Tribool T = Tribool::Yes;
constexpr Tribool U = Tribool::Unknown;
// Matches none of the three valid numbers -1, 0 and 1, yet the cast itself raises no error.
const Tribool invalid = static_cast<Tribool>(5);

using test_support::logicErrorOf;

TEST(TriboolTest, ThreeValuedLogic)
{
    struct Row {
        Tribool left;
        Tribool right;
        Tribool conjunction;
        Tribool disjunction;
    };
    // All nine pairs, as left, right, conjunction, disjunction. No decides a conjunction and Yes a
    // disjunction from either side: U and F give F, while U or F stays U because F decides nothing
    // there.
    const Row rows[] = {
        {F, F, F, F}, {F, T, F, T}, {F, U, F, U}, {T, F, F, T}, {T, T, T, T},
        {T, U, U, T}, {U, F, F, U}, {U, T, U, T}, {U, U, U, U},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.left && row.right, row.conjunction) << fmt::format("{} and {}", row.left, row.right);
        EXPECT_EQ(row.left || row.right, row.disjunction) << fmt::format("{} or {}", row.left, row.right);
    }
    EXPECT_EQ(!F, T);
    EXPECT_EQ(!T, F);
    EXPECT_EQ(!U, U);
    for (const Tribool value : {F, T, U}) {
        EXPECT_EQ(!!value, value);
    }
}

TEST(TriboolTest, InvalidOperandsAreLogicErrors)
{
    EXPECT_EQ(logicErrorOf([] { (void)!invalid; }), "Unhandled trinary state in the negation operator.");
    EXPECT_EQ(logicErrorOf([] { (void)(invalid && T); }), "Unhandled trinary state in the LHS conjunction operator.");
    // Unknown on the left does not settle the result, so the right operand is examined and named
    // in the message.
    EXPECT_EQ(logicErrorOf([] { (void)(U && invalid); }), "Unhandled trinary state in the RHS conjunction operator.");
    EXPECT_EQ(logicErrorOf([] { (void)(invalid || T); }), "Unhandled trinary state in the LHS disjunction operator.");
    EXPECT_EQ(logicErrorOf([] { (void)(U || invalid); }), "Unhandled trinary state in the RHS disjunction operator.");
    // A decided left operand does not look at the right one.
    EXPECT_EQ(F && invalid, F);
    EXPECT_EQ(T || invalid, T);
    // With Yes on the left, the conjunction returns the right operand as it stands, so an invalid
    // value passes through without an error.
    EXPECT_EQ(T && invalid, invalid);
}

TEST(TriboolTest, WeakValues)
{
    for (const signed char weak : {-1, 0, 1}) {
        EXPECT_EQ(toWeak(toTribool(weak)), weak);
    }
    // The casts select the conversion from the weak type, as toTribool also accepts an optional
    // boolean.
    EXPECT_EQ(toTribool(static_cast<signed char>(-1)), U);
    // The message shows the rejected value as a number, although signed char is a character type.
    // 2 and -2 lie just outside the valid range on either side.
    EXPECT_EQ(logicErrorOf([] { (void)toTribool(static_cast<signed char>(2)); }),
              "Unrecognised Tribool, 2, to enumeration mapping.");
    EXPECT_EQ(logicErrorOf([] { (void)toTribool(static_cast<signed char>(-2)); }),
              "Unrecognised Tribool, -2, to enumeration mapping.");
    EXPECT_EQ(logicErrorOf([] { (void)toWeak(invalid); }),
              "Unrecognised conversion of the strong enumeration type Tribool(5) to its weak type mapping.");
}

TEST(TriboolTest, OptionalBooleans)
{
    const Optional<bool> rows[] = {Optional<bool>(true), Optional<bool>(false), Optional<bool>()};
    for (const auto& value : rows) {
        // An empty optional corresponds to Unknown, so the round trip returns it empty and not as
        // false.
        EXPECT_EQ(toOptional(toTribool(value)), value);
    }
    EXPECT_EQ(toTribool(Optional<bool>(true)), T);
    EXPECT_EQ(toTribool(Optional<bool>(false)), F);
    EXPECT_EQ(toTribool(Optional<bool>()), U);
    // Unlike toWeak, this conversion does not throw for an invalid value but gives an empty
    // optional.
    EXPECT_FALSE(toOptional(invalid).hasValue());
}

TEST(TriboolTest, TextForms)
{
    struct Row {
        Tribool value;
        const char* name;
        const char* full;
    };
    const Row rows[] = {{F, "False", "0 (False)"}, {T, "True", "1 (True)"}, {U, "Unknown", "-1 (Unknown)"}};
    for (const auto& row : rows) {
        EXPECT_EQ(enum_traits::EnumTraits<Tribool>::toValueName(row.value), row.name);
        EXPECT_EQ(fmt::format("{}", row.value), row.name);
        EXPECT_EQ(fmt::format("{:n}", row.value), row.name);
        EXPECT_EQ(fmt::format("{:f}", row.value), row.full);
        std::ostringstream stream;
        stream << row.value;
        EXPECT_EQ(stream.str(), row.name);
    }
    EXPECT_EQ(fmt::format("{:r}", U), "-1");
    // The raw form needs no name and therefore works for an invalid value, whereas the default
    // form has to look the name up and throws.
    EXPECT_EQ(fmt::format("{:r}", invalid), "5");
    EXPECT_EQ(logicErrorOf([] { (void)fmt::format("{}", invalid); }),
              "Unrecognised conversion of the strong enumeration type Tribool(5) to its weak type mapping.");
    // fmt::runtime postpones the check of the format string until the call. A plain literal with
    // an unknown specifier could already be refused during compilation.
    try {
        (void)fmt::format(fmt::runtime("{:x}"), T);
        ADD_FAILURE() << "nothing thrown";
    } catch (const fmt::format_error& error) {
        EXPECT_STREQ(error.what(), "Unknown enum format specifier");
    }
}

}  // namespace
}  // namespace tolvan::fundamentals
