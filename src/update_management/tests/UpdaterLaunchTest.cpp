#include "update_management/UpdaterLaunch.h"
#include "update_management/ClientUpdateController.h"
#include "update_management/ReadyStrategy.h"
#include "update_management/internals/ClientUpdateScheduler.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/StdChronoClock.h"
#include "http/internals/ThreadedHttpClient.h"
#include "http/tests/HttpTestSupport.h"
#include "preferences/Preferences.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "process_launching/ProcessLauncher.h"
#include "scheduling/SleepController.h"
#include "security/RsaKeys.h"
#include "security/Signing.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LoggedLines.h"
#include "test_support/TemporaryDirectory.h"
#include "updater_metadata/StateFileManager.h"
#include "updater_metadata/UpdateScheduler.h"
#include "updater_metadata/UpdaterConstants.h"
#include "updater_metadata/UpdaterEnumerations.h"
#include "updater_metadata/UpdaterRunning.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::update_management {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// The pair is made on the first call and kept for the whole process, because generating a 2048-bit
// key is slow. Sharing it also keeps the scripts' signatures and the public key in the context
// matched.
const std::pair<security::RsaPrivateKey, security::RsaPublicKey>& updaterTestKeys()
{
    static const auto keys = security::makeRsaKey(2048);
    return keys;
}

