// The game process watch of GameRunner: launching, counting the game's processes, one game session
// per process and the overlay for each confirmed one.
#include "game_tracking/internals/GameRunner.h"

#include "error_handling/TracedError.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Waiting.h"
#include "game_tracking/GameTerminalLines.h"
#include "game_tracking/LaunchRequest.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "game_tracking/internals/LaunchGame.h"
#include "game_tracking/internals/LaunchOverlay.h"
#include "operating_system/ProcessListings.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"
#include "service_message_interchange/AbstractCommServiceInterface.h"
#include "service_message_interchange/ClientServiceInterface.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>

namespace tolvan::game_tracking::internals {

namespace {

using service_library::Logger;

// Overlays are attached one after another on the thread that watches the game, so the process
// checks stand still while an attempt uses up this time.
constexpr auto overlayLaunchTimeout = std::chrono::seconds(15);
// How long the end of a game's session waits for its launched process's exit to be collected.
constexpr auto gameEndStatusWait = std::chrono::seconds(2);

// Takes its argument by value, so a fresh listing can be moved in and sorted without touching the
// caller's list. The order matters because sameProcessIds compares lists position by position.
std::vector<process_launching::ProcessInfo> sortedByPid(std::vector<process_launching::ProcessInfo> processes)
{
    std::sort(processes.begin(), processes.end());
    return processes;
}

// Both lists must be in the same order: {100, 200} against {200, 100} counts as different. The
// four-iterator form of std::equal also copes with unequal lengths, so {100} against {100, 200} is
// false rather than a read past the end. Commands and arguments are not compared.
bool sameProcessIds(const std::vector<process_launching::ProcessInfo>& left,
                    const std::vector<process_launching::ProcessInfo>& right)
{
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const auto& a, const auto& b) { return a.pid() == b.pid(); });
}

// A linear search that needs no particular order. An empty list gives false.
bool containsPid(const std::vector<process_launching::ProcessInfo>& processes, process_launching::Pid pid)
{
    return std::any_of(processes.begin(), processes.end(), [pid](const auto& process) { return process.pid() == pid; });
}

// "." and ".." resolved, duplicate separators removed.
std::string cleanedWatchPath(const std::string& path)
{
    // The work is done on the text alone: the disk is not consulted and symbolic links stay as
    // they are. "./bin//run" becomes "bin/run", which is what lets a play task's relative path
    // match the end of a full command in startGameSessions.
    return std::filesystem::path(path).lexically_normal().generic_string();
}

}  // namespace

