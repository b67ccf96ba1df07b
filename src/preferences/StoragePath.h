#pragma once

#include <string>

namespace tolvan::preferences {

// The client's storage folder as the storage layer asks for it: the "storagePath" setting of the
// preferences, unless this process replaced it (at start-up, or a test that points it at a
// temporary folder) without storing anything. Thread-safe.
class StoragePath {
public:
    static std::string storagePath();
    // Replaces the folder for the rest of the process; the stored setting is left alone.
    static void setStoragePath(std::string path);
};

}  // namespace tolvan::preferences
