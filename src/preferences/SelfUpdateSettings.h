#pragma once

#include <map>
#include <string>
#include <vector>

// The self-update settings file "selfupdate.json" under the machine-wide root: per self-updated
// component, the update it is mounted at, its files and its symbolic links, each under keys made of
// the component name and a suffix ("Channel" and "Version", "Files", "Symlinks"). Nothing is kept in
// memory; the functions take no lock (the settings that call them serialise their use, and each
// write holds the file's mutex for its read-modify-write).
namespace tolvan::preferences {

struct SelfUpdateMountpointSetting {
    std::string channel;
    std::string version;

    friend bool operator==(const SelfUpdateMountpointSetting&, const SelfUpdateMountpointSetting&) = default;
};

struct UpdateFiles {
    std::vector<std::string> files;

    friend bool operator==(const UpdateFiles&, const UpdateFiles&) = default;
};

struct UpdateSymlinks {
    std::map<std::string, std::string> links;

    friend bool operator==(const UpdateSymlinks&, const UpdateSymlinks&) = default;
};

// "{channel}/{version}"; the files joined with one space; the links as "link -> target" joined
// with ", ".
std::string toSettingText(const SelfUpdateMountpointSetting& value);
std::string toSettingText(const UpdateFiles& value);
std::string toSettingText(const UpdateSymlinks& value);

// The file's path, computed once.
const std::string& selfUpdateFilePath();

// True only when `out` was filled. A mount point needs both keys, each a JSON string (another kind
// is set aside with the settings' Warning and reads as absent); the files convert element by element to text; links
// with an empty name or target are skipped. File-list and link values of the wrong kind log a warning and read as
// absent.
bool readSelfUpdateSetting(const std::string& component, SelfUpdateMountpointSetting& out);
bool readSelfUpdateSetting(const std::string& component, UpdateFiles& out);
bool readSelfUpdateSetting(const std::string& component, UpdateSymlinks& out);

// Replace only the record's own keys, keeping every other key of the file. Failures are logged.
void writeSelfUpdateSetting(const std::string& component, const SelfUpdateMountpointSetting& value);
void writeSelfUpdateSetting(const std::string& component, const UpdateFiles& value);
void writeSelfUpdateSetting(const std::string& component, const UpdateSymlinks& value);

}  // namespace tolvan::preferences