// Runs on the runner's own thread from the launch to the end of the last game process. Each round
// requests sessions for the known processes, waits until checkGameProcesses sees a change, then
// takes over the new list and drops what belonged to processes that left. The rounds end when the
// list is empty or m_abort is set.
void GameRunner::monitorProcessesLoop(const LaunchRequest& request,
                                      const std::vector<offline_products::LaunchAction>& playTasks,
                                      const fundamentals::Optional<product_management::OverlayConfiguration>& overlay)
{
    const auto& installPath = request.installFolder;
    try {
        // The install folder is watched in every case. Additional paths join it only when they are
        // file system paths; other kinds have no folder to list.
        std::vector<std::string> directories{installPath};
        for (const auto& additional : request.launchAction.additionalPaths) {
            if (additional.type == offline_products::AdditionalPathType::FilesystemPath) {
                directories.push_back(additional.path);
            }
        }
        // The first matching case wins: a Generic release is checked every 10 s even if it has
        // additional paths. Another release gets 8 s as soon as it has an additional path of
        // whatever type, including one that was not added to the directories, and 2 s without one.
        std::chrono::seconds interval(2);
        if (m_releaseKey.platform() == fundamentals::known_platform::Generic) {
            interval = std::chrono::seconds(10);
        } else if (!request.launchAction.additionalPaths.empty()) {
            interval = std::chrono::seconds(8);
        }
        Logger::Debug("The game's session loop under '{}' is starting.", installPath);
        Logger::Debug("Selected check interval: {}s. Directories that will be monitored: {}.", interval.count(),
                      fmt::join(directories, ", "));

        m_sessionTimer.start();
        const auto gameProcess = startGame(request);
        {
            // currentGameProcesses and areCurrentGameProcessesEmpty may be called from other
            // threads, so the list is replaced under the lock.
            const std::lock_guard lock(m_lock);
            m_currentGameProcesses = {gameProcess};
        }
        // The launched PID lives on in gameProcess and in the process list, which is why the end
        // of the game is reported with gameProcess.pid() and not with this field.
        m_gameProcessId = process_launching::Pid();
        // The minutes last written by recordPlaySoFar. Declared outside the rounds so that a
        // change of processes does not make it write the same minutes again.
        std::chrono::minutes recorded(0);

        // An error while watching is kept apart from one while launching: the game did start, so
        // the timer is still stopped and the end still reported below, without a "could not start"
        // line.
        try {
            for (;;) {
                std::vector<process_launching::ProcessInfo> current;
                {
                    const std::lock_guard lock(m_lock);
                    for (const auto& process : m_currentGameProcesses) {
                        Logger::Info("Tracking game session for '{}' ({}) under PID {} ({}).", request.gameName,
                                     m_releaseKey.str(), process.pid(), process.command());
                    }
                    // A copy, because startGameSessions takes m_lock itself and sends requests,
                    // neither of which should happen while the lock is held here.
                    current = m_currentGameProcesses;
                }
                startGameSessions(current, request.gameName, playTasks);

                std::vector<process_launching::ProcessInfo> found;
                const bool overlays = m_releaseKey.platform() == fundamentals::known_platform::Qov &&
                                      m_overlaySupport == fundamentals::OverlaySupport::Enabled;
                // Without a configuration, as for a linked executable, the product's default one
                // is used.
                const auto overlayConfiguration =
                    overlay ? *overlay : product_management::OverlayConfiguration(productId());
                fundamentals::waitWhile(
                    [&] {
                        // Ends the wait before overlays or records are touched; the same flag is
                        // tested again right after the wait to leave the loop.
                        if (m_abort) {
                            return false;
                        }
                        // onRequestSucceeded merely queues a confirmed process. The attaching is
                        // done here, so that it does not hold up the thread that delivered the
                        // answer.
                        if (overlays) {
                            runOverlays(request.screenshotFolder, overlayConfiguration);
                        }
                        recordPlaySoFar(recorded);
                        return checkGameProcesses(directories, found);
                    },
                    m_clock, interval, std::chrono::seconds(0));
                if (m_abort) {
                    break;
                }
                // One more listing before the game counts as ended. A launcher may exit just
                // before the process it started can be seen; if that process shows up now, the
                // loop goes on with it.
                if (found.empty()) {
                    found = sortedByPid(operating_system::processListings(m_clientService, directories));
                }
                bool empty = false;
                {
                    // The new list and the pruning belong under one lock, so that no answer to a
                    // session request is handled between them. The two prune methods take no lock
                    // themselves and rely on this one.
                    const std::lock_guard lock(m_lock);
                    if (!sameProcessIds(found, m_currentGameProcesses)) {
                        // Copied before the assignment below, because pruning needs the old list
                        // to tell which processes left.
                        const auto previous = m_currentGameProcesses;
                        m_currentGameProcesses = found;
                        pruneGameSessions(previous, found);
                        if (m_overlaySupport == fundamentals::OverlaySupport::Enabled) {
                            pruneOverlaysPendingLaunch(found);
                        }
                    }
                    empty = m_currentGameProcesses.empty();
                }
                if (empty || m_abort) {
                    break;
                }
            }
        } catch (const std::exception& error) {
            Logger::Error("The game run loop failed because {}", error_handling::shortErrorMessage(error));
        }
        // Stopped before the end is reported, as that may wait up to gameEndStatusWait for the
        // exit status, and this time is not play.
        m_sessionTimer.stop();
        if (!m_abort) {
            reportGameEnd(request.gameName, gameProcess.pid());
        }
    } catch (const std::exception& error) {
        // Harmless if the timer was stopped already: stop() acts on a running timer only. A
        // failure of the launch itself is handled inside startGame and does not get here.
        m_sessionTimer.stop();
        // The flag says that the launch attempt is over, not that it succeeded; startGame sets it
        // on both paths too.
        m_gameStarted = true;
        Logger::Error("Failed to launch game executable request for {}. {}", m_releaseKey.str(),
                      error_handling::shortErrorMessage(error));
        writeGameTerminalLine(gameCouldNotStartLine(request.gameName, error_handling::shortErrorMessage(error)));
    }
    Logger::Debug("The game session loop for '{}' ({}) in '{}' is finished.", request.gameName, m_releaseKey.str(),
                  installPath);
}

