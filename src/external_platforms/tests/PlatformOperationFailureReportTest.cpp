/*
 * Checks when a failed platform operation is reported and what its reports then carry. The fixture
 * points the process-wide report sender at a recording transport and gives the legacy reporter a
 * hand-driven clock. Each case calls reportPlatformOperationFailure and reads the result back from
 * the transport, which keeps legacy reports and typed reports in separate lists.
 */
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::PlatformFriendsImportErrorReason;
using fundamentals::SupportedPlatform;

class PlatformOperationFailureReportTest : public testing::Test {
protected:
    PlatformOperationFailureReportTest()
    {
        // The sender and the reporter are singletons, so what is set here stays in force for the
        // whole process until the destructor clears it.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&m_clock);
    }
    ~PlatformOperationFailureReportTest() override
    {
        // The reporter holds a pointer to m_clock, which is destroyed right after this body, so
        // the pointer has to be taken back here.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::ManualSteadyClock m_clock;
    // A platform whose plug-in is not known: the report carries neither id nor version.
    PluginInformationProvider m_unknownPlugin{
        [](const SupportedPlatform&) { return fundamentals::Optional<external_platforms_fundamentals::PluginId>(); },
        [](const SupportedPlatform&) { return fundamentals::Optional<fundamentals::Version>(); }};
};

TEST_F(PlatformOperationFailureReportTest, TheNetworkReasonAloneGoesUnreported)
{
    const SupportedPlatform epic("epic");
    const auto network =
        fundamentals::Optional<PlatformFriendsImportErrorReason>(PlatformFriendsImportErrorReason::Network);
    // The failure's reason equals the one passed as the reason to ignore, so the call returns
    // false and neither list gets an entry.
    EXPECT_FALSE(reportPlatformOperationFailure(m_unknownPlugin, epic, "Friends import - {}",
                                                PlatformFriendsImportErrorReason::Network, network, {}, {}));
    EXPECT_TRUE(m_reports->reports().empty());
    EXPECT_TRUE(m_reports->typedReports().empty());

    // The ignored reason is still Network but the failure is Backend, so this one is reported:
    // "{}" is filled with "backend", once in the legacy report and once in the typed one.
    EXPECT_TRUE(reportPlatformOperationFailure(m_unknownPlugin, epic, "Friends import - {}",
                                               PlatformFriendsImportErrorReason::Backend, network, std::string("Http"),
                                               fundamentals::Optional<std::string>()));
    const auto legacy = m_reports->reports();
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].properties().at("platform"), "epic");
    EXPECT_EQ(legacy[0].properties().at("operation"), "Friends import - backend");
    const auto typed = m_reports->typedReports();
    ASSERT_EQ(typed.size(), 1u);
    const auto properties = typed[0].properties();
    EXPECT_EQ(properties.at("cpp_error_message"), "Friends import - backend");
    EXPECT_EQ(properties.at("plugin_error_type"), "Http");
    // A value that is not known leaves its key out altogether instead of sending an empty string:
    // id and version come from m_unknownPlugin, the message from the empty optional in the call.
    EXPECT_FALSE(properties.contains("plugin_id"));
    EXPECT_FALSE(properties.contains("plugin_version"));
    EXPECT_FALSE(properties.contains("plugin_error_message"));
}

TEST_F(PlatformOperationFailureReportTest, AFormatWithoutAPlaceStillNamesTheReason)
{
    // One reason cannot fill two places, so the text stays as written and the reason is added
    // after a space: "Chat {} {}" with "Timeout" gives "Chat {} {} Timeout".
    reportPlatformOperationFailure(m_unknownPlugin, SupportedPlatform("epic"), "Chat {} {}", std::string("Timeout"), {},
                                   {});
    ASSERT_EQ(m_reports->typedReports().size(), 1u);
    EXPECT_EQ(m_reports->typedReports()[0].properties().at("cpp_error_message"), "Chat {} {} Timeout");
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
