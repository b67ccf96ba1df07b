#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/TypeSafe.h"

namespace tolvan::fundamentals {

namespace constraints::internals {

// Admits only release keys of the store's own platform.
struct QovGameReleaseKeyConstraint {
    bool operator()(const GameReleaseKey& key) const { return key.platform() == known_platform::Qov; }
};

}  // namespace constraints::internals

// A release key known to be of the store's own platform; forming one from another platform's key
// is a programming error at the caller. Converts back to the plain key through get_value().
using QovGameReleaseKey = ConstrainedType<GameReleaseKey, constraints::internals::QovGameReleaseKeyConstraint>;

}  // namespace tolvan::fundamentals
