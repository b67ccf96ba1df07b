#include "external_platforms/internals/PlatformDirtyDisconnect.h"

#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;

class PlatformDirtyDisconnectTest : public testing::Test {
protected:
    PlatformDirtyDisconnectTest() { problem_reports::ProblemReportSender::instance().setTransportForTesting(recorder); }
    ~PlatformDirtyDisconnectTest() override
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        // The suppression lives for the process: the next case starts from none.
        PlatformDirtyDisconnect::resetReportSuppression(SupportedPlatform("steam"));
        PlatformDirtyDisconnect::resetReportSuppression(SupportedPlatform("epic"));
    }

    bool send(const std::string& platform)
    {
        return problem_reports::ProblemReportSender::instance().send<PlatformDirtyDisconnect>(
            SupportedPlatform(platform), PluginId(SupportedPlatform(platform), "g"), fundamentals::Version("1.2"),
            "LoginLost");
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> recorder =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

TEST_F(PlatformDirtyDisconnectTest, CarriesThePlatformPluginAndReason)
{
    EXPECT_TRUE(send("steam"));
    const auto reports = recorder->typedReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type(), "external_integrations_failed");
    EXPECT_EQ(reports[0].subtype(), "platform_dirty_disconnect");
    const auto properties = reports[0].properties();
    EXPECT_EQ(properties.at("platform"), "steam");
    EXPECT_EQ(properties.at("cpp_error_message"), "LoginLost");
    EXPECT_EQ(properties.at("plugin_id"), "pluginID/steam_g");
    EXPECT_EQ(properties.at("plugin_version"), "1.2.0.0");
}

TEST_F(PlatformDirtyDisconnectTest, ASuppressedPlatformIsNotReportedUntilReset)
{
    PlatformDirtyDisconnect::suppressReports(SupportedPlatform("steam"));
    EXPECT_FALSE(send("steam"));
    EXPECT_TRUE(send("epic"));
    PlatformDirtyDisconnect::resetReportSuppression(SupportedPlatform("steam"));
    EXPECT_TRUE(send("steam"));
    const auto reports = recorder->typedReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].properties().at("platform"), "epic");
    EXPECT_EQ(reports[1].properties().at("platform"), "steam");
}

TEST_F(PlatformDirtyDisconnectTest, TheTextShowsTheSuppression)
{
    const PlatformDirtyDisconnect report(SupportedPlatform("steam"), fundamentals::nullOpt, fundamentals::nullOpt,
                                         "LoginLost");
    PlatformDirtyDisconnect::suppressReports(SupportedPlatform("steam"));
    std::ostringstream stream;
    stream << report;
    const auto text = stream.str();
    EXPECT_EQ(text.rfind("external integrations failed (", 0), 0u) << text;
    const std::string end = "), platform report suppressed (1)";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
