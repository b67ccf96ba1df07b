/*
 * Fills the options and start description for one run of the updater, which other code may then
 * adjust before launching. The target program depends on the optional path, while the component
 * paths, client version and strategy are set the same way in both cases.
 */
#include "update_management/internals/UpdaterCommandLine.h"

#include "client_base/ClientIdentity.h"
#include "commandline/CmdlineOptions.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Version.h"
#include "process_launching/StartInfo.h"
#include "service_library/ApplicationEnvironment.h"
#include "updater_metadata/UpdaterEnumerations.h"

namespace tolvan::update_management::internals {

void fillUpdaterParameters(commandline::CmdlineOptions& options, process_launching::StartInfo& startInfo,
                           const updater_metadata::UpdateStrategy& strategy,
                           const fundamentals::Optional<std::string>& updaterPath)
{
    startInfo.elevationMode = process_launching::ElevationMode::DontChange;
    startInfo.bringToFront = false;
    startInfo.waitForTermination = true;

    std::string executableFolder = ::ApplicationEnvironment::GetExecutableDirectoryPath();
    if (updaterPath.hasValue()) {
        startInfo.command = *updaterPath;
        // The folder is everything before the last slash: "/opt/a/TolvanUpdater.app" starts in
        // "/opt/a". A bare file name has no slash and leaves the initial directory empty.
        const auto separator = updaterPath->rfind('/');
        startInfo.initialDirectory = separator == std::string::npos ? std::string() : updaterPath->substr(0, separator);
    } else {
        // The updater is installed with the client, as a companion program beside its executable.
        startInfo.initialDirectory = executableFolder;
        startInfo.command = executableFolder + "/" + fundamentals::constants::updaterExecutable;
    }

    // Removes one trailing backslash for the component path only; the start description above
    // already has its own copy. The emptiness test must come first, as back() on an empty string
    // is undefined.
    if (!executableFolder.empty() && executableFolder.back() == '\\') {
        executableFolder.pop_back();
    }
    options.setUpdateClientComponent();
    options.setClientComponentPath(executableFolder);
    options.setUpdateRedistComponent();
    options.setRedistComponentPath(::ApplicationEnvironment::GetRedistributablePackagePath());
    options.setGlobalRedistComponentPath(::ApplicationEnvironment::GetGlobalRedistributablePackagePath());
    options.setClientVersion(fmt::format("{}", client_base::tolvanVersion()));
    options.setUpdateStrategy(fmt::format("{}", strategy));
}

}  // namespace tolvan::update_management::internals
