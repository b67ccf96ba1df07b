#include "backend_apis/EventReporter.h"

#include "fundamentals/Constants.h"
#include "fundamentals/ProductId.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LoggedLines.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace tolvan::backend_apis {
namespace {

using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// Counts the outcomes the real sender reported, after the reporter's own listener has written its line.
class EventReportOutcomes {
public:
    // Notifies under the lock: a waiter that sees the count may end the test and destroy this object
    // at once, which it cannot do before the notification is over.
    void reported()
    {
        const std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    // Waits until at least this many outcomes were reported since the fixture was made, and
    // returns false after 20 seconds. The count never goes down, so an outcome that arrived before
    // the call is not missed: with a count of 1, waitFor(1) returns at once.
    bool waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this, count] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// Wraps the listener the reporter passed in. Both callbacks count, so a waiter is released
// whichever way the request ends.
class EventReportForwardingListener : public http::ResponseListener {
public:
    EventReportForwardingListener(std::shared_ptr<http::ResponseListener> inner, EventReportOutcomes& outcomes)
        : m_inner(std::move(inner)), m_outcomes(outcomes)
    {
    }
    void onResponse(const http::HttpRequest& request, const http::HttpResponse& response) override
    {
        // Swapping these two calls would let the test wake up and search the log before the line
        // is in it.
        m_inner->onResponse(request, response);
        m_outcomes.reported();
    }
    void onError(const http::HttpRequest& request, const ErrorType& error,
                 const fundamentals::Optional<http::HttpResponse>& response) override
    {
        m_inner->onError(request, error, response);
        m_outcomes.reported();
    }

private:
    // Shared ownership keeps the reporter's listener alive for as long as the request holds this
    // wrapper.
    std::shared_ptr<http::ResponseListener> m_inner;
    // A plain reference: the counter must outlive the requests under way, which is why a test that
    // sends something waits for its outcome before it ends.
    EventReportOutcomes& m_outcomes;
};

// The real sender of the stand-in client, telling the test when an outcome was reported.
class EventReportSender : public test_support::PlainAuthenticatedSender {
public:
    EventReportSender(http::RequestSender& sender, EventReportOutcomes& outcomes)
        : PlainAuthenticatedSender(sender), m_outcomes(outcomes)
    {
    }
    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        // The qualified call hands the request to the base sender unchanged; only the listener is
        // replaced. Without the qualification this method would call itself.
        PlainAuthenticatedSender::sendRequest(
            request, std::make_shared<EventReportForwardingListener>(std::move(listener), m_outcomes));
    }

private:
    EventReportOutcomes& m_outcomes;
};

// The reporter is one object for the whole process, so each test has to leave it shut down for the
// next one.
class EventReporterTest : public testing::Test {
protected:
    EventReporterTest() { test_support::backendStandIn().clearRequests(); }
    // The destructor body runs before the members are destroyed, so the reporter is shut down
    // while the sender it was given still exists.
    ~EventReporterTest() override { EventReporter::Instance().shutdown(); }

    void answerEvents(int status) { m_routes.answer("event", status, ""); }

    test_support::BackendRoutes m_routes{test_support::backendStandIn()};
    test_support::StandInClient m_client;
    EventReportOutcomes m_outcomes;
    // Built from the client and the counter, so both must stay declared above it.
    EventReportSender m_sender{m_client.sender(), m_outcomes};
    const fundamentals::ProductId m_product = fundamentals::constants::dravoId;
};

// The reporter refuses an event outside the span between initialize and shutdown with one log
// line. The event refused first is not kept for later either: initialize does not send it.
TEST_F(EventReporterTest, NothingIsSentBeforeInitializeOrAfterShutdown)
{
    answerEvents(204);
    service_library::LogCapture log;
    EventReporter::Instance().productInstallStarted(m_product, 42);
    EventReporter::Instance().initialize(m_sender);
    EventReporter::Instance().shutdown();
    EventReporter::Instance().productInstallFailed(m_product, 42);
    EXPECT_EQ(log.count("Cannot report event 'install_started' for product '1207664663' for user '42': event reporter "
                        "is not initialized."),
              1U);
    EXPECT_EQ(log.count("Cannot report event 'install_failed'"), 1U);
    // No outcome is awaited here, because nothing was handed to the sender that could report one.
    EXPECT_TRUE(test_support::backendStandIn().requests().empty());
}

TEST_F(EventReporterTest, TheEventLineIsTheWholeQueryAndA204IsASuccess)
{
    answerEvents(204);
    service_library::LogCapture log(8, {"HttpTraffic"});
    EventReporter::Instance().initialize(m_sender);
    // Read ahead of the call, so it is a lower bound for the time in the event line, which counts
    // milliseconds as well.
    const auto before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EventReporter::Instance().productInstallPaused(m_product, 42);
    // Fatal on purpose: without an outcome, the request and the log line below might not be there
    // yet.
    ASSERT_TRUE(m_outcomes.waitFor(1));
    const auto sent = m_routes.requestsOf("event");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "POST");
    // The event goes out without a token, although it passes through the authenticated sender.
    EXPECT_FALSE(sent[0].header("Authorization").has_value());
    std::smatch match;
    // Four fields joined by commas: time, user, event name, product. A query such as
    // 1700000000000,42,install_paused,1207664663 matches, and the first group is the time compared
    // below.
    ASSERT_TRUE(std::regex_match(sent[0].query, match, std::regex(R"(([0-9]+),42,install_paused,1207664663)")))
        << sent[0].query;
    EXPECT_GE(std::stoll(match[1].str()), before);
    EXPECT_TRUE(log.contains("Successfully reported event 'install_paused' for product '1207664663' for user '42'."));
}

