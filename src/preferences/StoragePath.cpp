#include "preferences/StoragePath.h"

#include "preferences/Preferences.h"

#include <mutex>
#include <optional>

namespace tolvan::preferences {
namespace {

struct StoragePathOverride {
    std::mutex mutex;
    std::optional<std::string> path;
};

StoragePathOverride& storagePathOverride()
{
    static StoragePathOverride instance;
    return instance;
}

}  // namespace

std::string StoragePath::storagePath()
{
    {
        StoragePathOverride& current = storagePathOverride();
        const std::lock_guard lock(current.mutex);
        if (current.path) {
            return *current.path;
        }
    }
    return Preferences::Instance().storagePath();
}

void StoragePath::setStoragePath(std::string path)
{
    StoragePathOverride& current = storagePathOverride();
    const std::lock_guard lock(current.mutex);
    current.path = std::move(path);
}

}  // namespace tolvan::preferences
