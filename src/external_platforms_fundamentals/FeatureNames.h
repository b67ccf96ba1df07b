#pragma once

#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::external_platforms_fundamentals {

// A set of features as its bits, as the pages receive it.
using Features = std::uint32_t;

// The names of the features the set holds, in flag order; {"None"} for the empty set.
std::vector<std::string> featureNames(Features features);
// Those names joined by "|": "None" for the empty set.
std::string featuresText(Features features);

// The stored name of the support type ("communityManuallyAdded", …, "official").
std::string toString(PluginSupportType type);

}  // namespace tolvan::external_platforms_fundamentals
