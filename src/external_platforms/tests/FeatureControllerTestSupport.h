#pragma once

#include "communication/Actions.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms/tests/CopyingPublisher.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tolvan::external_platforms::testing_support {

// What every feature controller test needs: the publisher, the registry, the plug-in information
// of plug-in "g1" at version 1.2 and both problem reporters recording. The older reports are cooled
// down per type for the whole process; each case moves their clock past that.
class FeatureControllerTestBase : public ::testing::Test {
protected:
    FeatureControllerTestBase()
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        static auto coolDownEpoch = std::chrono::hours(0);
        coolDownEpoch += std::chrono::hours(1);
        reportClock.advance(coolDownEpoch);
        problem_reporter::legacy::ProblemReporter::Instance().setEnabled(true);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&reportClock);
    }
    ~FeatureControllerTestBase() override
    {
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    // Forgets what the feature controllers of the process hold back.
    static void clearPostponed(internals::FeatureController& controller)
    {
        controller.visit(communication::QovLogoutUserAction());
    }

    service_library::LogCapture log;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::ManualSteadyClock reportClock;
    CopyingPublisher publisher;
    internals::Platforms platforms;
    internals::PluginInformationProvider information{
        [](const fundamentals::SupportedPlatform& platform) {
            return fundamentals::Optional<external_platforms_fundamentals::PluginId>(
                external_platforms_fundamentals::PluginId(platform, "g1"));
        },
        [](const fundamentals::SupportedPlatform&) {
            return fundamentals::Optional<fundamentals::Version>(fundamentals::Version("1.2"));
        }};
};

}  // namespace tolvan::external_platforms::testing_support
