#include "client_metrics/internals/MetricsSender.h"
#include "client_metrics/FirstRunMetrics.h"

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/StringAlgorithms.h"
#include "metrics/MetricsApi.h"
#include "preferences/InstallationSource.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ErrorMessageOf.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tolvan::client_metrics::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::metrics::ClientFocusTriggerType;
using fundamentals::metrics::UserActionType;
using test_support::backendStandIn;

std::string metricsSenderTestPath()
{
    return "/clients/" + fundamentals::constants::environment::tolvanClientClientId() + "/events";
}

// Throws on text that is not JSON or not an object, so a malformed body fails the test where it is
// read.
Poco::JSON::Object::Ptr metricsSenderParsed(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

class MetricsSenderTest : public testing::Test {
protected:
    MetricsSenderTest()
    {
        backendStandIn().clearRequests();
        backendStandIn().on(metricsSenderTestPath(), [this](const test_support::RecordedRequest&) {
            // Read at each request, so a test can change the answer by storing another status.
            return test_support::ScriptedResponse::text(m_status.load(), "");
        });
        reports().initialise(
            fundamentals::stdChronoClock, true, [] { return std::string("https://events.invalid"); }, "master",
            "Tolvan", fundamentals::Version(1, 0, 0, 0), "test-client");
        // Puts the recorder in place of the transport, so reports raised by a test are kept in
        // memory for it to count.
        reports().setTransport(m_recorder);
    }
    // Detaches the recorder before the report sender is closed down. The handler goes as well,
    // because it captures this; off() works by path, so it also removes a handler that a test has
    // put in its place.
    ~MetricsSenderTest() override
    {
        reports().setTransport(nullptr);
        reports().uninitialise();
        backendStandIn().off(metricsSenderTestPath());
    }

    static problem_reports::ProblemReportSender& reports() { return problem_reports::ProblemReportSender::instance(); }

    // The bodies posted so far, parsed.
    static std::vector<test_support::RecordedRequest> posted()
    {
        return backendStandIn().requestsTo(metricsSenderTestPath());
    }

    std::atomic<int> m_status{204};
    // Shared, because the report sender is handed the same object that the tests read from.
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_recorder =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    // Declared before the two senders, since members are built in this order and both senders are
    // constructed with it.
    fundamentals::AbortSignal m_abort;
    test_support::StandInClient m_signedOutClient;
    test_support::SignedInStandInClient m_signedInClient{42};
    // Each sender is tied to its own client, so the choice of sender in a test decides whether
    // there is a user.
    MetricsSender m_signedOut{m_abort, m_signedOutClient.sender()};
    MetricsSender m_signedIn{m_abort, m_signedInClient.sender()};
};

TEST_F(MetricsSenderTest, SignedOutEventsThatNeedAUserAreRefusedAfterTheirReport)
{
    // Pairs the type expected in the error message with the call that raises the event. The last
    // row differs from view_focused, which the next test sends without a user, by its ending
    // alone: the exemption belongs to the exact name and not to page events in general.
    const std::vector<std::pair<std::string, std::function<void(MetricsSender&)>>> rows{
        {"game_launched",
         [](auto& s) { s.sendGameLaunchedMetricsData("d", "u", GameReleaseKey("steam_1"), fundamentals::nullOpt); }},
        {"client_authorized",
         [](auto& s) {
             s.sendClientAuthorizedMetricsData("d", "u", fundamentals::metrics::AuthorizationType::Manual,
                                               presence::Presence::Online);
         }},
        {"user_presence_changed", [](auto& s) { s.sendUserPresenceChanged("d", "u", presence::Presence::Invisible); }},
        {"platform_connected",
         [](auto& s) {
             s.sendPlatformConnectedMetricsData(
                 "d", "u", external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform("steam"), "s1"));
         }},
        {"product_download_finished", [](auto& s) { s.sendCdnMetricsData("d", "u", Poco::JSON::Object()); }},
        {"view_focused_x",
         [](auto& s) { s.sendFrontendMetricsData("d", "u", "view_focused_x", fundamentals::nullOpt); }},
    };
    for (const auto& row : rows) {
        const std::string& type = row.first;
        const auto& raise = row.second;
        // Names the row in a failure, since the rows share the same assertion.
        SCOPED_TRACE(type);
        EXPECT_THAT(test_support::errorMessageOf([&] { raise(m_signedOut); }),
                    testing::HasSubstr("Event " + type + " requires authorization, but user is logged out."));
    }
    // The report's kind is cooled down: only the first refusal is reported.
    const auto typed = m_recorder->typedReports();
    // Six refusals, one report. Its context is game_launched because that row comes first, so
    // moving the rows changes the value expected below.
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].subtype(), "insights_event_missing_auth");
    EXPECT_EQ(typed[0].properties().at("context"), "game_launched");
    EXPECT_TRUE(posted().empty());
}

