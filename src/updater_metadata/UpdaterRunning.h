#pragma once

#include "fundamentals/Optional.h"
#include "updater_metadata/UpdateFailureReason.h"
#include "updater_metadata/UpdaterConstants.h"

#include <string>

namespace tolvan::process_launching {
class ProcessError;
class ProcessLauncher;
}  // namespace tolvan::process_launching
namespace tolvan::security {
class RsaPublicKey;
}

// Starting the updater program outside the background scheduler. An updater runs only when the
// ".sig" file beside the program verifies against the self-update key: the folders it runs from
// are writable by the user. Any thread; each call blocks its caller while it runs.
namespace tolvan::updater_metadata {

enum class UpdateStrategy : std::int32_t;
class UpdaterParameters;

// The program the command starts ("X.app" may stand for the companion program "X").
std::string updaterProgram(const std::string& command);
// Empty when the program's ".sig" verifies against the key; else why the program must not run.
fundamentals::Optional<std::string> updaterSignatureProblem(const std::string& command,
                                                            const security::RsaPublicKey& key);
// The reason for a process error of the updater: from its return code when it is a known one, else
// "other".
UpdateFailureReason failureReasonOf(const process_launching::ProcessError& error);
// The older "Launching-Updater-Failed" report and the self-update failure report, both with the
// text and the reason.
void sendLaunchingUpdaterFailedReports(const std::string& text, UpdateFailureReason reason);
// The folder and the file name joined by one "/".
std::string updaterCommandIn(const std::string& directory, const std::string& executableFileName);

// Runs the updater once with "--verify" and waits; true when it is signed and ends with exit code
// 0. Failures are logged and reported ("launching_updater_failed").
bool runUpdaterVerification(const std::string& directory, const std::string& executableFileName,
                            const security::RsaPublicKey& key = tolvanSelfUpdateKey());

// Starts the component's updater from the folder with the strategy, without waiting; true when it
// was started. Failures are logged and reported.
bool runUpdater(const UpdaterParameters& parameters, const UpdateStrategy& strategy, const std::string& directory,
                process_launching::ProcessLauncher& launcher, bool disableUpdateMessageBox,
                const security::RsaPublicKey& key = tolvanSelfUpdateKey());

// Empties the prefetch folder: true once it exists again, empty.
bool preparePrefetchDirectory();

}  // namespace tolvan::updater_metadata
