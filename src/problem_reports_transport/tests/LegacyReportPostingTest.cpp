#include "file_system/Path.h"
#include "fundamentals/OptionalFormatter.h"
#include "http/PlatformSetup.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/LegacyProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports_transport/ProblemReportPoster.h"
#include "problem_reports_transport/tests/QtNetworkThreads.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/JSON/Parser.h>
#include <QByteArray>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::problem_reports_transport {
namespace {

using problem_reporter::legacy::ProblemReporter;
using problem_reports::LegacyProblemReport;
using problem_reports::ProblemReportSender;
using test_support::HttpsStandIn;
using test_support::processEventsUntil;

const std::string legacyTestClientId = "client-9";

// The decoded fields of a posted form.
std::map<std::string, std::string> formFields(const std::string& body)
{
    std::map<std::string, std::string> fields;
    // The body is split before anything is decoded, so an encoded "&" or "=" inside a value cannot
    // cut it: "a%26b%3Dc" stays one value and decodes to "a&b=c".
    for (const auto& pair : QByteArray::fromStdString(body).split('&')) {
        const auto equals = pair.indexOf('=');
        fields.emplace(QByteArray::fromPercentEncoding(pair.left(equals)).toStdString(),
                       QByteArray::fromPercentEncoding(pair.mid(equals + 1)).toStdString());
    }
    return fields;
}

std::string decodedSnippet(const std::map<std::string, std::string>& fields)
{
    // A form without the field makes at() throw, which fails the test.
    return QByteArray::fromBase64(QByteArray::fromStdString(fields.at("log_snippet"))).toStdString();
}

// The poster with the stand-in as the problem-reports host, and the reporter's cool-downs on the
// test's clock.
class LegacyReportPostingTest : public testing::Test {
protected:
    LegacyReportPostingTest()
    {
        http::loadSslCertificates(file_system::Path(HttpsStandIn::caCertificateFile()));
        // The status is read at each request, so a test can change m_status after the fixture is
        // built.
        m_standIn.on("/problem.php", [this](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::text(m_status.load(), "z");
        });
        // The tests here raise older reports only, which go to the host given in useHost. The
        // events host is a name under the reserved "invalid" domain, which does not resolve.
        sender().initialise(
            m_clock, true, [] { return std::string("https://events.invalid"); }, "beta", "QOV Tolvan",
            fundamentals::Version(2, 1, 0, 5), legacyTestClientId);
        ProblemReporter::Instance().setCoolDownClockForTesting(&m_clock);
        useHost(m_standIn.url());
    }
    ~LegacyReportPostingTest() override
    {
        sender().setTransport(nullptr);
        m_poster.reset();
        sender().uninitialise();
        // The reporter outlives the fixture and was given the address of m_clock, which is about
        // to be destroyed.
        ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        // One test switches the reporter off; the instance is shared, so the setting would carry
        // over into later tests.
        ProblemReporter::Instance().setEnabled(true);
        m_standIn.stop();
    }

    // Puts a new poster in place of the current one. The provider holds its own copy of the host,
    // because it is called after this method has returned.
    void useHost(const std::string& host)
    {
        sender().setTransport(nullptr);
        m_poster = std::make_shared<ProblemReportPoster>(nullptr, [host] { return host; });
        sender().setTransport(m_poster);
    }

    static ProblemReportSender& sender() { return ProblemReportSender::instance(); }

    // The fields of the posts, once `count` have arrived and their outcome is logged.
    std::vector<std::map<std::string, std::string>> posted(std::size_t count, const service_library::LogCapture& log,
                                                           const std::string& outcome)
    {
        if (!processEventsUntil([&] {
                return m_standIn.hits("/problem.php") >= count && log.count(outcome) >= count &&
                       sender().hasSentAllReports();
            })) {
            return {};
        }
        std::vector<std::map<std::string, std::string>> forms;
        // Every recorded post is returned, not just `count` of them, so a surplus post shows up in
        // the caller's size check.
        for (const auto& request : m_standIn.requestsTo("/problem.php")) {
            EXPECT_EQ(request.header("Content-Type"), std::optional<std::string>("application/x-www-form-urlencoded"));
            forms.push_back(formFields(request.body));
        }
        return forms;
    }