void GameRunner::reportGameEnd(const std::string& gameName, const process_launching::Pid& launched)
{
    // The launched process is gone from the listing by now; its collector may take a moment more.
    const std::string end = process_launching::collectedChildEnd(launched, gameEndStatusWait);
    // No status could be collected within the wait, so nothing is written rather than an end
    // without a reason.
    if (end.empty()) {
        return;
    }
    Logger::Info("{} ended ({}).", gameName, end);
    // Beside the game's own output on the client's: how the game went, for the person who ran it.
    writeGameTerminalLine(fmt::format("{} ended ({})", gameName, end));
}

// Launches the game and describes the launched process. A failing launch.start() does not throw
// out of here: it is logged and written to the terminal, and the returned information then carries
// whatever PID m_gameProcessId held before.
process_launching::ProcessInfo GameRunner::startGame(const LaunchRequest& request)
{
    LaunchGame launch(request, m_launchTimeout, m_clock);
    // Restarts the timer the caller has already started, so play counts from here. It must precede
    // playIdOf below, which takes the start time as part of the identity; a later start() would
    // give the records another one.
    m_sessionTimer.start();
    if (m_userId != 0) {
        // The play's identity, made as it starts: each record of it (its running line, its end, its
        // row, its upload's record) carries the same.
        (void)internals::playIdOf(m_userId, m_releaseKey, m_sessionTimer.startedAt());
    }
    bool elevated = false;
    try {
        const auto [pid, launchedElevated] = launch.start();
        m_gameProcessId = pid;
        elevated = launchedElevated;
        m_gameStarted = true;
    } catch (const std::exception& error) {
        m_gameStarted = true;
        Logger::Error("Failed launching game. {}", error_handling::shortErrorMessage(error));
        writeGameTerminalLine(gameCouldNotStartLine(request.gameName, error_handling::shortErrorMessage(error)));
    }
    // A Generic release is represented by its install folder. For others the action's path is
    // joined to it: "/games/a" and "bin/run" give "/games/a/bin/run".
    const auto executable =
        m_releaseKey.platform() == fundamentals::known_platform::Generic
            ? request.installFolder
            : fundamentals::path_algorithms::appendPath(request.installFolder, request.launchAction.path);
    return process_launching::ProcessInfo(m_gameProcessId, executable, request.launchAction.arguments, elevated);
}

// The predicate of the loop's wait. Besides the answer it leaves the processes to take over in
// found. With 100 as the game's process and a listing of {100, 200}, 200 is new and the wait ends
// with both. Once 100 has exited and the listing is {200}, nothing is new but 100 is gone, so the
// wait ends with {200}.
bool GameRunner::checkGameProcesses(const std::vector<std::string>& directories,
                                    std::vector<process_launching::ProcessInfo>& found)
{
    if (m_abort) {
        return false;
    }
    // Whether the check goes on waiting (true) or the runner takes the listing as the game's
    // processes now (false):
    // | the listing                  | the game's processes                                 | wait |
    // | has one the game has not     | -                                                    | ends |
    // | was read                     | one of them is gone from it and no longer runs (a    | ends |
    // |                              | launcher that handed over while the game goes on):   |      |
    // |                              | the listing and those of them that still run, listed |      |
    // |                              | or not, are the game's processes                     |      |
    // | anything (read or not)       | one of them runs                                     | goes |
    // | anything else                | none runs                                            | ends |
    // Without the second row a launcher still ending when the game it started was first seen
    // stayed among the game's processes, with its session, until the game itself ended.
    bool listed = false;
    try {
        // The listing is made before the lock is taken, so readers of the process list are not
        // held up by it. If it throws, listed stays false and found keeps its earlier content.
        found = sortedByPid(operating_system::processListings(m_clientService, directories));
        listed = true;
        const std::lock_guard lock(m_lock);
        if (!found.empty()) {
            // With no known process, anything listed counts as new.
            const bool appeared =
                m_currentGameProcesses.empty() || std::any_of(found.begin(), found.end(), [this](const auto& process) {
                    return !containsPid(m_currentGameProcesses, process.pid());
                });
            if (appeared) {
                return false;
            }
        }
    } catch (const std::exception& error) {
        Logger::Error("Game processes detection failure. {}", error_handling::shortErrorMessage(error));
    }
    std::vector<process_launching::ProcessInfo> counted;
    {
        const std::lock_guard lock(m_lock);
        // Copied so that the checks of running processes below are made without the lock.
        counted = m_currentGameProcesses;
    }
    // Gone from the listing and not running. A process of the game the listing misses but that
    // still runs (one outside the watched folders, or one that made itself unreadable) neither ends
    // the wait nor leaves with the one that ended.
    const bool ended = listed && std::any_of(counted.begin(), counted.end(), [&found](const auto& process) {
                           return !containsPid(found, process.pid()) && !process_launching::isProcessRunning(process);
                       });
    if (ended) {
        // Known {100, 200, 300}, listed {200}, 100 ended and 300 still running: 300 is added back,
        // and found becomes {200, 300}.
        for (const auto& process : counted) {
            if (!containsPid(found, process.pid()) && process_launching::isProcessRunning(process)) {
                found.push_back(process);
            }
        }
        // The additions went to the end of the list, while the caller compares by position.
        found = sortedByPid(std::move(found));
        return false;
    }
    return std::any_of(counted.begin(), counted.end(),
                       [](const auto& process) { return process_launching::isProcessRunning(process); });
}

