#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <map>
#include <string>

namespace tolvan::website_data {

struct UserData;

// What the web cache's users hold of its downloader: requests for the pictures of the signed-in
// user and of a release, and the folder they land in.
class WebCacheDownloaderInterface {
public:
    virtual ~WebCacheDownloaderInterface() = default;

    virtual void requestUserDataResources(const UserData& userData) = 0;
    // Resource keys to picture URLs; an empty map asks for nothing.
    virtual void requestProductResources(unsigned long long userId, const fundamentals::GameReleaseKey& releaseKey,
                                         const std::map<std::string, std::string>& resources,
                                         const fundamentals::Optional<std::string>& path) = 0;
    virtual std::string webCacheRootPath() const = 0;
};

// The outcome of one request.
enum class WebCacheDownloaderRequestStatus : std::int32_t {
    // Nothing new: cut short by the abort signal, every file present, or the missing ones failed.
    Unchanged = 0,
    // Some files were present and at least one missing file was downloaded.
    Supplemented = 1,
    // No file was present and at least one was downloaded.
    Downloaded = 2,
    // Nothing is there: no file listed, or none present and every download failed.
    Failed = 3,
};

}  // namespace tolvan::website_data
