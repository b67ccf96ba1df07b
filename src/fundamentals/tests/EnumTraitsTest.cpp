/*
 * Checks how enumerations described by EnumTraits specialisations are formatted, streamed, parsed
 * and converted to and from their underlying numbers, and that SingleGameMode formats like a bool.
 * The test enumerations differ in what their traits supply, and that decides which format letters
 * each one accepts. Each specialisation has to be declared before anything instantiates EnumTraits
 * for its type, so the traits come ahead of the stream operator and the tests. Expected failures
 * go mostly through formatError and logicError, which turn an exception into its text so that
 * messages can be compared whole.
 */
#include "fundamentals/EnumTraits.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/ToString.h"
#include "fundamentals/internals/ToEnum.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::fundamentals::test_enums {

// Names and descriptions, signed 8-bit, with negative numbers and gaps.
enum class Outcome : std::int8_t { Refused = -5, Failed = -1, Done = 0, Pending = 1 };
// Names only, signed 32-bit.
enum class EventKind : std::int32_t { Started = 2, GameLaunched = 6 };
// Neither names nor descriptions.
enum class Support : std::int32_t { None = 0, Full = 1 };
// Names only, unsigned 8-bit: must print as numbers, never as characters.
enum class Level : std::uint8_t { Low = 65, High = 200 };

}  // namespace tolvan::fundamentals::test_enums

