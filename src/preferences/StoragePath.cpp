#include "preferences/StoragePath.h"

#include "service_library/ApplicationEnvironment.h"

#include <mutex>
#include <optional>

namespace tolvan::preferences {
namespace {

struct StoragePathSetting {
    std::mutex mutex;
    std::optional<std::string> path;
};

StoragePathSetting& setting()
{
    static StoragePathSetting instance;
    return instance;
}

}  // namespace

std::string StoragePath::storagePath()
{
    StoragePathSetting& current = setting();
    const std::lock_guard lock(current.mutex);
    if (!current.path) {
        current.path = ApplicationEnvironment::GetApplicationSupportUserRootPath();
    }
    return *current.path;
}

void StoragePath::setStoragePath(std::string path)
{
    StoragePathSetting& current = setting();
    const std::lock_guard lock(current.mutex);
    current.path = std::move(path);
}

}  // namespace tolvan::preferences
