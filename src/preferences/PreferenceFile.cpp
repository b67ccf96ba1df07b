/*
 * Keeps typed settings as members of a JSON file's root object, loading the file afresh for each
 * call that is not staged. Writing and removing hold the file's mutex from the load to the
 * replacement, while reading takes no lock here. Plain and staged reads share convertStoredValue,
 * which turns a failed conversion into a warning and false; readOrThrow lets that error out. The
 * staged pair works on content the caller has loaded and leaves saving to the caller.
 */
#include "preferences/PreferenceFile.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/Logger.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"
#include "json/internals/MessageText.h"

#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

namespace tolvan::preferences {
namespace {

using service_library::Logger;

// The value as the failure message of a write shows it: a list of texts bracketed, each quoted.
template <typename T>
std::string preferenceFailureText(const T& value)
{
    // The branches not taken are discarded at compile time; without that, std::to_string would
    // have to accept a list or a text.
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        std::string text = "[";
        for (std::size_t index = 0; index < value.size(); ++index) {
            // The separator goes in front of each element but the first, so a and b give ["a",
            // "b"] and an empty list gives [].
            text += (index == 0 ? "\"" : ", \"") + value[index] + "\"";
        }
        return text + "]";
    } else {
        return std::to_string(value);
    }
}

// What a value of the type is, for the Warning about a stored value that is not one.
template <typename T>
std::string expectedValueText()
{
    if constexpr (std::is_same_v<T, bool>) {
        return "true or false";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "a text";
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        return "a list of texts";
    } else {
        // For unsigned int this reads "a whole number from 0 to 4294967295".
        return fmt::format("a whole number from {} to {}", std::numeric_limits<T>::min(),
                           std::numeric_limits<T>::max());
    }
}

// The member as the setting's type; a value that does not convert (null, another kind, a number
// out of the type's range) is set aside with the Warning, and the setting answers its default.
template <typename T>
bool convertStoredValue(const json::Object& content, const std::string& key, const std::string& path, T& out)
{
    try {
        // Converted into a local first, so that a throw leaves `out` as the caller passed it.
        T value = content.template getExact<T>(key, path);
        out = std::move(value);
        return true;
    } catch (const std::exception&) {
        // The JSON layer's errors, Poco's and a missing value's: any of them means the same here.
        internals::warnUnreadableSetting(path, key,
                                         json::internals::valueTextForMessage(content.underlying().get(key), key),
                                         expectedValueText<T>());
        return false;
    }
}

}  // namespace

template <typename T, typename Policy>
void PreferenceFile<T, Policy>::write(const std::string& key, const T& value)
{
    const std::string path = this->storage();
    // Taken before the file is looked at: a change made by another writer between our load and our
    // replacement would otherwise be lost.
    const std::lock_guard lock(internals::settingsFileMutex(path));
    // The file is written whole below, never left empty: an empty file is one someone emptied, which
    // the write names (and an unreadable one it keeps aside first).
    fundamentals::Optional<json::Object> object;
    if (!file_system::fileExists(file_system::Path(path))) {
        Logger::Debug("Creating configuration file '{}', because it doesn't exists.", path);
        object = json::Object();
    } else {
        object = json::JsonSerializer::readFromFile(file_system::Path(path));
    }
    // Unreadable content does not stop a write: it starts over from an empty object, and the new
    // file then holds just this one key. remove() throws in the same situation and leaves the file
    // alone.
    if (!object.hasValue()) {
        Logger::Error("Falling back to default content of the file '{}', because we cannot handle what's in there.",
                      path);
        object = json::Object();
    }
    object->set(key, value);
    // The helper reports failure by its return value, which is turned into an exception here so
    // that the caller does not take the value as stored.
    if (!internals::writeSettingsFile(path, *object)) {
        throw error_handling::TracedError(fmt::format("Failed to write preference '{}' in '{}' with value '{}'.", key,
                                                      path, preferenceFailureText(value)));
    }
}

