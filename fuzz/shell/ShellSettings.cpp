/*
 * Places the payload where the client expects a settings file, then checks that reading it throws
 * nothing unexpected and that a value written back reads back equal. The keys to try come from the
 * payload plus a few fixed names, and any whole-file parser runs before the first write changes
 * the file. Typed checks mostly go through settingsRoundTrips, which restores the payload for each
 * value type; the self-update reader calls settingsRoundTrip directly, so its writes pile up, and
 * the products reader writes nothing back. The file on disk is state shared by all these steps, so
 * their order matters.
 */
#include "shell/ShellSettings.h"

#include "support/FuzzInput.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ProductId.h"
#include "preferences/ConfigMaps.h"
#include "preferences/EnvironmentJsonParser.h"
#include "preferences/LegacyProductsSettings.h"
#include "preferences/PreferenceFile.h"
#include "preferences/PreferenceImpl.h"
#include "preferences/SelfUpdateSettings.h"
#include "preferences/StoragePolicies.h"
#include "preferences/internals/LegacyJson.h"
#include "preferences/internals/SettingsFiles.h"
#include "json/JsonError.h"
#include "json/Object.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace tolvan::fuzzing {
namespace {

// Writes the content as the file at the path and answers the names of its top-level members
// (none when it is no JSON object), with a few the client reads itself.
std::set<std::string> settingsPlaceFile(const std::string& path, std::string_view content,
                                        std::initializer_list<const char*> knownKeys)
{
    // An ofstream creates no folders: without the parent folder the open would fail silently and
    // the readers would find no file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the path. Binary mode and the explicit size keep the payload byte for byte,
    // embedded zero bytes included.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    // The known names go in first, so the limit below cannot push them out, and they are tried
    // even when the payload is no JSON.
    std::set<std::string> keys(knownKeys.begin(), knownKeys.end());
    Poco::JSON::Object::Ptr object;
    if (json::Serializer::DeserializeFromBuffer(object, std::string(content)) && !object.isNull()) {
        for (const auto& [name, value] : *object) {
            // Bounds the work of one input, since the callers read, and mostly rewrite, the file
            // once or more per key. With four known names at most 28 others fit; a name already in
            // the set takes no place.
            if (keys.size() < 32) {
                keys.insert(name);
            }
        }
    }
    return keys;
}

// Text for the failure message only. Strings are quoted so that empty ones and spaces stay
// visible: a list of "a" and "b" becomes 'a' 'b' and a bool prints as 1 or 0. A type that is no
// string, string list or number needs a toSettingText overload in preferences.
template <typename T>
std::string settingsValueText(const T& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        return "'" + value + "'";
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        std::string text;
        for (const auto& element : value) {
            text += "'" + element + "' ";
        }
        return text;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(value);
    } else {
        return preferences::toSettingText(value);
    }
}

// Reads the key as a T; what was read, written back under the key, reads back equal.
template <typename T, typename Backend>
void settingsRoundTrip(std::string_view reader, Backend& backend, const std::string& key)
{
    // Value-initialised, so a number starts at zero instead of holding an indeterminate value.
    T value{};
    bool stored = false;
    // A value of another kind is set aside (the setting answers its default): nothing escapes.
    if (!OnlyErrors<>::run(reader, [&] { stored = backend.read(key, value); }) || !stored) {
        (void)backend.has(key);
        // Without a stored value there is nothing to write back, so a missing key or a value of
        // another kind ends here and leaves the file as it was.
        return;
    }
    (void)backend.has(key);
    // Writes the value as read, not one made up here, so the check covers what the backend itself
    // accepted from the payload.
    backend.write(key, value);
    // A separate variable, so that a second read that leaves its output untouched cannot pass by
    // still holding the first result.
    T reread{};
    // A failed second read counts as a failure just like a different value. Only operator== is
    // asked of T.
    if (!backend.read(key, reread) || !(reread == value)) {
        failProperty("what the client writes reads back equal", std::string(reader) + ": '" + key + "' written as " +
                                                                    settingsValueText(value) + " reads back as " +
                                                                    settingsValueText(reread));
    }
}

