/*
 * Reads, replaces and creates the settings files, choosing permissions from the path and setting
 * damaged content aside before it is overwritten. The free read and write functions take no lock
 * themselves: a caller that reads, changes and writes back must hold the mutex from
 * settingsFileMutex throughout. StagedSettingsFile does so for its whole life and writes through
 * writeSettingsFile. A separate, independently locked set remembers which unreadable values were
 * already reported.
 */
#include "preferences/internals/SettingsFiles.h"

#include "error_handling/TracedError.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "service_library/Logger.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"
#include "json/Serializer.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

namespace tolvan::preferences::internals {
namespace {

struct SettingsFileModes {
    mode_t file;
    mode_t folder;
};

// Everything below the machine-wide root is shared with the other programs of the machine; the
// rest belongs to the user alone.
SettingsFileModes modesFor(const std::string& path)
{
    // The character after the root must be a slash, or a sibling with a longer name would count as
    // shared: with the root "/a/b", "/a/b/c.json" is shared and "/a/bc" is not.
    const std::string& sharedRoot = fundamentals::constants::rootPath;
    const bool shared =
        path == sharedRoot || (path.size() > sharedRoot.size() && path.compare(0, sharedRoot.size(), sharedRoot) == 0 &&
                               path[sharedRoot.size()] == '/');
    return shared ? SettingsFileModes{0644, 0755} : SettingsFileModes{0600, 0700};
}

std::string parentFolder(const std::string& path)
{
    // "/x/y.json" gives "/x", "/y.json" gives "/", and a bare "y.json" gives an empty text, which
    // createFolders takes as nothing to do.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void createFolders(const std::string& folder, mode_t mode)
{
    if (folder.empty()) {
        return;
    }
    struct stat status {};
    // stat follows links, so a link to a folder is accepted. A folder that already exists keeps
    // its mode.
    if (::stat(folder.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            throw file_system::DirectoryError(folder, "The 'directory' already exists as a file.");
        }
        return;
    }
    createFolders(parentFolder(folder), mode);
    if (::mkdir(folder.c_str(), mode) != 0) {
        // Another thread or process may have made the folder since the stat; it is then used with
        // the mode it has.
        if (errno != EEXIST) {
            throw file_system::DirectoryError(folder,
                                              std::string("Could not create directory: ") + std::strerror(errno));
        }
        return;
    }
    // The process's umask must not narrow or widen the folder's mode.
    ::chmod(folder.c_str(), mode);
}

void applyMode(const std::string& path, mode_t mode)
{
    struct stat status {};
    // lstat and the regular-file test keep chmod from following a link to some other file. The
    // mask 07777 drops the file-type bits, so only permission bits are compared.
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 07777) != mode) {
        ::chmod(path.c_str(), mode);
    }
}

// A file that is there, not empty and not a JSON object is about to be replaced: its bytes are kept
// beside it as "<name>.corrupt" (replacing an earlier copy), so that no setting is lost without a
// word.
void keepUnreadableSettingsFile(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    if (status.st_size == 0) {
        // The client replaces its files whole, never leaving one empty: someone emptied this one.
        service_library::Logger::Warning("The settings file '{}' is empty: the settings it held (the client's "
                                         "instance id among those of the machine-wide file) are gone, and the "
                                         "defaults are written.",
                                         path);
        return;
    }
    // Content that parses as an object needs no copy: the caller replaces it on purpose.
    if (json::JsonSerializer::readFromFile(file_system::Path(path)).hasValue()) {
        return;
    }
    const std::string kept = path + corruptSettingsFileSuffix;
    // Renaming moves the bytes without reading them and leaves the path free for the new file.
    if (::rename(path.c_str(), kept.c_str()) != 0) {
        service_library::Logger::Error("The damaged settings file '{}' could not be kept as '{}': {}", path, kept,
                                       std::strerror(errno));
        return;
    }
    service_library::Logger::Warning(
        "The settings file '{}' could not be read; its content is kept as '{}' and the defaults are written.", path,
        kept);
}

}  // namespace

std::mutex& settingsFileMutex(const std::string& path)
{
    // Guards only the map, not the files. Entries are never erased, so a returned reference stays
    // valid after this lock is released. The path's text is the key: two spellings of one file
    // would get two mutexes.
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
    const std::lock_guard lock(registryMutex);
    auto& entry = mutexes[path];
    if (!entry) {
        entry = std::make_unique<std::mutex>();
    }
    return *entry;
}

fundamentals::Optional<json::Object> readSettingsFile(const std::string& path)
{
    struct stat status {};
    // Asking first keeps a missing file, normal on a first run, from reaching the JSON layer.
    if (::stat(path.c_str(), &status) != 0) {
        return fundamentals::nullOpt;
    }
    return json::JsonSerializer::readFromFile(file_system::Path(path));
}