TEST_F(EventReporterTest, AnUnsuccessfulAnswerIsLoggedWithItsStatus)
{
    answerEvents(500);
    service_library::LogCapture log;
    EventReporter::Instance().initialize(m_sender);
    // The event's name on the wire is install_ended, not a form of the method's name.
    EventReporter::Instance().productInstallFinished(m_product, 42);
    ASSERT_TRUE(m_outcomes.waitFor(1));
    EXPECT_TRUE(log.contains(
        "Failed reporting event 'install_ended' for product '1207664663' for user '42' with HTTP code '500'"));

    // The product the fixture uses is reported; another product's ID and a default-constructed ID
    // are not.
    EXPECT_TRUE(shouldReportEventsForProduct(fundamentals::constants::dravoId));
    EXPECT_FALSE(shouldReportEventsForProduct(fundamentals::ProductId("1207658924")));
    EXPECT_FALSE(shouldReportEventsForProduct(fundamentals::ProductId()));
}

TEST_F(EventReporterTest, ATransportFailureIsLoggedWithItsErrorKind)
{
    // The handler is set directly because answerEvents can only script a status, and a reset
    // connection has none.
    test_support::backendStandIn().on("/event/", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.fault = test_support::TransportFault::ConnectionReset;
        return response;
    });
    service_library::LogCapture log;
    EventReporter::Instance().initialize(m_sender);
    EventReporter::Instance().productInstallAborted(m_product, 42);
    ASSERT_TRUE(m_outcomes.waitFor(1));
    // Ends just before the error number, so the line is found by its fixed beginning and the
    // number is checked separately.
    const std::string line = "Failed reporting event 'install_aborted' for product '1207664663' for user '42': error ";
    const auto lines = log.lines();
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&line](const std::string& text) { return text.find(line) != std::string::npos; });
    // Must be fatal, since the iterator is dereferenced next.
    ASSERT_NE(found, lines.end());
    // The kind's number, not its name.
    EXPECT_TRUE(std::regex_search(*found, std::regex(": error [0-9]+$"))) << *found;
}

// A report whose request the client's stop refuses (an install's abort at the stop sends one) is
// no failure of the service's: an Info line says it is not reported and no Error line is made.
TEST_F(EventReporterTest, AReportTheStopRefusesIsNotSentWithoutAnError)
{
    // A working answer is scripted, so a request that slipped through would succeed and show up in
    // the last check.
    answerEvents(204);
    // The stop comes before the report, so the request is refused when the reporter hands it over.
    // The listener is still told, which is what lets the wait below end.
    m_sender.abortAllRequests();
    service_library::LogCapture log;
    EventReporter::Instance().initialize(m_sender);
    EventReporter::Instance().productInstallAborted(m_product, 42);
    ASSERT_TRUE(m_outcomes.waitFor(1));
    EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityInformation,
                                       "The event 'install_aborted' for product '1207664663' for user '42' is not "
                                       "reported: the client stops (error "));
    // Comparing with an empty list instead of checking a flag makes a failing run print the
    // unexpected lines.
    EXPECT_EQ(test_support::linesAt(log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_TRUE(m_routes.requestsOf("event").empty());
}

}  // namespace
}  // namespace tolvan::backend_apis
