#include "external_platforms/internals/PluginStartDecision.h"

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

namespace tolvan::external_platforms::internals {

PluginStartDecision decidePluginStart(PluginState state, PluginStartKind kind, bool installed, bool platformAlive)
{
    using S = PluginState;
    using Outcome = PluginStartOutcome;
    const bool silent = kind == PluginStartKind::Silent;
    // A stop is under way (asked for, or of a plug-in that stopped answering), with its platform
    // registered or not: the plug-in cannot start before its process has ended, and the stop's
    // report brings it to stopped or crashed. The user's start follows it; a silent one would undo a
    // stop the user asked for.
    if (state == S::Disconnecting || state == S::NotResponding) {
        return {silent ? Outcome::BeingStopped : Outcome::AfterTheStop, {}};
    }
    if (platformAlive) {
        return {state == S::ConnectionLost ? Outcome::Restart : Outcome::AlreadyStarted, {}};
    }
    const PluginState begun = !installed ? S::Downloading : silent ? S::StartingSilently : S::Starting;
    switch (state) {
    case S::Stopped:
        return {Outcome::Taken, {begun}};
    case S::Crashed:
    case S::FailedToStart:
        if (begun == S::Starting) {
            return {Outcome::Taken, {begun}};
        }
        return {Outcome::Taken, {S::Stopped, begun}};
    case S::NeverLogged:
    case S::LoggedOnAnotherMachine:
        if (silent) {
            return {Outcome::LeftToTheUser, {}};
        }
        // The login states lead only to starting; a plug-in to download passes on to stopped and
        // downloading from there, so that its state says what it waits for.
        return {Outcome::Taken, installed ? std::vector<PluginState>{S::Starting}
                                          : std::vector<PluginState>{S::Starting, S::Stopped, S::Downloading}};
    case S::Starting:
    case S::StartingSilently:
    case S::Downloading:
        return {Outcome::AlreadyStarting, {}};
    case S::Connecting:
    case S::Connected:
    case S::Synchronizing:
    case S::Offline:
    case S::ConnectionLost:
    case S::Disconnecting:
    case S::NotResponding:
        return {Outcome::AlreadyStarted, {}};
    }
    // As the transition table does for a state outside it.
    throw std::out_of_range(fmt::format("No start decision for PluginState {}.", static_cast<int>(state)));
}

}  // namespace tolvan::external_platforms::internals