bool writeSettingsFile(const std::string& path, const json::Object& object)
{
    // The file's mutex is not taken here, because callers such as StagedSettingsFile already hold
    // it and locking a std::mutex twice in one thread is not allowed.
    const SettingsFileModes modes = modesFor(path);
    try {
        createFolders(parentFolder(path), modes.folder);
    } catch (const std::exception&) {
        // The serializer reports the failure to write into the missing folder.
    }
    keepUnreadableSettingsFile(path);
    // The serializer takes a shared pointer, so it gets a copy of the Poco object and the caller's
    // object stays as it was.
    const Poco::JSON::Object::Ptr pointer(new Poco::JSON::Object(object.underlying()));
    return json::Serializer::Serialize(pointer, file_system::Path(path), modes.file);
}

void createEmptySettingsFile(const std::string& path)
{
    const SettingsFileModes modes = modesFor(path);
    createFolders(parentFolder(path), modes.folder);
    keepUnreadableSettingsFile(path);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        // A regular file that is already empty needs only its mode put right.
        if (S_ISREG(status.st_mode) && status.st_size == 0) {
            applyMode(path, modes.file);
            return;
        }
        // lstat did not follow a link, so unlink removes the link and not its target. rmdir takes
        // only an empty folder; one with content ends in the FileError below.
        const int removed = S_ISDIR(status.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
        if (removed != 0) {
            throw file_system::FileError(path, std::string("Failed to remove the file: ") + std::strerror(errno));
        }
    }
    // O_EXCL makes the call fail if something appeared at the path after the removal, instead of
    // opening it.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modes.file);
    if (descriptor < 0) {
        throw file_system::FileError(path, std::string("Failed to create the file: ") + std::strerror(errno));
    }
    ::close(descriptor);
    // The umask may have taken bits from the mode given to open.
    applyMode(path, modes.file);
}

void createSettingsFolder(const std::string& folder)
{
    createFolders(folder, modesFor(folder).folder);
}

// Members are initialised in declaration order, so m_path is ready when m_lock looks up its mutex.
// The lock is held before the file is read, which keeps other holders of that mutex from changing
// it before commit.
StagedSettingsFile::StagedSettingsFile(std::string path)
    : m_path(std::move(path)), m_lock(settingsFileMutex(m_path)), m_content(std::make_unique<json::Object>())
{
    struct stat status {};
    if (::stat(m_path.c_str(), &status) != 0) {
        service_library::Logger::Debug("Creating configuration file '{}', because it doesn't exists.", m_path);
        return;
    }
    if (auto existing = json::JsonSerializer::readFromFile(file_system::Path(m_path)); existing.hasValue()) {
        *m_content = std::move(*existing);
    } else {
        // m_content stays the empty object made above; the damaged file is left in place until
        // commit sets it aside.
        service_library::Logger::Error(
            "Falling back to default content of the file '{}', because we cannot handle what's in there.", m_path);
    }
}

// Defined here because the header only forward-declares json::Object, and the unique_ptr needs the
// complete type to delete it.
StagedSettingsFile::~StagedSettingsFile() = default;

void StagedSettingsFile::commit()
{
    if (!writeSettingsFile(m_path, *m_content)) {
        throw error_handling::TracedError(fmt::format("Failed to write the preferences file '{}'.", m_path));
    }
}

namespace {

// The triple is path, key and value text, so a different bad value under the same key is reported
// again.
struct UnreadableSettingsTold {
    std::mutex mutex;
    std::set<std::tuple<std::string, std::string, std::string>> told;
};

UnreadableSettingsTold& unreadableSettingsTold()
{
    static UnreadableSettingsTold told;
    return told;
}

}  // namespace

void forgetUnreadableSettingsTold()
{
    auto& told = unreadableSettingsTold();
    const std::lock_guard lock(told.mutex);
    told.told.clear();
}

void warnUnreadableSetting(const std::string& path, const std::string& key, const std::string& valueText,
                           const std::string& expected)
{
    {
        auto& told = unreadableSettingsTold();
        const std::lock_guard lock(told.mutex);
        // emplace reports false in second when the triple was already there. The surrounding block
        // releases the lock before the logger is called.
        if (!told.told.emplace(path, key, valueText).second) {
            return;
        }
    }
    service_library::Logger::Warning(
        "The setting '{}' in '{}' holds {}, which is not {}: its default is used until a new value is stored.", key,
        path, valueText, expected);
}

}  // namespace tolvan::preferences::internals
