/*
 * Keeps the record of an update on disk as a JSON file with version, generation and state, beside
 * a legacy text file and a legacy in-progress marker. Readers take the JSON file when it exists
 * and turn to the legacy files otherwise. The object holds just the three paths, so managers for
 * the same directory share one record. create has to come before setState, which edits an existing
 * JSON file.
 */
#include "updater_metadata/StateFileManager.h"

#include "client_base/ClientIdentity.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileContents.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Version.h"
#include "service_library/Logger.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"

#include <QByteArray>

#include <cstdint>

namespace tolvan::updater_metadata {

namespace {

using service_library::Logger;

constexpr const char* versionFileBaseName = "version.update.json";
constexpr const char* versionFileBaseNameLegacy = "version.update";
constexpr const char* inProgressSuffix = ".in-progress";
constexpr const char* versionField = "version";
constexpr const char* generationField = "generation";
constexpr const char* stateField = "state";
constexpr const char* stateFileContext = "Version file";
constexpr std::int32_t stateFileGeneration = 7;
// Assumed for a record that has the text file alone, since that form stores no generation.
constexpr std::int32_t legacyStateFileGeneration = 6;

// Adds a slash only if the directory does not end in one: "/a" and "/a/" both give
// "/a/version.update.json".
std::string stateFileJoined(const std::string& directory, const char* name)
{
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

// The parsed JSON state file; `failure` when it is unreadable or no JSON object.
json::Object readStateFileObject(const std::string& file, const char* failure)
{
    Poco::JSON::Object::Ptr object;
    if (!json::JsonSerializer::readFromFile(object, file_system::Path(file))) {
        throw error_handling::TracedError(failure);
    }
    return json::Object::fromPoco(*object);
}

// The legacy text form: the version and one line feed, replacing any earlier file in one step.
bool writeLegacyStateFile(const std::string& file, const fundamentals::Version& version)
{
    return file_system::writeToFile(file_system::Path(file), QByteArray::fromStdString(fmt::format("{}\n", version)));
}

// Serializes to memory first, so an object that cannot be serialized leaves the file untouched.
// False stands for either failure, and the callers turn it into an exception.
bool writeStateFileObject(const std::string& file, const json::Object& object)
{
    std::string text;
    const Poco::JSON::Object::Ptr pointer(new Poco::JSON::Object(object.underlying()));
    if (!json::JsonSerializer::writeToBuffer(pointer, text)) {
        return false;
    }
    return file_system::writeToFile(file_system::Path(file), QByteArray::fromStdString(text));
}

// A file that is already gone is accepted, so the remove methods can be called repeatedly.
void deleteStateFileIfPresent(const std::string& file)
{
    if (file_system::pathExists(file)) {
        file_system::deleteFile(file_system::Path(file));
    }
}

}  // namespace

// The in-progress path is built from m_legacyFile, which must therefore stay declared before it in
// the class. The result ends in "version.update.in-progress".
StateFileManager::StateFileManager(const std::string& directory)
    : m_jsonFile(stateFileJoined(directory, versionFileBaseName)),
      m_legacyFile(stateFileJoined(directory, versionFileBaseNameLegacy)),
      m_inProgressFile(m_legacyFile + inProgressSuffix)
{
    Logger::Debug("State file directory: {}.", directory);
}

// The in-progress marker alone does not count as a record.
bool StateFileManager::exists() const
{
    return file_system::pathExists(m_jsonFile) || file_system::pathExists(m_legacyFile);
}

// Once the JSON file exists it decides: if it cannot be read, this throws and does not turn to the
// legacy file.
UpdateVersion StateFileManager::readVersion() const
{
    if (file_system::pathExists(m_jsonFile)) {
        const json::Object object = readStateFileObject(m_jsonFile, "Reading version file failed.");
        return UpdateVersion{fundamentals::Version(object.get<std::string>(versionField, stateFileContext)),
                             object.get<std::int32_t>(generationField, stateFileContext)};
    }
    const auto contents = file_system::fileContents(file_system::Path(m_legacyFile));
    if (!contents.hasValue()) {
        throw error_handling::TracedError("Reading legacy version file failed.");
    }
    std::string text = *contents;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return UpdateVersion{fundamentals::Version(text), legacyStateFileGeneration};
}

// The legacy form can express InProgress alone, through the marker file. Without the JSON file and
// the marker this throws, even if the legacy version file exists.
UpdateState StateFileManager::state() const
{
    if (file_system::pathExists(m_jsonFile)) {
        const json::Object object = readStateFileObject(m_jsonFile, "Reading state from the version file failed.");
        return toUpdateState(object.get<std::string>(stateField, stateFileContext));
    }
    if (inProgressExistsLegacy()) {
        return UpdateState::InProgress;
    }
    throw error_handling::TracedError("Reading state from the version file failed.");
}

// The two files carry different versions: the legacy one the running client's own, the JSON one
// the update's. A failure to write the first throws before the JSON file is touched.
void StateFileManager::create(const fundamentals::Version& version, const UpdateState& state) const
{
    const fundamentals::Version& ownVersion = client_base::tolvanVersion();
    Logger::Debug("Creating state file with version '{}'.", version);
    Logger::Debug("Creating a legacy state file with version '{}'.", ownVersion);
    if (!writeLegacyStateFile(m_legacyFile, ownVersion)) {
        throw error_handling::TracedError("Writing legacy version file failed.");
    }
    json::Object object;
    object.set(versionField, fmt::format("{}", version));
    object.set(generationField, stateFileGeneration);
    object.set(stateField, fmt::format("{}", state));
    file_system::createDirectoryForFile(file_system::Path(m_jsonFile));
    if (!writeStateFileObject(m_jsonFile, object)) {
        throw error_handling::TracedError("Writing version file failed.");
    }
}

void StateFileManager::setState(const UpdateState& state) const
{
    if (state == UpdateState::InProgress) {
        createInProgressLegacy(fundamentals::Version(0, 0, 0, 0));
    }
    if (!file_system::pathExists(m_jsonFile)) {
        throw error_handling::TracedError("Tried to set state in non-existent state file.");
    }
    // The object is read back and one field replaced, so the version and generation written by
    // create are kept.
    json::Object object = readStateFileObject(m_jsonFile, "Reading version file failed.");
    object.set(stateField, fmt::format("{}", state));
    if (!writeStateFileObject(m_jsonFile, object)) {
        throw error_handling::TracedError(fmt::format("Updating state to '{}' in version file failed.", state));
    }
}

void StateFileManager::createInProgressLegacy(const fundamentals::Version& version) const
{
    Logger::Debug("Creating in-progress state file with version: {}.", version);
    if (!writeLegacyStateFile(m_inProgressFile, version)) {
        throw error_handling::TracedError("Writing legacy version file failed.");
    }
}

bool StateFileManager::inProgressExistsLegacy() const
{
    return file_system::pathExists(m_inProgressFile);
}

// Leaves the in-progress marker in place. Until removeInProgressLegacy deletes it, state() still
// answers InProgress after this call.
void StateFileManager::remove() const
{
    Logger::Debug("Deleting state file.");
    deleteStateFileIfPresent(m_legacyFile);
    deleteStateFileIfPresent(m_jsonFile);
}

void StateFileManager::removeInProgressLegacy() const
{
    Logger::Debug("Deleting in-progress state file.");
    deleteStateFileIfPresent(m_inProgressFile);
}

}  // namespace tolvan::updater_metadata
