#include "metrics/MetricsApi.h"
#include "metrics/UserVisitTracker.h"
#include "metrics/internals/MetricsRequests.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StdChronoClock.h"
#include "http/SynchronousRequest.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/ManualClock.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <memory>
#include <set>
#include <string>

namespace tolvan::metrics {
namespace {

using test_support::backendStandIn;

// MetricsApi keeps only a view of the client id, so the tests pass this long-lived string and not
// a temporary.
const std::string metricsApiTestClient = "client-7";
const std::string metricsApiTestPath = "/clients/" + metricsApiTestClient + "/events";

// The extract throws when the text is valid JSON but not an object, which fails the test.
Poco::JSON::Object::Ptr metricsApiParsed(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

// Collects only the top-level names, so a test can compare the exact set of keys and notice an
// unexpected one.
std::set<std::string> metricsApiKeys(const Poco::JSON::Object& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object) {
        keys.insert(key);
    }
    return keys;
}

TEST(MetricsRequestsTest, TheBodyHasThePayloadAndOnlyTheObjectsGiven)
{
    const Payload payload = createPayload("client_focused", "2026-12-28T06:00:00Z", "u-1");
    auto request = internals::requests::createNativeMetricsPostRequest(
        metricsApiTestClient, false, timeouts::requestTimeout, payload, fundamentals::nullOpt, fundamentals::nullOpt,
        fundamentals::nullOpt, nullptr);
    EXPECT_EQ(metricsApiKeys(*metricsApiParsed(request.content.toStdString())),
              (std::set<std::string>{"type", "date", "uuid"}));
    // None of the values used here contains a space, so one in the text could only come from the
    // JSON writer.
    EXPECT_EQ(request.content.toStdString().find(' '), std::string::npos) << "compact";
    EXPECT_EQ(request.path.toStdString(), "clients/client-7/events");
    EXPECT_EQ(request.method, http::HttpMethod::Post);
    EXPECT_EQ(request.timeout, std::chrono::seconds(15));
    EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);

    // The shared pointer takes ownership of the new object.
    Poco::SharedPtr<Poco::JSON::Object> campaign = new Poco::JSON::Object();
    campaign->set("source", "mail");
    request = internals::requests::createNativeMetricsPostRequest(
        metricsApiTestClient, true, timeouts::shutdownTimeout, payload, createHeadersData("i-1", std::string("v-1")),
        fundamentals::nullOpt, fundamentals::nullOpt, campaign);
    const auto body = metricsApiParsed(request.content.toStdString());
    // No meta texts are given, so the campaign alone has to bring the "meta" object into being.
    EXPECT_EQ(metricsApiKeys(*body->getObject("meta")), (std::set<std::string>{"campaign"}));
    EXPECT_EQ(body->getObject("meta")->getObject("campaign")->getValue<std::string>("source"), "mail");
    EXPECT_EQ(request.timeout, std::chrono::seconds(3));
    EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
    EXPECT_EQ(request.headers.find("X-Instance")->second, "i-1");
    EXPECT_EQ(request.headers.find("X-Visit")->second, "v-1");
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
}

TEST(MetricsRequestsTest, HeadersCarryTheVisitOnlyWhenThereIsOne)
{
    EXPECT_EQ(createHeadersData("i", fundamentals::nullOpt), (Headers{{"X-Instance", "i"}}));
    EXPECT_EQ(createHeadersData("i", std::string("v")), (Headers{{"X-Instance", "i"}, {"X-Visit", "v"}}));
}

class MetricsApiTest : public testing::Test {
protected:
    MetricsApiTest()
    {
        backendStandIn().clearRequests();
        answer(204, "");
        reports().initialise(
            fundamentals::stdChronoClock, true, [] { return std::string("https://events.invalid"); }, "master",
            "Tolvan", fundamentals::Version(1, 0, 0, 0), "test-client");
        // Members are initialised before the constructor body runs, so the recorder already exists
        // here.
        reports().setTransport(m_recorder);
    }
    ~MetricsApiTest() override
    {
        reports().setTransport(nullptr);
        reports().uninitialise();
        backendStandIn().off(metricsApiTestPath);
    }

    static problem_reports::ProblemReportSender& reports() { return problem_reports::ProblemReportSender::instance(); }

