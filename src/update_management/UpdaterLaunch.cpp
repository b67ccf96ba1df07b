/*
 * Decides at client start whether the updater has to run, and with which strategy, then starts it.
 * The outer functions only supply the installation's context or metadata host and forward to the
 * versions in internals, which take these values as parameters. There the command line and
 * environment select the mode, shouldLaunchReady compares the downloaded version with the
 * published one, and runUpdater launches the program after it has passed verification. A false
 * result at any stage lets the client carry on starting, and the launch parameters are stored only
 * once the updater is running.
 */
#include "update_management/UpdaterLaunch.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Version.h"
#include "fundamentals/Waiting.h"
#include "http/FailureAtStop.h"
#include "http/HttpRequest.h"
#include "http/HttpStatusCode.h"
#include "http/PlatformSetup.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/EnvironmentPreferences.h"
#include "preferences/Preferences.h"
#include "process_launching/LaunchedInfo.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/ProcessLauncher.h"
#include "process_launching/StartInfo.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"
#include "update_management/internals/UpdaterCommandLine.h"
#include "updater_metadata/MetadataRetrieval.h"
#include "updater_metadata/StateFileManager.h"
#include "updater_metadata/UpdaterConstants.h"
#include "updater_metadata/UpdaterEnumerations.h"
#include "updater_metadata/UpdaterRunning.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"

#include <Poco/JSON/Object.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <memory>
#include <optional>
#include <thread>