// A file that does not exist gives an empty string, not an error, so comparing the text with
// expected content also fails when the file is absent.
std::string updaterTestFileText(const std::filesystem::path& path)
{
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A steady clock that moves 100 ms each time it is read: a wait that polls it ends after a fixed
// number of polls, however fast the machine is.
class SteppingUpdaterClock : public fundamentals::SimpleClock<std::chrono::steady_clock> {
public:
    std::chrono::steady_clock::time_point now() const override
    {
        // The counter is raised before it is multiplied: the first read gives 100 ms, the tenth 1
        // s. It is mutable because now() is const, and atomic so that reads from several threads
        // still each take their own step.
        return std::chrono::steady_clock::time_point(100ms * ++m_reads);
    }

private:
    mutable std::atomic<long> m_reads{0};
};

// An update folder, a redistributables folder with a signed script updater, and the metadata
// stand-in. The updater writes "--verify" runs to "verify-calls" and the arguments of any other run
// to "launched".
class UpdaterLaunchTest : public ::testing::Test {
protected:
    UpdaterLaunchTest()
    {
        http::testing_support::trustStandIn();
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        std::filesystem::create_directories(downloads());
        std::filesystem::create_directories(updaterFolder());
        // Needs the folder made just above, since an output stream creates a file but not its
        // directory. Tests that want a spoiled updater overwrite this good one.
        writeUpdater(0);
        m_context.selfUpdateEnabled = true;
        m_context.currentUpdateChannel = "stable";
        m_context.metadataHost = m_standIn.host();
        m_context.downloadsDirectory = downloads().string();
        m_context.updaterDirectory = updaterFolder().string();
        // The context holds plain pointers to the key and the clock. Both targets outlive the
        // fixture: the key pair is a function-local static and the clock is a global object.
        m_context.updaterKey = &updaterTestKeys().second;
        m_context.clock = &fundamentals::stdChronoClock;
        m_context.isNetworkAvailable = [] { return true; };
        // Preferences are shared by the whole process. Without this reset, parameters stored by an
        // earlier test would break the check that a refused launch stores none.
        preferences::Preferences::Instance().setLaunchParams({});
    }

    // The report sender is shared by the whole process too, so the recorder is taken out of it
    // before the next test sets its own.
    ~UpdaterLaunchTest() override { problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr); }

    std::filesystem::path downloads() const { return m_root.path() / "autoupdate"; }
    std::filesystem::path updaterFolder() const { return m_root.path() / "redists"; }
    std::filesystem::path updater() const { return updaterFolder() / "TolvanUpdater"; }
    std::filesystem::path launchedFile() const { return m_root.path() / "launched"; }
    std::filesystem::path verifyCalls() const { return m_root.path() / "verify-calls"; }

    // Writes a script with two ways to run. With "--verify" as first argument it appends a line to
    // "verify-calls" and exits with the given code; otherwise it writes its arguments, one per
    // line, to "launched.tmp" and renames that to "launched". The rename makes the list appear in
    // one step, so a reader that polls for "launched" does not see half of it.
    void writeUpdater(int verifyExitCode)
    {
        const std::string root = m_root.path().string();
        // The stream is a temporary object: it is flushed and closed at the end of this statement,
        // before the mode is changed and the text is read back for signing.
        std::ofstream(updater()) << "#!/bin/sh\n"
                                 << "if [ \"$1\" = \"--verify\" ]; then echo verify >> '" << root
                                 << "/verify-calls'; exit " << verifyExitCode << "; fi\n"
                                 << "printf '%s\\n' \"$@\" > '" << root << "/launched.tmp'\n"
                                 << "mv '" << root << "/launched.tmp' '" << root << "/launched'\n";
        ::chmod(updater().c_str(), 0755);
        // Comes last because the signature covers the script's text. A different exit code changes
        // that text, so an earlier signature would no longer match.
        sign(updaterTestKeys().first);
    }

    // Signs the script as it stands on disk and replaces the ".sig" file beside it. Passing
    // another private key gives a well-formed signature that the public key in the context does
    // not accept.
    void sign(const security::RsaPrivateKey& key)
    {
        std::ofstream(updater().string() + ".sig") << security::sign(updaterTestFileText(updater()), key).encoded();
    }

    // Leaves a JSON record with this version, generation 7 and the Downloaded state. The legacy
    // text file that create writes as well gets the client's own version, not this one.
    void recordUpdate(const std::string& version)
    {
        updater_metadata::StateFileManager(downloads().string())
            .create(fundamentals::Version(version), updater_metadata::UpdateState::Downloaded);
    }

    void publish(const std::string& version)
    {
        m_standIn.on("/desktop-tolvan-client/7/stable/files-osx.json", [version](const RecordedRequest&) {
            return ScriptedResponse::json(200, R"({"version":")" + version + "\"}");
        });
    }

    // Uses m_context as it stands at the call, so a test changes the context first. The two flags
    // trade places on the way: this helper takes the fallback first, launchUpdaterIfPossible takes
    // the message box flag first.
    bool launch(const Strings& arguments, bool fallbackToPrefetch = false, bool disableUpdateMessageBox = false)
    {
        const commandline_tolvan::CmdlineOptionsTolvan options(arguments);
        process_launching::ProcessLauncher launcher;
        return internals::launchUpdaterIfPossible(options, sender(), launcher, disableUpdateMessageBox,
                                                  fallbackToPrefetch, m_context);
    }

    // The arguments of the started updater, once its script has written them.
    Strings launchedArguments() const
    {
        // Polls every 10 ms for up to 60 s on the real steady clock, not on the context's clock,
        // which a test may have replaced. If the file does not appear, the result is an empty list
        // and the caller's search for an argument fails.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(launchedFile()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        std::istringstream text(updaterTestFileText(launchedFile()));
        Strings lines;
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Counts the typed reports with exactly this type and subtype; the comparison adds 0 or 1. The
    // recorder keeps reports for the whole test, so a test with several launches has to compare
    // the count before and after.
    std::size_t selfUpdateReports() const
    {
        std::size_t count = 0;
        for (const auto& report : m_reports->typedReports()) {
            count += report.type() == "client_self_update_failed" && report.subtype() == "launching_updater_failed";
        }
        return count;
    }

    http::RequestSender& sender() { return m_client.selectSender(http::HttpRequest::Type::Normal); }

    // As the first member it is built before the others and destroyed after them, so what they log
    // at their start and end is captured too.
    service_library::LogCapture m_log;
    test_support::TemporaryDirectory m_root;
    test_support::HttpsStandIn m_standIn;
    http::internals::ThreadedHttpClient m_client{fundamentals::stdChronoClock,
                                                 std::string("TolvanTest/1.0"),
                                                 0,
                                                 fundamentals::nullOpt,
                                                 fundamentals::PauseSignal::nonPauseable_,
                                                 fundamentals::nullOpt,
                                                 2};
    // Owned jointly with the process-wide report sender, to which the constructor hands it; this
    // copy lets the tests read what was sent.
    const std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    // The constructor sets the common values but leaves environmentUpdateChannel alone, so a
    // launch counts as a channel launch only in a test that sets it.
    internals::UpdaterLaunchContext m_context;
};