TEST_F(MetricsSenderTest, SignedOutFocusBlurClosingAndViewFocusedGoWithoutAToken)
{
    m_signedOut.sendClientBlurMetricsData("d", "u1", UserActionType::Minimized, 12);
    m_signedOut.sendClientClosedMetricsData("d", "u2", 0);
    m_signedOut.sendClientFocusMetricsData("d", "u3", ClientFocusTriggerType::Tray);
    m_signedOut.sendFrontendMetricsData("d", "u4", "view_focused", fundamentals::nullOpt);
    // The calls above return after their request is made, so the four requests stand in call order
    // and can be picked by index.
    const auto requests = posted();
    ASSERT_EQ(requests.size(), 4U);
    for (const auto& request : requests) {
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.body;
    }
    const auto blur = metricsSenderParsed(requests[0].body);
    EXPECT_EQ(blur->getValue<std::string>("type"), "client_blurred");
    EXPECT_EQ(blur->getObject("data")->getValue<std::string>("blur_type"), "minimized");
    // The number 12 is sent as text.
    EXPECT_EQ(blur->getObject("data")->getValue<std::string>("session_time"), "12");
    const auto closed = metricsSenderParsed(requests[1].body)->getObject("data");
    EXPECT_EQ(closed->getValue<std::string>("blur_type"), "app_closed");
    // A session of zero seconds is sent as "0" and not left out.
    EXPECT_EQ(closed->getValue<std::string>("session_time"), "0");
    EXPECT_EQ(metricsSenderParsed(requests[2].body)->getObject("data")->getValue<std::string>("focus_trigger"), "tray");
    EXPECT_EQ(metricsSenderParsed(requests[3].body)->getValue<std::string>("type"), "view_focused");
    // Going without a token is allowed for these events, so they leave no missing-authorization
    // report, unlike the refused ones.
    EXPECT_TRUE(m_recorder->typedReports().empty());

    // Signed in, the same events carry the user's token.
    m_signedIn.sendClientFocusMetricsData("d", "u5", ClientFocusTriggerType::Notification);
    // The same kind of event was sent without the header above, so the token depends on the client
    // and not on the event type.
    EXPECT_TRUE(posted().back().header("Authorization").has_value());
}

TEST_F(MetricsSenderTest, AFailedInstallationNeedsAReasonAndASuccessfulOneMayCarryOne)
{
    // An empty reason is refused just like a missing one.
    for (const auto& reason : {fundamentals::Optional<std::string>(), fundamentals::Optional<std::string>("")}) {
        EXPECT_EQ(test_support::errorMessageOf([&] {
                      m_signedIn.sendGameInstalledMetricsData("d", "u", GameReleaseKey("steam_1"), false, reason);
                  }),
                  "If success is false, reason has to exist.");
    }
    // The check comes before the request, so neither refused call has reached the backend.
    EXPECT_TRUE(posted().empty());
    // With success set, a reason is optional and is passed on as fail_reason.
    m_signedIn.sendGameInstalledMetricsData("d", "u", GameReleaseKey("steam_1"), true, std::string("slow"));
    m_signedIn.sendGameLaunchedMetricsData("d", "u", GameReleaseKey("qov_2"),
                                           fundamentals::StreamingPlatform::AmazonLuna);
    const auto requests = posted();
    ASSERT_EQ(requests.size(), 2U);
    const auto installed = metricsSenderParsed(requests[0].body)->getObject("data");
    // The platform is not a parameter of the call: it comes from the release key, so steam_1 gives
    // steam.
    EXPECT_EQ(installed->getValue<std::string>("platform"), "steam");
    EXPECT_EQ(installed->getValue<std::string>("release_key"), "steam_1");
    // The flag travels as the text "true", not as a JSON boolean.
    EXPECT_EQ(installed->getValue<std::string>("success"), "true");
    EXPECT_EQ(installed->getValue<std::string>("fail_reason"), "slow");
    const auto launched = metricsSenderParsed(requests[1].body)->getObject("data");
    EXPECT_EQ(launched->getValue<std::string>("cloud_streaming"), "amazon_luna");
}

TEST_F(MetricsSenderTest, ACampaignThatDoesNotDecodeIsLeftOutAndTheEventStillGoes)
{
    const service_library::LogCapture log;
    // The text is not valid base64 JSON, so decoding fails. That is logged with the text itself,
    // and the launch event is sent without a campaign.
    m_signedOut.sendClientLaunchMetricsData("d", "u", fundamentals::metrics::ClientLaunchType::Autostart,
                                            std::string("not base64 json"));
    EXPECT_TRUE(log.contains("Failed to decode campaign: not base64 json. Error "));
    // The valid form: base64 around a JSON object that has the campaign as one member beside
    // others.
    const std::string campaign =
        fundamentals::string_algorithms::toBase64(R"({"campaign":{"source":"mail"},"login_parameters":"x"})");
    m_signedOut.sendClientLaunchMetricsData("d", "u", fundamentals::metrics::ClientLaunchType::Manual, campaign);
    const auto requests = posted();
    ASSERT_EQ(requests.size(), 2U);
    const auto first = metricsSenderParsed(requests[0].body);
    // Nothing else would stand in meta here, so the whole member is absent rather than empty.
    EXPECT_FALSE(first->has("meta"));
    EXPECT_EQ(first->getObject("data")->getValue<std::string>("launch_type"), "autostart");
    const auto second = metricsSenderParsed(requests[1].body);
    // The inner campaign object is what arrives: source stands directly under meta.campaign,
    // without a second campaign level around it.
    EXPECT_EQ(second->getObject("meta")->getObject("campaign")->getValue<std::string>("source"), "mail");
}