namespace tolvan::fundamentals::enum_traits {

using test_enums::EventKind;
using test_enums::Level;
using test_enums::Outcome;
using test_enums::Support;

// Having toDescription makes {:d} valid for this type and changes what {:f} puts in its brackets:
// Failed gives "-1 (It failed.)", whereas EventKind, which has names only, gives "6
// (game_launched)".
template <>
struct EnumTraits<Outcome> : ValueNameTable<Outcome> {
    static constexpr std::string_view typeName = "Outcome";
    static constexpr ValueName<Outcome> valueNames[] = {{Outcome::Refused, "Refused"},
                                                        {Outcome::Failed, "Failed"},
                                                        {Outcome::Done, "Done"},
                                                        {Outcome::Pending, "Pending"}};
    static std::string toDescription(const Outcome& value)
    {
        switch (value) {
        case Outcome::Refused:
            return "It was refused.";
        case Outcome::Failed:
            return "It failed.";
        case Outcome::Done:
            return "Returned successfully.";
        case Outcome::Pending:
            return "Pending";
        }
        // An enumeration with a fixed underlying type can hold numbers that match no enumerator.
        // static_cast<Outcome>(100) matches no case above, so control arrives here and the number
        // ends up in the exception's message.
        throwUnrecognisedEnumerator(value);
    }
};

template <>
struct EnumTraits<EventKind> : ValueNameTable<EventKind> {
    // The qualifier is part of the text that error messages show, as in "metrics::EventKind(-3)";
    // it need not match the C++ namespace of the type.
    static constexpr std::string_view typeName = "metrics::EventKind";
    static constexpr ValueName<EventKind> valueNames[] = {{EventKind::Started, "started"},
                                                          {EventKind::GameLaunched, "game_launched"}};
};

// Without the ValueNameTable base there are no names to show, so {} falls back to the number (Full
// gives "1") and the letters n, d and f are refused.
template <>
struct EnumTraits<Support> {
    static constexpr std::string_view typeName = "Support";
};

template <>
struct EnumTraits<Level> : ValueNameTable<Level> {
    static constexpr std::string_view typeName = "Level";
    static constexpr ValueName<Level> valueNames[] = {{Level::Low, "Low"}, {Level::High, "High"}};
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals::test_enums {

// Declared after the traits, as owners do.
inline std::ostream& operator<<(std::ostream& stream, const Outcome& value)
{
    return enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::fundamentals::test_enums

namespace tolvan::fundamentals::enum_traits {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The fmt::runtime wrapper postpones checking of the format string until the call, so a bad
// specification arrives as a format_error that can be caught instead of stopping compilation. Any
// other exception type passes through and fails the calling test.
std::string formatError(std::string_view format, auto value)
{
    try {
        (void)fmt::format(fmt::runtime(format), value);
    } catch (const fmt::format_error& error) {
        return error.what();
    }
    return "<no error>";
}

// Catches std::logic_error and types derived from it; anything else escapes and fails the test.
// The fallback text differs from every expected message, so a call that throws nothing is noticed
// too.
std::string logicError(auto&& call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "<no error>";
}

TEST(EnumFormatterTest, FormatsByLetter)
{
    struct Row {
        std::string format;
        std::string expected;
    };
    const std::vector<Row> outcomeRows{
        {"{}", "Done"},
        {"{:n}", "Done"},
        {"{:r}", "0"},
        {"{:d}", "Returned successfully."},
        {"{:f}", "0 (Returned successfully.)"},
    };
    for (const Row& row : outcomeRows) {
        // Streaming the format string names the failing row, which the compared values alone would
        // not show.
        EXPECT_EQ(fmt::format(fmt::runtime(row.format), Outcome::Done), row.expected) << row.format;
    }
    EXPECT_EQ(fmt::format("{:r}", Outcome::Failed), "-1");
    EXPECT_EQ(fmt::format("{:f}", Outcome::Failed), "-1 (It failed.)");
    EXPECT_EQ(fmt::format("{:f}", EventKind::GameLaunched), "6 (game_launched)");
    EXPECT_EQ(fmt::format("{}", EventKind::GameLaunched), "game_launched");
    EXPECT_EQ(fmt::format("{}", Support::Full), "1");
    EXPECT_EQ(fmt::format("{:r}", Support::Full), "1");
}

TEST(EnumFormatterTest, EightBitEnumerationsPrintAsNumbers)
{
    // Low is 65, which is 'A' as a character, and High is 200, which would be -56 if read as a
    // signed 8-bit number. The two values therefore expose both wrong conversions.
    EXPECT_EQ(fmt::format("{:r}", Level::Low), "65");
    EXPECT_EQ(fmt::format("{:r}", Level::High), "200");
    EXPECT_EQ(fmt::format("{:f}", Level::Low), "65 (Low)");
    EXPECT_EQ(fmt::format("{:r}", Outcome::Refused), "-5");
    // 66 lies between Low and High but has no name, so the default form throws, and the message
    // must give the number as 66, not as the character 'B'.
    EXPECT_EQ(logicError([] { (void)fmt::format("{}", static_cast<Level>(66)); }),
              "Unrecognised conversion of the strong enumeration type Level(66) to its weak type mapping.");
    EXPECT_EQ(logicError([] { (void)fmt::format("{}", static_cast<Outcome>(-100)); }),
              "Unrecognised conversion of the strong enumeration type Outcome(-100) to its weak type mapping.");
}

TEST(EnumFormatterTest, RejectsSpecificationsOutsideTheScheme)
{
    struct Row {
        std::string format;
        std::string expected;
    };
    // Two messages are told apart. A letter outside the scheme, such as x or the upper-case N,
    // gives "Unknown enum format specifier". A known letter that this type cannot serve (d without
    // descriptions), or one followed by further characters (rn, nn), gives "unknown format
    // specifier".
    const std::vector<Row> eventRows{
        {"{:d}", "unknown format specifier"},      {"{:x}", "Unknown enum format specifier"},
        {"{:N}", "Unknown enum format specifier"}, {"{:rn}", "unknown format specifier"},
        {"{:nn}", "unknown format specifier"},
    };
    for (const Row& row : eventRows) {
        EXPECT_EQ(formatError(row.format, EventKind::Started), row.expected) << row.format;
    }
    EXPECT_EQ(formatError("{:n}", Support::None), "unknown format specifier");
    EXPECT_EQ(formatError("{:f}", Support::None), "unknown format specifier");
    EXPECT_EQ(formatError("{:d}", Support::None), "unknown format specifier");
    EXPECT_EQ(formatError("{:x}", Outcome::Done), "Unknown enum format specifier");
}

TEST(EnumFormatterTest, UnknownNumberFailsByNameButNotRaw)
{
    const auto unknown = static_cast<Outcome>(100);
    const std::string expected =
        "Unrecognised conversion of the strong enumeration type Outcome(100) to its weak type mapping.";
    EXPECT_EQ(logicError([&] { (void)fmt::format("{}", unknown); }), expected);
    EXPECT_EQ(logicError([&] { (void)fmt::format("{:d}", unknown); }), expected);
    EXPECT_EQ(logicError([&] { (void)fmt::format("{:f}", unknown); }), expected);
    EXPECT_EQ(logicError([&] {
                  std::ostringstream stream;
                  stream << unknown;
              }),
              expected);
    // The raw form needs no name or description, so it is the one way shown here to print a number
    // outside the enumeration without an exception.
    EXPECT_EQ(fmt::format("{:r}", unknown), "100");
}

TEST(EnumTraitsTest, StreamOutputEqualsTheDefaultForm)
{
    std::ostringstream stream;
    stream << Outcome::Pending;
    EXPECT_EQ(stream.str(), fmt::format("{}", Outcome::Pending));
}

TEST(EnumTraitsTest, ToStringGivesTheValueName)
{
    EXPECT_EQ(string_algorithms::toString(Outcome::Refused), "Refused");
    EXPECT_EQ(string_algorithms::toString(EventKind::GameLaunched), "game_launched");
    EXPECT_EQ(
        logicError([] { (void)string_algorithms::toString(static_cast<EventKind>(-3)); }),
        "Unrecognised conversion of the strong enumeration type metrics::EventKind(-3) to its weak type mapping.");
}

TEST(EnumTraitsTest, ParsingIsByExactBytes)
{
    EXPECT_EQ(EnumTraits<EventKind>::tryFromValueName("game_launched"), Optional<EventKind>(EventKind::GameLaunched));
    // Each text differs from a listed name by case, by a blank at either end or by length. A
    // parser that trimmed, folded case or matched prefixes would accept at least one of them.
    for (const std::string_view text : {"Game_launched", " game_launched", "game_launched ", "", "game"}) {
        EXPECT_FALSE(EnumTraits<EventKind>::tryFromValueName(text).hasValue()) << text;
    }
    EXPECT_EQ(fundamentals::internals::ToEnum<EventKind>{}("started"), EventKind::Started);
    // ToEnum throws on unknown text where tryFromValueName returns an empty Optional. Its message
    // holds typeid(EventKind).name(), which is implementation-defined, so the expected text is
    // built at run time and does not use typeName.
    try {
        (void)fundamentals::internals::ToEnum<EventKind>{}(" started");
        FAIL() << "no exception";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(),
                  "Unrecognized enum type '" + std::string(typeid(EventKind).name()) + "' value ' started'");
    }
}

TEST(EnumTraitsTest, WeakMappingAcceptsExactlyTheEnumerators)
{
    EXPECT_EQ(toWeakChecked(Outcome::Refused), -5);
    EXPECT_EQ(fromWeakChecked<Outcome>(1), Outcome::Pending);
    // -2 lies in the gap between Refused (-5) and Failed (-1), so a mere check against the lowest
    // and highest enumerator would wrongly accept it. 255 below fits the 8-bit type but is above
    // High (200).
    EXPECT_EQ(logicError([] { (void)fromWeakChecked<Outcome>(-2); }),
              "Unrecognised Outcome, -2, to enumeration mapping.");
    EXPECT_EQ(logicError([] { (void)fromWeakChecked<Level>(255); }),
              "Unrecognised Level, 255, to enumeration mapping.");
    EXPECT_EQ(logicError([] { (void)toWeakChecked(static_cast<Outcome>(3)); }),
              "Unrecognised conversion of the strong enumeration type Outcome(3) to its weak type mapping.");
    EXPECT_EQ(logicError([] { throwUnrecognisedText<EventKind>("Bogus text"); }),
              "Unrecognized metrics::EventKind value: Bogus text");
}

}  // namespace
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals {
namespace {

TEST(SingleGameModeTest, FormatsExactlyAsItsBoolean)
{
    EXPECT_EQ(fmt::format("{}", SingleGameMode{true}), "true");
    EXPECT_EQ(fmt::format("{}", SingleGameMode{false}), "false");
    // Width and alignment must reach the bool formatter unchanged: both sides give "[  true]". The
    // next check does the same with a width taken from an argument.
    EXPECT_EQ(fmt::format("[{:>6}]", SingleGameMode{true}), fmt::format("[{:>6}]", true));
    EXPECT_EQ(fmt::format("[{:{}}]", SingleGameMode{false}, 7), fmt::format("[{:{}}]", false, 7));
    EXPECT_EQ(fmt::format("{:d}", SingleGameMode{true}), "1");
    // The letter n belongs to the enumeration formatter; here the bool rules apply and it is
    // refused.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:n}"), SingleGameMode{true}), fmt::format_error);
}

}  // namespace
}  // namespace tolvan::fundamentals
