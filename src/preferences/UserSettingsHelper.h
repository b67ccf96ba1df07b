#pragma once

#include <string>

namespace tolvan::preferences {

// The legacy settings store of older client versions, kept for the data migration, the mirrored
// user name and id, and the start-at-login flag. On this platform every store name shares the
// top-level members of the machine-wide "config.json" (the store name is accepted and not used),
// which the machine-wide settings read and write as well.
//
// Stateless. Every change is a read-modify-write of the whole file under the file's mutex, written
// to a temporary file and renamed. Value types: text, unsigned int (kept as a signed 32-bit number
// bit for bit), bool, list of texts and RunAtStartup.
class UserSettingsHelper {
public:
    // True with the output set when the key is stored and converts; false otherwise.
    template <typename T>
    static bool GetValue(const std::string& store, const std::string& key, T& out);
    // Unparsable content is replaced by an object holding what is written; failures are not
    // reported. For RunAtStartup the login item is switched on or off first (a failure is one error
    // line) and the flag is stored in every case.
    template <typename T>
    static void SetValue(const std::string& store, const std::string& key, const T& value);
    // Rewrites the file without the key (creating it, empty, when it was missing).
    static void DeleteValue(const std::string& store, const std::string& key);
};

}  // namespace tolvan::preferences
