#include "external_platforms/internals/PluginStateTransitions.h"

#include <map>
#include <set>

namespace tolvan::external_platforms::internals {

namespace {

using S = PluginState;

// Built once at start and only read afterwards.
const std::map<PluginState, std::set<PluginState>> legalPluginStateTransitions{
    {S::Connected,
     {S::ConnectionLost, S::Crashed, S::Disconnecting, S::NotResponding, S::Offline, S::Stopped, S::Synchronizing}},
    {S::Connecting,
     {S::Connected, S::ConnectionLost, S::Crashed, S::Disconnecting, S::NotResponding, S::Offline, S::Synchronizing}},
    {S::ConnectionLost, {S::Crashed, S::Disconnecting, S::NotResponding, S::Stopped}},
    {S::Crashed, {S::Starting, S::Stopped}},
    {S::Disconnecting, {S::Crashed, S::NotResponding, S::Stopped}},
    {S::Downloading, {S::FailedToStart, S::Starting}},
    {S::FailedToStart, {S::Starting, S::Stopped}},
    {S::LoggedOnAnotherMachine, {S::Starting}},
    {S::NeverLogged, {S::Starting}},
    {S::NotResponding, {S::Crashed, S::Stopped}},
    {S::Offline,
     {S::Connected, S::Crashed, S::Disconnecting, S::NotResponding, S::Offline, S::Stopped, S::Synchronizing}},
    {S::Starting, {S::Connecting, S::Crashed, S::FailedToStart, S::Stopped}},
    {S::StartingSilently, {S::Connecting, S::Crashed, S::FailedToStart, S::Stopped}},
    {S::Stopped,
     {S::Downloading, S::FailedToStart, S::LoggedOnAnotherMachine, S::NeverLogged, S::Starting, S::StartingSilently}},
    {S::Synchronizing,
     {S::Connected, S::ConnectionLost, S::Crashed, S::Disconnecting, S::NotResponding, S::Offline, S::Stopped}},
};

}  // namespace

bool isStateTransitionLegal(const PluginState& from, const PluginState& to)
{
    return legalPluginStateTransitions.at(from).contains(to);
}

}  // namespace tolvan::external_platforms::internals
