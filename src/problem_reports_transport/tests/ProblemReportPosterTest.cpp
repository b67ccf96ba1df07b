#include "problem_reports_transport/ProblemReportPoster.h"
#include "problem_reports_transport/tests/QtNetworkThreads.h"

#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "http/PlatformSetup.h"
#include "problem_reports/InitializationFailedType.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/LogCapture.h"
#include "test_support/CanonicalJson.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/ManualClock.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::problem_reports_transport {
namespace {

using fundamentals::nullOpt;
using problem_reports::InitializationFailedType;
using problem_reports::ProblemReportSender;
using test_support::HttpsStandIn;
using test_support::processEventsUntil;

const std::string posterTestClientId = "client-7";
const std::string posterTestEventsPath = "/clients/client-7/events";

// A report of the tests whose subtype the test chooses.
class PosterTestReport : public InitializationFailedType {
public:
    explicit PosterTestReport(std::string subtype)
        : InitializationFailedType(std::move(subtype), nullOpt, nullOpt, nullOpt)
    {
    }
};

// One that never wants to be sent.
class DecliningReport : public InitializationFailedType {
public:
    explicit DecliningReport(std::string subtype)
        : InitializationFailedType(std::move(subtype), nullOpt, nullOpt, nullOpt)
    {
    }
    // The sender asks the report itself before handing it over; this answer makes send() return
    // false.
    bool shouldSend() const override { return false; }
};

// The sender initialised against a stand-in of the client events service, with the poster as its
// transport and the test's clock for the cool-downs.
class ProblemReportPosterTest : public testing::Test {
protected:
    ProblemReportPosterTest() : ProblemReportPosterTest(HttpsStandIn::Options{}) {}
    explicit ProblemReportPosterTest(HttpsStandIn::Options options) : m_standIn(options)
    {
        http::loadSslCertificates(file_system::Path(HttpsStandIn::caCertificateFile()));
        // m_status is read at each request, so a test can set another status before it raises its
        // report.
        m_standIn.on(posterTestEventsPath, [this](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::text(m_status.load(), "");
        });
        // The provider keeps its own copy of the address, as the sender that holds it is not part
        // of the fixture.
        const std::string host = m_standIn.url();
        sender().initialise(
            m_clock, true, [host] { return host; }, "beta", "QOV Tolvan", fundamentals::Version(2, 1, 0, 5),
            posterTestClientId);
        // These two values serve as markers: the tests expect them in the request's headers and
        // check that they stay out of the log.
        sender().registerProviderForKey("User-Agent", [] { return fundamentals::Optional<std::string>("agent/1"); });
        sender().registerProviderForKey("X-Instance",
                                        [] { return fundamentals::Optional<std::string>("instance-secret-1"); });
        sender().setTransport(m_poster);
    }
    ~ProblemReportPosterTest() override
    {
        sender().setTransport(nullptr);
        m_poster.reset();
        sender().uninitialise();
        m_standIn.stop();
    }

    static ProblemReportSender& sender() { return ProblemReportSender::instance(); }

    // Turns the event loop until the stand-in has recorded `count` posts and their outcome is logged.
    bool posted(std::size_t count, const service_library::LogCapture& log, const std::string& outcome)
    {
        // A recorded request alone is not enough: its answer may not have been handled yet. The
        // log count and the sender's flag show that it was judged and that nothing is in flight.
        return processEventsUntil([&] {
            return m_standIn.hits(posterTestEventsPath) >= count && log.count(outcome) >= count &&
                   sender().hasSentAllReports();
        });
    }

    // Reports of 40 kinds raised from 8 threads at once to a service that answers none; returns
    // once the first has reached it.
    void raiseReportsToAStalledService()
    {
        m_standIn.on(posterTestEventsPath, [](const test_support::RecordedRequest&) {
            test_support::ScriptedResponse stalled;
            stalled.fault = test_support::TransportFault::Stall;
            return stalled;
        });
        std::vector<std::thread> raisers;
        std::atomic<int> handedOver{0};
        for (int thread = 0; thread < 8; ++thread) {
            // The thread's number is copied, because the loop goes on changing it; the counter can
            // be shared by reference, since the threads are joined before it goes out of scope.
            raisers.emplace_back([thread, &handedOver] {
                for (int report = 0; report < 5; ++report) {
                    // Every subtype is unique, from kind_0 to kind_39 (thread 7, report 4: 7 * 5 +
                    // 4 = 39), so no report falls into the cool-down of another.
                    handedOver +=
                        sender().send<PosterTestReport>("kind_" + std::to_string(thread * 5 + report)) ? 1 : 0;
                }
            });
        }
        // While this thread joins, it turns no event loop and nothing can be posted. A raiser that
        // waited for the network or for this thread would therefore hang here.
        for (auto& raiser : raisers) {
            raiser.join();
        }
        EXPECT_EQ(handedOver.load(), 40) << "every raiser returned while nothing was answered";
        // Qt opens a few connections per host; the stalled answers hold them, the rest wait in Qt.
        ASSERT_TRUE(processEventsUntil([this] { return m_standIn.hits(posterTestEventsPath) >= 1; }));
    }

