#pragma once

#include "fundamentals/Optional.h"

#include <memory>
#include <mutex>
#include <string>

namespace tolvan::json {
class Object;
}

// The one way the preferences code touches its JSON files. Every read-modify-write of a file holds
// that file's process-wide mutex (taken innermost: never held while a settings group lock is taken),
// and every write goes to a temporary file that is renamed over the old one, so a crash leaves the
// old or the new content. Files under the machine-wide root are 0644 in 0755 folders; all others
// (the per-user settings file) are 0600 in 0700 folders. Thread-safe.
namespace tolvan::preferences::internals {

// Appended to the name of a settings file whose content could not be read, when it is replaced.
inline constexpr const char* corruptSettingsFileSuffix = ".corrupt";

// The mutex of one settings file, the same object for every caller naming the same path.
std::mutex& settingsFileMutex(const std::string& path);

// The parsed object of the file; empty when it is missing, unreadable or not a JSON object (the JSON
// layer logs the two last cases). An empty file reads as an empty object.
fundamentals::Optional<json::Object> readSettingsFile(const std::string& path);

// Replaces the file by the object (indented), creating its folders with the file's folder mode and
// giving the file its mode. Content there that is no JSON object is first kept as "<name>.corrupt"
// (replacing an earlier one), with a Warning that names it. False after the JSON layer's error line
// when it cannot be written.
bool writeSettingsFile(const std::string& path, const json::Object& object);

// An empty file at the path (missing folders created), replacing anything else that is there;
// content that is no JSON object is kept as "<name>.corrupt" first, as by writeSettingsFile.
// Throws the file layer's errors.
void createEmptySettingsFile(const std::string& path);

// A stored value that does not read as its setting (a text where a number belongs, a number past
// the setting's range, null, a text that names nothing): the Warning "The setting '<key>' in
// '<path>' holds <value>, which is not <what the setting takes>: its default is used until a new
// value is stored." The setting then answers its default and the file is kept as it is, so that
// the next write of the setting replaces the value. Said once per process for each file, key and
// value, since a setting that answers its default reads its file again every time. Thread-safe.
void warnUnreadableSetting(const std::string& path, const std::string& key, const std::string& valueText,
                           const std::string& expected);
// Forgets which values were told, so that a test meets each Warning afresh.
void forgetUnreadableSettingsTold();

// Creates the folder and its missing parents with the mode the path's root calls for.
void createSettingsFolder(const std::string& folder);

// Many values written into one settings file at once (the first-run defaults): the file's content
// is read when the object is made (an empty object for a missing or unreadable file), changed in
// memory and written once by commit(). The file's mutex is held meanwhile. Without commit()
// nothing is written.
class StagedSettingsFile {
public:
    explicit StagedSettingsFile(std::string path);
    ~StagedSettingsFile();
    StagedSettingsFile(const StagedSettingsFile&) = delete;
    StagedSettingsFile& operator=(const StagedSettingsFile&) = delete;

    json::Object& content() { return *m_content; }
    // Writes the content; throws TracedError when it cannot be written.
    void commit();

private:
    std::string m_path;
    std::unique_lock<std::mutex> m_lock;
    std::unique_ptr<json::Object> m_content;
};

}  // namespace tolvan::preferences::internals
