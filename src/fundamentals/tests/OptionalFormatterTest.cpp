/*
 * Tests the format language of optional values: a plain field, an alternate text in backquotes for
 * the empty case, a presence letter, and a decoration around an inner field that carries the
 * value's own specification. Two small types with their own formatters show that the inner
 * specification is handed on to the value's formatter. Further tests cover lists, time points, log
 * lines and malformed specifications. The time tests change the time zone of the whole process and
 * put it back afterwards.
 */
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ProductType.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"

#include <gtest/gtest.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
namespace {

// A status code whose formatter takes one letter: "c" the code, "m" the message, "f" (the default)
// both, the way an HTTP status prints.
struct Status {
    int code;
};

// A value whose formatter takes no specification.
struct Rate {
    unsigned long long bytesPerSecond;
};

}  // namespace
}  // namespace tolvan::fundamentals

// The specialisation has to stand in a namespace that encloses the fmt template, which is why the
// project namespace is closed before it and opened again later.
template <>
struct fmt::formatter<tolvan::fundamentals::Status> {
    // Stays in force when the field has no letter, so "{}" prints both code and message.
    char mode = 'f';
    constexpr auto parse(fmt::format_parse_context& context)
    {
        auto position = context.begin();
        // The end is tested first because the character there must not be read. Another letter is
        // left unread, and fmt then reports it, since it expects the closing brace at the returned
        // position.
        if (position != context.end() && (*position == 'c' || *position == 'm' || *position == 'f')) {
            mode = *position++;
        }
        return position;
    }
    auto format(const tolvan::fundamentals::Status& status, fmt::format_context& context) const
    {
        // Only 404 has its own message in this helper; any other code prints as "OK".
        const char* message = status.code == 404 ? "Not Found" : "OK";
        switch (mode) {
        case 'c':
            return fmt::format_to(context.out(), "{}", status.code);
        case 'm':
            return fmt::format_to(context.out(), "{}", message);
        default:
            return fmt::format_to(context.out(), "{} - {}", status.code, message);
        }
    }
};

template <>
struct fmt::formatter<tolvan::fundamentals::Rate> {
    // Consumes nothing, so a specification given for this type is left over and becomes a format
    // error.
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    auto format(const tolvan::fundamentals::Rate& rate, fmt::format_context& context) const
    {
        return fmt::format_to(context.out(), "{} bytes/s", rate.bytesPerSecond);
    }
};

