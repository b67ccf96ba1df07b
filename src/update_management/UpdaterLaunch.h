#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvan::commandline_tolvan {
class CmdlineOptionsTolvan;
}
namespace tolvan::http {
class RequestSender;
}
namespace tolvan::process_launching {
class ProcessLauncher;
}
namespace tolvan::security {
class RsaPublicKey;
}
namespace tolvan::updater_metadata {
enum class UpdateStrategy : std::int32_t;
}

// The start-up hand-over to the updater: before any window, the client looks at its command line
// and the record of a downloaded update, asks the backend whether that update is still the newest,
// and starts the verified updater with the chosen strategy. Main thread, before the user interface.
namespace tolvan::update_management {

// True when the updater was started and the client must end now.
bool launchUpdaterIfPossible(const commandline_tolvan::CmdlineOptionsTolvan& options, http::RequestSender& sender,
                             process_launching::ProcessLauncher& launcher, bool disableUpdateMessageBox,
                             bool fallbackToPrefetch);

// Whether the update recorded in the folder's state file is the newest published for the channel.
// The network is waited for at most `timeout`, as long as the metadata request may take. The
// request runs on a thread of its own; the calling thread meanwhile runs a local Qt event loop
// when it is the Qt application's thread.
bool shouldLaunchReady(const std::string& downloadsDirectory, http::RequestSender& sender,
                       const std::string& updateChannel, std::chrono::seconds timeout,
                       const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                       const std::function<bool()>& isNetworkAvailable, bool launchedViaAutoStart);

// Runs the updater in the folder ("TolvanUpdater.app") once with "--verify".
bool runUpdaterVerification(const std::string& directory);

namespace internals {

// What the hand-over reads of the installation and the environment.
struct UpdaterLaunchContext {
    bool selfUpdateEnabled = false;
    // The update channel named by "environment.json".
    fundamentals::Optional<std::string> environmentUpdateChannel;
    std::string currentUpdateChannel;
    // The self-update metadata host, without a scheme.
    std::string metadataHost;
    // The folder of the state file.
    std::string downloadsDirectory;
    // The folder of the updater that is verified and started.
    std::string updaterDirectory;
    const security::RsaPublicKey* updaterKey = nullptr;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* clock = nullptr;
    std::function<bool()> isNetworkAvailable;
};

// The context of this installation: the environment's self-update switch and channels, the
// configured metadata host, the update folder, the redistributables folder and the built-in key.
UpdaterLaunchContext currentUpdaterLaunchContext();

bool launchUpdaterIfPossible(const commandline_tolvan::CmdlineOptionsTolvan& options, http::RequestSender& sender,
                             process_launching::ProcessLauncher& launcher, bool disableUpdateMessageBox,
                             bool fallbackToPrefetch, const UpdaterLaunchContext& context);

bool shouldLaunchReady(const std::string& downloadsDirectory, http::RequestSender& sender,
                       const std::string& updateChannel, std::chrono::seconds timeout,
                       const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                       const std::function<bool()>& isNetworkAvailable, bool launchedViaAutoStart,
                       const std::string& metadataHost);

// Starts the updater with the strategy without waiting; without a path, the one beside the client.
// It runs only when its signature verifies against the key. Failures are logged and reported.
bool runUpdater(bool disableUpdateMessageBox, const updater_metadata::UpdateStrategy& strategy,
                process_launching::ProcessLauncher& launcher, const fundamentals::Optional<std::string>& updaterPath,
                const security::RsaPublicKey& key);

}  // namespace internals

}  // namespace tolvan::update_management
