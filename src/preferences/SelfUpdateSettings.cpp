/*
 * Keeps the update records of several components side by side in one JSON file, under keys built
 * from the component name and a suffix. A read parses the file anew and assigns `out` only after
 * the whole record has passed its checks, so a failed read leaves the caller's value untouched. A
 * write passes a change to changeSelfUpdateFile(), which applies it to the file's current content
 * and writes the whole object back. When that reports failure, the result is a Warning and the
 * caller is not told.
 */
#include "preferences/SelfUpdateSettings.h"

#include "fundamentals/PathAlgorithms.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "json/Object.h"
#include "json/internals/MessageText.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <mutex>
#include <string>
#include <typeinfo>

namespace tolvan::preferences {
namespace {

using service_library::Logger;

// For a component named abc the keys are abcChannel, abcVersion, abcFiles and abcSymlinks.
constexpr const char* channelSuffix = "Channel";
constexpr const char* versionSuffix = "Version";
constexpr const char* filesSuffix = "Files";
constexpr const char* symlinksSuffix = "Symlinks";

fundamentals::Optional<json::Object> readSelfUpdateFile()
{
    return internals::readSettingsFile(selfUpdateFilePath());
}

// The merge of one record into the file: the record's own keys are replaced, every other key kept.
// An unreadable file starts afresh.
template <typename Change>
bool changeSelfUpdateFile(Change&& change)
{
    const std::string& path = selfUpdateFilePath();
    // Held from the read to the write: two writers that both started from the old content would
    // otherwise each write it back with only their own change, and the later one would undo the
    // earlier.
    const std::lock_guard lock(internals::settingsFileMutex(path));
    json::Object object = internals::readSettingsFile(path).valueOr(json::Object());
    change(object);
    return internals::writeSettingsFile(path, object);
}

}  // namespace

std::string toSettingText(const SelfUpdateMountpointSetting& value)
{
    return value.channel + "/" + value.version;
}

std::string toSettingText(const UpdateFiles& value)
{
    std::string text;
    for (const auto& file : value.files) {
        text += (text.empty() ? "" : " ") + file;
    }
    return text;
}

std::string toSettingText(const UpdateSymlinks& value)
{
    std::string text;
    // The map gives the links in the order of their names, so equal records produce equal text: a
    // to x and b to y gives "a -> x, b -> y".
    for (const auto& [link, target] : value.links) {
        text += (text.empty() ? "" : ", ") + link + " -> " + target;
    }
    return text;
}

const std::string& selfUpdateFilePath()
{
    // Initialised once, on the first call, even with several threads, and kept until the program
    // ends, so the returned reference stays valid.
    static const std::string path = fundamentals::path_algorithms::appendPath(
        ApplicationEnvironment::GetApplicationSupportRootPath(), "selfupdate.json");
    return path;
}

bool readSelfUpdateSetting(const std::string& component, SelfUpdateMountpointSetting& out)
{
    const auto object = readSelfUpdateFile();
    const std::string channelKey = component + channelSuffix;
    const std::string versionKey = component + versionSuffix;
    if (!object.hasValue() || !object->has(channelKey) || !object->has(versionKey)) {
        return false;
    }
    // Strict: both must be JSON strings. A record with another kind is set aside as any setting's
    // value that does not read: the component counts as having none.
    const Poco::JSON::Object& file = object->underlying();
    // The type is looked at before extracting, because converting would accept other kinds,
    // turning a number 5 into the text "5". The first wrong key ends the read.
    for (const std::string* key : {&channelKey, &versionKey}) {
        if (file.get(*key).type() != typeid(std::string)) {
            internals::warnUnreadableSetting(selfUpdateFilePath(), *key,
                                             json::internals::valueTextForMessage(file.get(*key), *key), "a text");
            return false;
        }
    }
    SelfUpdateMountpointSetting value{file.get(channelKey).extract<std::string>(),
                                      file.get(versionKey).extract<std::string>()};
    out = std::move(value);
    return true;
}

bool readSelfUpdateSetting(const std::string& component, UpdateFiles& out)
{
    const auto object = readSelfUpdateFile();
    const std::string key = component + filesSuffix;
    if (!object.hasValue() || !object->has(key)) {
        return false;
    }
    try {
        const auto array = object->underlying().getArray(key);
        // getArray() answers a null pointer for a value of another kind; throwing here sends it to
        // the same Warning as an element that fails to convert.
        if (array.isNull()) {
            throw Poco::BadCastException("not an array");
        }
        UpdateFiles files;
        for (const auto& element : *array) {
            // Converts, so a number 7 is taken as the text "7"; an element that fails gives up the
            // whole list.
            files.files.push_back(element.convert<std::string>());
        }
        out = std::move(files);
        return true;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not read update information from: '{}'.", selfUpdateFilePath());
        return false;
    }
}

bool readSelfUpdateSetting(const std::string& component, UpdateSymlinks& out)
{
    const auto object = readSelfUpdateFile();
    const std::string key = component + symlinksSuffix;
    if (!object.hasValue() || !object->has(key)) {
        return false;
    }
    try {
        const auto links = object->underlying().getObject(key);
        if (links.isNull()) {
            throw Poco::BadCastException("not an object");
        }
        UpdateSymlinks result;
        for (const auto& [name, target] : *links) {
            // Stricter than the file list: a target that is not a string throws and rejects all
            // the links, while an empty name or target drops just that entry, so {"a": "", "b":
            // "c"} gives the single link b.
            const std::string text = target.extract<std::string>();
            if (!name.empty() && !text.empty()) {
                result.links.emplace(name, text);
            }
        }
        out = std::move(result);
        return true;
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not read update information from: '{}'.", selfUpdateFilePath());
        return false;
    }
}

void writeSelfUpdateSetting(const std::string& component, const SelfUpdateMountpointSetting& value)
{
    // Both keys change in one pass over the file, so a new channel is not written beside the old
    // version.
    const bool written = changeSelfUpdateFile([&](json::Object& object) {
        object.remove(component + channelSuffix);
        object.remove(component + versionSuffix);
        object.set(component + channelSuffix, value.channel);
        object.set(component + versionSuffix, value.version);
    });
    if (written) {
        Logger::Info("Wrote self-update mountpoint setting '{} / {}' for component {} into {}", value.channel,
                     value.version, component, selfUpdateFilePath());
    } else {
        Logger::Warning("Could not save update information to: '{}'", selfUpdateFilePath());
    }
}

void writeSelfUpdateSetting(const std::string& component, const UpdateFiles& value)
{
    const bool written = changeSelfUpdateFile([&](json::Object& object) {
        object.remove(component + filesSuffix);
        // An empty list is still stored, so a later read finds a record with no files and not a
        // missing one.
        object.set(component + filesSuffix, value.files);
    });
    if (written) {
        Logger::Info("Wrote self-update files for component {} into {}", component, selfUpdateFilePath());
    } else {
        Logger::Warning("Could not save update information to: '{}'", selfUpdateFilePath());
    }
}

void writeSelfUpdateSetting(const std::string& component, const UpdateSymlinks& value)
{
    const bool written = changeSelfUpdateFile([&](json::Object& object) {
        object.remove(component + symlinksSuffix);
        // With no links an empty object is stored, which reads back as a record without links.
        Poco::JSON::Object::Ptr links(new Poco::JSON::Object());
        for (const auto& [link, target] : value.links) {
            links->set(link, target);
        }
        object.set(component + symlinksSuffix, Poco::Dynamic::Var(links));
    });
    if (written) {
        Logger::Info("Wrote self-update symbolic links for component {} into {}", component, selfUpdateFilePath());
    } else {
        Logger::Warning("Could not save update information to: '{}'.", selfUpdateFilePath());
    }
}

}  // namespace tolvan::preferences
