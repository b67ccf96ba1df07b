#include "game_tracking/internals/LaunchGame.h"

#include "file_system/Path.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "game_tracking/LaunchRequest.h"
#include "game_tracking/tests/LaunchTestPrograms.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/ManualClock.h"
#include "test_support/PollPause.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

using tolvan::game_tracking::LaunchRequest;
using tolvan::game_tracking::internals::LaunchGame;
using tolvan::offline_products::LaunchCategory;
namespace programs = tolvan::game_tracking::testing_support;

class LaunchGameTest : public ::testing::Test {
protected:
    LaunchGameTest()
    {
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setEnabled(true);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&reportClock);
    }

    ~LaunchGameTest() override
    {
        for (const int pid : started) {
            programs::killProgram(pid);
        }
        tolvan::problem_reports::ProblemReportSender::instance().setTransport(nullptr);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    LaunchRequest request(LaunchCategory category, const std::string& path, const std::string& arguments,
                          const std::string& workingDirectory, bool runAsAdmin = false) const
    {
        tolvan::offline_products::LaunchAction action(tolvan::offline_products::LaunchType::File, category,
                                                      "Tolvan Quest", "Play", path, arguments, workingDirectory, "",
                                                      true, false, runAsAdmin, {});
        return LaunchRequest(action, tolvan::fundamentals::GameReleaseKey(tolvan::fundamentals::ProductId("1")),
                             install.string(), 5117ULL, tolvan::fundamentals::language::Language("en-US"),
                             "Tolvan Quest", "");
    }

    // Starts the request and remembers the process for the clean-up.
    std::pair<tolvan::process_launching::Pid, bool> start(const LaunchRequest& launchRequest)
    {
        LaunchGame launch(launchRequest, timeout);
        const auto result = launch.start();
        started.push_back(result.first.value());
        return result;
    }

    // Records from now on into an empty list, with the older reports' cool-downs started afresh.
    void freshReports()
    {
        reports = std::make_shared<tolvan::problem_reports::RecordingProblemReportTransport>();
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&reportClock);
    }

    std::set<std::string> reportTypes() const
    {
        std::set<std::string> types;
        for (const auto& report : reports->typedReports()) {
            types.insert(report.subtype());
        }
        for (const auto& report : reports->reports()) {
            types.insert(report.type());
        }
        return types;
    }

    tolvan::test_support::TemporaryDirectory root;
    std::filesystem::path install = root / "games" / "install";
    std::shared_ptr<tolvan::problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<tolvan::problem_reports::RecordingProblemReportTransport>();
    tolvan::test_support::ManualSteadyClock reportClock;
    const tolvan::problem_reports::TestClientEnvironment reportEnvironment;
    std::chrono::milliseconds timeout{60000};
    std::vector<int> started;
};

TEST_F(LaunchGameTest, RunsTheGameInTheFolderTheWorkingDirectoryNames)
{
    const auto game = programs::installTestGame(install / "bin" / "game");
    const tolvan::test_support::TemporaryDirectory elsewhere;
    struct Row {
        std::string workingDirectory;
        std::filesystem::path expected;
    };
    const Row rows[] = {{"", install}, {"bin", install / "bin"}, {elsewhere.string(), elsewhere.path()}};
    for (const auto& row : rows) {
        SCOPED_TRACE("working directory '" + row.workingDirectory + "'");
        std::filesystem::remove(game.string() + ".run");
        const auto [pid, elevated] = start(request(LaunchCategory::Game, "bin/game", "", row.workingDirectory));
        const auto run = programs::awaitGameRun(game);
        EXPECT_EQ(run.at("pid"), std::to_string(pid.value()));
        EXPECT_EQ(run.at("cwd"), std::filesystem::canonical(row.expected).string());
        EXPECT_FALSE(elevated);
    }
    EXPECT_TRUE(reports->reports().empty());
}

// A case's end removes the test game's folder, perhaps before the game saw the quit written just
// before: the game then ends by itself instead of outliving the case and holding the run's output.
TEST_F(LaunchGameTest, TheTestGameEndsOnceItsFolderIsGone)
{
    const auto game = programs::installTestGame(install / "bin" / "game");
    const auto [pid, elevated] = start(request(LaunchCategory::Game, "bin/game", "", ""));
    ASSERT_EQ(programs::awaitGameRun(game).at("pid"), std::to_string(pid.value()));
    std::filesystem::remove_all(install);
    const auto ended = [pid = pid.value()] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        const auto state = line.rfind(')');
        return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        tolvan::test_support::pauseBeforeNextPoll();
    }
    EXPECT_TRUE(ended());
}

