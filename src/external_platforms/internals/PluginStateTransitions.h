#pragma once

#include "external_platforms/PluginState.h"

namespace tolvan::external_platforms::internals {

// Whether a plug-in may move from one state to the other; a state moves to itself only where the
// table says so (offline). std::out_of_range for a `from` outside the table.
bool isStateTransitionLegal(const PluginState& from, const PluginState& to);

}  // namespace tolvan::external_platforms::internals