TEST_F(UpdaterLaunchTest, DisabledUpdatesAndMissingRecordsStartNothing)
{
    // The command-line argument and the context's switch are two separate ways to disable updates.
    // Both end in the same log line, hence the count of two.
    EXPECT_FALSE(launch({"--runWithoutUpdating"}));
    m_context.selfUpdateEnabled = false;
    EXPECT_FALSE(launch({}));
    EXPECT_EQ(m_log.count("The client update is disabled, continuing client start-up sequence."), 2u);

    m_context.selfUpdateEnabled = true;
    m_log.clear();
    EXPECT_FALSE(launch({}));
    EXPECT_TRUE(m_log.contains(
        "Updater will not be launched. The Client is not in channel launch mode. The Client is not in single game "
        "mode. An update is not prepared for the 'Ready' strategy, and will not fallback to the 'Prefetch' "
        "strategy."));

    // The record and the published version match, so an ordinary launch would be Ready here.
    // Single game mode decides before that: the metadata is not asked and the updater is not even
    // verified.
    recordUpdate("2.0.90.4");
    publish("2.0.90.4");
    m_log.clear();
    EXPECT_FALSE(launch({"--singleGameMode=productId=1"}));
    EXPECT_TRUE(m_log.contains("The Client is not in channel launch mode. The Client is in single game mode."));
    EXPECT_TRUE(m_standIn.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(verifyCalls()));
}

TEST_F(UpdaterLaunchTest, ANewestPreparedUpdateStartsTheSignedUpdaterReadyWithoutTheSecrets)
{
    recordUpdate("2.0.90.4");
    publish("2.0.90.4");
    // Both confidential values contain the word "Secret", so one search for it further down finds
    // a leak of either, in the stored parameters as well as in the log.
    ASSERT_TRUE(launch({"--loginUser=Zr8TokenValueSecret", "--gameId=5", "--BranchPassword=pw9Secret"}));

    // Waiting for the launched file also settles the verification file, since verification runs
    // before the start. Its single "verify" line shows that the script was verified once.
    const Strings arguments = launchedArguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--updateStrategy=Ready"), arguments.end());
    EXPECT_EQ(std::find(arguments.begin(), arguments.end(), "--disableUpdateMessageBox"), arguments.end());
    EXPECT_EQ(updaterTestFileText(verifyCalls()), "verify\n");
    EXPECT_TRUE(m_log.contains("Updater will use 'Ready' strategy."));
    EXPECT_TRUE(m_log.contains("An update is prepared for the 'Ready' strategy"));
    EXPECT_TRUE(m_log.contains("Updater version downloaded '2.0.90.4' (generation 7), remote shows '2.0.90.4' "
                               "(generation 7) available."));
    EXPECT_EQ(m_standIn.requestsTo("/desktop-tolvan-client/7/stable/files-osx.json").size(), 1u);

    const Strings stored = preferences::Preferences::Instance().launchParams();
    // Shows that the ordinary parameter was kept. Without this check an empty list would pass the
    // loop below.
    EXPECT_NE(std::find(stored.begin(), stored.end(), "--gameId=5"), stored.end());
    for (const auto& parameter : stored) {
        EXPECT_EQ(parameter.find("Secret"), std::string::npos) << parameter;
    }
    for (const auto& line : m_log.lines()) {
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
    }
}