// Every key round-trips through one backend over the file as the input gave it, so that a value
// another backend wrote back in its own type does not change what this one reads.
template <typename T, typename Backend>
void settingsRoundTrips(std::string_view reader, const std::string& path, std::string_view content,
                        const std::set<std::string>& keys)
{
    // The key set is already known, so the returned one is dropped. Placing the file before the
    // backend is constructed makes it start from the payload and not from what the previous value
    // type wrote.
    settingsPlaceFile(path, content, {});
    Backend backend;
    // Keys share one backend and one file, so later keys see the file with the earlier ones
    // already written back.
    for (const auto& key : keys) {
        settingsRoundTrip<T>(reader, backend, key);
    }
}

}  // namespace

void readUserSettings(std::string_view payload)
{
    static constexpr std::string_view reader = "settings-user";
    const auto keys = settingsPlaceFile(fundamentals::constants::userConfigurationFilePath, payload,
                                        {"language", "autoUpdateGames", "downloadSpeedLimit", "installPath"});
    // The empty list of allowed errors means that any exception from this parser, even for broken
    // JSON, ends the run.
    OnlyErrors<>::run(reader, [&] {
        (void)preferences::internals::readSettingsFile(fundamentals::constants::userConfigurationFilePath);
    });
    const std::string& path = fundamentals::constants::userConfigurationFilePath;
    using preferences::LocalStoragePolicy;
    using preferences::PreferenceFile;
    // The same keys are tried as every type, so most reads meet a value of another kind; a number,
    // for example, is also asked for as a bool and as a string.
    settingsRoundTrips<bool, PreferenceFile<bool, LocalStoragePolicy>>(reader, path, payload, keys);
    settingsRoundTrips<int, PreferenceFile<int, LocalStoragePolicy>>(reader, path, payload, keys);
    settingsRoundTrips<unsigned int, PreferenceFile<unsigned int, LocalStoragePolicy>>(reader, path, payload, keys);
    settingsRoundTrips<long long, PreferenceFile<long long, LocalStoragePolicy>>(reader, path, payload, keys);
    settingsRoundTrips<std::string, PreferenceFile<std::string, LocalStoragePolicy>>(reader, path, payload, keys);
}

void readMachineSettings(std::string_view payload)
{
    static constexpr std::string_view reader = "settings-machine";
    const auto keys = settingsPlaceFile(fundamentals::constants::globalConfigurationFilePath, payload,
                                        {"extraRequestHeaders", "installationSource", "userName", "userId"});
    const std::string& path = fundamentals::constants::globalConfigurationFilePath;
    // This read has to cope with any content without throwing, while the map reader below may
    // answer with a JsonError.
    OnlyErrors<>::run(reader, [&] { (void)preferences::internals::readLegacyJsonObject(path); });
    for (const auto& key : keys) {
        // Checked key by key, so that a JsonError for one key does not keep the remaining keys
        // from being read.
        OnlyErrors<json::JsonError>::run(reader, [&] { (void)preferences::readMapFromConfig(key); });
    }
    using preferences::PreferenceFile;
    using preferences::PreferenceImpl;
    using preferences::SystemStoragePolicy;
    using preferences::legacy::UserStoragePolicy;
    settingsRoundTrips<bool, PreferenceFile<bool, SystemStoragePolicy>>(reader, path, payload, keys);
    settingsRoundTrips<unsigned long long, PreferenceFile<unsigned long long, SystemStoragePolicy>>(reader, path,
                                                                                                    payload, keys);
    settingsRoundTrips<std::string, PreferenceFile<std::string, SystemStoragePolicy>>(reader, path, payload, keys);
    // The legacy store shares the file's members and never throws.
    OnlyErrors<>::run(reader, [&] {
        // The outer check also covers the has, write and second read calls, which
        // settingsRoundTrip makes outside its own check.
        settingsRoundTrips<std::string, PreferenceImpl<std::string, UserStoragePolicy>>(reader, path, payload, keys);
        settingsRoundTrips<unsigned int, PreferenceImpl<unsigned int, UserStoragePolicy>>(reader, path, payload, keys);
        settingsRoundTrips<std::vector<std::string>, PreferenceImpl<std::vector<std::string>, UserStoragePolicy>>(
            reader, path, payload, keys);
    });
}