    test_support::ManualSteadyClock m_clock;
    // 204 is the one status that the poster counts as success for a typed report.
    std::atomic<int> m_status{204};
    HttpsStandIn m_standIn;
    // Built with the fixture, so the poster belongs to the test's thread, whose event loop
    // processEventsUntil turns.
    std::shared_ptr<ProblemReportPoster> m_poster = std::make_shared<ProblemReportPoster>();
};

TEST_F(ProblemReportPosterTest, AKindIsPostedOnceEveryTenMinutes)
{
    const service_library::LogCapture log;
    EXPECT_TRUE(sender().send<PosterTestReport>("x"));
    // The first post is awaited before the others are raised, which makes it requests[0] further
    // down.
    ASSERT_TRUE(posted(1, log, "Successfully sent problem report 'x (type client_initialization_failed)'."));

    m_clock.advance(std::chrono::seconds(12));
    EXPECT_FALSE(sender().send<PosterTestReport>("x"));
    EXPECT_TRUE(log.contains("Discarding the problem report, 'x (type client_initialization_failed)', because 12s "
                             "has elapsed since sending the last report."));
    // Another subtype of the same type is a kind of its own.
    EXPECT_TRUE(sender().send<PosterTestReport>("other"));

    // 12 + 588 = 600 seconds since the first report, exactly the interval, and the report is
    // accepted. This also shows that the refused attempt at 12 seconds did not restart the
    // cool-down.
    m_clock.advance(std::chrono::seconds(588));
    EXPECT_TRUE(sender().send<PosterTestReport>("x"));
    // The text stops before the subtype, so it counts the outcomes of both "x" and "other": two
    // and one.
    ASSERT_TRUE(posted(3, log, "Successfully sent problem report '"));
    EXPECT_EQ(sender().complainInterval(), std::chrono::seconds(600));

    const auto requests = m_standIn.requestsTo(posterTestEventsPath);
    ASSERT_EQ(requests.size(), 3U);
    const auto& first = requests[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(first.header("User-Agent"), std::optional<std::string>("agent/1"));
    EXPECT_EQ(first.header("X-Instance"), std::optional<std::string>("instance-secret-1"));
    EXPECT_FALSE(first.header("Authorization").has_value());
    // The length is compared with the body as received, so it has to be in bytes and not in
    // characters.
    EXPECT_EQ(first.header("Content-Length"), std::optional<std::string>(std::to_string(first.body.size())));
    EXPECT_EQ(test_support::canonicalJson(first.body), first.body) << "compact JSON, keys in order";
    const auto body = Poco::JSON::Parser().parse(first.body).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(body->getValue<std::string>("type"), "client_initialization_failed");
    EXPECT_EQ(first.body.find(R"({"data":{"problem_sub_type":"x"},"date":")"), 0U) << first.body;
    EXPECT_EQ(body->getObject("meta")->getValue<std::string>("component_version"), "2.1.0.5");
    EXPECT_EQ(body->getObject("meta")->getValue<std::string>("update_channel"), "beta");

    // Names only: neither the instance id nor any other value reaches the log.
    EXPECT_TRUE(log.contains("Problem report sent with headers: "));
    EXPECT_FALSE(log.contains("instance-secret-1"));
    EXPECT_FALSE(log.contains("agent/1"));
}

TEST_F(ProblemReportPosterTest, TheOptOutHoldsAgainstEnablingAndLeavesTheCoolDownAlone)
{
    bool optedOut = true;
    // The provider refers to a local variable, so it has to be removed before the test returns.
    sender().setOptOutProvider([&optedOut] { return optedOut; });
    // Enabling while the user has opted out must have no effect: isEnabled() stays false.
    sender().setEnabled(true);
    EXPECT_FALSE(sender().isEnabled());
    const service_library::LogCapture log;
    EXPECT_FALSE(sender().send<PosterTestReport>("x"));
    EXPECT_TRUE(log.contains("Not sending the problem report as the user has disabled sending reports."));

    optedOut = false;
    // Enabled again after the opt-out ended, since the first call was made while it held.
    sender().setEnabled(true);
    EXPECT_TRUE(sender().isEnabled());
    EXPECT_TRUE(sender().send<PosterTestReport>("x")) << "the refused report started no cool-down";
    ASSERT_TRUE(posted(1, log, "Successfully sent problem report 'x (type client_initialization_failed)'."));
    EXPECT_EQ(m_standIn.hits(posterTestEventsPath), 1U);
    sender().setOptOutProvider(nullptr);
}

TEST_F(ProblemReportPosterTest, ADecliningReportStartsNoCoolDown)
{
    const service_library::LogCapture log;
    // Both reports have the same type and subtype and so share one cool-down. Had the declined one
    // started it, the second would be refused, as the clock does not move between them.
    EXPECT_FALSE(sender().send<DecliningReport>("x"));
    EXPECT_TRUE(log.contains("Not sending the problem report as the report determined it should not be sent."));
    EXPECT_TRUE(sender().send<PosterTestReport>("x"));
    ASSERT_TRUE(posted(1, log, "Successfully sent problem report 'x (type client_initialization_failed)'."));
}

// send() does not let the provider's exception through: it logs the message and returns false.
TEST_F(ProblemReportPosterTest, AThrowingProviderFailsTheSchedulingButStartsTheCoolDown)
{
    sender().registerProviderForKey("Authorization", []() -> fundamentals::Optional<std::string> {
        throw std::runtime_error("token store broken");
    });
    const service_library::LogCapture log;
    EXPECT_FALSE(sender().send<PosterTestReport>("x"));
    EXPECT_TRUE(log.contains("Failed to schedule problem report. token store broken"));
    // With the provider gone, the second refusal can come from the cool-down alone; the 0 seconds
    // in its log line are the clock standing still.
    sender().unregisterProviderForKey("Authorization");
    EXPECT_FALSE(sender().send<PosterTestReport>("x"));
    EXPECT_TRUE(log.contains("because 0s has elapsed since sending the last report."));
    EXPECT_EQ(m_standIn.hits(posterTestEventsPath), 0U);
}

TEST_F(ProblemReportPosterTest, TheBearerGoesOnlyWhileAProviderYieldsIt)
{
    // The provider reads this variable each time it is asked, so the test can supply the token
    // between two reports.
    std::optional<std::string> token;
    sender().registerProviderForKey("Authorization", [&token]() -> fundamentals::Optional<std::string> {
        return token ? fundamentals::Optional<std::string>(*token) : fundamentals::nullOpt;
    });
    const service_library::LogCapture log;
    // The headers are gathered during send(): the token set on the next line must not reach this
    // report, although its post has not left yet.
    EXPECT_TRUE(sender().send<PosterTestReport>("a"));
    token = "Bearer secret-token-9";
    EXPECT_TRUE(sender().send<PosterTestReport>("b"));
    ASSERT_TRUE(posted(2, log, "Successfully sent problem report '"));
    std::vector<std::optional<std::string>> authorizations;
    for (const auto& request : m_standIn.requestsTo(posterTestEventsPath)) {
        authorizations.push_back(request.header("Authorization"));
    }
    // The two posts may arrive in either order. An empty optional sorts before one with a value,
    // which gives the comparison a fixed order.
    std::sort(authorizations.begin(), authorizations.end());
    EXPECT_EQ(authorizations,
              (std::vector<std::optional<std::string>>{std::nullopt, std::string("Bearer secret-token-9")}));
    EXPECT_FALSE(log.contains("secret-token-9"));
    // Removed here because the provider refers to the local token.
    sender().unregisterProviderForKey("Authorization");
}

TEST_F(ProblemReportPosterTest, ProvidersAreOnePerKey)
{
    try {
        // The fixture has registered this key already, so the call has to throw; returning
        // normally is recorded as a failure on the next line.
        sender().registerProviderForKey("User-Agent", [] { return fundamentals::Optional<std::string>("x"); });
        ADD_FAILURE() << "registered twice";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error_handling::shortErrorMessage(error),
                  "The key 'User-Agent' already has a registered value provider.");
    }
    try {
        sender().unregisterProviderForKey("k");
        ADD_FAILURE() << "removed an unknown key";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error_handling::shortErrorMessage(error), "The key 'k' is not registered to a value provider.");
    }
    EXPECT_EQ(sender().headerValue("X-Instance"), fundamentals::Optional<std::string>("instance-secret-1"));
    // Asking for an unregistered key gives an empty value, whereas unregistering it throws.
    EXPECT_FALSE(sender().headerValue("k").hasValue());
}

TEST_F(ProblemReportPosterTest, AnyAnswerButNoContentIsAFailure)
{
    m_status = 200;
    const service_library::LogCapture log;
    EXPECT_TRUE(sender().send<PosterTestReport>("x"));
    // To Qt an answer of 200 is no error, hence the 0; the poster fails it on the status alone.
    // The text ends at the bracket, leaving open what is written inside it.
    const std::string failure =
        "Failed to send problem report 'x (type client_initialization_failed)'. The server replied with 0 (";
    ASSERT_TRUE(posted(1, log, failure));
    EXPECT_TRUE(log.contains(") and the HTTP status code 200."));
    EXPECT_FALSE(log.contains("Successfully sent problem report"));
}

TEST_F(ProblemReportPosterTest, RaisersOnManyThreadsNeverWaitForTheService)
{
    // An ASSERT inside the helper leaves just the helper; this wrapper ends the test too, which
    // would otherwise go on without a stalled request.
    ASSERT_NO_FATAL_FAILURE(raiseReportsToAStalledService());
    EXPECT_FALSE(sender().hasSentAllReports());

    const service_library::LogCapture log;
    // Timed from the moment the transport is dropped. The limit of 30 seconds is a generous bound
    // for a slow machine, not an expected duration.
    const auto start = std::chrono::steady_clock::now();
    sender().setTransport(nullptr);
    // With the sender's transport cleared, this destroys the poster on its own thread while its
    // requests are still unanswered.
    m_poster.reset();
    EXPECT_TRUE(log.contains("Aborted clearing problem reports remaining statuses will be unknown."));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "abandoned, not awaited";
    EXPECT_TRUE(qtNetworkThreadsEnd()) << "Qt's network thread outlived the poster";
    // Done last, so that no late answer can have ended the requests before the checks.
    m_standIn.releaseStalls();
}

// The end of the process: the sender abandons the requests on the poster's thread and lets the
// transport go, so a later report goes nowhere, and one the poster still receives is dropped.
TEST_F(ProblemReportPosterTest, AbandonedRequestsEndWithQtsNetworkThreadAndLaterReportsAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(raiseReportsToAStalledService());
    const service_library::LogCapture log;
    // Called through the sender, which also gives up its transport; the fixture's m_poster keeps
    // the poster itself alive for the checks that follow.
    sender().abandonRequests();
    EXPECT_TRUE(log.contains("Aborted clearing problem reports remaining statuses will be unknown."));
    EXPECT_TRUE(sender().hasSentAllReports());
    EXPECT_TRUE(m_poster->hasSentAllReports());
    EXPECT_TRUE(qtNetworkThreadsEnd()) << "Qt's network thread outlived the abandoned requests";

    EXPECT_FALSE(sender().send<PosterTestReport>("later"));
    EXPECT_TRUE(log.contains("Dropping the problem report later (type client_initialization_failed): no transport is "
                             "set."));
    // The service has recorded some of the stalled posts by now, so the last check compares with
    // this count instead of 0.
    const std::size_t hits = m_standIn.hits(posterTestEventsPath);
    // Goes past the sender, which has no transport any more, to reach the poster directly. The
    // call just queues the report, so the line about dropping it appears once the event loop has
    // turned.
    m_poster->send(problem_reports::ReportId{"client_initialization_failed", "late"}, Poco::JSON::Object(), {});
    ASSERT_TRUE(processEventsUntil([&log] {
        return log.contains("Dropping the problem report late (type client_initialization_failed): the requests were "
                            "abandoned.");
    }));
    EXPECT_TRUE(m_poster->hasSentAllReports());
    m_standIn.releaseStalls();
    EXPECT_EQ(m_standIn.hits(posterTestEventsPath), hits);
}

class UntrustedServiceTest : public ProblemReportPosterTest {
protected:
    UntrustedServiceTest() : ProblemReportPosterTest(foreign()) {}
    // Static because it is called for the base class's argument, before any part of the fixture
    // exists.
    static HttpsStandIn::Options foreign()
    {
        HttpsStandIn::Options options;
        options.foreignCertificate = true;
        return options;
    }
};

TEST_F(UntrustedServiceTest, AnUntrustedCertificateIsAnSslErrorAndAFailure)
{
    const service_library::LogCapture log;
    EXPECT_TRUE(sender().send<PosterTestReport>("x"));
    // posted() would not do here: it waits for a recorded request, but the connection fails in the
    // TLS handshake, before any HTTP request is sent. That is also why the count at the end is 0.
    ASSERT_TRUE(processEventsUntil([&] {
        return log.contains("Failed to send problem report 'x (type client_initialization_failed)'.") &&
               sender().hasSentAllReports();
    }));
    EXPECT_TRUE(log.contains("A problem report reply had an SSL error, Qt SSL error codes '"));
    EXPECT_EQ(m_standIn.hits(posterTestEventsPath), 0U);
}

}  // namespace
}  // namespace tolvan::problem_reports_transport
