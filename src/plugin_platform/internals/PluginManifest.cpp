/*
 * Reads a plug-in manifest and accepts it only if it describes a program that may be run from the
 * plug-in's own folder. parseManifest() loads the file and passes its text to parseManifestText(),
 * which uses parsePluginInfo() for the identity, then checks the id, the version, the program
 * path, the platform, the program's presence and its permission. The first check that fails logs a
 * warning and returns an empty Optional, so callers get a complete manifest or none.
 */
#include "plugin_platform/internals/PluginManifest.h"

#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/PluginPathHelper.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/JsonSerializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;
using service_library::Logger;

// Whether the path, links followed, lies inside the folder (links followed too).
bool manifestCanonicallyInside(const std::string& folder, const std::string& path)
{
    std::error_code error;
    // weakly_canonical also accepts a path whose last parts do not exist, so a missing program can
    // still be placed inside or outside.
    const auto root = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    const auto target = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return false;
    }
    const auto relative = target.lexically_relative(root);
    // With the root "/p/a", "/p/a/bin/run" gives "bin/run" and is inside, while "/p/ab/run" gives
    // "../ab/run" and is not; comparing the texts as prefixes would wrongly accept the second.
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

// Where the relative path (without "..") below the folder leads. Only a link on the way can lead
// out, so the whole path is resolved only when one of its parts is a link; without one, the walk's
// own status calls tell whether the program is there.
enum class ManifestProgramPlace { Inside, InsideMissing, Outside };

ManifestProgramPlace manifestProgramPlace(const std::string& folder, const std::string& relative,
                                          const std::string& program, const ManifestFolderAt* at)
{
    // The costly way: resolves all links and then asks for existence. A link that stays within the
    // folder is accepted here.
    const auto resolved = [&] {
        if (!manifestCanonicallyInside(folder, program)) {
            return ManifestProgramPlace::Outside;
        }
        std::error_code error;
        return std::filesystem::exists(program, error) ? ManifestProgramPlace::Inside
                                                       : ManifestProgramPlace::InsideMissing;
    };
    if (relative.empty()) {
        return resolved();
    }
    // The same walk below the listed folder's descriptor where the scan has it: the plug-in folder
    // itself may be a link there as well, only the parts below it are looked at.
    std::string walked = at != nullptr ? std::string(at->name) : folder;
    // With AT_FDCWD a relative folder is taken from the current directory, as in ordinary file
    // calls; with a descriptor the name is looked up below the listed folder.
    const int base = at != nullptr ? at->listedFolder : AT_FDCWD;
    bool found = true;
    // Adds one part and looks at it; false means a link was met and the walk must give way to full
    // resolution. For "bin/run" in "/p/a" it looks at "/p/a/bin" and then "/p/a/bin/run".
    const auto step = [&](const std::string& part) {
        // An empty start gets no separator, which would turn "run" into "/run".
        if (!walked.empty() && walked.back() != '/') {
            walked.push_back('/');
        }
        walked += part;
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW concerns the last part of the path alone. As the parts are added one
        // at a time, each is last once, so no link among them is overlooked.
        if (::fstatat(base, walked.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // A failed look is remembered and does not stop the walk; found is never set back to
            // true.
            found = false;
            return true;
        }
        return !S_ISLNK(status.st_mode);
    };
    // A plain name (the usual program) is its own one part.
    if (relative.find('/') == std::string::npos) {
        if (!step(relative)) {
            return resolved();
        }
    } else {
        for (const auto& part : std::filesystem::path(relative)) {
            if (!step(part.native())) {
                return resolved();
            }
        }
    }
    // Reached when no link was seen, so a path without ".." cannot have left the folder.
    return found ? ManifestProgramPlace::Inside : ManifestProgramPlace::InsideMissing;
}

// An address must be text: a number or an object there is a broken entry, not an address.
fundamentals::Optional<std::string> optionalText(const Poco::JSON::Object& object, const std::string& key,
                                                 std::string_view label)
{
    // An absent or null field passes as no address, but "url": 5 throws, and parsePluginInfo()
    // then refuses the whole entry.
    if (object.has(key) && !object.isNull(key) && !object.get(key).isString()) {
        throw TracedError(fmt::format("The field {} is not a text. {}", key, label));
    }
    return json::extractOptionalField<std::string, TracedError>(label, object, key);
}

// An optional switch that never makes a manifest fail: the boolean true and the exact text "true"
// turn it on, while 1 or "True" count as off.
bool waitForDebuggerOf(const Poco::JSON::Object& object)
{
    if (!object.has("waitForDebugger") || object.isNull("waitForDebugger")) {
        return false;
    }
    const Poco::Dynamic::Var value = object.get("waitForDebugger");
    if (value.isBoolean()) {
        return value.extract<bool>();
    }
    if (value.isString()) {
        return value.extract<std::string>() == "true";
    }
    return false;
}

}  // namespace