void readEnvironmentSettings(std::string_view payload)
{
    static constexpr std::string_view reader = "settings-environment";
    const auto keys = settingsPlaceFile(fundamentals::constants::environmentFilePath, payload,
                                        {"logging", "updateChannel", "endpoints", "selfUpdateGeneration"});
    // Both the construction of the parser and the request for its record lie inside the check, so
    // neither may throw.
    OnlyErrors<>::run(reader, [&] {
        const preferences::EnvironmentJsonParser parser(fundamentals::constants::environmentFilePath);
        (void)parser.environment();
    });
    const std::string& path = fundamentals::constants::environmentFilePath;
    using preferences::DevStoragePolicy;
    using preferences::PreferenceFile;
    settingsRoundTrips<bool, PreferenceFile<bool, DevStoragePolicy>>(reader, path, payload, keys);
    settingsRoundTrips<unsigned long long, PreferenceFile<unsigned long long, DevStoragePolicy>>(reader, path, payload,
                                                                                                 keys);
    settingsRoundTrips<std::vector<std::string>, PreferenceFile<std::vector<std::string>, DevStoragePolicy>>(
        reader, path, payload, keys);
}

void readSelfUpdateSettings(std::string_view payload)
{
    static constexpr std::string_view reader = "settings-self-update";
    // Placed once for the whole run: each component is read from a file that may already hold the
    // records written back for earlier ones.
    const auto keys = settingsPlaceFile(preferences::selfUpdateFilePath(), payload, {"Client", "Redist"});
    for (const auto& key : keys) {
        // Component names are the keys without their suffix.
        std::set<std::string> components = {key};
        for (const char* suffix : {"Channel", "Version", "Files", "Symlinks"}) {
            const std::string_view text(suffix);
            // The strict size comparison keeps the subtraction from wrapping and a key that is
            // only a suffix, such as "Version", from giving an empty component name.
            // "ClientVersion" is tried both as itself and as "Client". No suffix ends in another
            // one, so a key gives at most two names.
            if (key.size() > text.size() && key.compare(key.size() - text.size(), text.size(), text) == 0) {
                components.insert(key.substr(0, key.size() - text.size()));
            }
        }
        for (const auto& component : components) {
            // Each record type gets a fresh backend for each component, so no backend object is
            // carried over from one check to the next.
            preferences::PreferenceImpl<preferences::SelfUpdateMountpointSetting, preferences::SelfUpdateStoragePolicy>
                mountpoints;
            settingsRoundTrip<preferences::SelfUpdateMountpointSetting>(reader, mountpoints, component);
            preferences::PreferenceImpl<preferences::UpdateFiles, preferences::SelfUpdateStoragePolicy> files;
            settingsRoundTrip<preferences::UpdateFiles>(reader, files, component);
            preferences::PreferenceImpl<preferences::UpdateSymlinks, preferences::SelfUpdateStoragePolicy> links;
            settingsRoundTrip<preferences::UpdateSymlinks>(reader, links, component);
        }
    }
}

void readProductsSettings(std::string_view payload)
{
    static constexpr std::string_view reader = "settings-products";
    const std::string path = fundamentals::constants::rootPath + "/ProductsSettings.json";
    const auto keys = settingsPlaceFile(path, payload, {"1207662033"});
    // The ProductId is built inside the check from every key, numeric or not, so an exception from
    // its constructor would end the run too.
    OnlyErrors<>::run(reader, [&] {
        for (const auto& key : keys) {
            (void)preferences::legacy::autoUpdateEnabledForProduct(fundamentals::ProductId(key));
        }
    });
}

}  // namespace tolvan::fuzzing
