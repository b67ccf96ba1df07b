#pragma once

#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Version.h"

#include <string>
#include <string_view>

namespace Poco::JSON {
class Object;
}

namespace tolvan::file_system {
class Path;
}

namespace tolvan::plugin_platform::internals {

// A plug-in folder as its "manifest.json" describes it: who the plug-in is, the program that runs
// it (an executable, or a script for the plug-in interpreter) inside the folder, and its version.
struct PluginManifest {
    enum class PluginType { Executable = 0, Script = 1 };

    PluginManifest(external_platforms_fundamentals::PluginInfo info, PluginType type, std::string directory,
                   std::string path, fundamentals::Version version, bool waitForDebugger)
        : info(std::move(info)), type(type), directory(std::move(directory)), path(std::move(path)), version(version),
          waitForDebugger(waitForDebugger)
    {
    }

    external_platforms_fundamentals::PluginInfo info;
    PluginType type;
    std::string directory;
    std::string path;
    fundamentals::Version version;
    bool waitForDebugger;

    // Sets of manifests are ordered by plug-in id.
    friend bool operator<(const PluginManifest& left, const PluginManifest& right)
    {
        return left.info.id < right.info.id;
    }
};

// The identity of a manifest or of one entry of the remote list; empty, after the warning "Failed to
// parse plugin remote config entry, {}", when it cannot be read. Never throws.
fundamentals::Optional<external_platforms_fundamentals::PluginInfo> parsePluginInfo(const Poco::JSON::Object& object);

// The manifest, read and checked: an id that keeps the plain-name rule (isPlainPluginId), a valid
// external platform, and a program that lies inside the manifest's folder (no "..", no absolute
// path, no link leading out), exists and, for an executable, may be run by everyone. Empty after
// its warnings otherwise. Never throws.
fundamentals::Optional<PluginManifest> parseManifest(const file_system::Path& manifestFile);
// Where a scan found the manifest's folder: the descriptor of the folder it listed and the plug-in
// folder's name in it, so that the program's checks look up two parts instead of the whole path.
struct ManifestFolderAt {
    int listedFolder;
    std::string_view name;
};
// The same checks of a manifest's text already read from `manifestPath`, whose folder is `directory`
// (also reachable as `at`, when given).
fundamentals::Optional<PluginManifest> parseManifestText(const std::string& manifestPath, const std::string& directory,
                                                         const std::string& content,
                                                         const ManifestFolderAt* at = nullptr);

}  // namespace tolvan::plugin_platform::internals