TEST_F(LaunchGameTest, HandsTheWholeArgumentsTextOverAsOneArgument)
{
    const auto game = programs::installTestGame(install / "game");
    const tolvan::service_library::LogCapture log;
    const auto [pid, elevated] = start(request(LaunchCategory::Game, "game", "-a -b", ""));
    const auto run = programs::awaitGameRun(game);
    EXPECT_EQ(run.at("argc"), "2");
    EXPECT_EQ(run.at("argv[1]"), "-a -b");
    EXPECT_EQ(run.count("argv[2]"), 0U);
    EXPECT_TRUE(
        log.contains("The game 1 has started with PID " + std::to_string(pid.value()) + " and is not elevated."));
}

TEST_F(LaunchGameTest, AnElevatedPlayTaskRunsAsTheUser)
{
    const auto game = programs::installTestGame(install / "game");
    const tolvan::service_library::LogCapture log;
    const auto launched = start(request(LaunchCategory::Game, "game", "", "", true));
    EXPECT_EQ(programs::awaitGameRun(game).at("pid"), std::to_string(launched.first.value()));
    EXPECT_TRUE(log.contains("The macOS platform does not support launching elevated processes."));
}

TEST_F(LaunchGameTest, AMissingWorkingDirectoryIsReportedAndThrown)
{
    programs::installTestGame(install / "game");
    tolvan::test_support::writeFileContents(install / "notes", "a file, not a folder");
    for (const std::string directory : {"missing", "notes"}) {
        SCOPED_TRACE(directory);
        freshReports();
        const auto launchRequest = request(LaunchCategory::Game, "game", "", directory);
        LaunchGame launch(launchRequest, timeout);
        EXPECT_EQ(tolvan::test_support::errorMessageOf([&] { launch.start(); }),
                  "Game working directory not found: " + (install / directory).string());
        EXPECT_EQ(reportTypes(), (std::set<std::string>{"PlayTask-WorkingDir-NotFound", "working_dir_not_found"}));
    }
}

TEST_F(LaunchGameTest, AMissingOrEscapingExecutableIsRefused)
{
    programs::installTestGame(install / "game");
    // Present, but outside the install folder: a store play task may not reach it.
    const auto outside = programs::installTestGame(root / "bin" / "x");
    struct Row {
        LaunchCategory category;
        std::string path;
        std::string shown;
        std::set<std::string> reports;
    };
    const std::set<std::string> playTaskReports{"PlayTask-File-NotFound", "playtask_file_dir_not_found"};
    const Row rows[] = {
        {LaunchCategory::LinkedExecutable, (root / "nothing").string(), (root / "nothing").string(), {}},
        {LaunchCategory::Game, "bin/missing", (install / "bin/missing").string(), playTaskReports},
        {LaunchCategory::Game, "../../bin/x", (install / "../../bin/x").string(), playTaskReports},
        {LaunchCategory::Tool, outside.string(),
         (tolvan::file_system::Path(install.string()) / tolvan::file_system::Path(outside.string())).string(),
         playTaskReports},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        freshReports();
        const auto launchRequest = request(row.category, row.path, "", "");
        LaunchGame launch(launchRequest, timeout);
        EXPECT_EQ(tolvan::test_support::errorMessageOf([&] { launch.start(); }),
                  "The game's executable was not found: " + row.shown);
        EXPECT_EQ(reportTypes(), row.reports);
    }
    EXPECT_FALSE(std::filesystem::exists(outside.string() + ".run"));
}

TEST_F(LaunchGameTest, ALinkedExecutableOutsideTheInstallFolderStarts)
{
    std::filesystem::create_directories(install);
    const auto linked = programs::installTestGame(root / "elsewhere" / "tool");
    const auto [pid, elevated] =
        start(request(LaunchCategory::LinkedExecutable, linked.string(), "", (root / "elsewhere").string()));
    EXPECT_EQ(programs::awaitGameRun(linked).at("pid"), std::to_string(pid.value()));
    // Launched for the game, it counts for the checks before the game's files change, though
    // neither its program nor its working folder lies in the game's folder.
    const auto holding = tolvan::process_launching::processesRunningFrom(install.string());
    EXPECT_TRUE(
        std::any_of(holding.begin(), holding.end(), [pid = pid](const auto& info) { return info.pid() == pid; }));
    EXPECT_TRUE(tolvan::process_launching::processListings(install.string()).empty());
}

}  // namespace