namespace tolvan::fundamentals {
namespace {

using namespace literals;

// Takes the format text as a run-time value, so malformed specifications reach the parser during
// the test instead of stopping the build.
template <typename T>
std::string formatRuntime(std::string_view format, const Optional<T>& value)
{
    return fmt::format(fmt::runtime(format), value);
}

TEST(OptionalFormatterTest, EmptySpecificationPrintsTheValueOrNull)
{
    EXPECT_EQ(fmt::format("{}", Optional<std::string>()), "<NULL>");
    EXPECT_EQ(fmt::format("{}", Optional<std::string>("master")), "master");
    EXPECT_EQ(fmt::format("{}", Optional<unsigned long long>(1024)), "1024");
    // A stored false is still a value and prints as such; the null text depends on presence alone.
    EXPECT_EQ(fmt::format("{}", Optional<bool>(false)), "false");
    EXPECT_EQ(fmt::format("{}", Optional<Status>(Status{404})), "404 - Not Found");
    EXPECT_EQ(fmt::format("{}", Optional<Rate>(Rate{5})), "5 bytes/s");
    EXPECT_EQ(fmt::format("{}", Optional<GameReleaseKey>("steam_1"_grk)), "steam_1");
    EXPECT_EQ(fmt::format("{}", Optional<ProductType>(ProductType::Dlc)), "dlc");
    // fmt puts quotes around strings inside a list, unlike the single string above.
    EXPECT_EQ(fmt::format("{}", Optional<std::vector<std::string>>(std::vector<std::string>{"a", "b"})),
              R"(["a", "b"])");

    const std::string branch = "beta";
    EXPECT_EQ(fmt::format("{}", Optional<const std::string&>(branch)), "beta");
    EXPECT_EQ(fmt::format("{}", Optional<const std::string&>()), "<NULL>");
}

TEST(OptionalFormatterTest, AlternateTextStandsForAnEmptyValue)
{
    EXPECT_EQ(fmt::format("{:`master`}", Optional<std::string>()), "master");
    EXPECT_EQ(fmt::format("{:`master`}", Optional<std::string>("dev")), "dev");
    // An empty pair of backquotes is a valid alternate text: the empty optional prints nothing,
    // not the null text.
    EXPECT_EQ(fmt::format("[{:``}]", Optional<std::string>()), "[]");
    EXPECT_EQ(fmt::format("[{:``}]", Optional<unsigned int>(3u)), "[3]");
    // An opening brace between the backquotes is plain text. A closing brace is not allowed there,
    // as the table of bad specifications shows.
    EXPECT_EQ(fmt::format("{:`a{b`}", Optional<int>()), "a{b");
    EXPECT_EQ(fmt::format("ID={}, name='{:`<unknown>`}', parent ID={:`<none>`}", 1, Optional<std::string>(),
                          Optional<ProductId>(ProductId("7"))),
              "ID=1, name='<unknown>', parent ID=7");
}

TEST(OptionalFormatterTest, PresenceModePrintsOnlyWhetherThereIsAValue)
{
    EXPECT_EQ(fmt::format("{:v}", Optional<std::string>()), "false");
    // The letter v asks whether there is a value, so a stored false prints "true".
    EXPECT_EQ(fmt::format("{:v}", Optional<bool>(false)), "true");
    EXPECT_EQ(fmt::format("exists={header:v}", fmt::arg("header", Optional<Status>(Status{200}))), "exists=true");
}

TEST(OptionalFormatterTest, DecorationWrapsTheValueFormattedWithItsOwnSpecification)
{
    // Text after the second backquote surrounds the inner field: with 3 it gives " (3)". Without a
    // value only the alternate text is printed, here nothing, so the brackets vanish too.
    EXPECT_EQ(fmt::format("{}{:`` ({})}", "a", Optional<int>(3)), "a (3)");
    EXPECT_EQ(fmt::format("{}{:`` ({})}", "a", Optional<int>()), "a");
    EXPECT_EQ(fmt::format("code {:`<null>`{:c}}.", Optional<Status>()), "code <null>.");
    EXPECT_EQ(fmt::format("code {:`<null>`{:c}}.", Optional<Status>(Status{404})), "code 404.");
    EXPECT_EQ(fmt::format("{code:`<null>`{:m}}", fmt::arg("code", Optional<Status>(Status{404}))), "Not Found");
    EXPECT_EQ(fmt::format("{limit:`none`{} kb/s}", fmt::arg("limit", Optional<unsigned long long>())), "none");
    EXPECT_EQ(fmt::format("{limit:`none`{} kb/s}", fmt::arg("limit", Optional<unsigned long long>(1024))), "1024 kb/s");
    // The inner field may name argument 0 and pads "ab" to five places; the outer angle brackets
    // are decoration.
    EXPECT_EQ(fmt::format("{:`-`<{0:>5}>}", Optional<std::string>("ab")), "<   ab>");
    EXPECT_EQ(fmt::format("{:`-`[{:#x}]}", Optional<unsigned int>(255u)), "[0xff]");
    // The r goes to the formatter of the product type, which prints the number 2, and the
    // exclamation mark is added after it.
    EXPECT_EQ(fmt::format("{:`-`{:r}!}", Optional<ProductType>(ProductType::Pack)), "2!");
    // The decoration is copied as written. No space stands before the field or at the start of the
    // decoration, so the words run together.
    EXPECT_EQ(fmt::format("presence status{:`not changed`changed to {}}; forced.", Optional<std::string>("online")),
              "presence statuschanged to online; forced.");
    EXPECT_EQ(fmt::format("'{}'{:`` on platform {}}.", 5, Optional<SupportedPlatform>("steam"_platform)),
              "'5' on platform steam.");
}

TEST(OptionalFormatterTest, ProductIdListsPrintQuoted)
{
    const Optional<std::vector<ProductId>> none;
    const Optional<std::vector<ProductId>> ids(std::vector<ProductId>{ProductId(1), ProductId(2)});
    // A constant, so the same text can be checked at compile time for both calls below.
    constexpr auto format = "{:`verifying DLC ownership`assuming DLCs {} are owned}";
    EXPECT_EQ(fmt::format(format, none), "verifying DLC ownership");
    EXPECT_EQ(fmt::format(format, ids), R"(assuming DLCs ["1", "2"] are owned)");
    EXPECT_EQ(fmt::format("{}", ids), R"(["1", "2"])");
    // The inner "{::}" gives the list elements an empty specification of their own, which turns
    // off the quotes fmt adds by default.
    EXPECT_EQ(fmt::format("{:`-`{::}}", ids), "[1, 2]");

    // Inserted as 2, 1 but printed in the set's order, and in braces where a list has square
    // brackets.
    const std::set<ProductId> set{ProductId(2), ProductId(1)};
    EXPECT_EQ(fmt::format("{}", set), R"({"1", "2"})");
    EXPECT_EQ(fmt::format("{::}", set), "{1, 2}");
}

TEST(OptionalFormatterTest, FieldsDoNotShareState)
{
    // Four empty optionals in one text: an alternate text or mode kept from an earlier field would
    // show up in a later one.
    EXPECT_EQ(fmt::format("{:`first`} {:`second`} {} {:v}", Optional<int>(), Optional<int>(), Optional<int>(),
                          Optional<int>()),
              "first second <NULL> false");
    // The width 3 applies to the first field alone, giving two spaces and 1, then a plain 2.
    EXPECT_EQ(fmt::format("{:`x`{:>3}} {}", Optional<int>(1), Optional<int>(2)), "  1 2");
}

TEST(OptionalFormatterTest, LogLinesCheckedAtCompileTimeFormatOptionals)
{
    service_library::LogCapture capture;
    // Named arguments and optional specifications pass through the logger unchanged: 30 gains its
    // unit, and the empty limit prints as false.
    service_library::Logger::Info("retry after={retryAfter:`null`{}s}, limit={limit:v}",
                                  fmt::arg("retryAfter", Optional<unsigned int>(30u)),
                                  fmt::arg("limit", Optional<unsigned long long>()));
    EXPECT_TRUE(capture.contains("retry after=30s, limit=false"));
}

// Puts the process in a zone nine hours east of UTC (a POSIX zone text, which needs no zone data)
// and restores the zone it had.
class OptionalFormatterEastZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old zone is copied into a string because the pointer from getenv may not survive the
        // setenv that follows.
        if (const char* zone = std::getenv("TZ")) {
            m_previousZone = zone;
        }
        ::setenv("TZ", "JST-9", 1);
        ::tzset();
    }
    // A variable that was not set before is removed and not set to an empty text, which would be a
    // different state. The final tzset makes the C library read the zone again.
    void TearDown() override
    {
        if (m_previousZone) {
            ::setenv("TZ", m_previousZone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set before the test.
    std::optional<std::string> m_previousZone;
};

TEST_F(OptionalFormatterEastZoneTest, SystemClockTimePointsPrintInUtc)
{
    using namespace std::chrono_literals;
    // Second zero shows the zone clearly: printed in local time it would read 09:00:00 here, not
    // 00:00:00.
    const Optional<std::chrono::sys_seconds> epoch(std::chrono::sys_seconds(0s));
    EXPECT_EQ(fmt::format("{}", epoch), "1970-01-01 00:00:00");
    EXPECT_EQ(fmt::format("at {:`never`{:%F %TT%z}}", epoch), "at 1970-01-01 00:00:00T+0000");
    EXPECT_EQ(fmt::format("{retryAfter:`null`{:%H:%M}}", fmt::arg("retryAfter", epoch)), "00:00");
    EXPECT_EQ(fmt::format("{:`never`}", Optional<std::chrono::sys_seconds>()), "never");

    // 3,600,500,000 microseconds are 3600.5 seconds, or half a second past 01:00:00. The expected
    // texts have no fraction, so it is cut off.
    const Optional<std::chrono::sys_time<std::chrono::microseconds>> precise(
        std::chrono::sys_time<std::chrono::microseconds>(3'600'500'000us));
    EXPECT_EQ(fmt::format("{}", precise), "1970-01-01 01:00:00");
    EXPECT_EQ(fmt::format("{:`-`[{:%T}]}", precise), "[01:00:00]");
}

TEST(OptionalFormatterTest, BadSpecificationsAreFormatErrors)
{
    // Pairs each bad text with the exact message, including its capital letters. In "{:`a}b`}" the
    // brace ends the search before the second backquote; in "{:vx}" the v is taken and the x is
    // left over; "{:`a`tail}" has a decoration with no place for the value.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"{:`abc}", "No closing delimiter when formatting Optional<T>"},
        {"{:`a}b`}", "No closing delimiter when formatting Optional<T>"},
        {"{:`abc", "No closing delimiter when formatting Optional<T>"},
        {"{:x}", "Unknown format specifier."},
        {"{:V}", "Unknown format specifier."},
        {"{:vx}", "unknown format specifier"},
        {"{:`a`{:q}}", "invalid type specifier"},
        {"{:`a`tail}", "No inner field when formatting Optional<T>"},
    };
    for (const auto& [format, message] : rows) {
        // Runs with and without a value, because a bad specification has to fail even when the
        // inner field would not be printed.
        for (const Optional<int>& value : {Optional<int>(), Optional<int>(1)}) {
            try {
                (void)formatRuntime(format, value);
                ADD_FAILURE() << format;
            } catch (const fmt::format_error& error) {
                EXPECT_EQ(std::string(error.what()), message) << format;
            }
        }
    }
    // Errors from the value's own formatter come through as well: the status type takes c, m or f,
    // and n is none of them.
    EXPECT_THROW((void)formatRuntime("{:`a`{:n}}", Optional<Status>(Status{1})), fmt::format_error);
    EXPECT_THROW((void)formatRuntime("{:`a`{:x}}", Optional<ProductType>(ProductType::Game)), fmt::format_error);
}

}  // namespace
}  // namespace tolvan::fundamentals
