/*
 * Maps the parsed command line to one launch type by testing the options in a fixed order and
 * returning at the first match, so an installer launch wins even if a command is also present.
 */
#include "client_application/ClientLaunchType.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "fundamentals/StreamingPlatform.h"

namespace tolvan::client_application::metrics {

namespace {

using fundamentals::metrics::ClientLaunchType;

// The launch type reads the streaming platform under "platform"; the native application object
// reads the same table under "--platform".
constexpr std::string_view launchTypePlatformKey = "platform";

}  // namespace

ClientLaunchType toClientLaunchType(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    namespace commands = commandline_tolvan::command_strings;
    if (options.installerLaunch()) {
        return ClientLaunchType::ClientInstaller;
    }
    if (options.launchedViaAutoStart()) {
        return ClientLaunchType::Autostart;
    }
    // Once single-game arguments are present, this block returns on every path. A single-game
    // start with the run command is therefore not reported as GameLaunched.
    if (const auto& singleGameMode = options.singleGameModeArguments()) {
        const auto platform = singleGameMode->find(std::string(launchTypePlatformKey));
        // A missing platform entry, like an unrecognised platform name below, counts as a manual
        // start.
        if (platform == singleGameMode->end()) {
            return ClientLaunchType::Manual;
        }
        const auto streaming =
            fundamentals::enum_traits::EnumTraits<fundamentals::StreamingPlatform>::tryFromValueName(platform->second);
        if (!streaming) {
            return ClientLaunchType::Manual;
        }
        // Every recognised platform other than NvidiaGeforceNow is reported as CloudStreamingLuna,
        // so a new enumeration value would land there too.
        return *streaming == fundamentals::StreamingPlatform::NvidiaGeforceNow ? ClientLaunchType::CloudStreamingGfn
                                                                               : ClientLaunchType::CloudStreamingLuna;
    }
    if (const auto& command = options.command()) {
        if (*command == commands::installationScreen) {
            return ClientLaunchType::GameInstalled;
        }
        if (*command == commands::runGame) {
            return ClientLaunchType::GameLaunched;
        }
    }
    return ClientLaunchType::Manual;
}

}  // namespace tolvan::client_application::metrics
