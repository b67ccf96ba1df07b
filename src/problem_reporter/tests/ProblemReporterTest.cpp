/*
 * Exercises the older reporter from the raised operation to the transport: what a report contains,
 * when the cool-down holds it back, and what a missing transport, a disabled reporter or an
 * opt-out does to it. Reports are read back from a recorder installed in the sender, while
 * discarded ones are recognised by their log lines. The reporter and the sender live as long as
 * the process, so the fixture resets them around each test. Two tests look at the separate
 * decision whether a database error is worth reporting, which depends on the free space of the
 * storage drive.
 */
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tolvan::problem_reports;
using namespace tolvan::problem_reporter::legacy;
using tolvan::service_library::LogCapture;

// Tests here install a clock or a recorder only when they need one, so a test that does neither
// runs without a transport.
class ProblemReporterTest : public testing::Test {
protected:
    // Every report is cooled down per type for the life of the process: each test starts afresh.
    void SetUp() override { ProblemReporter::Instance().setCoolDownClockForTesting(nullptr); }
    // Keeps a recorder, storage path, clock or disabled state from reaching the next test. The
    // opt-out provider is not among these, so a test that sets one has to remove it itself.
    void TearDown() override
    {
        ProblemReportSender::instance().setTransportForTesting(nullptr);
        ProblemReporter::Instance().setStoragePath({});
        ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        ProblemReporter::Instance().setEnabled(true);
    }

    // The caller and the sender share the recorder, so its reports stay readable after the sender
    // has been given another transport.
    std::shared_ptr<RecordingProblemReportTransport> installRecorder()
    {
        auto recorder = std::make_shared<RecordingProblemReportTransport>();
        ProblemReportSender::instance().setTransportForTesting(recorder);
        return recorder;
    }
};

// No recorder is installed, so the report gets through the reporter and ends at the sender, which
// names the dropped type in the log.
TEST_F(ProblemReporterTest, WithoutTransportReportsAreDroppedAndLogged)
{
    // Created before the report is raised, so that it is there when the line is logged.
    const LogCapture capture;
    ProblemReporter::Instance().databaseSessionAccessError("main", "store", "disk I/O error");
    EXPECT_TRUE(capture.contains("Dropping the problem report 'Database-Session-Access-Error': no transport is set."));
}

TEST_F(ProblemReporterTest, DatabaseSessionAccessErrorCarriesItsThreeProperties)
{
    const auto recorder = installRecorder();
    ProblemReporter::Instance().databaseSessionAccessError("main", "store", "disk I/O error");
    const std::vector<LegacyProblemReport> expected{
        LegacyProblemReport("Database-Session-Access-Error",
                            {{"sessionName", "main"}, {"operation", "store"}, {"error", "disk I/O error"}})};
    // Equal lists also mean that the one call led to exactly one report.
    EXPECT_EQ(recorder->reports(), expected);
}

TEST_F(ProblemReporterTest, ShellReportsCarryTheirPropertiesAndAPushMessageOnlyItsStart)
{
    tolvan::test_support::ManualSteadyClock clock;
    ProblemReporter::Instance().setCoolDownClockForTesting(&clock);
    const auto recorder = installRecorder();
    // 255 ASCII bytes and a two-byte character across the limit: the cut comes before the character.
    const std::string content = std::string(255, 'a') + "\xc3\xa4" + "tail of a chat text";
    ProblemReporter::Instance().pusherNotificationParsingFailure("chat", content, "not an object");
    // The second push failure has the same type as the first and would be discarded without this
    // step. The updater failure after it has a type of its own and needs none.
    clock.advance(std::chrono::seconds(600));
    ProblemReporter::Instance().pusherNotificationParsingFailure("presence", "{}", "no key");
    ProblemReporter::Instance().launchingUpdaterFailed("Updater failed verification! exit 1", "other");
    // The chat content is cut to its 255 ASCII bytes, as the next character would end at byte 257,
    // while the short content {} arrives whole. The log names are compared in order, so the order
    // in which the reporter adds them matters here.
    const std::vector<LegacyProblemReport> expected{
        LegacyProblemReport("Pusher-Notification-Parsing-Fails",
                            {{"rawType", "chat"}, {"rawContent", std::string(255, 'a')}, {"error", "not an object"}}),
        LegacyProblemReport("Pusher-Notification-Parsing-Fails",
                            {{"rawType", "presence"}, {"rawContent", "{}"}, {"error", "no key"}}),
        LegacyProblemReport("Launching-Updater-Failed",
                            {{"message", "Updater failed verification! exit 1"}, {"failureReason", "other"}}, {},
                            {"TolvanClient.log", "com.qov.tolvan.ClientService.log", "ClientServiceInstallation.log",
                             "TolvanInitialization.log", "vs2015-redist-x64.log"}),
    };
    EXPECT_EQ(recorder->reports(), expected);
}