// Called at the start of each round, so it must tolerate processes it has seen before. A session
// is requested only for a process whose command ends with the path of a play task; helpers without
// a matching task get none.
void GameRunner::startGameSessions(std::vector<process_launching::ProcessInfo> processes, const std::string& gameTitle,
                                   const std::vector<offline_products::LaunchAction>& playTasks)
{
    for (const auto& process : processes) {
        {
            const std::lock_guard lock(m_lock);
            if (m_startedGameSessions.count(process.pid().value()) != 0) {
                Logger::Debug("Game session already started for '{}' ({}) PID {}.", gameTitle, m_releaseKey.str(),
                              process.pid());
                continue;
            }
        }
        if (playTasks.empty()) {
            continue;
        }
        const auto executable = cleanedWatchPath(process.command());
        // The first match decides, and its runAsAdmin is kept with the session for the overlay. A
        // command "/games/a/bin/run" matches the task path "./bin/run".
        const auto task = std::find_if(playTasks.begin(), playTasks.end(), [&executable](const auto& playTask) {
            return fundamentals::string_algorithms::endsWith(executable, cleanedWatchPath(playTask.path));
        });
        if (task == playTasks.end()) {
            continue;
        }
        Logger::Debug("Requesting game session for '{}' (PID: {}; command: '{}').", gameTitle, process.pid(),
                      process.command());
        const auto seq = m_commService.startGameSession(process.pid(), m_overlaySupport);
        // Zero is taken as no request made. The remaining processes are left for a later round, as
        // none of them is marked as started.
        if (seq == 0) {
            return;
        }
        const std::lock_guard lock(m_lock);
        m_pendingGameSessions.emplace(seq, SessionProcess{process, task->runAsAdmin});
    }
}

// Receives the success of every request of the communication service, so sequence numbers not
// found among the pending sessions are ignored. It runs in the thread that emits the signal, hence
// the lock. A match moves from pending to started, and with overlays enabled also into the queue
// that runOverlays empties.
void GameRunner::onRequestSucceeded(unsigned int seqNum, const std::string& requestName)
{
    const std::lock_guard lock(m_lock);
    const auto found = m_pendingGameSessions.find(seqNum);
    if (found == m_pendingGameSessions.end()) {
        return;
    }
    const auto& session = found->second;
    Logger::Info("{} [oseq: {}] for product '{}' succeeded for PID {}", requestName, seqNum, m_releaseKey.str(),
                 session.process.pid());
    m_startedGameSessions.insert(session.process.pid().value());
    if (m_overlaySupport == fundamentals::OverlaySupport::Enabled) {
        m_overlaysPendingLaunch.emplace(session.process.pid().value(), session);
    }
    // Must stay last: session refers to the entry erased here.
    m_pendingGameSessions.erase(found);
}

// The caller holds m_lock. Forgetting a started PID matters because the system may reuse it: if it
// stayed, startGameSessions would skip a new process with the same number. Forgetting a pending
// one makes a late success fall through in onRequestSucceeded, so no overlay is queued for a
// process that is gone.
void GameRunner::pruneGameSessions(const std::vector<process_launching::ProcessInfo>& previous,
                                   const std::vector<process_launching::ProcessInfo>& current)
{
    for (const auto& process : previous) {
        if (containsPid(current, process.pid())) {
            continue;
        }
        if (m_startedGameSessions.erase(process.pid().value()) != 0) {
            Logger::Debug("Pruned PID {} from started game sessions for product '{}'.", process.pid(),
                          m_releaseKey.str());
            continue;
        }
        const auto pending =
            std::find_if(m_pendingGameSessions.begin(), m_pendingGameSessions.end(),
                         [&process](const auto& entry) { return entry.second.process.pid() == process.pid(); });
        if (pending != m_pendingGameSessions.end()) {
            m_pendingGameSessions.erase(pending);
            Logger::Debug("Pruned PID {} from pending game sessions for product '{}'.", process.pid(),
                          m_releaseKey.str());
        }
    }
}

