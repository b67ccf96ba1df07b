/*
 * Compares what the reporter's operations send with reports written out in full: type, properties,
 * JSON members, head text and log files. A test raises an operation on the reporter, the report
 * passes its cool-down and opt-out checks, and the sender hands it to a recording transport where
 * the test reads it back. Reporter and sender are shared by the whole process, so the fixture
 * swaps in its clock and recorder and restores both objects afterwards. Operations of one type are
 * held apart by moving the clock 600 s, as a repeat within that time is discarded.
 */
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace tolvan::problem_reporter::legacy {
namespace {

using problem_reports::LegacyProblemReport;
using problem_reports::ProblemReportSender;
using problem_reports::RecordingProblemReportTransport;
using service_library::LogCapture;
using Texts = std::map<std::string, std::string>;
using Files = std::vector<std::string>;

const std::string catalogueServiceLog = "com.qov.tolvan.ClientService.log";
// Copies the string defined before it, so the two must keep this order: objects of one file are
// initialised in the order of their definitions.
const Files catalogueUpdaterLogs{"TolvanClient.log", catalogueServiceLog};

// Every report on a fresh cool-down table and the test's clock, recorded.
class ProblemReportCatalogueTest : public testing::Test {
protected:
    // The members are constructed before this body runs, so the clock and the recorder exist when
    // they are handed over.
    ProblemReportCatalogueTest()
    {
        ProblemReporter::Instance().setCoolDownClockForTesting(&m_clock);
        ProblemReportSender::instance().setTransportForTesting(m_recorder);
    }
    // Runs before the members are destroyed, so the reporter gives up its pointer to the clock
    // while the clock still exists. The opt-out provider is removed before setEnabled(true),
    // because enabling under an opt-out leaves the reporter off and the next test would start
    // disabled.
    ~ProblemReportCatalogueTest() override
    {
        ProblemReportSender::instance().setTransportForTesting(nullptr);
        ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        ProblemReportSender::instance().setOptOutProvider({});
        ProblemReporter::Instance().setEnabled(true);
    }

    static ProblemReporter& reporter() { return ProblemReporter::Instance(); }

    test_support::ManualSteadyClock m_clock;
    // Shared with the sender, so the test can still read the reports whatever the sender does with
    // its transport.
    std::shared_ptr<RecordingProblemReportTransport> m_recorder = std::make_shared<RecordingProblemReportTransport>();
};

// One operation and the complete report it has to produce.
struct CatalogueRow {
    std::function<void(ProblemReporter&)> raise;
    LegacyProblemReport expected;
};

// The clock stands still for the whole table. That works because no two rows send the same type,
// so none is held back by the cool-down of another; a further row with a type already listed would
// need the clock moved first.
TEST_F(ProblemReportCatalogueTest, EachOperationSendsItsTypeMembersHeadAndLogFiles)
{
    const Files serviceAndInstallation{catalogueServiceLog, "ClientServiceInstallation.log"};
    // An expected report takes its properties second and its JSON members third, the latter as
    // text: a status of 503 is written "503" and a flag "true". The message protocol
    // 18446744073709551615 is the largest unsigned 64-bit value and has to come out unsigned, not
    // as -1. The updater rows expect just the two fixed names, so they hold only while the logs
    // folder contains no updater logs.
    const std::vector<CatalogueRow> rows{
        {[](auto& r) { r.updaterElevationFailed("--x"); },
         LegacyProblemReport("Updater-Elevation-Failed", {{"finalParams", "--x"}}, {}, "", catalogueUpdaterLogs)},
        {[](auto& r) { r.fixClientDirPrivilegesFailed(); },
         LegacyProblemReport("Fix-Client-Dir-Privileges-Failed", {}, {}, "", serviceAndInstallation)},
        {[](auto& r) { r.selfUpdateFailedHashMismatch("/a", "p"); },
         LegacyProblemReport("SelfUpdate-Hash-Mismatch", {}, {}, "filepath: /a\nparams: p\n", catalogueUpdaterLogs)},
        {[](auto& r) { r.selfUpdateFailedLocking("/a", "p"); },
         LegacyProblemReport("SelfUpdate-Failed-Locking", {}, {}, "filepath: /a\nparams: p\n", catalogueUpdaterLogs)},
        {[](auto& r) { r.selfUpdateServerError("d", -3); },
         LegacyProblemReport("SelfUpdate-Server-Error", {}, {{"responseCode", "-3"}}, "d", catalogueUpdaterLogs)},
        {[](auto& r) { r.processRequireElevationFailure("e", "a", "w"); },
         LegacyProblemReport("Process-Require-Elevation-Failure", {}, {}, "executable: e\narguments: a\nworkingDir: w",
                             serviceAndInstallation)},
        {[](auto& r) { r.received5XXResponse("p", "f", "u", 503); },
         LegacyProblemReport("Received-5XX-Response", {{"productId", "p"}}, {{"httpStatus", "503"}},
                             "file: f\nurl: u\n", {})},
        {[](auto& r) { r.failedCreatingDirectoriesForPath("/d", "m"); },
         LegacyProblemReport("Failed-Creating-Directories-For-Path", {}, {}, "downloadPath: /d\nexceptionMessage: m\n",
                             {})},
        {[](auto& r) { r.failedMovingFiles("/p", "E", "m"); },
         LegacyProblemReport("Failed-Moving-Files", {}, {}, "path: /p\nexception: E\nexceptionMessage: m\n", {})},
        {[](auto& r) { r.failedRemovingFiles("/p", "E", "m"); },
         LegacyProblemReport("Failed-Removing-Files", {}, {}, "path: /p\nexception: E\nexceptionMessage: m\n", {})},
        {[](auto& r) { r.extractingFailedForFile("/p", "/x"); },
         LegacyProblemReport("Extracting-Failed-For-File", {}, {}, "path: /p\nextractPath: /x\n", {})},
        {[](auto& r) { r.fixDirectoryPrivilegesFailed("d"); },
         LegacyProblemReport("Fix-Directory-Privileges-Failed", {}, {}, "d", {catalogueServiceLog})},
        {[](auto& r) { r.preferencesInitializationFailed("d"); },
         LegacyProblemReport("Preferences-Initialization-Failed", {}, {}, "d", {})},
        {[](auto& r) { r.dependencyInstallationNonZero("/i", 2, true); },
         LegacyProblemReport("Dependency-Installation-Non-Zero", {{"path", "/i"}},
                             {{"returnCode", "2"}, {"wasElevated", "true"}}, "", {catalogueServiceLog})},
        {[](auto& r) { r.invalidSelfUpdateManifestSignature("m.sig"); },
         LegacyProblemReport("Invalid-Self-Update-Manifest-Signature", {{"manifestSignatureFileName", "m.sig"}}, {}, "",
                             catalogueUpdaterLogs)},
        {[](auto& r) { r.updateFailedClientStillRunning(); },
         LegacyProblemReport("Update-Failed-Client-Still-Running", {}, {}, "", catalogueUpdaterLogs)},
        {[](auto& r) { r.unsupportedFilesystemDetected("fat"); },
         LegacyProblemReport("Unsupported-Filesystem-Detected", {{"filesystem", "fat"}}, {}, "",
                             {catalogueServiceLog})},
        {[](auto& r) { r.invalidExecutableChecksum("/t", "00"); },
         LegacyProblemReport("Tolvan-Executable-Invalid-Checksum", {{"path", "/t"}, {"md5", "00"}}, {}, "",
                             {"TolvanInitialization.log", "TolvanInitialization_elevated.log"})},
        {[](auto& r) { r.requestFromUntrustedSender(7, "/s", "m", 18446744073709551615ULL); },
         LegacyProblemReport("Request-From-Untrusted-Sender", {{"sendersPath", "/s"}, {"senderMd5", "m"}},
                             {{"messageType", "7"}, {"messageProtocol", "18446744073709551615"}}, "",
                             {catalogueServiceLog, "TolvanInitialization.log", "TolvanInitialization_elevated.log",
                              "TolvanClient.log"})},
        {[](auto& r) { r.externalAccountDisconnectFailed("steam"); },
         LegacyProblemReport("External-Account-Disconnect-Failure", {{"platform", "steam"}}, {}, "", {})},
        {[](auto& r) { r.setUpTolvanDirectoriesFailed(); },
         LegacyProblemReport("Set-Up-Tolvan-Directories-Failed-Failed", {}, {}, "",
                             {catalogueServiceLog, "TolvanInitialization.log"})},
        {[](auto& r) { r.unexpectedElevationRequired("f", "c", "a"); },
         LegacyProblemReport("Unexpected-Elevation-Required", {{"filename", "f"}, {"command", "c"}, {"arguments", "a"}},
                             {}, "", {catalogueServiceLog})},
        {[](auto& r) { r.externalPlatformSilentLoginAttempt("nowhere", "p", "1.0", "i", false); },
         LegacyProblemReport(
             "External-Platform-Silent-Login-Attempt",
             {{"platform", "nowhere"}, {"pluginId", "p"}, {"pluginVersion", "1.0"}, {"clientInstanceId", "i"}},
             {{"isSuccess", "false"}}, "", {})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected.type());
        // The recorder keeps the reports of earlier rows, so each row is judged by what it adds.
        const auto before = m_recorder->reports().size();
        row.raise(reporter());
        const auto reports = m_recorder->reports();
        // Stops here when a row sent nothing; back() would otherwise return the report of the row
        // before, or have nothing to return on the first row.
        ASSERT_EQ(reports.size(), before + 1);
        EXPECT_EQ(reports.back(), row.expected);
    }
}

// Each operation is raised twice, first with one kind of value and then with the other. A missing
// error code becomes the text null and 5 becomes "5"; the problems b and a come out sorted as
// ["a","b"], and no problems as []. The registry failure attaches the service's log only when its
// flag is true.
TEST_F(ProblemReportCatalogueTest, OptionalNumbersSetsAndTheRegistryFlagTakeTheirKinds)
{
    reporter().versionUpdateFailure("c", fundamentals::nullOpt);
    // Both calls send the same type, so the second needs the full 600 s. The following steps do
    // the same for the next pair, and each step also carries the first call of that next pair.
    m_clock.advance(std::chrono::seconds(600));
    reporter().versionUpdateFailure("c", 5LL);
    reporter().miniManifestContentsInvalid("1", "/i", {"b", "a"});
    m_clock.advance(std::chrono::seconds(600));
    reporter().miniManifestContentsInvalid("1", "/i", {});
    reporter().registryOperationFailed("e", false);
    m_clock.advance(std::chrono::seconds(600));
    reporter().registryOperationFailed("e", true, "d");
    const std::vector<LegacyProblemReport> expected{
        LegacyProblemReport("Version-Update-Failure", {{"context", "c"}}, {{"errorCode", "null"}}, "",
                            {catalogueServiceLog}),
        LegacyProblemReport("Version-Update-Failure", {{"context", "c"}}, {{"errorCode", "5"}}, "",
                            {catalogueServiceLog}),
        LegacyProblemReport("MiniManifestContents-Invalid", {{"productId", "1"}}, {{"problems", R"(["a","b"])"}}, "",
                            {}),
        LegacyProblemReport("MiniManifestContents-Invalid", {{"productId", "1"}}, {{"problems", "[]"}}, "", {}),
        LegacyProblemReport("Registry-Operation-Failed", {{"error", "e"}}, {}, "", {}),
        LegacyProblemReport("Registry-Operation-Failed", {{"error", "e"}}, {}, "d", {catalogueServiceLog}),
    };
    // Comparing the whole lists also checks the order and that nothing else was sent.
    EXPECT_EQ(m_recorder->reports(), expected);
}

// A parsing error and a server error go out under one type, so either holds back the other.
TEST_F(ProblemReportCatalogueTest, TheTwoSelfUpdateServerReportsShareOneCoolDown)
{
    const LogCapture log;
    reporter().selfUpdateParsingError("client", "{");
    m_clock.advance(std::chrono::seconds(10));
    reporter().selfUpdateServerError("d", 500);
    // The server error is discarded although it had not been raised before: the parsing error 10 s
    // earlier counts as the last sending of the type.
    EXPECT_TRUE(log.contains(
        "Discarding problem report because 10s elapsed since last sending of SelfUpdate-Server-Error problem."));
    // 10 s and 590 s make 600 s since the parsing error, which is enough. Had the discarded report
    // restarted the period, only 590 s would have passed and this one would be dropped too.
    m_clock.advance(std::chrono::seconds(590));
    reporter().selfUpdateServerError("d", 500);
    const auto reports = m_recorder->reports();
    ASSERT_EQ(reports.size(), 2U);
    // The type is shared but the content is not: the parsing error carries properties, the server
    // error a JSON member.
    EXPECT_EQ(reports[0].properties(), (Texts{{"componentName", "client"}, {"json", "{"}}));
    EXPECT_EQ(reports[1].jsonMembers(), (Texts{{"responseCode", "500"}}));
}

// Puts real files into the logs folder, because plug-in and updater logs are attached by searching
// it. Only the dirty disconnect narrows the search to its platform; the other plug-in and page
// reports take the logs of all platforms.
TEST_F(ProblemReportCatalogueTest, PlugInReportsAttachTheLogsOfTheirPlatformOrOfEvery)
{
    const std::filesystem::path logs(ApplicationEnvironment::GetLogsPath());
    std::filesystem::create_directories(logs);
    // steam.log is a decoy that has a platform's name but must not be attached by any report.
    for (const char* name : {"plugin-steam-steam_g.log", "plugin-steam-steam_h.log", "plugin-epic-epic_a.log",
                             "TolvanUpdater.log", "TolvanUpdater-2.log", "steam.log"}) {
        // The stream is a temporary, so the file is written and closed at the end of the
        // statement, before any report looks for it.
        std::ofstream(logs / name) << name;
    }
    // The checks below address the reports by index, so these six calls must keep their order.
    reporter().externalPlatformDirtyDisconnect("steam", "steam_g", "1.2", "crash", "i");
    reporter().plugInCrashed("pluginID/steam_g");
    reporter().plugInDownloadFailure("steam_g");
    reporter().externalPlatformOperationFails("epic", "install - unknown");
    reporter().frontEndProblemReport("Page-Crash", "store", "boom");
    reporter().updaterElevationFailed("--x");
    const auto reports = m_recorder->reports();
    ASSERT_EQ(reports.size(), 6U);
    // A folder search promises no order, so both sides are sorted before they are compared. The
    // list is taken by value, which leaves the report's own list unchanged.
    const auto sorted = [](Files files) {
        std::sort(files.begin(), files.end());
        return files;
    };
    // Plug-in logs are expected with their folder, unlike the updater logs further down.
    const Files steam{(logs / "plugin-steam-steam_g.log").string(), (logs / "plugin-steam-steam_h.log").string()};
    Files every = steam;
    every.push_back((logs / "plugin-epic-epic_a.log").string());
    EXPECT_EQ(sorted(reports[0].logFiles()), sorted(steam));
    EXPECT_EQ(reports[0].properties(), (Texts{{"platform", "steam"},
                                              {"pluginId", "steam_g"},
                                              {"pluginVersion", "1.2"},
                                              {"reason", "crash"},
                                              {"clientInstanceId", "i"}}));
    // Indexes 1 to 4 are the crash, the download failure, the failed operation and the page
    // report. The failed operation names epic and still gets the steam logs.
    for (std::size_t index = 1; index < 5; ++index) {
        SCOPED_TRACE(reports[index].type());
        EXPECT_EQ(sorted(reports[index].logFiles()), sorted(every));
    }
    EXPECT_EQ(reports[1].properties(), (Texts{{"pluginId", "pluginID/steam_g"}}));
    // The two fixed names have a defined order and are compared unsorted; only the found files
    // behind them are sorted.
    const Files updater(reports[5].logFiles().begin(), reports[5].logFiles().begin() + 2);
    EXPECT_EQ(updater, catalogueUpdaterLogs);
    // The hyphen sorts before the dot, so TolvanUpdater-2.log is the first of the two.
    EXPECT_EQ(sorted(Files(reports[5].logFiles().begin() + 2, reports[5].logFiles().end())),
              (Files{"TolvanUpdater-2.log", "TolvanUpdater.log"}))
        << "names only, no folder";
    // Files left here would turn up in the updater reports of other tests, which expect the two
    // fixed names alone.
    std::filesystem::remove_all(logs);
}

TEST_F(ProblemReportCatalogueTest, TheUsersOptOutKeepsTheReporterDisabledAndTheCoolDownsUntouched)
{
    const LogCapture log;
    bool optedOut = true;
    // The provider reads the local variable by reference, so changing the variable below changes
    // the answer without a new provider.
    ProblemReportSender::instance().setOptOutProvider([&optedOut] { return optedOut; });
    // Enabling asks for the opt-out and stays without effect while the user has opted out.
    reporter().setEnabled(true);
    EXPECT_FALSE(reporter().isEnabled());
    reporter().plugInDownloadFailure("p");
    EXPECT_TRUE(log.contains("Not sending problem report as the user has disabled it."));
    EXPECT_TRUE(m_recorder->reports().empty());
    optedOut = false;
    // With the opt-out gone, the same call now takes effect.
    reporter().setEnabled(true);
    EXPECT_TRUE(reporter().isEnabled());
    // The clock has not moved since the dropped report of this type, so this one goes out only if
    // a dropped report starts no cool-down.
    reporter().plugInDownloadFailure("p");
    EXPECT_EQ(m_recorder->reports().size(), 1U) << "the dropped report started no cool-down";
    // A static call, yet it switches off the same instance that reporter() returns.
    ProblemReporter::initializeDisabled();
    EXPECT_FALSE(reporter().isEnabled());
}

}  // namespace
}  // namespace tolvan::problem_reporter::legacy