// Covers both kinds of report: the older ones go through the reporter, the typed one straight to
// the sender, and the recorder keeps the two in separate lists.
TEST_F(ProblemReporterTest, UnknownPlatformAndIntegrationFailuresCarryOnlyTheirSetValues)
{
    const auto recorder = installRecorder();
    ProblemReporter::Instance().unknownPlatform("steam", "answer");
    ProblemReporter::Instance().errorWhileRequestingFromGamesDb("steam_4", 404);
    // Of the eight arguments only the sub-type, the platform and the release key are set; the five
    // empty ones must leave no property behind, not even an empty one.
    ProblemReportSender::instance().send<ExternalIntegrationsFailedType>(
        "plugin_crashed", tolvan::fundamentals::SupportedPlatform("epic"), tolvan::fundamentals::nullOpt,
        tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
        tolvan::fundamentals::nullOpt, tolvan::fundamentals::GameReleaseKey("epic_1"));
    // The status goes in as the number 404 and is expected as text among the properties.
    const std::vector<LegacyProblemReport> expected{
        LegacyProblemReport("Unknown-Platform", {{"platform", "steam"}, {"context", "answer"}}),
        LegacyProblemReport("GamesDb-Request-Error", {{"releaseKey", "steam_4"}, {"statusCode", "404"}})};
    EXPECT_EQ(recorder->reports(), expected);
    const auto typed = recorder->typedReports();
    // Stops before typed[0] is read from an empty list.
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].type(), "external_integrations_failed");
    EXPECT_EQ(typed[0].properties(),
              (std::map<std::string, std::string>{
                  {"problem_sub_type", "plugin_crashed"}, {"platform", "epic"}, {"release_key", "epic_1"}}));
}

// The type comes from a page, so its length is limited to 128 bytes, and a multi-byte character at
// the limit is left out whole.
TEST_F(ProblemReporterTest, APageChosenTypeIsBoundedWithoutCuttingACharacter)
{
    const auto recorder = installRecorder();
    // The accented character takes bytes 128 and 129, so cutting at exactly 128 would leave half
    // of it. The expected result is therefore 127 bytes long.
    const std::string longType = std::string(127, 'T') + "\xc3\xa9" + std::string(40, 'x');
    // The four types still differ after cutting, so none of them falls into the cool-down of
    // another. 128 bytes pass unchanged and 129 lose one.
    for (const auto& type : {std::string("Page-Crash"), std::string(128, 'A'), std::string(129, 'B'), longType}) {
        ProblemReporter::Instance().frontEndProblemReport(type, "store", "boom");
    }
    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 4U);
    EXPECT_EQ(reports[0].type(), "Page-Crash");
    EXPECT_EQ(reports[1].type(), std::string(128, 'A'));
    EXPECT_EQ(reports[2].type(), std::string(128, 'B'));
    EXPECT_EQ(reports[3].type(), std::string(127, 'T')) << "the two-byte character does not fit";
    EXPECT_EQ(reports[3].properties().at("context"), "store");
}

// The recorder is still held by the test after its removal from the sender, which is how the test
// can see that nothing more arrives.
TEST_F(ProblemReporterTest, RemovingTheTransportDropsAgain)
{
    const auto recorder = installRecorder();
    ProblemReportSender::instance().setTransportForTesting(nullptr);
    ProblemReporter::Instance().databaseSessionAccessError("main", "store", "error");
    EXPECT_TRUE(recorder->reports().empty());
}