TEST_F(UpdaterLaunchTest, AnOlderPreparedUpdateFallsBackToPrefetchOnlyWhenAsked)
{
    recordUpdate("2.0.90.4");
    publish("2.0.90.5");
    EXPECT_FALSE(launch({}));
    EXPECT_TRUE(m_log.contains("An update is not prepared for the 'Ready' strategy, and will not fallback"));
    EXPECT_FALSE(std::filesystem::exists(verifyCalls()));

    // Same record and same metadata, now with the fallback allowed and the message box disabled;
    // both choices must reach the updater's arguments.
    ASSERT_TRUE(launch({}, true, true));
    const Strings arguments = launchedArguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--updateStrategy=Prefetch"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--disableUpdateMessageBox"), arguments.end());
    EXPECT_TRUE(m_log.contains("Updater will use 'Prefetch' strategy."));
}

TEST_F(UpdaterLaunchTest, AChannelLaunchPrefetchesWithoutAskingUnlessAutoStarted)
{
    // A channel set by the environment is enough for Prefetch: no fallback flag is passed, and the
    // metadata is not asked, which is why the log calls the prepared state unknown.
    m_context.environmentUpdateChannel = "beta";
    ASSERT_TRUE(launch({}));
    const Strings arguments = launchedArguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--updateStrategy=Prefetch"), arguments.end());
    EXPECT_TRUE(m_log.contains("The Client is in channel launch mode. The Client is not in single game mode. An "
                               "update check was not done. It's unknown if the client is prepared"));
    EXPECT_TRUE(m_standIn.requests().empty());

    // The environment's channel is still set, but the auto-start argument makes the launch count
    // as an ordinary one. The record and the published version are then compared, which costs one
    // request and gives Ready.
    recordUpdate("2.0.90.4");
    publish("2.0.90.4");
    std::filesystem::remove(launchedFile());
    m_log.clear();
    ASSERT_TRUE(launch({"--launchViaAutoStart"}));
    EXPECT_TRUE(m_log.contains("Updater will use 'Ready' strategy. The Client is not in channel launch mode."));
    EXPECT_EQ(m_standIn.requests().size(), 1u);
}

TEST_F(UpdaterLaunchTest, AnUpdaterThatFailsItsChecksIsNeverStarted)
{
    recordUpdate("2.0.90.4");
    publish("2.0.90.4");
    const auto otherKeys = security::makeRsaKey(2048);
    // Each entry spoils a good updater in one way. The appended line changes the script but not
    // its ".sig" file, so the signature belongs to the earlier text.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"verification exits with 1", [this] { writeUpdater(1); }},
        {"no signature file", [this] { std::filesystem::remove(updater().string() + ".sig"); }},
        {"signed by another key", [this, &otherKeys] { sign(otherKeys.first); }},
        {"changed after signing", [this] { std::ofstream(updater(), std::ios::app) << "echo more\n"; }},
    };
    for (const auto& [name, spoil] : cases) {
        // Restores a good, signed script in each round, because the damage done by the previous
        // case stays on disk.
        writeUpdater(0);
        spoil();
        std::filesystem::remove(verifyCalls());
        // Reports add up over the rounds, so each round is measured against the count just before
        // its launch.
        const std::size_t reportsBefore = selfUpdateReports();
        m_log.clear();
        EXPECT_FALSE(launch({})) << name;
        EXPECT_TRUE(m_log.contains("Updater verification failed. Cannot update the Client.")) << name;
        EXPECT_EQ(selfUpdateReports(), reportsBefore + 1) << name;
        // The script is run with "--verify" in the first case alone. In the other three the
        // signature is refused beforehand, so not even the verification run of the doubtful
        // program takes place.
        EXPECT_EQ(std::filesystem::exists(verifyCalls()), name == "verification exits with 1") << name;
    }
    // Checked once after the four cases: no round started the updater, and a refused launch leaves
    // the stored launch parameters empty.
    EXPECT_FALSE(std::filesystem::exists(launchedFile()));
    EXPECT_TRUE(preferences::Preferences::Instance().launchParams().empty());
}