namespace tolvan::update_management {

using service_library::Logger;
using updater_metadata::UpdateStrategy;

namespace {

// These limits bound both the wait for a network interface and the metadata request, so they add
// directly to the client's start time. A quick launch waits least, an automatic start longest.
constexpr std::chrono::seconds quickLaunchMetadataTimeout{1};
constexpr std::chrono::seconds autoStartMetadataTimeout{10};
constexpr std::chrono::seconds manualStartMetadataTimeout{5};
// With the one-second limit of a quick launch, this allows about ten looks at the network state.
constexpr std::chrono::milliseconds networkPollInterval{100};

// Filled by the worker thread and read by the caller only after the join, which is why it needs no
// lock. Either failure is set, or result, response and body describe the outcome.
struct MetadataFetch {
    updater_metadata::MetadataRetrievalResult result = updater_metadata::MetadataRetrievalResult::Unknown;
    http::HttpResponse response;
    QByteArray body;
    std::exception_ptr failure;
};

// Fetches the document on a thread of its own. The Qt application's thread keeps handling its
// events meanwhile, in a local loop that the fetch ends with a queued quit.
MetadataFetch fetchUpdaterMetadata(http::RequestSender& sender, const std::string& url,
                                   http::synchronous_request::RetryPolicy policy, std::chrono::seconds timeout,
                                   const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
{
    // Lives on the caller's stack while the worker writes into it through a reference, so this
    // function must not return before the join.
    MetadataFetch fetch;
    QCoreApplication* application = QCoreApplication::instance();
    // A local loop makes sense only on the application's own thread. Without an application, or on
    // another thread, the caller simply blocks in the join.
    const bool runLoop = application != nullptr && QThread::currentThread() == application->thread();
    std::optional<QEventLoop> loop;
    if (runLoop) {
        loop.emplace();
    }
    // Stays null when no loop runs, which tells the worker that there is nothing to quit.
    QEventLoop* const loopToQuit = runLoop ? &*loop : nullptr;
    // The reference captures are valid because the thread is joined before this function ends; the
    // small values and the loop pointer are copied.
    std::thread worker([&fetch, &sender, &url, policy, timeout, &clock, loopToQuit] {
        try {
            fetch.result =
                updater_metadata::retrieveContents(sender, url, fetch.body, fetch.response, policy, timeout, clock);
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // carried over to the calling thread instead.
            fetch.failure = std::current_exception();
        }
        if (loopToQuit != nullptr) {
            // Reached after success and failure alike, otherwise the loop would never end. The
            // queued call is an event for the loop's thread: if the fetch finishes before exec
            // starts, the quit waits in the queue and takes effect once the loop runs, whereas a
            // direct quit at that point would be lost.
            QMetaObject::invokeMethod(loopToQuit, &QEventLoop::quit, Qt::QueuedConnection);
        }
    });
    if (loop) {
        loop->exec();
    }
    // Joining comes after the loop, since joining first would stop event handling for the whole
    // fetch. Only from here on may the fetched data be read.
    worker.join();
    if (fetch.failure) {
        // Continues the worker's exception on the calling thread, where the handler in
        // shouldLaunchReady turns it into a false result.
        std::rethrow_exception(fetch.failure);
    }
    return fetch;
}

}  // namespace

bool launchUpdaterIfPossible(const commandline_tolvan::CmdlineOptionsTolvan& options, http::RequestSender& sender,
                             process_launching::ProcessLauncher& launcher, bool disableUpdateMessageBox,
                             bool fallbackToPrefetch)
{
    return internals::launchUpdaterIfPossible(options, sender, launcher, disableUpdateMessageBox, fallbackToPrefetch,
                                              internals::currentUpdaterLaunchContext());
}

bool shouldLaunchReady(const std::string& downloadsDirectory, http::RequestSender& sender,
                       const std::string& updateChannel, std::chrono::seconds timeout,
                       const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                       const std::function<bool()>& isNetworkAvailable, bool launchedViaAutoStart)
{
    return internals::shouldLaunchReady(downloadsDirectory, sender, updateChannel, timeout, clock, isNetworkAvailable,
                                        launchedViaAutoStart,
                                        preferences::ConfigurationProvider::instance().changelogHost(false));
}

bool runUpdaterVerification(const std::string& directory)
{
    return updater_metadata::runUpdaterVerification(directory, fundamentals::constants::updaterExecutable);
}

namespace internals {

// Collects the values once, so that the decision code takes its channels, folders and host from a
// parameter. Key and clock are pointers to objects the context does not own; they must stay alive
// while it is used.
UpdaterLaunchContext currentUpdaterLaunchContext()
{
    UpdaterLaunchContext context;
    context.selfUpdateEnabled = service_library::EnvironmentSettings::IsSelfUpdateEnabled();
    context.environmentUpdateChannel = preferences::environment_preferences::updateChannel();
    context.currentUpdateChannel = preferences::environment_preferences::currentUpdateChannel();
    context.metadataHost = preferences::ConfigurationProvider::instance().changelogHost(false);
    context.downloadsDirectory = updater_metadata::downloadsDirectoryPath();
    context.updaterDirectory = ::ApplicationEnvironment::GetRedistributablePackagePath();
    context.updaterKey = &updater_metadata::tolvanSelfUpdateKey();
    context.clock = &fundamentals::stdChronoClock;
    context.isNetworkAvailable = [] { return http::checkIfNetworkInterfaceAvailable(); };
    return context;
}

bool launchUpdaterIfPossible(const commandline_tolvan::CmdlineOptionsTolvan& options, http::RequestSender& sender,
                             process_launching::ProcessLauncher& launcher, bool disableUpdateMessageBox,
                             bool fallbackToPrefetch, const UpdaterLaunchContext& context)
{
    // Comes first, so a disabled update costs neither a network wait nor a verification run.
    if (options.runWithoutUpdating() || !context.selfUpdateEnabled) {
        Logger::Info("The client update is disabled, continuing client start-up sequence.");
        return false;
    }
    const bool autoStart = options.launchedViaAutoStart();
    const bool singleGameMode = options.singleGameModeArguments().hasValue();
    const auto& command = options.command();
    const bool quickLaunch = command.hasValue() && (*command == "launch" || *command == "rungame");
    // An automatic start or single game mode switches this off even if the environment names a
    // channel. A manual start with a channel takes this branch, and a manual start without one
    // goes on to the metadata check.
    const bool channelLaunchMode = !autoStart && !singleGameMode && context.environmentUpdateChannel.hasValue();

    // Empty means that the updater is not launched. Single game mode always ends that way, because
    // neither branch below sets a value for it.
    fundamentals::Optional<UpdateStrategy> strategy;
    bool ready = false;
    if (channelLaunchMode) {
        // Chosen without asking the backend, so this mode starts without the metadata delay.
        strategy = UpdateStrategy::Prefetch;
    } else if (!singleGameMode) {
        // Quick launch is tested before automatic start: an automatic start with the command
        // "rungame" gets 1 second, not 10. With neither, the limit is 5 seconds.
        const std::chrono::seconds timeout = quickLaunch ? quickLaunchMetadataTimeout
                                             : autoStart ? autoStartMetadataTimeout
                                                         : manualStartMetadataTimeout;
        // The automatic start flag is passed separately from the timeout because it also selects
        // the retry policy.
        ready = shouldLaunchReady(context.downloadsDirectory, sender, context.currentUpdateChannel, timeout,
                                  *context.clock, context.isNetworkAvailable, autoStart, context.metadataHost);
        if (ready) {
            strategy = UpdateStrategy::Ready;
        } else if (fallbackToPrefetch) {
            // A false check covers a missing state file, a failed request and a differing version
            // alike. Without the fallback the strategy stays empty and the client starts normally.
            strategy = UpdateStrategy::Prefetch;
        }
    }

    Logger::Info("Updater will {strategy}. The Client is{not1} in channel launch mode. The Client is{not2} in single "
                 "game mode. An update {update} prepared for the 'Ready' strategy, {fallback} fallback to the "
                 "'Prefetch' strategy.",
                 fmt::arg("strategy", strategy.hasValue() ? fmt::format("use '{}' strategy", *strategy)
                                                          : std::string("not be launched")),
                 fmt::arg("not1", channelLaunchMode ? "" : " not"), fmt::arg("not2", singleGameMode ? "" : " not"),
                 fmt::arg("update", ready               ? "is"
                                    : channelLaunchMode ? "check was not done. It's unknown if the client is"
                                                        : "is not"),
                 fmt::arg("fallback", fallbackToPrefetch ? "but will" : "and will not"));
    if (!strategy.hasValue()) {
        return false;
    }

    const std::string updaterFileName = fundamentals::constants::updaterExecutable;
    // Runs the updater in its verification mode before the real start. A failure returns false, so
    // the client starts without updating.
    if (!updater_metadata::runUpdaterVerification(context.updaterDirectory, updaterFileName, *context.updaterKey)) {
        Logger::Error("Updater verification failed. Cannot update the Client.");
        return false;
    }
    // The program started is the one just verified.
    const std::string updaterPath = updater_metadata::updaterCommandIn(context.updaterDirectory, updaterFileName);
    // The path is passed explicitly, because runUpdater would otherwise take the updater beside
    // the client's executable instead of the one in the context's folder.
    if (!runUpdater(disableUpdateMessageBox, *strategy, launcher, updaterPath, *context.updaterKey)) {
        return false;
    }
    // Storing follows the launch, so a failed start leaves the previously stored parameters
    // untouched.
    Logger::Debug("The updater launched, so storing the client launch parameters.");
    // The stored parameters never keep a secret (the settings drop them).
    preferences::Preferences::Instance().setLaunchParams(options.createArgumentsList(false));
    return true;
}

bool shouldLaunchReady(const std::string& downloadsDirectory, http::RequestSender& sender,
                       const std::string& updateChannel, std::chrono::seconds timeout,
                       const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                       const std::function<bool()>& isNetworkAvailable, bool launchedViaAutoStart,
                       const std::string& metadataHost)
{
    // Every standard exception below, including one from the fetch thread, means "not ready" and
    // never reaches the caller.
    try {
        const updater_metadata::StateFileManager stateFile(downloadsDirectory);
        // Nothing has been recorded as downloaded, so the network is not used at all.
        if (!stateFile.exists()) {
            return false;
        }
        // Read before the request because its generation is needed for the address as well as for
        // the comparison. The result of the network wait that follows is not looked at: when the
        // time runs out, the request is still attempted and its outcome decides.
        const updater_metadata::UpdateVersion local = stateFile.readVersion();
        // No longer than the request itself may take, so that no start waits long before its window.
        fundamentals::waitUntil(isNetworkAvailable, clock, networkPollInterval, timeout);

        // The document is chosen by component, channel and the local generation. Its address gets
        // port 443 added when the host contains no colon; a host that ends in ":8443" is used
        // unchanged.
        const std::string path = fundamentals::constants::self_update::componentFilesFilename(
            std::string(updater_metadata::ComponentName_Client), updateChannel, local.generation);
        // A configured host that names its port keeps it.
        const std::string url = metadataHost.find(':') == std::string::npos
                                    ? fmt::format("https://{}:443/{}", metadataHost, path)
                                    : fmt::format("https://{}/{}", metadataHost, path);
        // Only an automatic start retries; in the other cases a single attempt has to do.
        const auto policy = launchedViaAutoStart ? http::synchronous_request::RetryPolicy::ManyAttempts
                                                 : http::synchronous_request::RetryPolicy::OnlyOnce;
        const MetadataFetch fetch = fetchUpdaterMetadata(sender, url, policy, timeout, clock);
        if (fetch.result != updater_metadata::MetadataRetrievalResult::Ok) {
            // No answer may be a request the client's stop refused or cut, no failure of the service's.
            http::logFailureUnlessTheStop(
                sender, fmt::format("meta result error '{}', response '{}'.", fetch.result, fetch.response.statusCode),
                "Failed to determine remote available version",
                "The remote available version of the updater is not determined");
            return false;
        }
        Poco::JSON::Object::Ptr root;
        // Unparsable content and a null root are handled separately, since the root is
        // dereferenced below and must be an object by then.
        if (!json::JsonSerializer::readFromBuffer(root, fetch.body)) {
            return false;
        }
        if (root.isNull()) {
            Logger::Error("The expected JSON content root is null '{}'.", fetch.body.toStdString());
            return false;
        }
        const auto versionText = json::Object::fromPoco(*root).get<std::string>("version", "files-version.json");
        // The remote version borrows the local generation, so the comparison below depends on the
        // version number alone.
        const updater_metadata::UpdateVersion remote{fundamentals::Version(versionText), local.generation};
        Logger::Info("Updater version downloaded {}, remote shows {} available.", local, remote);
        // Tests equality, not order. With 2.0.10 downloaded, a remote 2.0.10 gives true, while
        // 2.0.11 and 2.0.9 both give false.
        return local == remote;
    } catch (const std::exception& error) {
        Logger::Error("Failure to determine if the updater is in the ready strategy. {}",
                      error_handling::shortErrorMessage(error));
        return false;
    }
}

// Does not throw standard exceptions: each becomes a log entry, a report and false. True means
// that the process was started, not that the update succeeded.
bool runUpdater(bool disableUpdateMessageBox, const UpdateStrategy& strategy,
                process_launching::ProcessLauncher& launcher, const fundamentals::Optional<std::string>& updaterPath,
                const security::RsaPublicKey& key)
{
    try {
        commandline_tolvan::CmdlineOptionsTolvan options;
        process_launching::StartInfo startInfo;
        // Must come before the settings below, because it sets the opposite values: nothing
        // brought to the front and a wait for termination. Filling afterwards would make the
        // client wait for the updater.
        fillUpdaterParameters(options, startInfo, strategy, updaterPath);
        if (disableUpdateMessageBox) {
            options.setDisableUpdateMessageBox();
        }
        startInfo.bringToFront = true;
        startInfo.waitForTermination = false;
        // Converted last, when strategy, component paths and the message box switch are all in the
        // options.
        startInfo.arguments = process_launching::toProcessArguments(options);
        // Looks at the final command, whether it came from the given path or from the default
        // location, directly before the launch.
        if (const auto problem = updater_metadata::updaterSignatureProblem(startInfo.command, key)) {
            Logger::Error("Could not run updater immediately! {}", *problem);
            updater_metadata::sendLaunchingUpdaterFailedReports(*problem, updater_metadata::UpdateFailureReason::Other);
            return false;
        }
        const auto launched = launcher.launchProcess(startInfo);
        Logger::Info("Launched updater from '{}'. It has process ID {}, and {} elevated.", startInfo.command,
                     launched.pid, launched.elevated ? "is" : "is not");
        return true;
    } catch (const process_launching::ProcessError& error) {
        // A process error supplies its own failure reason for the report; the general handler
        // below can only give Unknown.
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Could not run updater immediately! {}", text);
        updater_metadata::sendLaunchingUpdaterFailedReports(text, updater_metadata::failureReasonOf(error));
    } catch (const std::exception& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        Logger::Error("Could not run updater immediately! {}", text);
        updater_metadata::sendLaunchingUpdaterFailedReports(text, updater_metadata::UpdateFailureReason::Unknown);
    }
    return false;
}

}  // namespace internals

}  // namespace tolvan::update_management
