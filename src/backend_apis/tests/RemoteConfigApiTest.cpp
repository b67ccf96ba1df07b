#include "backend_apis/RemoteConfigApi.h"
#include "backend_apis/BackendEndpoint.h"

#include "client_base/ClientIdentity.h"
#include "communication/Actions.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/Version.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LogicErrorOf.h"
#include "test_support/RemoteConfigRoutes.h"

#include <gmock/gmock.h>

#include <functional>

namespace tolvan::backend_apis {
namespace {

using test_support::RemoteConfigRoutes;
using ClientDocument = RemoteConfigRoutes::ClientDocument;
using ProductDocument = RemoteConfigRoutes::ProductDocument;

std::string remoteConfigComponentVersion()
{
    const std::string full = client_base::tolvanVersion().str(true);
    return full.substr(0, full.rfind('.'));
}

class RemoteConfigApiTest : public testing::Test {
protected:
    RemoteConfigApiTest()
    {
        test_support::backendStandIn().clearRequests();
        // The recorder is a member with an initializer, so it already exists when the body runs.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
    }
    ~RemoteConfigApiTest() override
    {
        // The report sender outlives the fixture; the reset keeps later tests from writing into
        // this test's recorder.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    // Makes a new object for each call, so whatever carries over between two fetches lies in the
    // client or the backend and not in the API object.
    RemoteConfigApi api() { return RemoteConfigApi(m_abort, m_client.sender()); }

    test_support::StandInClient m_client;
    fundamentals::AbortSignal m_abort;
    RemoteConfigRoutes m_routes{test_support::backendStandIn()};
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

TEST_F(RemoteConfigApiTest, TheRequestCarriesNoTokenALongTimeOutAndTheVersionWithoutItsBuild)
{
    const http::HttpRequest client = http_request::createRemoteConfigRequest(fundamentals::nullOpt);
    EXPECT_EQ(client.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_EQ(client.method, http::HttpMethod::Get);
    EXPECT_EQ(client.timeout, std::chrono::seconds(20));
    EXPECT_FALSE(client.useETagCache);
    EXPECT_EQ(client.path.toStdString(), "components/tolvan_client");
    EXPECT_EQ(client.endpoint.scheme, http::Scheme::Https);
    ASSERT_EQ(client.query.size(), 1U);
    EXPECT_EQ(client.query.begin()->first, "component_version");
    EXPECT_EQ(client.query.begin()->second, remoteConfigComponentVersion());
    const std::string version = remoteConfigComponentVersion();
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2);
    // A client ID adds two segments to the path; without one the path ends at the component.
    EXPECT_EQ(http_request::createRemoteConfigRequest(std::string("4711")).path.toStdString(),
              "components/tolvan_client/clients/4711");
    EXPECT_EQ(http_request::backendEndpoint("remote-config.example.invalid"),
              (http::ServiceEndpoint{http::Scheme::Https, "remote-config.example.invalid", 443}));

    // Now the same request goes through the real sender, to show that no token is added on the
    // way.
    ASSERT_TRUE(api().fetchClientRemoteConfig().hasValue());
    const auto sent = test_support::backendStandIn().requestsTo(RemoteConfigRoutes::clientPath);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_FALSE(sent[0].header("Authorization").has_value());
    EXPECT_EQ(sent[0].query, "component_version=" + remoteConfigComponentVersion());
}

// The text is kept exactly as received beside the values parsed from it. An invalid experiment is
// dropped with its own log line and does not spoil the document.
TEST_F(RemoteConfigApiTest, TheClientDocumentKeepsTheFirstDelayAndOnlyValidExperiments)
{
    service_library::LogCapture log;
    const auto configuration = api().fetchClientRemoteConfig();
    ASSERT_TRUE(configuration.hasValue());
    EXPECT_EQ(configuration->text, RemoteConfigRoutes::clientDocumentText(1));
    EXPECT_EQ(configuration->schedulingDelays, (std::map<std::int64_t, std::int64_t>{{24, 2}, {168, 12}}));
    using experiments::Experiment;
    using experiments::ExperimentId;
    // Two experiments survive, in this order, and three are refused. The last argument is
    // optional: empty for the first, 1 for the second.
    EXPECT_THAT(configuration->experiments,
                testing::ElementsAre(Experiment(ExperimentId("valid"), 3, fundamentals::nullOpt),
                                     Experiment(ExperimentId("decided"), 2, 1)));
    EXPECT_EQ(log.count("Failed to parse experiment '"), 3U);
    // An experiment needs two variants or more; the line quotes the refused JSON and the
    // comparison that failed.
    EXPECT_TRUE(log.contains(R"(Failed to parse experiment '{"id":"single","variantCount":1}': )"
                             "Experiment variant count is below the minimum: 1 < 2"));
}

// A missing and an empty document share one log line, while text that is no JSON and JSON without
// its content field each have their own.
TEST_F(RemoteConfigApiTest, UnusableClientDocumentsGiveNothingWithOneLine)
{
    struct Row {
        ClientDocument variant;
        std::string line;
    };
    const std::vector<Row> rows = {
        {ClientDocument::NotFound, "No remote config available (URL: https://"},
        {ClientDocument::Empty, "No remote config available (URL: https://"},
        {ClientDocument::NotJson, "Error when parsing client remote config."},
        {ClientDocument::NoContent, "Error in client remote config: Failed to locate JSON field 'content'"},
    };
    for (const Row& row : rows) {
        m_routes.setClientDocument(row.variant);
        // Cleared in each round, as is the log capture made below, so both counts of one belong to
        // the current row alone.
        test_support::backendStandIn().clearRequests();
        service_library::LogCapture log;
        EXPECT_FALSE(api().fetchClientRemoteConfig().hasValue()) << row.line;
        EXPECT_EQ(log.count(row.line), 1U) << row.line;
        // One hit: an unusable answer is not asked for again.
        EXPECT_EQ(test_support::backendStandIn().hits(RemoteConfigRoutes::clientPath), 1U) << row.line;
    }
}

// Without an operating system the call returns a pair, Windows first and macOS second. With one it
// returns that system's configuration alone.
TEST_F(RemoteConfigApiTest, AFullProductDocumentGivesBothPlatformsWithTheirInstallationRules)
{
    const fundamentals::ProductId product("1207658924");
    const auto [windows, macOs] = api().fetchConfiguration(product, "4711", "secret");
    EXPECT_TRUE(windows.isOverlaySupported());
    EXPECT_FALSE(macOs.isOverlaySupported());
    ASSERT_TRUE(windows.installation.hasValue());
    EXPECT_TRUE(windows.installation->installDlcsWithBaseGame);
    // The installation rules are equal for both platforms, whereas overlay support differs between
    // them.
    EXPECT_EQ(windows.installation, macOs.installation);
    const auto sent = test_support::backendStandIn().requests();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].path, "/components/tolvan_client/clients/4711");
    // The fourth value passed in must not show up in the query, where the request would expose it
    // as plain text.
    EXPECT_EQ(sent[0].query.find("secret"), std::string::npos);