    void answer(int status, const std::string& body)
    {
        // The handler holds its own copies of the status and body, because it runs after this
        // function has returned.
        backendStandIn().on(metricsApiTestPath, [status, body](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::text(status, body);
        });
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_recorder =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    fundamentals::AbortSignal m_abort;
    test_support::StandInClient m_signedOut;
    test_support::SignedInStandInClient m_signedIn{42};
};

TEST_F(MetricsApiTest, A204IsSuccessAndAnyOtherStatusFailsWithItsBody)
{
    MetricsApi api(m_abort, m_signedIn.sender(), metricsApiTestClient);
    api.sendFrontendMetrics(true, "view_focused", "d", "u", fundamentals::nullOpt);
    const auto posted = backendStandIn().requestsTo(metricsApiTestPath);
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].header("Authorization"),
              std::optional<std::string>(std::string("Bearer ") + test_support::SignedInStandInClient::accessToken));
    EXPECT_EQ(metricsApiKeys(*metricsApiParsed(posted[0].body)), (std::set<std::string>{"type", "date", "uuid"}));

    // A success code other than 204 must fail as well, and the body has to show up in the message.
    answer(200, "x");
    // A try block instead of an EXPECT_THROW, since both the text and the status carried by the
    // exception are examined.
    try {
        api.sendFrontendMetrics(true, "view_focused", "d", "u", fundamentals::nullOpt);
        ADD_FAILURE() << "a 200 passed";
    } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
        EXPECT_THAT(error.what(),
                    testing::HasSubstr("HTTP status is not 204. Error content: 'x', response code: 200 - OK."));
        EXPECT_EQ(error.status(), fundamentals::Optional<http::HttpStatusCode>(http::HttpStatusCode::Ok));
    }
}

TEST_F(MetricsApiTest, AnEventNeedingAUserIsRefusedAndReportedWhenNobodyIsSignedIn)
{
    MetricsApi api(m_abort, m_signedOut.sender(), metricsApiTestClient);
    EXPECT_FALSE(api.canAuthorizeRequests());
    EXPECT_THAT(test_support::errorMessageOf([&] {
                    api.sendNativeMetrics(true, timeouts::requestTimeout, createPayload("game_launched", "d", "u"),
                                          fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt, nullptr);
                }),
                testing::HasSubstr("Event game_launched requires authorization, but user is logged out."));
    // One refusal makes one report, with the event's type as its context.
    const auto typed = m_recorder->typedReports();
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].subtype(), "insights_event_missing_auth");
    EXPECT_EQ(typed[0].properties().at("context"), "game_launched");
    // No hits at the backend shows that the refusal comes before anything is sent.
    EXPECT_EQ(backendStandIn().hits(metricsApiTestPath), 0U);

    // Without authorization the same user's event goes out, without a token.
    api.sendNativeMetrics(false, timeouts::requestTimeout, createPayload("client_focused", "d", "u"),
                          fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt, nullptr);
    const auto posted = backendStandIn().requestsTo(metricsApiTestPath);
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_FALSE(posted[0].header("Authorization").has_value());

    // A payload without a type is named "<NULL>".
    EXPECT_THAT(test_support::errorMessageOf([&] { api.verifyAuthorization(fundamentals::nullOpt); }),
                testing::HasSubstr("Event <NULL> requires authorization"));
}

TEST(UserVisitTrackerTest, AVisitGoesOnWithinAMinuteOfItsEndAndANewOneStartsAfter)
{
    test_support::ManualSteadyClock clock;
    UserVisitTracker tracker(clock);
    EXPECT_FALSE(tracker.visitId().hasValue());
    tracker.startVisitTracking("a");
    // No time has passed since construction, which counts as the last end, so the first id is
    // kept.
    tracker.startVisitTracking("b");
    EXPECT_EQ(tracker.visitId(), fundamentals::Optional<std::string>("a")) << "within a minute of construction";
    clock.advance(std::chrono::seconds(10));
    tracker.endVisitTracking();
    // 59 seconds after the end at second 10 is still below the limit of 60: "c" is ignored, and
    // the length runs from second 0 to second 69.
    clock.advance(std::chrono::seconds(59));
    tracker.startVisitTracking("c");
    EXPECT_EQ(tracker.visitId(), fundamentals::Optional<std::string>("a"));
    EXPECT_EQ(tracker.visitLength(), 69) << "the time away counts";
    tracker.endVisitTracking();
    // Exactly 60 seconds is no longer within the limit, so "d" begins a new visit whose length
    // starts again at 0.
    clock.advance(std::chrono::seconds(60));
    tracker.startVisitTracking("d");
    EXPECT_EQ(tracker.visitId(), fundamentals::Optional<std::string>("d"));
    EXPECT_EQ(tracker.visitLength(), 0);
    // 2.5 seconds are cut to 2, not rounded to 3.
    clock.advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(tracker.visitLength(), 2);
}

}  // namespace
}  // namespace tolvan::metrics
