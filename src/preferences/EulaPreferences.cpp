#include "preferences/EulaPreferences.h"

#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PathAlgorithms.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include <sys/stat.h>

#include <mutex>

namespace tolvan::preferences::eula_preferences {
namespace {

using service_library::Logger;

const std::string& eulaJsonPath()
{
    static const std::string path =
        fundamentals::path_algorithms::appendPath(fundamentals::constants::rootPath, "eulas.json");
    return path;
}

bool eulaFileExists()
{
    struct stat status {};
    return ::stat(eulaJsonPath().c_str(), &status) == 0;
}

// The parsed file, or empty after the error line.
fundamentals::Optional<json::Object> readEulaFile()
{
    auto object = internals::readSettingsFile(eulaJsonPath());
    if (!object.hasValue()) {
        Logger::Error("Failed to deserialize '{}'.", eulaJsonPath());
    }
    return object;
}

// The answers in file order. Entries the client never writes (not objects, without "grk" or
// "response", or naming no release key) are skipped, and a "eulas" member that is not an array reads
// as no answers.
Poco::JSON::Array::Ptr eulaEntries(const json::Object& object)
{
    const Poco::JSON::Array::Ptr entries = object.underlying().getArray("eulas");
    return entries.isNull() ? Poco::JSON::Array::Ptr(new Poco::JSON::Array()) : entries;
}

Poco::JSON::Object::Ptr findEntry(const Poco::JSON::Array& entries, const fundamentals::GameReleaseKey& key)
{
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto entry = entries.getObject(static_cast<unsigned>(index));
        if (entry.isNull() || !entry->has("grk") || !entry->has("response")) {
            continue;
        }
        const auto entryKey = fundamentals::tryToGameReleaseKey(entry->get("grk").convert<std::string>());
        if (entryKey.hasValue() && *entryKey == key) {
            return entry;
        }
    }
    return {};
}

Poco::JSON::Object::Ptr newEntry(const fundamentals::GameReleaseKey& key, bool accepted)
{
    Poco::JSON::Object::Ptr entry(new Poco::JSON::Object());
    entry->set("grk", key.str());
    entry->set("response", accepted);
    return entry;
}

}  // namespace

bool isEulaAccepted(const fundamentals::GameReleaseKey& key)
{
    if (!eulaFileExists()) {
        return false;
    }
    const auto object = readEulaFile();
    if (!object.hasValue() || !object->has("eulas")) {
        return false;
    }
    try {
        const auto entry = findEntry(*eulaEntries(*object), key);
        if (entry.isNull()) {
            return false;
        }
        // Only the true the client writes accepts: "no", 1 or {} is no answer of the user's, and the
        // licence is asked again rather than taken as agreed by a loose conversion.
        const Poco::Dynamic::Var response = entry->get("response");
        return response.isBoolean() && response.convert<bool>();
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not read from '{}'.", eulaJsonPath());
        return false;
    }
}

void cacheEulaResponse(const fundamentals::GameReleaseKey& key, bool accepted)
{
    const std::lock_guard lock(internals::settingsFileMutex(eulaJsonPath()));
    json::Object object;
    if (eulaFileExists()) {
        auto stored = readEulaFile();
        if (!stored.hasValue()) {
            return;
        }
        object = std::move(*stored);
    }
    try {
        Poco::JSON::Array::Ptr entries = eulaEntries(object);
        if (auto entry = findEntry(*entries, key); !entry.isNull()) {
            entry->set("response", accepted);
        } else {
            entries->add(newEntry(key, accepted));
        }
        object.set("eulas", Poco::Dynamic::Var(entries));
        internals::writeSettingsFile(eulaJsonPath(), object);
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not read from '{}'.", eulaJsonPath());
    }
}

void deleteEnvironmentJson()
{
    file_system::deleteFile(file_system::Path(eulaJsonPath()));
}

}  // namespace tolvan::preferences::eula_preferences