TEST_F(UpdaterLaunchTest, TheRecordIsReadyOnlyWhileTheMetadataShowsItsVersion)
{
    recordUpdate("2.0.81.2");
    // One metadata answer and its outcome; `logged` is a part of a log line, not the whole line.
    struct Answer {
        int status;
        std::string body;
        bool ready;
        std::string logged;
    };
    const std::vector<Answer> answers = {
        {200, R"({"version":"2.0.81.2"})", true, "remote shows '2.0.81.2' (generation 7) available."},
        {200, R"({"version":"2.0.81.3"})", false, "remote shows '2.0.81.3' (generation 7) available."},
        {404, "missing", false, "Failed to determine remote available version: meta result error 'OtherError'"},
        {200, R"({"v":1})", false,
         "Failure to determine if the updater is in the ready strategy. Failed to locate JSON field 'version'. "
         "files-version.json"},
        {200, R"({"version":"2.x"})", false, "Failure to determine if the updater is in the ready strategy."},
        {200, "not json", false, ""},
    };
    for (const auto& answer : answers) {
        m_standIn.on("/desktop-tolvan-client/7/stable/files-osx.json",
                     [answer](const RecordedRequest&) { return ScriptedResponse::json(answer.status, answer.body); });
        // Cleared in each round, so that a line from an earlier answer cannot satisfy the check
        // for this one.
        m_log.clear();
        EXPECT_EQ(internals::shouldLaunchReady(
                      downloads().string(), sender(), "stable", 5s, fundamentals::stdChronoClock, [] { return true; },
                      false, m_standIn.host()),
                  answer.ready)
            << answer.body;
        EXPECT_TRUE(m_log.contains(answer.logged)) << answer.body;
    }
}

// A metadata request the client's stop refuses is no failure of the service's: the record is not
// taken for ready, an Info line says why and no Error line is made.
TEST_F(UpdaterLaunchTest, AVersionTheStopRefusesIsNotDeterminedWithoutAnError)
{
    recordUpdate("2.0.81.2");
    // The published version equals the recorded one, so a request that got through would make the
    // update ready. The expected false can therefore come from the refusal alone.
    m_standIn.on("/desktop-tolvan-client/7/stable/files-osx.json",
                 [](const RecordedRequest&) { return ScriptedResponse::json(200, R"({"version":"2.0.81.2"})"); });
    sender().abortAllRequests();
    m_log.clear();
    EXPECT_FALSE(internals::shouldLaunchReady(
        downloads().string(), sender(), "stable", 5s, fundamentals::stdChronoClock, [] { return true; }, false,
        m_standIn.host()));
    EXPECT_TRUE(
        test_support::loggedAt(m_log, service_library::Logger::PriorityInformation,
                               "The remote available version of the updater is not determined: the client stops ("));
    EXPECT_EQ(test_support::linesAt(m_log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_TRUE(m_standIn.requests().empty());
}

TEST_F(UpdaterLaunchTest, AQuickLaunchWaitsForTheNetworkNoLongerThanItsRequest)
{
    recordUpdate("2.0.81.2");
    const SteppingUpdaterClock clock;
    // The context now refers to two locals, the clock here and the poll counter below. Both live
    // until the test ends, and the launch is the last thing to use them.
    m_context.clock = &clock;
    int polls = 0;
    m_context.isNetworkAvailable = [&polls] {
        ++polls;
        return false;
    };
    EXPECT_FALSE(launch({"--command=launch"}));
    // The number is exact because time moves with the reads of the clock, not with the machine. It
    // changes if the time-out of a quick launch changes, or if the wait reads the clock more or
    // less often per poll.
    EXPECT_EQ(polls, 10);
    EXPECT_TRUE(m_log.contains(
        "Failure to determine if the updater is in the ready strategy. The waiting timeout was triggered."));
    EXPECT_TRUE(m_standIn.requests().empty());
}

TEST_F(UpdaterLaunchTest, AReadyStrategyMovesADownloadedUpdateWithItsSignedUpdater)
{
    const std::string folder = updaterFolder().string();
    // Each entry gets one step further through the constructor's checks: a blank download path, a
    // missing folder, a blank file name, and last a folder without a state file. A single space
    // counts as empty. The last entry fails because the fixture's records go to downloads(), not
    // to the updater's folder.
    const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
        {[] { ReadyStrategy(" ", "TolvanUpdater", "/"); }, "The download path cannot be empty."},
        {[this] { ReadyStrategy((m_root.path() / "nowhere").string(), "TolvanUpdater", "/"); },
         "must point to an existing directory."},
        {[folder] { ReadyStrategy(folder, " ", folder); }, "The updater file-name cannot be empty."},
        {[folder] { ReadyStrategy(folder, "TolvanUpdater", folder); }, "The update state file does not exist in"},
    };
    for (const auto& [construct, message] : refusals) {
        try {
            construct();
            // Reached only if the constructor accepted the arguments; without it a missing
            // exception would go unnoticed.
            ADD_FAILURE() << message;
        } catch (const error_handling::TracedError& error) {
            EXPECT_NE(error_handling::shortErrorMessage(error).find(message), std::string::npos) << message;
        }
    }

    recordUpdate("2.0.90.4");
    // The updater's folder and the folder of the state file are passed separately; the record
    // written above lies in the second.
    ReadyStrategy strategy(folder, "TolvanUpdater", downloads().string(), updaterTestKeys().second);
    process_launching::ProcessLauncher launcher;
    // A record in the Downloaded state leads to Move, and the returned strategy is the one the
    // script was started with.
    EXPECT_EQ(strategy.perform(launcher, false), updater_metadata::UpdateStrategy::Move);
    const Strings arguments = launchedArguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--updateStrategy=Move"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--disableUpdateMessageBox"), arguments.end());

    // An update found in progress leads to Rollback instead of Move. The updater is then signed
    // with a foreign key, so the Rollback launch is refused and perform returns Abandon, leaving
    // one report.
    updater_metadata::StateFileManager(downloads().string()).setState(updater_metadata::UpdateState::InProgress);
    sign(security::makeRsaKey(2048).first);
    EXPECT_EQ(strategy.perform(launcher, false), updater_metadata::UpdateStrategy::Abandon);
    EXPECT_TRUE(m_log.contains("Failed to launch updater for 'Rollback' strategy: The updater '"));
    EXPECT_EQ(selfUpdateReports(), 1u);
}