TEST_F(ProblemReporterTest, DbReportIsDueOnlyWithSpaceOnBothDrivesOrForAnUnknownDatabase)
{
    // The temporary folder of a test machine has more than 1 GiB free; an unset or unreadable
    // storage path counts as no space.
    const tolvan::test_support::TemporaryDirectory storage;
    // The first row expects a report because of the free space alone, so a machine with exactly 1
    // GiB or less is skipped, not failed.
    if (availableSpace(storage.string()) <= 1073741824) {
        GTEST_SKIP() << "needs more than 1 GiB free in the temporary folder";
    }
    const std::runtime_error error("disk I/O error");
    // One storage path, whether the database is unknown, and the decision expected for the two.
    struct Row {
        std::string storagePath;
        bool unknownDatabase;
        bool expected;
    };
    // An unknown database is reported whatever the path, even an unset one. For a known one the
    // path decides: the temporary folder has space, while the empty path and the missing folder
    // count as having none.
    const std::vector<Row> rows{
        {storage.string(), false, true},
        {storage.string(), true, true},
        {"", false, false},
        {"", true, true},
        {(storage / "missing" / "folder").string(), false, false},
    };
    // (the temporary folder and the storage folder share a drive here)
    for (const auto& row : rows) {
        SCOPED_TRACE(row.storagePath + (row.unknownDatabase ? " unknown database" : ""));
        ProblemReporter::Instance().setStoragePath(row.storagePath);
        // A new capture for each row, so that a line logged for an earlier row cannot satisfy the
        // checks of this one.
        const LogCapture capture;
        EXPECT_EQ(shouldSendDbProblemReport("main", error, row.unknownDatabase), row.expected);
        // The line is checked in two pieces because the number of free bytes between them differs
        // from machine to machine.
        EXPECT_TRUE(capture.contains("Checking if the SQLite problem report should be sent for the session 'main'. "
                                     "The db drive has "));
        EXPECT_TRUE(capture.contains("B left. Error: disk I/O error."));
    }
}

// The counterpart on a volume that is nearly without space, where a known database must not be
// reported and an unknown one still is.
TEST_F(ProblemReporterTest, OnAStorageVolumeOfAtMostOneGibibyteOnlyAnUnknownDatabaseIsReported)
{
    const tolvan::test_support::TemporaryDirectory mountPoint;
    // The callback runs with the small volume mounted and hands its result back as text, so the
    // two decisions and the log check are packed into one string and compared afterwards.
    const auto outcome = tolvan::test_support::runOnSmallVolume(mountPoint.path(), 1024 * 1024, [&] {
        ProblemReporter::Instance().setStoragePath(mountPoint.string());
        // The same error is used for both decisions, so only the unknown database flag can make
        // them differ.
        const std::runtime_error error("database or disk is full");
        const LogCapture capture;
        const bool full = shouldSendDbProblemReport("main", error, false);
        const bool unknown = shouldSendDbProblemReport("main", error, true);
        return std::string(full ? "sent" : "not sent") + "|" + (unknown ? "sent" : "not sent") + "|" +
               (capture.contains("Checking if the SQLite problem report should be sent for the session 'main'. The "
                                 "db drive has ")
                    ? "logged"
                    : "");
    });
    // Without a mounted volume the text holds the reason and not a result, so it goes into the
    // skip message.
    if (!outcome.mounted) {
        GTEST_SKIP() << "no small volume: " << outcome.text;
    }
    // Read in order: the known database, the unknown database, and whether the check was logged.
    EXPECT_EQ(outcome.text, "not sent|sent|logged");
}

}  // namespace

