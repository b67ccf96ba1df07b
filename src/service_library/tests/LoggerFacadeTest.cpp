#include "service_library/LogCapture.h"
#include "service_library/Logger.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvan::service_library {
namespace {

struct Throwing {};

// A value whose own formatter writes a line feed and takes a width.
struct TwoLines {};

}  // namespace
}  // namespace tolvan::service_library

template <>
struct fmt::formatter<tolvan::service_library::Throwing> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    template <typename Context>
    auto format(const tolvan::service_library::Throwing&, Context&) const -> decltype(std::declval<Context>().out())
    {
        throw std::runtime_error("formatter failed");
    }
};

template <>
struct fmt::formatter<tolvan::service_library::TwoLines> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const tolvan::service_library::TwoLines&, Context& context) const
    {
        return fmt::formatter<std::string_view>::format("one\ntwo", context);
    }
};

namespace tolvan::service_library {
namespace {

TEST(LoggerFacadeTest, CaptureReceivesLinesUpToItsLevel)
{
    LogCapture capture(Logger::PriorityInformation);
    Logger::Info("value {}", 42);
    Logger::Debug("hidden {}", 1);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_TRUE(capture.records()[0].text.ends_with("]: value 42"));
    EXPECT_EQ(capture.records()[0].text.rfind("[TID 0x", 0), 0u);
}

TEST(LoggerFacadeTest, DisabledChannelIsNotFormatted)
{
    LogCapture capture(Logger::PriorityTrace, {"Timer"});
    Logger::ChannelInfo("Other", "{}", Throwing{});  // would throw if it were formatted
    Logger::ChannelInfo("Timer", "tick {}", 1);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_NE(capture.records()[0].text.find("[Timer]: tick 1"), std::string::npos);
}

TEST(LoggerFacadeTest, ThrowingFormatterNeverEscapes)
{
    LogCapture capture;
    testing::internal::CaptureStderr();
    Logger::Error("{}", Throwing{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Logger Exception: formatter failed\n");
    EXPECT_TRUE(capture.records().empty());
}

// Whatever a value holds, it stays within its line: no value can pose as a line of its own.
TEST(LoggerFacadeTest, EveryValueOfALineHasItsControlCharactersEscaped)
{
    LogCapture capture(Logger::PriorityInformation, {"Timer"});
    const std::string forged = "Harbour\n2026-01-01 00:00:00.000 [Error] Lights";
    const char* pointer = "a\rb";
    const char array[] = "tab\there";
    const std::string_view view = "bell\x07";
    const std::string invalid = "caf\xff";
    Logger::Info("game {}; {} {} {} {}", forged, pointer, array, view, invalid);
    Logger::ChannelInfo("Timer", "{}", forged);
    Logger::Warning("{:>10}|{}|{:.1f}|{}\nsecond line of the format", TwoLines{}, 42, 1.25, true);
    ASSERT_EQ(capture.records().size(), 3u);
    EXPECT_TRUE(capture.records()[0].text.ends_with(
        "]: game Harbour\\n2026-01-01 00:00:00.000 [Error] Lights; a\\rb tab\\there bell\\x07 caf\\xff"))
        << capture.records()[0].text;
    EXPECT_TRUE(capture.records()[1].text.ends_with("]: Harbour\\n2026-01-01 00:00:00.000 [Error] Lights"));
    // A value's own formatter and its specification still apply; the format's own text is kept.
    EXPECT_TRUE(capture.records()[2].text.ends_with("]:    one\\ntwo|42|1.2|true\nsecond line of the format"))
        << capture.records()[2].text;
    // Escaped text does not change when it is escaped again.
    EXPECT_EQ(log_values::escapedLogText("a\\nb"), "a\\nb");
}

}  // namespace
}  // namespace tolvan::service_library
