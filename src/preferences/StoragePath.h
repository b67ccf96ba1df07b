#pragma once

#include <string>

namespace tolvan::preferences {

// The client's storage folder, the one setting the storage layer reads from the preferences.
// It starts as the per-user application-support folder and can be replaced (at start-up, or
// by a test that points it at a temporary folder). Thread-safe: reads and writes are serialised.
class StoragePath {
public:
    static std::string storagePath();
    static void setStoragePath(std::string path);
};

}  // namespace tolvan::preferences