namespace {

// Follows one type through its cool-down at the edge of 600 s, with another type in between that
// is not affected.
TEST_F(ProblemReporterTest, ContentReportsAreSentOncePerTypeInTheirCoolDown)
{
    tolvan::test_support::ManualSteadyClock clock;
    ProblemReporter::Instance().setCoolDownClockForTesting(&clock);
    const auto recorder = installRecorder();
    const LogCapture capture;
    auto& reporter = ProblemReporter::Instance();
    // File a is sent at 0 s. File b is dropped at once and c at 599 s; d goes out at 600 s. The
    // period therefore counts from the last report sent, not from the last one raised, or c would
    // have held back d.
    reporter.failedGettingFileUrl("1207", "https://cdn/a", 403);
    reporter.failedGettingFileUrl("1207", "https://cdn/b", 404);
    // Goes out at 0 s although two file reports came just before, since its type is another.
    reporter.depotManifestUrlFetchFailed("https://cdn/m", 500, true);
    clock.advance(std::chrono::seconds(599));
    reporter.failedGettingFileUrl("1207", "https://cdn/c", 500);
    clock.advance(std::chrono::seconds(1));
    reporter.failedGettingFileUrl("1207", "https://cdn/d", 502);
    const std::vector<LegacyProblemReport> expected{
        LegacyProblemReport("Failed-Getting-File-URL",
                            {{"productId", "1207"}, {"url", "https://cdn/a"}, {"httpStatus", "403"}}),
        LegacyProblemReport("Depot-Manifest-URL-Fetch-Failed",
                            {{"url", "https://cdn/m"}, {"httpStatus", "500"}, {"isRedist", "true"}}),
        LegacyProblemReport("Failed-Getting-File-URL",
                            {{"productId", "1207"}, {"url", "https://cdn/d"}, {"httpStatus", "502"}}),
    };
    EXPECT_EQ(recorder->reports(), expected);
    EXPECT_TRUE(capture.contains(
        "Discarding problem report because 599s elapsed since last sending of Failed-Getting-File-URL problem."));
    // The clock is a local of this test, so the reporter is made to let go of it before the scope
    // ends.
    ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
}

// The cool-down looks at the type and not at the release: epic_9 is held back by the report for
// steam_4, and must be raised again after 600 s to be sent.
TEST_F(ProblemReporterTest, AchievementsUploadFailureNamesTheReleaseAndIsCooledDownPerType)
{
    tolvan::test_support::ManualSteadyClock clock;
    ProblemReporter::Instance().setCoolDownClockForTesting(&clock);
    const auto recorder = installRecorder();
    auto& reporter = ProblemReporter::Instance();
    reporter.externalAchievementsUploadFailure("steam_4");
    reporter.externalAchievementsUploadFailure("epic_9");
    clock.advance(std::chrono::seconds(600));
    reporter.externalAchievementsUploadFailure("epic_9");
    const std::vector<LegacyProblemReport> expected{
        LegacyProblemReport("ExternalAchievements-Upload-Error", {{"productId", "steam_4"}}),
        LegacyProblemReport("ExternalAchievements-Upload-Error", {{"productId", "epic_9"}}),
    };
    EXPECT_EQ(recorder->reports(), expected);
    ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
}

}  // namespace

namespace {

// The first Other is dropped because of IndexToTolvanDb, though the base product report was sent
// between them: a different type neither ends nor restarts a cool-down. After 600 s Other goes out
// as the third report.
TEST_F(ProblemReporterTest, StartUpReportsCarryTheirPropertiesAndCoolDownPerType)
{
    tolvan::test_support::ManualSteadyClock clock;
    ProblemReporter::Instance().setCoolDownClockForTesting(&clock);
    const auto recorder = installRecorder();
    auto& reporter = ProblemReporter::Instance();
    reporter.migrationMissing("IndexToTolvanDb");
    reporter.missingInstalledBaseProduct("1207", "installation state: 3");
    reporter.migrationMissing("Other");
    clock.advance(std::chrono::seconds(600));
    reporter.migrationMissing("Other");
    const std::vector<LegacyProblemReport> expected{
        LegacyProblemReport("Migration-Missing", {{"migrationName", "IndexToTolvanDb"}}),
        LegacyProblemReport("Missing-Installed-Base-Product",
                            {{"productId", "1207"}, {"state", "installation state: 3"}}),
        LegacyProblemReport("Migration-Missing", {{"migrationName", "Other"}}),
    };
    EXPECT_EQ(recorder->reports(), expected);
    ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
}

}  // namespace

namespace {

}  // namespace

