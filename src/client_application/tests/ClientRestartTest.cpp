/*
 * Checks how the client starts itself again. The first test feeds command lines to restartOptions
 * and compares the options for the next start. The second runs restartClient with a launcher that
 * only records, once succeeding and once throwing, and inspects the start it was asked for. The
 * last one checks the properties of the two problem reports for a failed start and a failed
 * reconnection.
 */
#include "client_application/ClientRestart.h"
#include "problem_reports/RecordingProblemReportTransport.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "http/RequestSender.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessInformation.h"
#include "process_launching/ProcessLauncher.h"
#include "process_launching/StartInfo.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

// The arguments of the running client without the program name, the full list expected for the
// next start, and whether dropping the command must be logged.
struct RestartCase {
    std::vector<std::string> current;
    std::vector<std::string> next;
    bool warned = false;
};

// The two fixed options are expected in every case. What else survives depends on
// --singleGameMode: without it, even a complete rungame command is dropped.
TEST(ClientRestartTest, ASignOutRestartCarriesOnlyTheFixedOptionsAndTheSingleGame)
{
    const std::vector<std::string> fixed = {"--runWithoutUpdating", "--waitUntilOtherInstanceCloses"};
    // In single-game mode the mode itself is kept, and rungame with its gameId and, if given, its
    // path; --gameParameters is lost. A launch command is dropped silently, whereas rungame
    // without a gameId is dropped with a warning. The lists are compared in order, so the expected
    // options stand alphabetically, not in the order they were given.
    const std::vector<RestartCase> cases = {
        {{}, fixed},
        {{"--command=launch", "--gameId=5", "--showWindow=main", "--payload=e30="}, fixed},
        {{"--command=rungame", "--gameId=5", "--path=/g"}, fixed},
        {{"--singleGameMode=platform=amazon_luna", "--command=rungame", "--gameId=5", "--path=/g",
          "--gameParameters=-x"},
         {"--command=rungame", "--gameId=5", "--path=/g", "--runWithoutUpdating",
          "--singleGameMode=platform=amazon_luna", "--waitUntilOtherInstanceCloses"}},
        {{"--singleGameMode=game=1207", "--command=rungame", "--gameId=5"},
         {"--command=rungame", "--gameId=5", "--runWithoutUpdating", "--singleGameMode=game=1207",
          "--waitUntilOtherInstanceCloses"}},
        {{"--singleGameMode=game=1207", "--command=launch", "--gameId=5"},
         {"--runWithoutUpdating", "--singleGameMode=game=1207", "--waitUntilOtherInstanceCloses"}},
        {{"--singleGameMode=game=1207", "--command=rungame"},
         {"--runWithoutUpdating", "--singleGameMode=game=1207", "--waitUntilOtherInstanceCloses"},
         true},
    };
    for (const auto& restart : cases) {
        // The parser gets a program name in front, as in a real argument list; the expected lists
        // hold none.
        std::vector<std::string> arguments{"tolvan-client"};
        arguments.insert(arguments.end(), restart.current.begin(), restart.current.end());
        // A fresh capture for each case, so a warning from one cannot count for the next.
        const service_library::LogCapture log;
        const auto next = restartOptions(commandline_tolvan::CmdlineOptionsTolvan(arguments));
        const std::string name = ::testing::PrintToString(restart.current);
        EXPECT_EQ(next.createArgumentsList(false), restart.next) << name;
        EXPECT_EQ(log.contains("restarts in single-game mode without the command"), restart.warned) << name;
    }
}

// Starts nothing: records what it was asked to start, or fails as a launch that cannot start.
class RestartLauncherRecorder : public process_launching::ProcessLauncher {
public:
    explicit RestartLauncherRecorder(bool fails) : m_fails(fails) {}

    process_launching::LaunchedInfo launchProcess(const process_launching::StartInfo& info) override
    {
        // Recorded before the throw, so the test can inspect the request in the failing round as
        // well. The using declaration below brings back the base class overloads that this
        // override would hide.
        started.push_back(info);
        if (m_fails) {
            throw std::runtime_error("no such program");
        }
        return {};
    }
    using process_launching::ProcessLauncher::launchProcess;

    std::vector<process_launching::StartInfo> started;

private:
    bool m_fails;
};

// A sign-out restart sends nothing: the sender is only handed on to the updater's road.
class RestartUnusedSender : public http::RequestSender {
public:
    void sendRequest(http::HttpRequest&, std::shared_ptr<http::ResponseListener>) override {}
    void sendRequestAfter(const std::chrono::milliseconds&, http::HttpRequest&,
                          std::shared_ptr<http::ResponseListener>) override
    {
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point&, http::HttpRequest&,
                       std::shared_ptr<http::ResponseListener>) override
    {
    }
    void abortAllRequests() override {}
    bool hasAbortedAllRequests() const override { return false; }
    void addExtraHeadersProvider(http::ExtraHeadersProvider) override {}
};

TEST(ClientRestartTest, ASignOutRestartStartsThisExecutableWithoutWaitingAndAFailedStartIsLogged)
{
    // Both rounds must ask for the same start; they differ in the error line alone. An exception
    // that left restartClient would fail the test, so the launcher's error has to be caught inside
    // it.
    for (const bool fails : {false, true}) {
        RestartLauncherRecorder launcher(fails);
        const service_library::LogCapture log;
        RestartUnusedSender sender;
        restartClient(RestartContext::SignOut, sender, launcher);
        EXPECT_TRUE(log.contains("Launching Client during Client restart."));
        // Asserted because front() on an empty vector is undefined.
        ASSERT_EQ(launcher.started.size(), 1u);
        const auto& info = launcher.started.front();
        // In this test the current process is the test program itself, which is harmless because
        // the recorder starts nothing. The working folder must be the one that holds the
        // executable.
        EXPECT_EQ(info.command, process_launching::currentProcessPath());
        EXPECT_EQ(info.initialDirectory, std::filesystem::path(info.command).parent_path().string());
        EXPECT_EQ(info.elevationMode, process_launching::ElevationMode::Deelevate);
        EXPECT_FALSE(info.waitForTermination);
        // The same two fixed options as for an empty command line in the first test, so nothing
        // from the test program's own arguments may slip in.
        EXPECT_EQ(process_launching::toStringVector(info.arguments),
                  (std::vector<std::string>{"--runWithoutUpdating", "--waitUntilOtherInstanceCloses"}));
        // The text after the colon is the what() of the recorder's exception, so this also shows
        // that the cause reaches the log.
        EXPECT_EQ(log.contains("Could not run the Client: no such program"), fails);
    }
}

TEST(ClientRestartTest, TheStartAndReconnectionReportsCarryTheirSubtypeErrorAndArguments)
{
    const problem_reports::TestClientEnvironment environment;
    const StartUpFailed started("Optional has no value.", "'--command=launch'");
    EXPECT_EQ(started.type(), "client_initialization_failed");
    // The whole map is compared, so an additional property would fail the test as well. The
    // reconnection report below has no process_arguments.
    EXPECT_EQ(problem_reports::sentForm(started).properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "start_up_failed"},
                                                  {"cpp_error_message", "Optional has no value."},
                                                  {"process_arguments", "'--command=launch'"}}));
    const ReconnectingToCommunicationServiceFailed reconnecting("connection refused");
    EXPECT_EQ(problem_reports::sentForm(reconnecting).properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "reconnecting_to_communication_service_failed"},
                                                  {"cpp_error_message", "connection refused"}}));
}

}  // namespace
}  // namespace tolvan::client_application
