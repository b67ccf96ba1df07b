#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"

#include <string>
#include <utility>

namespace tolvan::external_platforms_fundamentals {

// What the client knows of an integration plug-in: who it is, its display name, where it came
// from and where its updates are asked for, and the installed flag of the available-plug-ins
// table (false everywhere else). A plain value.
struct PluginInfo {
    PluginInfo(const PluginId& id, std::string name, fundamentals::Optional<std::string> url = {},
               fundamentals::Optional<std::string> updateUrl = {}, bool installed = false)
        : id(id), name(std::move(name)), url(std::move(url)), updateUrl(std::move(updateUrl)), installed(installed)
    {
    }

    PluginId id;
    std::string name;
    fundamentals::Optional<std::string> url;
    fundamentals::Optional<std::string> updateUrl;
    bool installed = false;

    // All five fields.
    friend bool operator==(const PluginInfo&, const PluginInfo&) = default;
    // By id alone: a set holds one entry per plug-in.
    friend bool operator<(const PluginInfo& left, const PluginInfo& right) { return left.id < right.id; }
};

}  // namespace tolvan::external_platforms_fundamentals
