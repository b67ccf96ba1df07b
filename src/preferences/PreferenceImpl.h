#pragma once

#include "preferences/PreferenceFile.h"

#include <string>

namespace tolvan::preferences {

// The backend over a store that is not a plain settings file: the self-update settings file (its
// records are spread over several keys) and the legacy settings store (the start-at-login flag and
// the legacy user and application values). Keeps no state; any thread may call it.
//
// The legacy and start-at-login backends never throw the store's errors: a value that cannot be
// read counts as not stored, a failed write or removal is logged. A self-update value cannot be
// removed (removal logs a warning and changes nothing).
//
// Instantiated for: self-update SelfUpdateMountpointSetting, UpdateFiles, UpdateSymlinks;
// start-at-login RunAtStartup; legacy user store text, unsigned int, list of texts; legacy
// application store text.
template <typename T, typename Policy>
class PreferenceImpl final : public IPreference<T, Policy> {
public:
    void write(const std::string& key, const T& value) override;
    void remove(const std::string& key) override;
    bool read(const std::string& key, T& out) const override;
    bool has(const std::string& key) const override;
};

}  // namespace tolvan::preferences
