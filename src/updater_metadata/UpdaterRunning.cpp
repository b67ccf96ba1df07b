#include "updater_metadata/UpdaterRunning.h"

#include "commandline/CmdlineOptions.h"
#include "error_handling/TracedError.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "fundamentals/ReturnCode.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "process_launching/LaunchedInfo.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/ProcessLauncher.h"
#include "process_launching/StartInfo.h"
#include "process_launching/internals/BundleExecutable.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "service_library/Logger.h"
#include "updater_metadata/UpdaterEnumerations.h"
#include "updater_metadata/UpdaterParameters.h"
#include "updater_metadata/internals/LaunchingUpdaterFailedReport.h"

#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace tolvan::updater_metadata {

using service_library::Logger;

namespace {

void sendUpdaterRunningFailure(const std::string& text, UpdateFailureReason reason)
{
    problem_reports::ProblemReportSender::instance().send<internals::LaunchingUpdaterFailedReport>(
        text, fmt::format("{}", reason));
}

}  // namespace

std::string updaterProgram(const std::string& command)
{
    return process_launching::internals::bundleExecutable(command).valueOr(command);
}

fundamentals::Optional<std::string> updaterSignatureProblem(const std::string& command,
                                                            const security::RsaPublicKey& key)
{
    const std::string program = updaterProgram(command);
    std::string problem;
    try {
        const auto contents = file_system::fileContents(file_system::Path(program));
        const auto signature =
            file_system::fileContents(file_system::Path(program + std::string(manifestSignatureExtension)));
        if (!contents.hasValue()) {
            problem = "the program cannot be read";
        } else if (!signature.hasValue()) {
            problem = "its signature file cannot be read";
        } else if (!security::verify(security::Signature(*signature), key, *contents)) {
            problem = "its signature does not match";
        }
    } catch (const std::exception& error) {
        problem = error_handling::shortErrorMessage(error);
    }
    if (problem.empty()) {
        return fundamentals::nullOpt;
    }
    return fmt::format("The updater '{}' is not run: {}.", program, problem);
}

UpdateFailureReason failureReasonOf(const process_launching::ProcessError& error)
{
    const std::int32_t code = error.exitCode();
    if (!error.hasExitCode() || code < std::numeric_limits<std::int8_t>::min() ||
        code > std::numeric_limits<std::int8_t>::max()) {
        return UpdateFailureReason::Other;
    }
    try {
        return fromProcessReturnCode(fundamentals::toReturnCode(static_cast<std::int8_t>(code)));
    } catch (const std::logic_error&) {
        return UpdateFailureReason::Other;
    }
}

void sendLaunchingUpdaterFailedReports(const std::string& text, UpdateFailureReason reason)
{
    problem_reporter::legacy::ProblemReporter::Instance().launchingUpdaterFailed(text, fmt::format("{}", reason));
    sendUpdaterRunningFailure(text, reason);
}

std::string updaterCommandIn(const std::string& directory, const std::string& executableFileName)
{
    if (directory.empty() || directory.back() == '/') {
        return directory + executableFileName;
    }
    return directory + "/" + executableFileName;
}

bool runUpdaterVerification(const std::string& directory, const std::string& executableFileName,
                            const security::RsaPublicKey& key)
{
    process_launching::StartInfo startInfo;
    startInfo.command = updaterCommandIn(directory, executableFileName);
    startInfo.initialDirectory = directory;
    startInfo.elevationMode = process_launching::ElevationMode::DontChange;
    startInfo.bringToFront = false;
    startInfo.waitForTermination = true;
    startInfo.successRanges = process_launching::SuccessRanges::Zero;
    commandline::CmdlineOptions options;
    options.setVerify();
    startInfo.arguments = process_launching::toProcessArguments(options);

    if (const auto problem = updaterSignatureProblem(startInfo.command, key)) {
        Logger::Error("Updater failed verification! {}", *problem);
        sendUpdaterRunningFailure(*problem, UpdateFailureReason::Other);
        return false;
    }
    try {
        process_launching::ProcessLauncher launcher;
        launcher.launchProcess(startInfo);
        return true;
    } catch (const process_launching::ProcessError& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Could not run updater immediately! {}", text);
        sendUpdaterRunningFailure(fmt::format("Updater failed verification! {}", text), failureReasonOf(error));
    } catch (const std::exception& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Updater failed verification! {}", text);
        sendUpdaterRunningFailure(text, UpdateFailureReason::Unknown);
    }
    return false;
}

bool runUpdater(const UpdaterParameters& parameters, const UpdateStrategy& strategy, const std::string& directory,
                process_launching::ProcessLauncher& launcher, bool disableUpdateMessageBox,
                const security::RsaPublicKey& key)
{
    try {
        commandline::CmdlineOptions options;
        process_launching::StartInfo startInfo;
        parameters.fillCommonValues(options, startInfo, strategy);
        if (disableUpdateMessageBox) {
            options.setDisableUpdateMessageBox();
        }
        startInfo.command = updaterCommandIn(directory, parameters.executableFileName());
        startInfo.initialDirectory = directory;
        startInfo.arguments = process_launching::toProcessArguments(options);
        if (const auto problem = updaterSignatureProblem(startInfo.command, key)) {
            throw error_handling::TracedError(*problem);
        }
        const auto launched = launcher.launchProcess(startInfo);
        Logger::Info("Launched updater from '{}'. It has process ID {}, {} elevated, and return code {}.",
                     startInfo.command, launched.pid, launched.elevated ? "is" : "is not", launched.exitCode);
        return true;
    } catch (const process_launching::ProcessError& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Could not run updater immediately! {}", text);
        sendUpdaterRunningFailure(text, failureReasonOf(error));
    } catch (const std::exception& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Could not run updater immediately! {}", text);
        sendUpdaterRunningFailure(text, UpdateFailureReason::Unknown);
    }
    return false;
}

bool preparePrefetchDirectory()
{
    const std::string& path = prefetchPath();
    std::error_code removal;
    std::filesystem::remove_all(path, removal);
    if (removal) {
        Logger::Warning("Failed removing temporary prefetch path at {}", path);
    }
    Logger::Debug("Creating prefetch directory at {}", path);
    std::error_code creation;
    std::filesystem::create_directories(path, creation);
    if (creation) {
        Logger::Error("Failed preparing temporary prefetch directory at '{}': {}", path, creation.message());
        return false;
    }
    return true;
}

}  // namespace tolvan::updater_metadata