TEST_F(UpdaterLaunchTest, AnUpdaterThatCannotStartIsReportedTwice)
{
    process_launching::ProcessLauncher launcher;
    // Neither the folder nor the program exists, so the start fails because the program cannot be
    // read.
    const std::string missing = (m_root.path() / "elsewhere" / "TolvanUpdater.app").string();
    EXPECT_FALSE(internals::runUpdater(false, updater_metadata::UpdateStrategy::Prefetch, launcher, missing,
                                       updaterTestKeys().second));
    EXPECT_TRUE(m_log.contains("Could not run updater immediately! The updater '" + missing +
                               "' is not run: the program cannot be read."));
    // One failed start leaves two reports in separate lists of the recorder: an untyped one,
    // checked here, and a typed one, counted by selfUpdateReports.
    const auto reports = m_reports->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type(), "Launching-Updater-Failed");
    EXPECT_EQ(reports[0].properties().at("failureReason"), "other");
    EXPECT_EQ(selfUpdateReports(), 1u);

    // The signed one starts, without waiting for its end.
    EXPECT_TRUE(internals::runUpdater(false, updater_metadata::UpdateStrategy::Prefetch, launcher,
                                      updater().string() + ".app", updaterTestKeys().second));
    // The script is stored as "TolvanUpdater" while the path passed above ends in ".app". That its
    // arguments arrive shows that such a path leads to the script.
    const Strings arguments = launchedArguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--updateClient"), arguments.end());
    EXPECT_TRUE(m_log.contains("Launched updater from '" + updater().string() + ".app'. It has process ID "));
}