fundamentals::Optional<external_platforms_fundamentals::PluginInfo> parsePluginInfo(const Poco::JSON::Object& object)
{
    // Any exception from the fields or constructors becomes one warning and an empty result, so a
    // bad entry does not stop a caller that goes through several.
    try {
        const std::string platform = json::extractField<std::string, TracedError>("Platform", object, "platform");
        std::string guid = json::extractField<std::string, TracedError>("Guid", object, "guid");
        // A missing or null name falls back to the platform text; a missing platform or guid has
        // no such substitute.
        std::string name = (!object.has("name") || object.isNull("name"))
                               ? platform
                               : json::extractField<std::string, TracedError>("Name", object, "name");
        auto url = optionalText(object, "url", "Url");
        auto updateUrl = optionalText(object, "update_url", "Update url");
        return external_platforms_fundamentals::PluginInfo(
            external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform(platform), std::move(guid)),
            std::move(name), std::move(url), std::move(updateUrl), false);
    } catch (const std::exception& error) {
        Logger::Warning("Failed to parse plugin remote config entry, {}", error_handling::shortErrorMessage(error));
        return fundamentals::nullOpt;
    }
}

fundamentals::Optional<PluginManifest> parseManifest(const file_system::Path& manifestFile)
{
    fundamentals::Optional<std::string> content;
    // A read that throws and a read that returns nothing are brought to the same state, so one
    // check below handles both.
    try {
        content = file_system::fileContents(manifestFile);
    } catch (const std::exception&) {
        content = fundamentals::nullOpt;
    }
    if (!content.hasValue()) {
        Logger::Warning("Failed to read content of plugin manifest file {}", manifestFile.string());
        return fundamentals::nullOpt;
    }
    // The program is looked up relative to the folder that holds the manifest file.
    return parseManifestText(manifestFile.string(), manifestFile.parent().string(), *content);
}

