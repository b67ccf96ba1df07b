#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <map>
#include <string>

namespace tolvan::scheduling {
class OperationExecutor;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::website_data {

class WebCacheDownloaderInterface;

// The library's view of a release's cached images.
class ProductImagesManagerInterface {
public:
    using Images = std::map<std::string, std::string>;

    virtual ~ProductImagesManagerInterface() = default;

    // Empty when the release was never looked after for the user; else its keys mapped to the
    // file URLs of the cached files (none for the empty-entry marker).
    virtual fundamentals::Optional<Images> cached(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                                                  const fundamentals::GameReleaseKey& releaseKey) const = 0;
    // Has the downloader fetch the images (keys to URLs); an empty map asks for nothing.
    virtual void fetchAndSerialize(unsigned long long userId, const fundamentals::GameReleaseKey& releaseKey,
                                   const Images& images) = 0;
    // Removes the release's cached files and records of the user.
    virtual void deleteCached(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                              const fundamentals::GameReleaseKey& releaseKey) const = 0;
    virtual std::string webCacheRootPath() const = 0;
    // Checks in the background that every file (a file URL or a path) is there and not empty; the
    // first problem queues a fetch of the release's images.
    virtual void verifyCacheIntegrity(const fundamentals::GameReleaseKey& releaseKey, const Images& files) const = 0;
};

// Works on the web-cache tables and folders through the caller's session, hands downloads to the
// downloader and runs its checks on the owner's executor. Holds no state and no lock.
class ProductImagesManager : public ProductImagesManagerInterface {
public:
    ProductImagesManager(WebCacheDownloaderInterface& downloader, scheduling::OperationExecutor& executor);

    fundamentals::Optional<Images> cached(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                                          const fundamentals::GameReleaseKey& releaseKey) const override;
    void fetchAndSerialize(unsigned long long userId, const fundamentals::GameReleaseKey& releaseKey,
                           const Images& images) override;
    void deleteCached(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                      const fundamentals::GameReleaseKey& releaseKey) const override;
    std::string webCacheRootPath() const override;
    void verifyCacheIntegrity(const fundamentals::GameReleaseKey& releaseKey, const Images& files) const override;

private:
    WebCacheDownloaderInterface& m_downloader;
    scheduling::OperationExecutor& m_executor;
};

}  // namespace tolvan::website_data