TEST(PrefetchDirectoryTest, ThePrefetchFolderIsEmptiedAndMadeAgain)
{
    const std::filesystem::path folder(updater_metadata::prefetchPath());
    // A file inside a subfolder makes sure that the clearing goes below the first level. The
    // folder itself must exist again afterwards, but empty.
    std::filesystem::create_directories(folder / "desktop-tolvan-updater");
    std::ofstream(folder / "desktop-tolvan-updater" / "old") << "old";
    EXPECT_TRUE(updater_metadata::preparePrefetchDirectory());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The pages' view of the self-update: each published state and version.
class SelfUpdateStateRecorder : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // The action calls back the visit overload for its own type, so the recorder needs no type
    // check.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    void visit(const communication::SelfUpdateStateChangedAction& action) override
    {
        // An action without a version is recorded with "-", as in "in_progress -".
        m_states.push_back(
            fmt::format("{} {}", action.state(), action.version().hasValue() ? action.version()->str(true) : "-"));
    }
    Strings m_states;
};

TEST(ClientUpdateControllerTest, SignalsOfTheTimerThreadBecomeActionsOnTheNextStepInTheirOrder)
{
    service_library::LogCapture log;
    scheduling::SleepController sleepController;
    SelfUpdateStateRecorder recorder;
    auto& preferences = preferences::Preferences::Instance();
    // Preferences outlive a single test, so the timestamp is set to zero here; a value above zero
    // later proves that this controller wrote it.
    preferences.setLastUpdateCheckTimestamp({0});
    ClientUpdateController controller(sleepController, std::make_unique<process_launching::ProcessLauncher>());

    // Emits the signals in the given order on a second thread and joins it before returning. The
    // signals are therefore out before the test reads anything, and the captured references stay
    // valid while the thread runs.
    const auto emitOnAnotherThread = [&controller](std::vector<void (updater_metadata::UpdateScheduler::*)()> emitted) {
        std::thread timer([&controller, &emitted] {
            for (const auto signal : emitted) {
                (controller.scheduler().*signal)();
            }
        });
        timer.join();
    };
    using updater_metadata::UpdateScheduler;
    preferences.setUpdateMountpointForComponent("prefetched__desktop-tolvan-client", {"stable", "2.1.0.7"});
    emitOnAnotherThread(
        {&UpdateScheduler::updateCheckStarted, &UpdateScheduler::updateChecked, &UpdateScheduler::updateAvailable});
    // Delivers whatever actions are pending. There are none yet: the signals alone neither publish
    // a state nor touch the timestamp before the controller has been stepped.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_TRUE(recorder.m_states.empty());
    EXPECT_EQ(preferences.lastUpdateCheckTimestamp().seconds, 0u);

    // Two steps in this order: processData turns the waiting signals into actions, and
    // serviceCalls brings the actions to the recorder.
    controller.processData();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    // Three signals give two states, since updateChecked has none of its own. The version comes
    // from the mount point stored above.
    EXPECT_EQ(recorder.m_states, (Strings{"in_progress -", "finished_update_available 2.1.0.7"}));
    EXPECT_GT(preferences.lastUpdateCheckTimestamp().seconds, 0u);
    EXPECT_TRUE(log.contains("Client update check performed."));

    recorder.m_states.clear();
    // "two" is no version. The available state is still published, with "-" in place of the
    // version, and the log names the text that could not be read.
    preferences.setUpdateMountpointForComponent("prefetched__desktop-tolvan-client", {"stable", "two"});
    emitOnAnotherThread(
        {&UpdateScheduler::updateAvailable, &UpdateScheduler::noUpdateAvailable, &UpdateScheduler::updateCheckFailed});
    controller.processData();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(recorder.m_states, (Strings{"finished_update_available -", "finished_no_update -", "check_failed -"}));
    EXPECT_TRUE(log.contains("The prefetched client's version 'two' cannot be read:"));

    // The pages' request checks at once; the environment of the tests has self-update off.
    communication::ActionPublisher().publishAction(std::make_unique<communication::CheckForSelfUpdateAction>());
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    // The log line may come after serviceCalls has returned, so it is polled for up to 60 s. The
    // check after the loop decides, whether the line came or the time ran out.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!log.contains("The environment has updates disabled; halting update launch.") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(log.contains("The environment has updates disabled; halting update launch."));
}

}  // namespace
}  // namespace tolvan::update_management
