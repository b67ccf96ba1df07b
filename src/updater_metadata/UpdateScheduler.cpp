#include "updater_metadata/UpdateScheduler.h"

#include "commandline/CmdlineOptions.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "fundamentals/ReturnCode.h"
#include "fundamentals/TimePointToString.h"
#include "http/PlatformSetup.h"
#include "problem_reports/ProblemReportSender.h"
#include "process_launching/LaunchedInfo.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/ProcessLauncher.h"
#include "process_launching/StartInfo.h"
#include "process_launching/internals/BundleExecutable.h"
#include "scheduling/SleepController.h"
#include "scheduling/Timer.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "service_library/Logger.h"
#include "updater_metadata/UpdateFailureReason.h"
#include "updater_metadata/UpdaterConstants.h"
#include "updater_metadata/UpdaterParameters.h"
#include "updater_metadata/UpdaterRunning.h"
#include "updater_metadata/internals/LaunchingUpdaterFailedReport.h"

#include <limits>
#include <utility>

namespace tolvan::updater_metadata {

class UpdateSchedulerTimer : public scheduling::SecondsTimer {
public:
    UpdateSchedulerTimer(std::chrono::seconds interval, std::function<void()> callback, std::chrono::seconds delay)
        : scheduling::SecondsTimer("System Self-update Check", interval, std::move(callback), delay)
    {
    }
};

namespace {

using service_library::Logger;

UpdateScheduler::TimePoint updateSchedulerNow()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

const char* updateSchedulerBoolText(bool value)
{
    return value ? "true" : "false";
}

void sendLaunchingUpdaterFailedReport(const std::string& errorText, UpdateFailureReason reason)
{
    problem_reports::ProblemReportSender::instance().send<internals::LaunchingUpdaterFailedReport>(
        errorText, fmt::format("{}", reason));
}

bool updateSchedulerProgramExists(const std::string& command)
{
    return process_launching::internals::bundleExecutable(command).hasValue() ||
           file_system::fileExists(file_system::Path(command));
}

}  // namespace

UpdateScheduler::UpdateScheduler(std::unique_ptr<UpdaterParameters> parameters,
                                 std::unique_ptr<process_launching::ProcessLauncher> launcher, TimePoint lastRun,
                                 const scheduling::SleepController& sleepController, bool continueExecutionUponDeath,
                                 IsEnabled isEnabled)
    : m_parameters(std::move(parameters)), m_launcher(std::move(launcher)), m_lastRun(lastRun),
      m_continueExecutionUponDeath(continueExecutionUponDeath), m_isEnabled(std::move(isEnabled))
{
    const std::chrono::seconds interval = m_parameters->selfUpdateCheckInterval();
    const std::chrono::seconds delay =
        firstCheckDelay(updateSchedulerNow() - lastRun, interval, m_parameters->selfUpdateCheckDelay());
    Logger::Info("Self-update check delay is {} seconds, check interval is {} seconds.", delay.count(),
                 interval.count());

    m_timerStart = updateSchedulerNow();
    m_timerDelay = delay;
    m_timer = std::make_unique<UpdateSchedulerTimer>(
        interval, [this] { tick(); }, delay);

    connect(m_launcher.get(), &process_launching::ProcessLauncher::processLaunched, this,
            &UpdateScheduler::handleProcessLaunched, Qt::DirectConnection);
    connect(m_launcher.get(), &process_launching::ProcessLauncher::processTerminated, this,
            &UpdateScheduler::handleProcessTerminated, Qt::DirectConnection);
    connect(m_launcher.get(), &process_launching::ProcessLauncher::processFailed, this,
            &UpdateScheduler::handleProcessFailed, Qt::DirectConnection);
    connect(&sleepController, &scheduling::SleepController::sleep, this, &UpdateScheduler::sleep, Qt::DirectConnection);
    connect(&sleepController, &scheduling::SleepController::wake, this, &UpdateScheduler::wake, Qt::DirectConnection);
}

UpdateScheduler::~UpdateScheduler()
{
    m_abortSignal.signal(fundamentals::AbortReason::ClientShutdown);
    disconnect();
    m_launcher->disconnect(this);
    if (!m_continueExecutionUponDeath) {
        try {
            m_launcher->killProcess();
        } catch (const std::exception& error) {
            Logger::Error("Failed killing updater process. {}", error.what());
        }
    }
    m_timer->stop();
    m_timer.reset();
}

std::chrono::seconds UpdateScheduler::firstCheckDelay(std::chrono::microseconds sinceLastRun,
                                                      std::chrono::seconds checkInterval,
                                                      std::chrono::seconds checkDelay)
{
    const auto elapsedSeconds = std::chrono::duration_cast<std::chrono::seconds>(sinceLastRun);
    if (sinceLastRun < std::chrono::microseconds(-999999) || elapsedSeconds >= checkInterval) {
        return checkDelay;
    }
    return checkInterval - elapsedSeconds;
}

void UpdateScheduler::checkForUpdatesNow()
{
    if (m_running) {
        Logger::Info("Ignoring forced update check because one is already running.");
        return;
    }
    Logger::Info("Performing forced update check.");
    m_forced = true;
    restartTimer(std::chrono::seconds(0));
}

void UpdateScheduler::restartTimer(std::chrono::seconds delay)
{
    m_timer->stop();
    {
        const std::lock_guard lock(m_stateMutex);
        m_timerStart = updateSchedulerNow();
        m_timerDelay = delay;
        m_lastTick.reset();
    }
    m_timer->restart(delay);
}

bool UpdateScheduler::isRunning() const
{
    return m_running;
}

UpdateScheduler::TimePoint UpdateScheduler::nextCheck() const
{
    const std::lock_guard lock(m_stateMutex);
    if (m_lastTick.hasValue()) {
        return *m_lastTick + m_parameters->selfUpdateCheckInterval();
    }
    return m_timerStart + m_timerDelay;
}

void UpdateScheduler::tick()
{
    {
        const std::lock_guard lock(m_stateMutex);
        m_lastTick = updateSchedulerNow();
    }
    emitWrapped("UpdateManager: about to check", &UpdateScheduler::aboutToCheck);
    launch(UpdateStrategy::BackgroundPrefetch);
}

bool UpdateScheduler::launch(UpdateStrategy strategy)
{
    if (m_abortSignal) {
        Logger::Info("The system is shutting down. Skipping updater launch.");
        return false;
    }
    const std::chrono::seconds interval = m_parameters->selfUpdateCheckInterval();
    TimePoint lastRun;
    fundamentals::Optional<UpdateStrategy> current;
    {
        const std::lock_guard lock(m_stateMutex);
        lastRun = m_lastRun;
        current = m_currentStrategy;
    }
    if (!m_forced && updateSchedulerNow() - lastRun < interval) {
        Logger::Info("Skipping updater launch since it's been less than {} hours.", interval.count() / 3600);
        return false;
    }
    if (m_running && current.hasValue()) {
        Logger::Warning("The updater is already running '{:n}' strategy. Skipping updater launch.", *current);
        return false;
    }
    if (!m_isEnabled()) {
        Logger::Info("The environment has updates disabled; halting update launch.");
        return false;
    }
    if (!http::checkIfNetworkInterfaceAvailable()) {
        Logger::Info("No Internet access detected; halting update launch.");
        return false;
    }

    m_running = true;
    commandline::CmdlineOptions options;
    process_launching::StartInfo startInfo;
    m_parameters->fillCommonValues(options, startInfo, strategy);
    startInfo.successRanges =
        process_launching::SuccessRanges::Zero | process_launching::SuccessRanges::GreaterThanZero;
    options.setSilent();

    if (strategy == UpdateStrategy::BackgroundNormal) {
        startInfo.initialDirectory = m_parameters->prefetchDirectoryPath() + m_parameters->componentName();
        startInfo.command = startInfo.initialDirectory + "/" + m_parameters->executableFileName();
    }
    if (strategy != UpdateStrategy::BackgroundNormal && !updateSchedulerProgramExists(startInfo.command)) {
        // The updater is a companion program that an installation may lack: the client then runs
        // without updating itself, and says so once.
        if (!m_missingUpdaterLogged.exchange(true)) {
            Logger::Info("The updater '{}' is not installed; the client does not update itself.", startInfo.command);
        }
        m_running = false;
        return false;
    }
    const auto arguments = process_launching::toProcessArguments(options);
    startInfo.arguments.insert(startInfo.arguments.end(), arguments.begin(), arguments.end());
    {
        const std::lock_guard lock(m_stateMutex);
        m_currentStrategy = strategy;
    }

    if (m_abortSignal) {
        Logger::Info("The system is shutting down. Skipping updater launch.");
        return false;
    }
    if (strategy == UpdateStrategy::BackgroundNormal && !prefetchedUpdaterIsSigned(startInfo.command)) {
        takeCurrentStrategy();
        m_forced = false;
        m_running = false;
        emitWrapped("UpdateManager: prefetched updater not verified", &UpdateScheduler::updateCheckFailed);
        return false;
    }
    if (strategy == UpdateStrategy::BackgroundPrefetch) {
        emitWrapped("UpdateManager: update check started", &UpdateScheduler::updateCheckStarted);
    }

    try {
        m_launcher->launchProcess(startInfo);
    } catch (const process_launching::ProcessError& error) {
        Logger::Error("Could not run updater immediately! {}", error.what());
        sendLaunchingUpdaterFailedReport(error.what(), failureReasonOf(error));
    } catch (const std::exception& error) {
        Logger::Error("Could not run updater! {}", error.what());
        sendLaunchingUpdaterFailedReport(error.what(), UpdateFailureReason::Unknown);
        return false;
    }
    return true;
}

bool UpdateScheduler::prefetchedUpdaterIsSigned(const std::string& command)
{
    const auto problem = updaterSignatureProblem(command, m_parameters->prefetchedUpdaterKey());
    if (!problem.hasValue()) {
        return true;
    }
    Logger::Warning("{}", *problem);
    sendLaunchingUpdaterFailedReport(*problem, UpdateFailureReason::Other);
    return false;
}

fundamentals::Optional<UpdateStrategy> UpdateScheduler::takeCurrentStrategy()
{
    const std::lock_guard lock(m_stateMutex);
    fundamentals::Optional<UpdateStrategy> strategy = m_currentStrategy;
    m_currentStrategy.reset();
    return strategy;
}

void UpdateScheduler::handleProcessLaunched(const process_launching::LaunchedInfo& info)
{
    fundamentals::Optional<UpdateStrategy> current;
    {
        const std::lock_guard lock(m_stateMutex);
        current = m_currentStrategy;
    }
    Logger::Info("Launch update, {}, starting under PID {}, elevation is {}.",
                 current.hasValue() ? fmt::format("{:n}", *current) : std::string("not-set"), info.pid.value(),
                 updateSchedulerBoolText(info.elevated));
}

void UpdateScheduler::handleProcessTerminated(const process_launching::LaunchedInfo& info)
{
    Logger::Info("Launch update completed under PID {}, elevation was {}, and exit code is {}.", info.pid.value(),
                 updateSchedulerBoolText(info.elevated), info.exitCode);
    if (m_abortSignal) {
        return;
    }
    m_launcher->reset();
    const fundamentals::Optional<UpdateStrategy> strategy = takeCurrentStrategy();
    fundamentals::ReturnCode code;
    try {
        code = fundamentals::toReturnCode(static_cast<std::int8_t>(info.exitCode));
    } catch (...) {
        m_running = false;
        throw;
    }

    if (strategy.hasValue() && *strategy == UpdateStrategy::BackgroundPrefetch) {
        if (code == fundamentals::ReturnCode::Successful) {
            if (!launch(UpdateStrategy::BackgroundNormal)) {
                m_running = false;
            }
            return;
        }
        Logger::Error("Unexpected return code from a background prefetch update, {}. Next check at {}.", info.exitCode,
                      fundamentals::string_algorithms::toString(nextCheck()));
        m_running = false;
        emitWrapped("UpdateManager: prefetch failed", &UpdateScheduler::updateCheckFailed);
        return;
    }

    const bool wasForced = m_forced.exchange(false);
    if (strategy.hasValue() && *strategy == UpdateStrategy::BackgroundNormal) {
        finishBackgroundNormal(code, info.exitCode, wasForced);
        return;
    }
    Logger::Error("Unexpected strategy '{}' ran and returned with an exit code {}. Next check at {}.",
                  strategy.hasValue() ? fmt::format("{}", *strategy) : std::string("not-set"), info.exitCode,
                  fundamentals::string_algorithms::toString(nextCheck()));
    m_running = false;
    emitWrapped("UpdateManager: unexpected strategy", &UpdateScheduler::updateCheckFailed);
}

void UpdateScheduler::finishBackgroundNormal(fundamentals::ReturnCode code, std::int32_t exitCode, bool wasForced)
{
    using fundamentals::ReturnCode;
    const TimePoint now = updateSchedulerNow();
    TimePoint lastNotification;
    {
        const std::lock_guard lock(m_stateMutex);
        m_lastRun = now;
        lastNotification = m_lastNotification;
    }
    emitWrapped("UpdateManager: update checked", &UpdateScheduler::updateChecked);
    const std::string next = fundamentals::string_algorithms::toString(nextCheck());

    if (code == ReturnCode::Successful || code == ReturnCode::UpdateNotNeeded) {
        Logger::Info("Self-update check completed and found no update, next check at {}.", next);
        emitWrapped("UpdateManager: no update available", &UpdateScheduler::noUpdateAvailable);
    } else if (code == ReturnCode::UpdatePending) {
        const std::chrono::seconds runInterval = m_parameters->selfUpdateRunInterval();
        if (!wasForced && now - lastNotification < runInterval) {
            Logger::Info("Self-update check completed and found an update, won't notify since it has been less "
                         "than {} hours since the last run.",
                         runInterval.count() / 3600);
            emitWrapped("UpdateManager: update available, no notification", &UpdateScheduler::noUpdateAvailable);
        } else {
            Logger::Info("{} self-update check completed and found an update, next check at {}.",
                         wasForced ? "Forced" : "Regular", next);
            {
                const std::lock_guard lock(m_stateMutex);
                m_lastNotification = now;
            }
            emitWrapped("UpdateManager: update available", &UpdateScheduler::updateAvailable);
        }
    } else {
        Logger::Error("Unexpected return code from a background normal update, {}. Next check at {}.", exitCode, next);
        emitWrapped("UpdateManager: background normal failed", &UpdateScheduler::updateCheckFailed);
    }
    m_running = false;
}

void UpdateScheduler::handleProcessFailed(const process_launching::StartInfo& startInfo)
{
    const fundamentals::Optional<UpdateStrategy> strategy = takeCurrentStrategy();
    Logger::Error("Launched update strategy '{}' failed. Supplied launch values: {}",
                  strategy.hasValue() ? fmt::format("{:n}", *strategy) : std::string("not-set"), startInfo.toString());
    m_launcher->reset();
    m_running = false;
    m_forced = false;
    emitWrapped("UpdateManager: process failed", &UpdateScheduler::updateCheckFailed);
}

void UpdateScheduler::sleep()
{
    Logger::Debug("Sleep occurred. Stopping UpdateManager.");
}

void UpdateScheduler::wake(const std::chrono::seconds& sleptFor)
{
    Logger::Debug("Wake occurred after {}s. Restarting UpdateManager.", sleptFor.count());
}

void UpdateScheduler::emitWrapped(const char* wrapperName, void (UpdateScheduler::*signal)())
{
    try {
        (this->*signal)();
    } catch (const error_handling::TracedError& error) {
        Logger::Fatal("Error in wrapper '{}': {} ({})", wrapperName, error.message(), error.stackTrace());
    } catch (const std::exception& error) {
        Logger::Fatal("Error in wrapper '{}': {}", wrapperName, error.what());
    } catch (...) {
        Logger::Fatal("Unknown error thrown in wrapper '{}'!", wrapperName);
    }
}

}  // namespace tolvan::updater_metadata