// The caller holds m_lock. Removes queued overlays whose process left before its turn came.
void GameRunner::pruneOverlaysPendingLaunch(const std::vector<process_launching::ProcessInfo>& current)
{
    for (auto entry = m_overlaysPendingLaunch.begin(); entry != m_overlaysPendingLaunch.end();) {
        // erase invalidates the erased iterator and returns the next one, which is why the loop
        // header has no increment.
        entry = containsPid(current, process_launching::Pid(entry->first)) ? std::next(entry)
                                                                           : m_overlaysPendingLaunch.erase(entry);
    }
}

void GameRunner::runOverlays(const std::string& screenshotLocation,
                             const product_management::OverlayConfiguration& overlayConfiguration)
{
    std::map<process_launching::Pid::ValueType, SessionProcess> pending;
    {
        const std::lock_guard lock(m_lock);
        // Takes the whole queue in one step, so the lock is free while overlays attach and new
        // confirmations can queue up for the next check. Entries are not put back: each gets one
        // attempt, and an abort drops the rest.
        pending.swap(m_overlaysPendingLaunch);
    }
    for (const auto& [pid, session] : pending) {
        if (m_abort) {
            return;
        }
        runOverlay(session.process, session.runAsAdministrator, screenshotLocation, overlayConfiguration);
    }
}

// Attaches one overlay and turns a failure into reports, a signal and false, so that one failed
// overlay neither stops the others nor ends the watching loop.
bool GameRunner::runOverlay(const process_launching::ProcessInfo& process, bool runAsAdministrator,
                            const std::string& screenshotLocation,
                            const product_management::OverlayConfiguration& overlayConfiguration)
{
    Logger::Info("Attaching overlay to {}'s process {}.", m_releaseKey.str(), process.pid());
    // Either source is enough: the play task may ask for administrator rights, or the process may
    // be found running with them.
    const bool elevated = runAsAdministrator || process.isElevated();
    try {
        LaunchOverlay overlay(productId(), m_overlayExecutablePath, m_isProduction, m_overlayArguments,
                              overlayConfiguration.injectionMethod, overlayConfiguration.flags, overlayLaunchTimeout,
                              m_clock);
        // Sent before the attempt, so listeners hear of it even when it fails;
        // failedToAttachOverlay then follows.
        emit aboutToAttachOverlay(process.pid(), productId());
        overlay.attachOverlay(process.pid(), elevated, screenshotLocation, m_language);
        return true;
    } catch (const std::exception& error) {
        const auto text = error_handling::shortErrorMessage(error);
        problem_reporter::legacy::ProblemReporter::Instance().attachingOverlayFailed(productId().str(),
                                                                                     process.command(), elevated, text);
        problem_reports::ProblemReportSender::instance().send<AttachingOverlayFailedReport>(
            problem_reports::GameIssue(m_releaseKey, fundamentals::nullOpt, fundamentals::nullOpt,
                                       fundamentals::nullOpt, fundamentals::nullOpt),
            text, process.command(), elevated);
        Logger::Error("The game overlay failed to attach: {}", text);
        emit failedToAttachOverlay(process.pid());
        return false;
    }
}

// Returns a copy, which may be out of date as soon as the lock is released. Until a launch attempt
// is over and a game directory is set, the answer is an empty list with a warning.
std::vector<process_launching::ProcessInfo> GameRunner::currentGameProcesses() const
{
    if (!m_gameStarted || m_gameDirectory.empty()) {
        Logger::Warning("Can't get currentGameProcesses as game hasn't been yet started.");
        return {};
    }
    const std::lock_guard lock(m_lock);
    return m_currentGameProcesses;
}

// Unlike currentGameProcesses this does not test for a started game, so it is also true before the
// launch.
bool GameRunner::areCurrentGameProcessesEmpty() const
{
    const std::lock_guard lock(m_lock);
    return m_currentGameProcesses.empty();
}

}  // namespace tolvan::game_tracking::internals