    test_support::ManualSteadyClock m_clock;
    std::atomic<int> m_status{200};
    HttpsStandIn m_standIn;
    std::shared_ptr<ProblemReportPoster> m_poster;
};

TEST_F(LegacyReportPostingTest, AReportIsOneFormWithItsMessageAndLogSnippet)
{
    // The capture starts before the report is raised, since the poster's lines about it are part
    // of what is checked.
    const service_library::LogCapture log;
    ProblemReporter::Instance().permanentDownloadFailure("p", "/f", "https://u", "r");
    const auto forms = posted(1, log, "The problem report was successfully sent.");
    ASSERT_EQ(forms.size(), 1U);
    const std::string& message = forms[0].at("problem_message");
    // rfind with position 0 matches at the start of the text only, so this and the next check fix
    // both ends of the message: "Arguments" comes first and "ProblemReport" last.
    EXPECT_EQ(message.rfind(R"({"Arguments":{)", 0), 0U) << message;
    EXPECT_TRUE(message.ends_with(R"(},"ProblemReport":"Permanent-Download-Failure"})")) << message;
    const auto arguments =
        Poco::JSON::Parser().parse(message).extract<Poco::JSON::Object::Ptr>()->getObject("Arguments");
    EXPECT_EQ(arguments->getValue<std::string>("productId"), "p");
    EXPECT_EQ(arguments->getValue<std::string>("reason"), "r");
    EXPECT_FALSE(arguments->has("details")) << "the details head the snippet";
    for (const char* member :
         {"applicationType", "clientVersion", "osIdentification", "os", "detectedOsVersion", "updateChannel"}) {
        EXPECT_TRUE(arguments->has(member)) << member;
    }
    EXPECT_EQ(arguments->getValue<std::string>("os"), "osx");
    EXPECT_EQ(arguments->getValue<std::string>("osIdentification").rfind("osx: ", 0), 0U);
    EXPECT_FALSE(arguments->has("nodeName")) << "the tests run in production";
    // Two of the three newlines are the separator that legacyLogSnippet puts between the details
    // and the recent log lines.
    EXPECT_EQ(decodedSnippet(forms[0]).rfind("url: https://u\nfilePath: /f\n\n\n", 0), 0U) << decodedSnippet(forms[0]);
    EXPECT_TRUE(log.contains("Sending problem report of type Permanent-Download-Failure: {\"Arguments\""));
}

// The three reports have different types, so no cool-down of one holds back another. The list is
// given as b, a and is expected as a, b.
TEST_F(LegacyReportPostingTest, FlagsNumbersNullAndArraysArriveWithTheirJsonKinds)
{
    const service_library::LogCapture log;
    ProblemReporter::Instance().versionUpdateFailure("c", fundamentals::nullOpt);
    ProblemReporter::Instance().miniManifestContentsInvalid("1", "/i", {"b", "a"});
    ProblemReporter::Instance().dependencyInstallationNonZero("/d", -2, true);
    const auto forms = posted(3, log, "The problem report was successfully sent.");
    ASSERT_EQ(forms.size(), 3U);
    std::map<std::string, std::string> messages;
    for (const auto& form : forms) {
        const auto root = Poco::JSON::Parser().parse(form.at("problem_message")).extract<Poco::JSON::Object::Ptr>();
        messages[root->getValue<std::string>("ProblemReport")] = form.at("problem_message");
    }
    EXPECT_NE(messages.at("Version-Update-Failure").find(R"("errorCode":null)"), std::string::npos);
    EXPECT_NE(messages.at("MiniManifestContents-Invalid").find(R"("problems":["a","b"])"), std::string::npos);
    EXPECT_NE(messages.at("Dependency-Installation-Non-Zero").find(R"("returnCode":-2)"), std::string::npos);
    EXPECT_NE(messages.at("Dependency-Installation-Non-Zero").find(R"("wasElevated":true)"), std::string::npos);
}

// The property's value holds "&", "=", "/" and "+", and the details are bytes that are not valid
// UTF-8. Unencoded, the first two would split the form; the Base64 step is what carries the raw
// bytes.
TEST_F(LegacyReportPostingTest, ReservedCharactersOfTheFormArriveByteForByte)
{
    const service_library::LogCapture log;
    // Base64 of these three bytes is "++++".
    sender().sendLegacy(LegacyProblemReport("Page-Crash", {{"context", "a&b=c/d+e"}}, "\xfb\xef\xbe"));
    const auto forms = posted(1, log, "The problem report was successfully sent.");
    ASSERT_EQ(forms.size(), 1U);
    EXPECT_NE(forms[0].at("problem_message").find(R"("context":"a&b=c/d+e")"), std::string::npos);
    // Three bytes fill one whole Base64 group, so the first four characters depend on the details
    // alone and not on the newlines and log lines that follow.
    EXPECT_EQ(forms[0].at("log_snippet").rfind("++++", 0), 0U);
    EXPECT_EQ(decodedSnippet(forms[0]).rfind("\xfb\xef\xbe\n\n", 0), 0U);
}

TEST_F(LegacyReportPostingTest, TheSnippetCarriesTheTailOfEachLogFileOrSaysItFailed)
{
    const test_support::TemporaryDirectory folder;
    const auto shortLog = (folder / "short.log").string();
    // The temporary stream is closed at the end of the statement, so the text is on disk when the
    // report reads the file.
    std::ofstream(shortLog) << "only a few lines";
    const auto longLog = (folder / "long.log").string();
    std::ofstream(longLog) << std::string(6000, 'a') << std::string(5120, 'b');
    const service_library::LogCapture log;
    // Covers a file shorter than the tail, a relative name looked up in the logs folder and a file
    // longer than the tail, in this order. The empty details leave the snippet starting with its
    // separator.
    sender().sendLegacy(LegacyProblemReport("Log-Test", {}, "", {shortLog, "x.log", longLog}));
    const auto forms = posted(1, log, "The problem report was successfully sent.");
    ASSERT_EQ(forms.size(), 1U);
    const std::string snippet = decodedSnippet(forms[0]);
    EXPECT_EQ(snippet.rfind("\n\n", 0), 0U);
    EXPECT_NE(snippet.find("\n\n'" + shortLog + "' contents:\nonly a few lines"), std::string::npos);
    EXPECT_NE(snippet.find("\n\n'x.log' contents:\n<failed to retrieve>"), std::string::npos);
    // The file has 11,120 bytes, 6,000 of "a" and then 5,120 of "b". The heading directly followed
    // by 5,120 of "b" shows that the tail is cut at exactly that length: one byte more would put
    // an "a" in between.
    EXPECT_TRUE(snippet.ends_with("\n\n'" + longLog + "' contents:\n" + std::string(5120, 'b'))) << snippet.size();
    // This line belongs to the empty result of the read; an exception would have been logged with
    // its message.
    EXPECT_TRUE(log.contains("Failed reading from log file 'x.log'."));
}

// The refused first call must start no cool-down, or the second would be discarded as well. The
// third comes 10 seconds after the second and is dropped, so one form arrives out of three calls.
TEST_F(LegacyReportPostingTest, ATypeIsReportedOnceEveryTenMinutesAndNeverWhileDisabled)
{
    const service_library::LogCapture log;
    ProblemReporter::Instance().setEnabled(false);
    ProblemReporter::Instance().permanentDownloadFailure("p", "/f", "https://u", "r");
    EXPECT_TRUE(log.contains("Not sending problem report as the user has disabled it."));
    ProblemReporter::Instance().setEnabled(true);
    ProblemReporter::Instance().permanentDownloadFailure("p", "/f", "https://u", "r");
    m_clock.advance(std::chrono::seconds(10));
    ProblemReporter::Instance().permanentDownloadFailure("p", "/f", "https://u", "r");
    EXPECT_TRUE(log.contains("Discarding problem report because 10s elapsed since last sending of "
                             "Permanent-Download-Failure problem."));
    EXPECT_EQ(posted(1, log, "The problem report was successfully sent.").size(), 1U);
}

TEST_F(LegacyReportPostingTest, AFailedSubmissionAndAnUnreachableHostAreLogged)
{
    m_status = 500;
    const service_library::LogCapture log;
    sender().sendLegacy(LegacyProblemReport("Failing", {}));
    // The line carries the status, its reason phrase and the body of the answer, the "z" that the
    // fixture's handler sends.
    EXPECT_EQ(posted(1, log,
                     "The problem report failed to be submitted with code '500 - Internal Server Error' and "
                     "message: z")
                  .size(),
              1U)
        << testing::PrintToString(log.lines());

    // Nothing listens on port 1 of the loopback address.
    useHost("https://127.0.0.1:1");
    sender().sendLegacy(LegacyProblemReport("Unreachable", {}));
    EXPECT_TRUE(processEventsUntil([&] {
        return log.contains("The problem report failed to be sent, Qt error ") && sender().hasSentAllReports();
    }));
}

// A form the host takes and does not answer is abandoned at the process's end like a typed
// report: nothing of Qt's network stack waits on this thread afterwards.
TEST_F(LegacyReportPostingTest, AFormInFlightIsAbandonedWithQtsNetworkThread)
{
    // Takes the place of the fixture's handler for this path: the request is recorded, but its
    // answer is held back.
    m_standIn.on("/problem.php", [](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse stalled;
        stalled.fault = test_support::TransportFault::Stall;
        return stalled;
    });
    ProblemReporter::Instance().permanentDownloadFailure("p", "/f", "https://u", "r");
    // The report is handed over through the event loop; without this wait it could still be
    // queued, and there would be no reply in flight to abandon.
    ASSERT_TRUE(processEventsUntil([this] { return m_standIn.hits("/problem.php") >= 1; }));
    sender().abandonRequests();
    EXPECT_TRUE(m_poster->hasSentAllReports());
    EXPECT_TRUE(qtNetworkThreadsEnd()) << "Qt's network thread outlived the abandoned form";
    // Released after the checks, so that the network thread's end cannot be put down to an answer
    // that arrived.
    m_standIn.releaseStalls();
}

}  // namespace
}  // namespace tolvan::problem_reports_transport
