#include "service_library/LogCapture.h"
#include "service_library/Logger.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvan::service_library {
namespace {

struct Throwing {};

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

}  // namespace
}  // namespace tolvan::service_library
