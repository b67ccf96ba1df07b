#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::external_platforms_fundamentals {

// What the client knows of an integration plug-in: who it is, its display name, where it came
// from and where its updates are asked for, and the installed flag of the available-plug-ins
// table (false everywhere else). A plain value.
struct PluginInfo {
    PluginId id;
    std::string name;
    fundamentals::Optional<std::string> url;
    fundamentals::Optional<std::string> updateUrl;
    bool installed = false;
};

}  // namespace tolvan::external_platforms_fundamentals
