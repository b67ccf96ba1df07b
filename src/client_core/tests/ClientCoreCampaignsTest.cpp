#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "fundamentals/StringAlgorithms.h"
#include "preferences/Preferences.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"
#include "test_support/ManualClock.h"

#include "ProxyStoreFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::Optional;
using tolvan::fundamentals::string_algorithms::toBase64;

constexpr const char* campaignEvents = "/namespaces/tolvan-client/events";
const std::string storedPayload = toBase64(R"({"login_parameters":"x=1","campaign":{"id":7}})");
const std::string campaignText = R"({"id":7})";

// The campaign of the stored log-in parameters and of a payload arriving while signed in, sent to
// the events service of the local CDN; the problem reports are recorded.
class ClientCoreCampaignsTest : public proxy_test::ProxyStoreFixture {
protected:
    ClientCoreCampaignsTest()
    {
        // An earlier test of the process may have left reporting off (an anonymous online state),
        // or a report of the same kind cooling down.
        auto& legacyReporter = tolvan::problem_reporter::legacy::ProblemReporter::Instance();
        legacyReporter.setEnabled(true);
        legacyReporter.setCoolDownClockForTesting(&m_reportClock);
        tolvan::problem_reports::ProblemReportSender::instance().setEnabled(true);
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
    }
    ~ClientCoreCampaignsTest() override
    {
        releaseEvents();
        tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(tolvan::fundamentals::nullOpt);
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    void releaseEvents()
    {
        if (!m_released) {
            m_released = true;
            release.set_value();
        }
    }

    // The events service answers with the status once the test lets it.
    void answerEvents(int status)
    {
        cdn.contentService().on(campaignEvents, [status, released = release.get_future().share()](
                                                    const tolvan::test_support::RecordedRequest&) {
            released.wait_for(std::chrono::minutes(2));
            return tolvan::test_support::ScriptedResponse::json(status, "{}");
        });
    }

    Optional<std::string> stored() const
    {
        return tolvan::preferences::Preferences::Instance().campaignParamsForLogIn();
    }

    std::vector<std::string> reportDetails() const
    {
        std::vector<std::string> details;
        for (const auto& report : reports->reports()) {
            const auto& properties = report.properties();
            const auto found = properties.find("details");
            details.push_back(report.type() + ": " + (found == properties.end() ? "" : found->second));
        }
        for (const auto& report : reports->typedReports()) {
            const auto properties = report.properties();
            const auto found = properties.find("cpp_error_message");
            details.push_back(report.type() + ": " + (found == properties.end() ? "" : found->second));
        }
        return details;
    }

    std::shared_ptr<tolvan::problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<tolvan::problem_reports::RecordingProblemReportTransport>();
    std::promise<void> release;
    // Each case starts its reports' cool-down anew: the first report of a kind always goes.
    tolvan::test_support::ManualClock<std::chrono::steady_clock> m_reportClock;

private:
    bool m_released = false;
};

TEST_F(ClientCoreCampaignsTest, StoredParametersWithoutACampaignAreReportedAndKept)
{
    const std::string noCampaign = toBase64(R"({"x":1})");
    tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(noCampaign);
    tolvan::service_library::LogCapture log;
    startProxy();

    EXPECT_EQ(log.count("Failure during extracting campaign message. Error: "), 1U);
    EXPECT_EQ(reportDetails(),
              (std::vector<std::string>{
                  "Campaign-Payload-Failure: Failure during extracting campaign message: " + noCampaign,
                  "client_initialization_failed: Failure during extracting campaign message: " + noCampaign}));
    EXPECT_EQ(stored(), Optional<std::string>(noCampaign));
    EXPECT_TRUE(cdn.contentService().requestsTo(campaignEvents).empty());
}

TEST_F(ClientCoreCampaignsTest, WithoutStoredParametersNothingIsSentAtLogIn)
{
    tolvan::service_library::LogCapture log;
    startProxy();
    EXPECT_EQ(log.count("campaign message"), 0U);
    EXPECT_TRUE(reports->reports().empty() && reports->typedReports().empty());
}

TEST_F(ClientCoreCampaignsTest, ASentLogInCampaignStaysStored)
{
    tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(storedPayload);
    answerEvents(200);
    tolvan::service_library::LogCapture log;
    startProxy();
    releaseEvents();
    ASSERT_TRUE(pump([&log] { return log.contains("Successfully sent campaign message."); }));
    EXPECT_EQ(cdn.contentService().requestsTo(campaignEvents).size(), 1U);
    EXPECT_EQ(stored(), Optional<std::string>(storedPayload)) << "sent again at every log-in";
    EXPECT_TRUE(reports->reports().empty() && reports->typedReports().empty());
}

TEST_F(ClientCoreCampaignsTest, ALogInCampaignThatFailsIsReportedAndStoredAgain)
{
    tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(storedPayload);
    answerEvents(500);
    tolvan::service_library::LogCapture log;
    startProxy();
    // Read at the core's initialisation; the failure stores what was read then.
    tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(tolvan::fundamentals::nullOpt);
    releaseEvents();
    const std::string line = "Failure during sending campaign message, " + campaignText + ": ";
    ASSERT_TRUE(pump([&log, &line] { return log.contains(line); }));
    // The line comes first; the reports and the store follow on the failure's thread.
    ASSERT_TRUE(pump([this] { return reportDetails().size() >= 2 && stored().hasValue(); }));
    EXPECT_EQ(log.count(line), 1U);
    EXPECT_EQ(stored(), Optional<std::string>(storedPayload));
    EXPECT_EQ(reportDetails(),
              (std::vector<std::string>{
                  "Campaign-Payload-Failure: Failure during sending campaign message: " + campaignText,
                  "client_initialization_failed: Failure during sending campaign message: " + campaignText}));
}

TEST_F(ClientCoreCampaignsTest, ALogInCampaignWhoseCoreNeverStartsFailsAfterADay)
{
    tolvan::test_support::ManualClock<std::chrono::steady_clock> clock;
    createProxy({}, {}, [&clock](ClientCoreProxyParts& parts) { parts.waitClock = &clock; });
    tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(storedPayload);
    tolvan::service_library::LogCapture log;
    proxy->scheduleSendCampaignParameters();
    tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(tolvan::fundamentals::nullOpt);
    const std::string line = "Failure during sending campaign message, " + campaignText + ": ";
    // The wait may begin after any one step of the clock, so every check moves it a day on.
    ASSERT_TRUE(pump([&log, &line, &clock] {
        clock.advance(std::chrono::hours(24));
        return log.contains(line);
    }));
    EXPECT_EQ(stored(), Optional<std::string>(storedPayload));
    EXPECT_TRUE(cdn.contentService().requestsTo(campaignEvents).empty());
}

TEST_F(ClientCoreCampaignsTest, ACampaignSentWhileSignedInIsClearedOnlyAfterItWasSent)
{
    releaseEvents();
    startProxy();
    struct Row {
        int status;
        std::string line;
        bool cleared;
    };
    const std::vector<Row> rows = {
        // A refused event holds the service's later requests back for a while: it comes last.
        {200, "Successfully sent campaign message.", true},
        {500, "Failure during scheduled sending campaign message, " + campaignText + ": ", false},
    };
    for (const auto& row : rows) {
        tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(storedPayload);
        cdn.contentService().on(campaignEvents, [status = row.status](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(status, "{}");
        });
        tolvan::service_library::LogCapture log;
        core().scheduleSendCampaignMessage(campaignText);
        ASSERT_TRUE(pump([&log, &row] { return log.contains(row.line); })) << row.status;
        EXPECT_EQ(log.count(row.line), 1U) << row.status;
        EXPECT_EQ(stored().hasValue(), !row.cleared) << row.status;
    }
    EXPECT_TRUE(reports->reports().empty()) << "a failure while signed in is only logged";
}

// A campaign whose request the client's stop refuses is no fault: an Info line says it is not sent,
// no Error line is made, nothing is reported and the campaign stays stored for the next log-in.
TEST_F(ClientCoreCampaignsTest, ACampaignTheStopRefusesIsNotSentWithoutAnError)
{
    releaseEvents();
    answerEvents(200);
    tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(storedPayload);
    http->abortAllRequests();
    const std::string notSent = "The campaign message " + campaignText + " is not sent: the client stops (";
    tolvan::service_library::LogCapture log;
    // The lines of the two campaigns' ends, whichever level they came at.
    const auto ended = [&log, &notSent] {
        return log.count(notSent) + log.count("Failure during sending campaign message, ") +
               log.count("Failure during scheduled sending campaign message, ");
    };
    startProxy();
    ASSERT_TRUE(pump([&ended] { return ended() >= 1; }));
    core().scheduleSendCampaignMessage(campaignText);
    ASSERT_TRUE(pump([&ended] { return ended() >= 2; }));
    EXPECT_EQ(log.count(notSent), 2U);
    EXPECT_EQ(tolvan::test_support::linesAt(log, tolvan::service_library::Logger::PriorityError),
              std::vector<std::string>{});
    EXPECT_EQ(stored(), Optional<std::string>(storedPayload)) << "kept for the next log-in";
    EXPECT_TRUE(reports->reports().empty() && reports->typedReports().empty());
    EXPECT_TRUE(cdn.contentService().requestsTo(campaignEvents).empty());
}

}  // namespace
}  // namespace TolvanClient