template <typename T, typename Policy>
void PreferenceFile<T, Policy>::remove(const std::string& key)
{
    const std::string path = this->storage();
    const std::lock_guard lock(internals::settingsFileMutex(path));
    auto object = internals::readSettingsFile(path);
    if (!object.hasValue()) {
        throw error_handling::TracedError(fmt::format("Failed to read from the preference file '{}'.", path));
    }
    // Checked before anything is written, so removing an unknown key throws without rewriting the
    // file.
    if (!object->remove(key)) {
        throw error_handling::TracedError(
            fmt::format("The preference '{}' does not exist in file '{}', unable to remove.", key, path));
    }
    if (!internals::writeSettingsFile(path, *object)) {
        throw error_handling::TracedError(
            fmt::format("Failed to remove preference '{}' from the preference file '{}'.", key, path));
    }
}

template <typename T, typename Policy>
bool PreferenceFile<T, Policy>::read(const std::string& key, T& out) const
{
    const std::string path = this->storage();
    const auto object = internals::readSettingsFile(path);
    // An unreadable file and an absent key give the same answer, and `out` is untouched in both
    // cases.
    if (!object.hasValue() || !object->has(key)) {
        return false;
    }
    return convertStoredValue(*object, key, path, out);
}

template <typename T, typename Policy>
bool PreferenceFile<T, Policy>::readOrThrow(const std::string& key, T& out) const
{
    const std::string path = this->storage();
    const auto object = internals::readSettingsFile(path);
    if (!object.hasValue() || !object->has(key)) {
        return false;
    }
    // There is no catch here on purpose of the contract: false means not stored, and a value that
    // is stored but unusable leaves as an exception. The assignment happens only after the
    // conversion has succeeded.
    out = object->template get<T>(key, path);
    return true;
}

template <typename T, typename Policy>
bool PreferenceFile<T, Policy>::has(const std::string& key) const
{
    try {
        // Does a full read into a throwaway value, so a key whose value does not convert counts as
        // absent, and asking may log the same warning as reading.
        T scratch{};
        return read(key, scratch);
    } catch (const std::exception& e) {
        Logger::Warning("Failed to determine if key '{}' exists in file '{}': {}", key, this->storage(), e.what());
        return false;
    }
}

template <typename T, typename Policy>
bool PreferenceFile<T, Policy>::readStaged(const json::Object& content, const std::string& key, T& out) const
{
    if (!content.has(key)) {
        return false;
    }
    // The storage path serves only to name the file in the warning; the value comes from the
    // caller's content.
    return convertStoredValue(content, key, this->storage(), out);
}

template <typename T, typename Policy>
void PreferenceFile<T, Policy>::writeStaged(json::Object& content, const std::string& key, const T& value) const
{
    // Changes the object in memory only and takes no mutex. Nothing reaches the disk until the
    // caller saves the content.
    content.set(key, value);
}

// The member bodies are defined in this source file, so a pair of type and policy that is not
// listed here compiles where it is used but fails to link. A setting with a new pair needs a line
// here.
template class PreferenceFile<bool, LocalStoragePolicy>;
template class PreferenceFile<int, LocalStoragePolicy>;
template class PreferenceFile<unsigned int, LocalStoragePolicy>;
template class PreferenceFile<long long, LocalStoragePolicy>;
template class PreferenceFile<std::string, LocalStoragePolicy>;
template class PreferenceFile<bool, SystemStoragePolicy>;
template class PreferenceFile<unsigned long long, SystemStoragePolicy>;
template class PreferenceFile<std::string, SystemStoragePolicy>;
template class PreferenceFile<bool, DevStoragePolicy>;
template class PreferenceFile<unsigned long long, DevStoragePolicy>;
template class PreferenceFile<std::vector<std::string>, DevStoragePolicy>;

}  // namespace tolvan::preferences