fundamentals::Optional<PluginManifest> parseManifestText(const std::string& manifestPath, const std::string& directory,
                                                         const std::string& content, const ManifestFolderAt* at)
{
    Poco::JSON::Object::Ptr object;
    if (!json::JsonSerializer::readFromBuffer(object, content) || object.isNull()) {
        Logger::Warning("Failed to parse content of plugin manifest file {}", manifestPath);
        return fundamentals::nullOpt;
    }
    auto info = parsePluginInfo(*object);
    if (!info.hasValue()) {
        // parsePluginInfo() has logged the cause without knowing the file; this line adds the
        // path.
        Logger::Warning("Failed to process content of plugin manifest file {}", manifestPath);
        return fundamentals::nullOpt;
    }
    // The id names the plug-in's folders, archive and storage files: one that could lead out of
    // their parent folder is no plug-in.
    if (!isPlainPluginId(info->id)) {
        Logger::Warning("Plugin id {} given in plugin manifest {} cannot name a plugin folder", info->id, manifestPath);
        return fundamentals::nullOpt;
    }

    fundamentals::Optional<PluginManifest> manifest;
    // Kept outside the try block because a missing program is reported only after the platform
    // check; a manifest failing both gets the platform warning.
    auto place = ManifestProgramPlace::Inside;
    try {
        const fundamentals::Version version =
            external_platforms_fundamentals::parsePluginVersion(object->getValue<std::string>("version"));
        // "executable" wins when both fields are present; "script" is read only in its absence.
        const bool script = !object->has("executable");
        const std::string relative = object->getValue<std::string>(script ? "script" : "executable");
        const bool waitForDebugger = waitForDebuggerOf(*object);
        // manifestProgramPlace() relies on this: its walk looks for links, not for steps upwards.
        // The test is on the text, so a name such as "run..sh" is refused too.
        if (relative.find("..") != std::string::npos) {
            Logger::Warning("File path '{}' contains '..' which is not allowed in plugin manifest file '{}'.", relative,
                            manifestPath);
            Logger::Warning("Failed to process content of plugin manifest file {}", manifestPath);
            return fundamentals::nullOpt;
        }
        // A plug-in runs only a program of its own folder: an absolute path or a link leading out is
        // refused as well.
        const bool absolute = !relative.empty() && relative.front() == '/';
        // Joined as the standard library joins paths: a separator only after a folder name.
        const std::string path = absolute || directory.empty() ? relative
                                 : directory.back() == '/'     ? directory + relative
                                                               : directory + '/' + relative;
        // An absolute path is refused below whatever it points to, so no file is looked at for it.
        if (!absolute) {
            place = manifestProgramPlace(directory, relative, path, at);
        }
        if (absolute || place == ManifestProgramPlace::Outside) {
            Logger::Warning("File path '{}' is outside of the plugin folder in plugin manifest file '{}'.", relative,
                            manifestPath);
            Logger::Warning("Failed to process content of plugin manifest file {}", manifestPath);
            return fundamentals::nullOpt;
        }
        // info is moved from here on; later checks must read manifest->info instead.
        manifest = PluginManifest(std::move(*info),
                                  script ? PluginManifest::PluginType::Script : PluginManifest::PluginType::Executable,
                                  directory, path, version, waitForDebugger);
    } catch (const Poco::Exception& error) {
        // Poco::Exception derives from std::exception, so its handler has to stand first for
        // displayText() to be used.
        Logger::Warning("Failed to parse plugin manifest {}", error.displayText());
        Logger::Warning("Failed to process content of plugin manifest file {}", manifestPath);
        return fundamentals::nullOpt;
    } catch (const std::exception& error) {
        Logger::Warning("Failed to parse plugin manifest, exception: {}", error_handling::shortErrorMessage(error));
        Logger::Warning("Failed to process content of plugin manifest file {}", manifestPath);
        return fundamentals::nullOpt;
    }

    if (!fundamentals::isValidExternalPlatform(manifest->info.id.platform())) {
        Logger::Warning("Platform {} given in plugin manifest {} is not allowed", manifest->info.id.platform().str(),
                        manifestPath);
        return fundamentals::nullOpt;
    }
    // Comes before the permission check, so a missing executable is reported as missing and not as
    // lacking permission.
    if (place == ManifestProgramPlace::InsideMissing) {
        Logger::Warning("File {} given in plugin manifest {} does not exist", manifest->path, manifestPath);
        return fundamentals::nullOpt;
    }
    // Only an executable needs the permission; for a script it is enough that the file exists.
    if (manifest->type == PluginManifest::PluginType::Executable &&
        !file_system::canExecute(manifest->path, file_system::allFileClasses)) {
        Logger::Warning("Executable {} given in plugin manifest {} does not have executable permission", manifest->path,
                        manifestPath);
        return fundamentals::nullOpt;
    }
    return manifest;
}

}  // namespace tolvan::plugin_platform::internals
