/*
 * Hands a downloaded update over to the updater program in the download folder. The constructor
 * throws on unusable input, so a constructed object holds trimmed, non-empty names, and its folder
 * and state file existed at that moment. A call to perform derives the strategy from the recorded
 * state, reuses this process's own command line for the updater and starts it only after the
 * signature check. Standard exceptions raised there become a log entry, a report and the Abandon
 * result.
 */
#include "update_management/ReadyStrategy.h"

#include "commandline/CmdlineOptions.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/StringAlgorithms.h"
#include "process_launching/LaunchedInfo.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/ProcessLauncher.h"
#include "process_launching/StartInfo.h"
#include "service_library/Logger.h"
#include "updater_metadata/UpdaterEnumerations.h"
#include "updater_metadata/UpdaterRunning.h"

namespace tolvan::update_management {

using service_library::Logger;
using updater_metadata::UpdateStrategy;

namespace {

// Runs in the constructor's initialiser list, so a bad folder throws before any member is set. The
// trimmed text is what gets checked and returned: " /tmp/up " is kept as "/tmp/up", and blanks
// alone count as empty.
std::string checkedReadyStrategyPath(const std::string& downloadPath)
{
    std::string path = fundamentals::string_algorithms::trim(downloadPath);
    if (path.empty()) {
        throw error_handling::TracedError("The download path cannot be empty.");
    }
    if (!file_system::directoryExists(file_system::Path(path))) {
        throw error_handling::TracedError("The download path, '" + path + "', must point to an existing directory.");
    }
    return path;
}

std::string checkedReadyStrategyFileName(const std::string& updaterFileName)
{
    std::string name = fundamentals::string_algorithms::trim(updaterFileName);
    if (name.empty()) {
        throw error_handling::TracedError("The updater file-name cannot be empty.");
    }
    return name;
}

}  // namespace

// The key is kept as a reference, not as a copy, so it must outlive this object.
ReadyStrategy::ReadyStrategy(const std::string& downloadPath, const std::string& updaterFileName,
                             const std::string& stateFileDirectory, const security::RsaPublicKey& updaterKey)
    : m_downloadPath(checkedReadyStrategyPath(downloadPath)),
      m_updaterFileName(checkedReadyStrategyFileName(updaterFileName)), m_stateFileManager(stateFileDirectory),
      m_updaterKey(updaterKey)
{
    if (!m_stateFileManager.exists()) {
        throw error_handling::TracedError(
            fmt::format("The update state file does not exist in {}.", stateFileDirectory));
    }
}

UpdateStrategy ReadyStrategy::perform(process_launching::ProcessLauncher& launcher, bool /*flag*/)
{
    // Declared outside the try block so that both handlers can name the strategy; if reading the
    // state throws, they report the initial Move.
    UpdateStrategy strategy = UpdateStrategy::Move;
    try {
        Logger::Debug("Checking if in-progress state file exists.");
        // Only InProgress leads to Rollback; every other state gives Move.
        strategy = m_stateFileManager.state() == updater_metadata::UpdateState::InProgress ? UpdateStrategy::Rollback
                                                                                           : UpdateStrategy::Move;
        Logger::Debug("Selected strategy: {}", strategy);

        // The updater receives the options this process was started with. Strategy and message box
        // switch must be set before the conversion to arguments below, or the updater would not
        // see them.
        commandline::CmdlineOptions options(commandline::parseCommandLineArguments());
        options.setUpdateStrategy(fmt::format("{}", strategy));
        options.setDisableUpdateMessageBox();

        process_launching::StartInfo startInfo;
        startInfo.initialDirectory = m_downloadPath;
        startInfo.command = updater_metadata::updaterCommandIn(m_downloadPath, m_updaterFileName);
        startInfo.elevationMode = process_launching::ElevationMode::DontChange;
        startInfo.bringToFront = true;
        startInfo.waitForTermination = false;
        startInfo.arguments = process_launching::toProcessArguments(options);
        // Checks the very command that is launched next; a returned problem ends the call before
        // the launcher is used.
        if (const auto problem = updater_metadata::updaterSignatureProblem(startInfo.command, m_updaterKey)) {
            const std::string text = fmt::format("Failed to launch updater for '{}' strategy: {}", strategy, *problem);
            Logger::Error("{}", text);
            updater_metadata::sendLaunchingUpdaterFailedReports(text, updater_metadata::UpdateFailureReason::Other);
            return UpdateStrategy::Abandon;
        }
        const auto launched = launcher.launchProcess(startInfo);
        Logger::Info("Launched updater from '{}'. It has process ID {}, and {} elevated.", startInfo.command,
                     launched.pid, launched.elevated ? "is" : "is not");
        return strategy;
    } catch (const process_launching::ProcessError& error) {
        // This handler stands before the general one, so that a process error is reported with its
        // own reason instead of Unknown.
        const std::string text = fmt::format("Failed to launch updater for '{}' strategy: {}", strategy,
                                             error_handling::shortErrorMessage(error));
        Logger::Error("{}", text);
        updater_metadata::sendLaunchingUpdaterFailedReports(text, updater_metadata::failureReasonOf(error));
    } catch (const std::exception& error) {
        const std::string text = fmt::format("Failed to launch updater for '{}' strategy: {}", strategy,
                                             error_handling::shortErrorMessage(error));
        Logger::Error("{}", text);
        updater_metadata::sendLaunchingUpdaterFailedReports(text, updater_metadata::UpdateFailureReason::Unknown);
    }
    return UpdateStrategy::Abandon;
}

}  // namespace tolvan::update_management
