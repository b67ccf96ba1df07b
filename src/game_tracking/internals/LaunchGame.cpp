/*
 * Turns a launch request into a running process and makes an asynchronous launcher look
 * synchronous to the caller. start() checks the working directory and the executable, hands the
 * launcher a StartInfo and waits on m_launchFinished. One of the two handlers, called on the
 * launcher's thread, leaves either the process id and elevated flag or a non-empty
 * m_launchFailure, and sets the flag last. Nothing resets these fields, so an object is meant for
 * one start().
 */
#include "game_tracking/internals/LaunchGame.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/Waiting.h"
#include "game_tracking/GameTrackingReports.h"
#include "game_tracking/LaunchRequest.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/ProblemReportSender.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <filesystem>

namespace tolvan::game_tracking::internals {

namespace {

using service_library::Logger;

problem_reports::GameIssue launchGameIssue(const LaunchRequest& request)
{
    return problem_reports::GameIssue(request.releaseKey, fundamentals::nullOpt, request.buildId, fundamentals::nullOpt,
                                      request.language.code());
}

// Whether the lexically normalised relative path stays below its base: no leading "..", not absolute.
bool staysInsideInstallFolder(const std::string& relativePath)
{
    // Judged by the path's text alone, without touching the disk: "bin/../game" normalises to
    // "game" and passes, "bin/../../game" becomes "../game" and does not.
    const std::filesystem::path path(relativePath);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
        return false;
    }
    const auto normal = path.lexically_normal();
    // The test for an empty path comes first because begin() of one must not be dereferenced; an
    // empty path counts as inside.
    return normal.empty() || *normal.begin() != "..";
}

}  // namespace

LaunchGame::LaunchGame(const LaunchRequest& request, const std::chrono::milliseconds& launchTimeout,
                       const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
    : m_request(request), m_launchTimeout(launchTimeout), m_clock(clock)
{
    // Direct connections run the handlers on the thread that emits the signal. A queued call would
    // need the receiver's event loop, which cannot run while start() holds that thread in its
    // wait.
    connect(&m_launcher, &process_launching::ProcessLauncher::processLaunched, this, &LaunchGame::handleProcessLaunched,
            Qt::DirectConnection);
    connect(&m_launcher, &process_launching::ProcessLauncher::processFailed, this,
            &LaunchGame::handleProcessLaunchFailed, Qt::DirectConnection);
}

LaunchGame::~LaunchGame()
{
    // Done in the destructor's body, while all members still exist: m_launcher is declared before
    // the fields the handlers write, so its own destruction comes after theirs.
    m_launcher.detach();
}

std::string LaunchGame::executablePath() const
{
    const auto& action = m_request.launchAction;
    // A linked program's path is used as it stands; any other is taken relative to the install
    // folder.
    if (action.category == offline_products::LaunchCategory::LinkedExecutable) {
        return action.path;
    }
    return (file_system::Path(m_request.installFolder) / file_system::Path(action.path)).string();
}

void LaunchGame::reportMissingWorkingDirectory(const std::string& directory) const
{
    // The same problem goes to both reporters. This one takes a plain number, so a request without
    // a build id is reported as build 0, while launchGameIssue passes the optional on.
    problem_reporter::legacy::ProblemReporter::Instance().workingDirNotFound(m_request.releaseKey.platformProductId(),
                                                                             directory, m_request.buildId.valueOr(0ULL),
                                                                             m_request.language.englishName());
    problem_reports::ProblemReportSender::instance().send<WorkingDirNotFoundReport>(launchGameIssue(m_request),
                                                                                    directory);
}

void LaunchGame::reportMissingExecutable(const std::string& executable) const
{
    problem_reporter::legacy::ProblemReporter::Instance().playtaskFileDirNotFound(
        m_request.releaseKey.platformProductId(), executable, m_request.buildId.valueOr(0ULL),
        m_request.language.englishName());
    problem_reports::ProblemReportSender::instance().send<PlaytaskFileDirNotFoundReport>(launchGameIssue(m_request),
                                                                                         executable);
}

std::pair<process_launching::Pid, bool> LaunchGame::start()
{
    const auto workingDirectory = m_request.absoluteWorkingDirectory();
    // Checked before the executable, so when both are missing only the working directory is
    // reported.
    if (!file_system::directoryExists(file_system::Path(workingDirectory))) {
        reportMissingWorkingDirectory(workingDirectory);
        throw error_handling::TracedError(fmt::format("Game working directory not found: {}", workingDirectory));
    }

    const auto& action = m_request.launchAction;
    const bool linked = action.category == offline_products::LaunchCategory::LinkedExecutable;
    const auto executable = executablePath();
    // A store play task names a file of its own installation; one that points elsewhere is as good
    // as missing. The user's own linked programs may live anywhere.
    const bool inside = linked || staysInsideInstallFolder(action.path);
    // A path that leaves the install folder is refused even if a file exists there, and gets the
    // same report and error as a missing one. For a linked program the user chose, no problem
    // report is sent, but the error is still thrown.
    if (!inside || !file_system::Path(executable).doesExist()) {
        if (!linked) {
            reportMissingExecutable(executable);
        }
        throw error_handling::TracedError(fmt::format("The game's executable was not found: {}", executable));
    }

    process_launching::StartInfo startInfo;
    startInfo.command = executable;
    startInfo.arguments = {process_launching::ProcessArgument(action.arguments, false)};
    startInfo.initialDirectory = workingDirectory;
    startInfo.elevationMode =
        action.runAsAdmin ? process_launching::ElevationMode::Elevate : process_launching::ElevationMode::DontChange;
    startInfo.waitForTermination = false;
    m_launcher.launchProcessAsync(startInfo);

    // Waits for the launch to be reported, not for the game to end. A time-out leaves by
    // exception, so the lines below run only once a handler has set the flag and its fields can be
    // read.
    fundamentals::waitWhile([this] { return !m_launchFinished.load(); }, m_clock, std::chrono::milliseconds(50),
                            m_launchTimeout);
    // The text itself is the sign of failure: handleProcessLaunchFailed never leaves it empty, and
    // handleProcessLaunched does not touch it.
    if (!m_launchFailure.empty()) {
        throw error_handling::TracedError(m_launchFailure);
    }
    return {m_launchedPid, m_launchedElevated};
}

void LaunchGame::handleProcessLaunched(const process_launching::LaunchedInfo& info)
{
    Logger::Info("The game {} has started with PID {} and is {}.", m_request.releaseKey.platformProductId(), info.pid,
                 info.elevated ? "elevated" : "not elevated");
    // The checks before the game's files change count it from now on, whatever it runs (an
    // interpreter, a runner) and wherever.
    process_launching::noteLaunchedFor(m_request.installFolder, info.pid);
    m_launchedPid = info.pid;
    m_launchedElevated = info.elevated;
    // Must stay the last write: the atomic flag publishes the plain fields above to the waiting
    // thread, which could otherwise read them while they are being written.
    m_launchFinished = true;
}

void LaunchGame::handleProcessLaunchFailed(const process_launching::StartInfo& info)
{
    Logger::Error("The game {} has failed to launch with the command '{}'.", m_request.releaseKey.platformProductId(),
                  info.command);
    m_launchFailure = m_launcher.lastLaunchFailure();
    // A launcher that gives no reason still needs a text here, or start() would take the failure
    // for a success and return a process that never started.
    if (m_launchFailure.empty()) {
        m_launchFailure = "the program could not be started";
    }
    // Set on failure too, so that start() throws the reason at once instead of waiting for the
    // time-out.
    m_launchFinished = true;
}

}  // namespace tolvan::game_tracking::internals
