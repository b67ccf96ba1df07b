#pragma once

#include "updater_metadata/UpdateVersion.h"
#include "updater_metadata/UpdaterEnumerations.h"

#include <string>

namespace tolvan::updater_metadata {

// The record of a downloaded client update in the update folder: the state file
// "version.update.json" ({"version", "generation", "state"}), the legacy file "version.update"
// (a version text and a line feed, generation 6) and the legacy in-progress marker
// "version.update.in-progress". Where the JSON file exists, only it is read. Failures throw
// TracedError (see each operation). Files are replaced in one step. The caller orders concurrent
// use.
class StateFileManager {
public:
    explicit StateFileManager(const std::string& directory);

    // The JSON file or the legacy file exists.
    bool exists() const;
    // "Reading version file failed." or "Reading legacy version file failed." when unreadable.
    UpdateVersion readVersion() const;
    // The JSON file's state; else InProgress where the legacy marker exists; else "Reading state
    // from the version file failed.".
    UpdateState state() const;
    // The legacy file with the running client's version, then the JSON file with the version,
    // generation 7 and the state.
    void create(const fundamentals::Version& version, const UpdateState& state) const;
    // Rewrites the JSON file's state (InProgress also writes the legacy marker, version 0.0.0.0).
    void setState(const UpdateState& state) const;
    void createInProgressLegacy(const fundamentals::Version& version) const;
    bool inProgressExistsLegacy() const;
    // Deletes the legacy and the JSON file; the marker stays.
    void remove() const;
    void removeInProgressLegacy() const;

private:
    std::string m_jsonFile;
    std::string m_legacyFile;
    std::string m_inProgressFile;
};

}  // namespace tolvan::updater_metadata
