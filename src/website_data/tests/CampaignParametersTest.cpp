#include "website_data/CampaignParameters.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/StringAlgorithms.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ErrorMessageOf.h"
#include "json/JsonError.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::website_data {
namespace {

using fundamentals::string_algorithms::toBase64;

constexpr const char* campaignEventsPath = "/namespaces/tolvan-client/events";

const std::string fullCampaignPayload = toBase64(R"({"login_parameters":"x=1","campaign":{"id":7}})");

TEST(CampaignPayloadTest, BothMembersComeOutOfAPayload)
{
    // The campaign comes back as JSON text, but the login parameters come back as the bare string
    // value without its JSON quotes.
    EXPECT_EQ(extractCampaign(fullCampaignPayload), R"({"id":7})");
    EXPECT_EQ(extractCampaignLogInPayload(fullCampaignPayload), "x=1");
    EXPECT_EQ(campaignPayload(fullCampaignPayload), fundamentals::Optional<std::string>("x=1"));
}

TEST(CampaignPayloadTest, UnreadablePayloadsFailWithTheirOwnErrors)
{
    const std::string plainJson = R"({"login_parameters":"x=1","campaign":{"id":7}})";
    const std::string noCampaign = toBase64(R"({"login_parameters":"x=1"})");
    const std::string campaignText = toBase64(R"({"login_parameters":"x=1","campaign":"seven"})");
    // An empty logIn means the login part must still be readable and give "x=1"; otherwise it is
    // text the error must contain.
    struct Row {
        std::string payload;
        std::string logIn;
        std::string campaign;
    };
    // The first payload is not Base64, so both extractors fail at decoding and quote the whole
    // input. The other three decode well and fail later, on a member that is missing or has the
    // wrong type, with the extractor's name in the message.
    const std::vector<Row> rows = {
        {plainJson, "Failed to extract payload out of '" + plainJson + "'.",
         "Failed to extract campaign data object out of '" + plainJson + "'."},
        {noCampaign, "", "extractCampaign"},
        {campaignText, "", "extractCampaign"},
        {toBase64("{}"), "extractCampaignLogInPayload", "extractCampaign"},
    };
    for (const Row& row : rows) {
        if (row.logIn.empty()) {
            // A missing or mistyped campaign does not stop the login parameters from being read,
            // so the two extractors must stay independent.
            EXPECT_EQ(extractCampaignLogInPayload(row.payload), "x=1");
        } else {
            EXPECT_THAT(test_support::errorMessageOf([&] { extractCampaignLogInPayload(row.payload); }),
                        testing::HasSubstr(row.logIn));
        }
        EXPECT_THAT(test_support::errorMessageOf([&] { extractCampaign(row.payload); }),
                    testing::HasSubstr(row.campaign));
    }
    EXPECT_THROW(static_cast<void>(extractCampaign(noCampaign)), json::JsonError);
}

class CampaignReportsTest : public testing::Test {
protected:
    // m_reports has its initializer run before this body, so the sender receives a live transport.
    CampaignReportsTest() { problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports); }
    ~CampaignReportsTest() override
    {
        // Without this, the singleton would keep sending later tests' reports to this fixture's
        // transport.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

// campaignPayload does not let the extraction error out: it turns it into an empty result, one log
// line and one report of each kind.
TEST_F(CampaignReportsTest, AnUnreadablePayloadIsLoggedAndReportedOnceInBothForms)
{
    service_library::LogCapture log;
    EXPECT_FALSE(campaignPayload(std::string("not base64 {")).hasValue());
    // The log wording has a comma and a trailing ". ", while both reports use a colon, so the
    // texts have to be changed separately.
    EXPECT_EQ(log.count("Failed reading campaign payload, not base64 {. "), 1U);
    const auto reports = m_reports->reports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].type(), "Campaign-Payload-Failure");
    EXPECT_EQ(reports[0].properties().at("details"), "Failed reading campaign payload: not base64 {");
    const auto typed = m_reports->typedReports();
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].type(), "client_initialization_failed");
    EXPECT_EQ(typed[0].subtype(), "campaign_payload_failure");
    EXPECT_EQ(typed[0].properties().at("cpp_error_message"), "Failed reading campaign payload: not base64 {");
    EXPECT_EQ(typed[0].properties().count("process_return_code"), 0U);
}

// An absent payload gives the same empty result as an unreadable one; only the silent log and the
// missing reports tell the two cases apart.
TEST_F(CampaignReportsTest, NoPayloadIsNoFailure)
{
    service_library::LogCapture log;
    EXPECT_FALSE(campaignPayload(fundamentals::nullOpt).hasValue());
    EXPECT_EQ(log.count("campaign"), 0U);
    EXPECT_TRUE(m_reports->reports().empty());
    EXPECT_TRUE(m_reports->typedReports().empty());
}

class CampaignEventTest : public testing::Test {
protected:
    // Requests recorded by earlier tests would otherwise be counted by the size checks below.
    CampaignEventTest() { test_support::backendStandIn().clearRequests(); }
    ~CampaignEventTest() override { test_support::backendStandIn().off(campaignEventsPath); }

    void answer(int status, const std::string& body)
    {
        // Status and body are captured by value because the handler runs after answer() has
        // returned.
        test_support::backendStandIn().on(campaignEventsPath, [status, body](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::json(status, body);
        });
    }

    test_support::SignedInStandInClient m_client{12};
    fundamentals::AbortSignal m_abort;
};

TEST_F(CampaignEventTest, TheEventCarriesTheCampaignAsAStringForTheSignedInUser)
{
    answer(200, "{}");
    sendCampaign(m_client.sender(), extractCampaign(fullCampaignPayload), m_abort, std::chrono::seconds(10));
    const auto sent = test_support::backendStandIn().requestsTo(campaignEventsPath);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "POST");
    // The body is an array with one event, and the campaign sits in it as a string, not as a
    // nested object. That is why the quotes of {"id":7} arrive escaped.
    EXPECT_EQ(sent[0].body, R"([{"user_id":"12","type":"poked","meta":{"campaign":"{\"id\":7}"}}])");
    EXPECT_EQ(sent[0].header("Authorization"),
              std::string("Bearer ") + test_support::SignedInStandInClient::accessToken);

    // Cache use and timeout are not checked on the recorded request, so the request is built
    // directly to look at them.
    const http::HttpRequest request = internal::campaignBiRequest("12", "{}", std::chrono::seconds(3));
    EXPECT_FALSE(request.useETagCache);
    EXPECT_EQ(request.timeout, std::chrono::seconds(3));
    EXPECT_EQ(request.path.toStdString(), "namespaces/tolvan-client/events");
}

TEST_F(CampaignEventTest, ARefusedEventThrowsWithItsStatusAndBody)
{
    answer(400, "bad event");
    // "Ready" shows that the exchange itself finished, so the status 400 alone is what makes the
    // call throw.
    EXPECT_THAT(test_support::errorMessageOf(
                    [this] { sendCampaign(m_client.sender(), R"({"id":7})", m_abort, std::chrono::seconds(10)); }),
                testing::StartsWith("Failed to send campaign request: {\"id\":7}, result: Ready, response code: "
                                    "'400', response content bad event."));
}

TEST_F(CampaignEventTest, AnAbortedSendReturnsWhateverTheAnswer)
{
    answer(400, "bad event");
    // The signal is raised before the send. The same 400 that throws in the test above is then
    // ignored, so a normal return does not prove that the event was accepted.
    m_abort.signal(fundamentals::AbortReason{});
    EXPECT_NO_THROW(sendCampaign(m_client.sender(), R"({"id":7})", m_abort, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tolvan::website_data