TEST_F(MetricsSenderTest, SettingsChangesNeedAValueAndATextKey)
{
    // The two objects each lack one of the two fields, so each refusal can be told apart by its
    // message.
    Poco::JSON::Object noValue;
    noValue.set("key", "language");
    EXPECT_EQ(test_support::errorMessageOf([&] { m_signedIn.sendSettingsChangedMetricsData("d", "u", noValue); }),
              "Settings changed JSON doesn't have 'value' field.");
    Poco::JSON::Object noKey;
    // The value here is a boolean, and the refusal is about the key alone.
    noKey.set("value", true);
    EXPECT_THAT(test_support::errorMessageOf([&] { m_signedIn.sendSettingsChangedMetricsData("d", "u", noKey); }),
                testing::HasSubstr("extracting key from settings JSON"));
    // Both objects are refused before a request is made.
    EXPECT_TRUE(posted().empty());
}

TEST_F(MetricsSenderTest, TheFirstRunEventCarriesTheInstanceAndItsSourceButNoData)
{
    // Sent without a user: this event needs no token either. The empty optional stands for no
    // campaign.
    m_signedOut.sendClientFirstRunMetricsData("d", "u", fundamentals::nullOpt, "instance-1",
                                              preferences::InstallationSource("amazonLuna"));
    const auto requests = posted();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("X-Instance"), std::optional<std::string>("instance-1"));
    const auto body = metricsSenderParsed(requests[0].body);
    EXPECT_EQ(body->getValue<std::string>("type"), "client_zero_setup_completed");
    // The data member is left out altogether, not sent as an empty object.
    EXPECT_FALSE(body->has("data"));
    const auto meta = body->getObject("meta");
    EXPECT_EQ(meta->getValue<std::string>("installation_source"), "amazonLuna");
    // meta is present because of the installation source, so a missing campaign removes its own
    // member and nothing more.
    EXPECT_FALSE(meta->has("campaign"));
}

TEST_F(MetricsSenderTest, TheFirstRunSendLogsAFailureAndNeverThrows)
{
    // Makes the backend answer with a server error, so the send fails and its failure has to end
    // in the log, not in an exception for the caller.
    m_status = 500;
    const service_library::LogCapture log;
    EXPECT_NO_THROW(sendFirstRunMetrics(fundamentals::nullOpt, preferences::InstallationSource("qov")));
    EXPECT_TRUE(log.contains("Failed to send first run client metrics. Error ")) << testing::PrintToString(log.lines());
}

// The first start waits for its event only so long: a service that takes the request and never
// answers costs the bound, not the five attempts of 15 s.
TEST_F(MetricsSenderTest, TheBoundedFirstRunSendGivesUpOnAServiceThatNeverAnswers)
{
    // Replaces the fixture's handler for the same path. Each request is taken and then held
    // without an answer until releaseStalls().
    backendStandIn().on(metricsSenderTestPath(), [](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse stalled = test_support::ScriptedResponse::text(204, "");
        stalled.fault = test_support::TransportFault::Stall;
        return stalled;
    });
    const service_library::LogCapture log;
    // Real time, because the bound given below is waited out for real.
    const auto started = std::chrono::steady_clock::now();
    sendFirstRunMetricsWithin(fundamentals::nullOpt, preferences::InstallationSource("qov"), std::chrono::seconds(1));
    const auto took = std::chrono::steady_clock::now() - started;
    // Comes after the time is taken, so letting the held request go does not count towards the
    // measured duration.
    backendStandIn().releaseStalls();
    // The bound of one second appears in the message as 1000 ms.
    EXPECT_TRUE(log.contains("The first run client metrics were not sent within 1000 ms; the send is given up."))
        << testing::PrintToString(log.lines());
    // Shorter than one attempt's time-out, however loaded the machine: the bound ended the wait.
    EXPECT_LT(took, metrics::timeouts::requestTimeout);
    // An aborted send is no failure of its own.
    EXPECT_FALSE(log.contains("Failed to send first run client metrics"));
}

TEST_F(MetricsSenderTest, TheBoundedFirstRunSendPostsTheEventOfAServiceThatAnswers)
{
    const service_library::LogCapture log;
    sendFirstRunMetricsWithin(fundamentals::nullOpt, preferences::InstallationSource("qov"), std::chrono::minutes(5));
    // Read without waiting: the bounded send returns after the event has been posted.
    const auto requests = posted();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(metricsSenderParsed(requests[0].body)->getValue<std::string>("type"), "client_zero_setup_completed");
    // Neither the line for a send given up nor the one for a failed send may appear after a
    // success.
    EXPECT_FALSE(log.contains("were not sent within")) << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("Failed to send first run client metrics"));
}

}  // namespace
}  // namespace tolvan::client_metrics::internals