    using fundamentals::platform::OperatingSystem;
    EXPECT_TRUE(api().fetchConfiguration(product, "4711", "secret", OperatingSystem::Win10).isOverlaySupported());
    EXPECT_FALSE(
        api().fetchConfiguration(product, "4711", "secret", OperatingSystem::MacOsSonoma).isOverlaySupported());
    // A system that is neither Windows nor macOS is a logic error and not an empty configuration.
    EXPECT_EQ(test_support::logicErrorOf(
                  [&] { api().fetchConfiguration(product, "4711", "", OperatingSystem::Unsupported); }),
              "Unknown operating system value: 21");
    // The refused system value sends no problem report either.
    EXPECT_TRUE(m_reports->reports().empty());
}

// The steps build on each other: the reports are read once, near the end, so their number also
// shows which failures sent none.
TEST_F(RemoteConfigApiTest, ProductDocumentFailuresThrowAndReport)
{
    const fundamentals::ProductId product("1207658924");
    // A configuration that knows nothing but its product, the expected result when the backend has
    // no document.
    const product_management::ProductConfiguration empty(product);

    m_routes.setProductDocument(ProductDocument::NotFound);
    const auto [windows, macOs] = api().fetchConfiguration(product, "4711", "");
    EXPECT_EQ(windows, empty);
    EXPECT_EQ(macOs, empty);
    EXPECT_TRUE(m_reports->reports().empty());

    // One missing platform is enough to refuse the whole document. The error names the platform
    // and quotes what was fetched.
    m_routes.setProductDocument(ProductDocument::OnlyWindows);
    EXPECT_THAT(test_support::logicErrorOf([&] { api().fetchConfiguration(product, "4711", ""); }),
                testing::HasSubstr("Remote product configuration for '1207658924' is missing configurations for the "
                                   "following platforms: MacOS. Fetched configuration: '{\"content\":"));

    service_library::LogCapture log;
    m_routes.setProductDocument(ProductDocument::Empty);
    // The answer was a 200, so the fetch is logged as done before the empty content is refused.
    // That is why the report further down carries response code 200.
    EXPECT_EQ(test_support::logicErrorOf([&] { api().fetchConfiguration(product, "4711", ""); }),
              "Remote product configuration for '1207658924' is empty!");
    EXPECT_TRUE(log.contains("Fetched product configuration for product '1207658924'."));

    // The older report of a type goes out once in ten minutes: the next failure's comes after them.
    problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
    // Must stay last among the answered fetches, because a server error makes the same client hold
    // back later requests of this path.
    m_routes.setProductDocument(ProductDocument::ServerError);
    EXPECT_THAT([&] { api().fetchConfiguration(product, "4711", ""); },
                testing::ThrowsMessage<error_handling::TracedError>(testing::HasSubstr("Response code '500'.")));

    const auto reports = m_reports->reports();
    // Only the empty document and the server error were reported, in this order. The document with
    // one platform came before both and would otherwise be the first entry. The check is fatal
    // because the entries are read by index below.
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0].type(), "Fetching-Product-Configuration-Failed");
    EXPECT_EQ(reports[0].properties().at("productId"), "1207658924");
    EXPECT_EQ(reports[0].properties().at("responseCode"), "200");
    EXPECT_THAT(reports[0].properties().at("details"), testing::EndsWith("\nerror: Fetched config is empty\n"));
    EXPECT_EQ(reports[1].properties().at("responseCode"), "500");
    EXPECT_THAT(reports[1].properties().at("details"), testing::EndsWith("\nerror: Fetching failed\n"));

    // The fetches above left their requests in the record; without this the last check could not
    // show that an empty client ID is refused before sending.
    test_support::backendStandIn().clearRequests();
    EXPECT_EQ(test_support::logicErrorOf([&] { api().fetchConfiguration(product, "", ""); }),
              "Empty client ID for product 1207658924 while fetching remote config");
    EXPECT_TRUE(test_support::backendStandIn().requests().empty());
}

}  // namespace
}  // namespace tolvan::backend_apis