namespace {

// Every operation of the older reporter, with the type it sends.
struct ReporterOperationRow {
    // Must be the exact type the operation sends, as the tests count reports and build the
    // expected log lines from it.
    std::string type;
    std::function<void(ProblemReporter&)> raise;
};

// Shared by the tests that treat all listed operations alike. Each type may occur only once,
// because two rows of one type would hold each other back and upset the counts.
std::vector<ReporterOperationRow> reporterOperationRows()
{
    // The row that uses this exception captures a copy, since the rows are called after this
    // function has returned.
    const Poco::IOException ioError("disk", 5);
    return {
        {"Database-Session-Access-Error", [](auto& r) { r.databaseSessionAccessError("main", "store", "I/O"); }},
        {"Database-Session-Finalisation-Failed", [](auto& r) { r.databaseSessionFinalisationFailed("main", "busy"); }},
        {"Failed-Data-Migration", [](auto& r) { r.failedDataMigration("no folder", "1.2"); }},
        {"Critical-Error-During-Client-Task",
         [ioError](auto& r) { r.criticalErrorDuringClientTask(ioError, "task", "1207"); }},
        {"Unhandled-Queue-Thread-Exception", [](auto& r) { r.unhandledQueueThreadException("queue", "boom"); }},
        {"Page-Chosen-Type", [](auto& r) { r.frontEndProblemReport("Page-Chosen-Type", "store", "boom"); }},
        {"Parsing-FronEnd-Response-Failed", [](auto& r) { r.frontEndResponseParsingError("{", "library"); }},
        {"Page-Token-Loop-Detected", [](auto& r) { r.pageTokenLoopDetected("https://api/list?page=2"); }},
        {"Rendered-Restarts-Exceeded", [](auto& r) { r.rendererRestartsExceeded("main", "visible"); }},
        {"Rendered-Process-Crashed", [](auto& r) { r.rendererProcessCrashedOrTerminated("crashed"); }},
        {"Unknown-Platform", [](auto& r) { r.unknownPlatform("zune", "answer"); }},
        {"GamesDb-Request-Error", [](auto& r) { r.errorWhileRequestingFromGamesDb("steam_4", 500); }},
        {"Campaign-Payload-Failure", [](auto& r) { r.campaignPayloadFailure("not base64"); }},
        {"Start-Up-Failed", [](auto& r) { r.startUpFailed("--x", "refused"); }},
        {"Fetching-Product-Configuration-Failed",
         [](auto& r) { r.fetchingProductConfigurationFailed("1207", "https://cfg", 503, "busy"); }},
        {"Parsing-Product-Configuration-Failed",
         [](auto& r) { r.parsingProductConfigurationFailed("1207", "<html>"); }},
        {"Pusher-Notification-Parsing-Fails",
         [](auto& r) { r.pusherNotificationParsingFailure("chat", "{", "not an object"); }},
        {"Launching-Updater-Failed", [](auto& r) { r.launchingUpdaterFailed("exit 1", "other"); }},
    };
}

// A type that was not reported has no entry, so callers have to ask before using at().
std::map<std::string, int> reportsByType(const RecordingProblemReportTransport& recorder)
{
    std::map<std::string, int> counts;
    for (const auto& report : recorder.reports()) {
        // A new entry starts at zero, so the first report of a type makes it 1.
        ++counts[report.type()];
    }
    return counts;
}

// Raises the whole table at 0 s, 59 s and 600 s, and expects the first and third rounds to be sent
// and the second to be discarded.
TEST_F(ProblemReporterTest, EveryOperationRaisedTwiceWithinAMinuteIsSentOnce)
{
    tolvan::test_support::ManualSteadyClock clock;
    ProblemReporter::Instance().setCoolDownClockForTesting(&clock);
    const auto recorder = installRecorder();
    const LogCapture capture;
    auto& reporter = ProblemReporter::Instance();
    const auto rows = reporterOperationRows();
    // Notices a row that was dropped from or added to the table; the number has to be changed
    // together with it.
    ASSERT_EQ(rows.size(), 18U);
    for (const auto& row : rows) {
        row.raise(reporter);
    }
    clock.advance(std::chrono::seconds(59));
    for (const auto& row : rows) {
        row.raise(reporter);
    }
    const auto counts = reportsByType(*recorder);
    for (const auto& row : rows) {
        // The count is asked for first because at() throws on an absent type, which would end the
        // test before the failing row is named.
        EXPECT_EQ(counts.count(row.type) == 0 ? 0 : counts.at(row.type), 1) << row.type;
        EXPECT_TRUE(capture.contains("Discarding problem report because 59s elapsed since last sending of " + row.type +
                                     " problem."))
            << row.type;
    }
    // The loop only looks at listed types; the total also catches a report with a type that is in
    // no row.
    EXPECT_EQ(recorder->reports().size(), rows.size());

    // Ten minutes after the first, each is due again.
    clock.advance(std::chrono::seconds(541));
    for (const auto& row : rows) {
        row.raise(reporter);
    }
    // 59 s and 541 s make 600 s, so all 18 rows are sent again, 36 reports in total.
    EXPECT_EQ(recorder->reports().size(), 2 * rows.size());
}

// Tries the two ways of being off, by setEnabled(false) and by the user's opt-out, and then checks
// that neither left a trace in the cool-downs.
TEST_F(ProblemReporterTest, NoOperationIsSentWhileTheReporterIsOffOrTheUserOptedOut)
{
    const auto recorder = installRecorder();
    auto& reporter = ProblemReporter::Instance();
    const auto rows = reporterOperationRows();
    {
        const LogCapture capture;
        reporter.setEnabled(false);
        for (const auto& row : rows) {
            row.raise(reporter);
        }
        // One line for each row shows that each operation passes through the check, which an empty
        // recorder alone would not tell.
        EXPECT_EQ(capture.count("Not sending problem report as the user has disabled it."), rows.size());
    }
    // Switching it on again while the user has opted out leaves it off.
    ProblemReportSender::instance().setOptOutProvider([] { return true; });
    reporter.setEnabled(true);
    for (const auto& row : rows) {
        row.raise(reporter);
    }
    // Removed before the reporter is enabled again, as enabling would otherwise have no effect.
    // TearDown does not do it.
    ProblemReportSender::instance().setOptOutProvider({});
    EXPECT_TRUE(recorder->reports().empty());

    // Nothing was cooled down while off: once on, each goes out.
    reporter.setEnabled(true);
    // No test clock is set, so hardly any time has passed since the rounds above; a cool-down
    // started by one of them would still hold its row back here.
    for (const auto& row : rows) {
        row.raise(reporter);
    }
    EXPECT_EQ(recorder->reports().size(), rows.size());
}

// Since pages choose their types, the number of types in their cool-down is limited to 1024, and
// further ones are discarded until entries run out.
TEST_F(ProblemReporterTest, PagesNamingEverNewTypesAreBoundedByTheTypesInTheirCoolDown)
{
    tolvan::test_support::ManualSteadyClock clock;
    ProblemReporter::Instance().setCoolDownClockForTesting(&clock);
    const auto recorder = installRecorder();
    const LogCapture capture;
    auto& reporter = ProblemReporter::Instance();
    // The clock does not move during the loop, so no type leaves its cool-down. Types 0 to 1023
    // fill the limit, and 1024 to 1099, 76 in all, are discarded.
    for (int index = 0; index < 1100; ++index) {
        reporter.frontEndProblemReport("Page-Type-" + std::to_string(index), "store", "boom");
    }
    EXPECT_EQ(recorder->reports().size(), 1024U);
    EXPECT_TRUE(capture.contains(
        "Discarding problem report of type Page-Type-1024: 1024 other types were sent in the last 600 s."));
    // Once the first have cooled down, new types go out again and the old ones are due as well.
    clock.advance(std::chrono::seconds(600));
    // This type was discarded above and is now sent for the first time, Page-Type-0 is due again,
    // and the database report shows that there is room for other operations as well.
    reporter.frontEndProblemReport("Page-Type-1099", "store", "boom");
    reporter.frontEndProblemReport("Page-Type-0", "store", "boom");
    reporter.databaseSessionAccessError("main", "store", "I/O");
    // The 1024 reports of the loop and the three after the step.
    EXPECT_EQ(recorder->reports().size(), 1027U);
}

}  // namespace
