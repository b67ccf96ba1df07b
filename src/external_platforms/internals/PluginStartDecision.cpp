#include "external_platforms/internals/PluginStartDecision.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tolvan::external_platforms::internals {

PluginStartDecision decidePluginStart(PluginState state, PluginStartKind kind, bool installed, bool platformAlive)
{
    using S = PluginState;
    using Outcome = PluginStartOutcome;
    if (platformAlive) {
        return {state == S::ConnectionLost ? Outcome::Restart : Outcome::AlreadyStarted, {}};
    }
    const bool silent = kind == PluginStartKind::Silent;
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
        return {Outcome::Taken, {S::Starting}};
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
