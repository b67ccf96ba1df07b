/*
 * Looks up and deletes a release's cached images, and passes downloads and file checks on to
 * others. Reading and deleting build a short-lived ProductWebCacheResources from the caller's
 * session, the root folder, the release and the user. Fetching goes to the downloader, which also
 * supplies the root path, so both sides use the same folder. The integrity check runs as an
 * executor operation and reports a problem by pushing a message, not by returning a result.
 */
#include "website_data/ProductImagesManager.h"

#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "message_queues/GameDataChangedPush.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "website_data/WebCacheDownloaderInterface.h"
#include "website_data/WebCacheResource.h"
#include "website_data/WebCacheResources.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <utility>

namespace tolvan::website_data {

using service_library::Logger;

namespace {

// A cached file's location as a path: a file URL gives its local file.
file_system::Path productImageLocation(const std::string& location)
{
    if (location.rfind("file:", 0) == 0) {
        return file_system::Path(QUrl(QString::fromStdString(location)).toLocalFile().toStdString());
    }
    return file_system::Path(location);
}

}  // namespace

ProductImagesManager::ProductImagesManager(WebCacheDownloaderInterface& downloader,
                                           scheduling::OperationExecutor& executor)
    : m_downloader(downloader), m_executor(executor)
{
}

fundamentals::Optional<ProductImagesManager::Images>
ProductImagesManager::cached(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                             const fundamentals::GameReleaseKey& releaseKey) const
{
    // Asked first so that a release with no stored entry gives an empty optional, while a stored
    // entry without files can still give an empty map.
    if (!isWebCacheStored(session, releaseKey, userId)) {
        return {};
    }
    ProductWebCacheResources resources(session, webCacheRootPath(), releaseKey, userId);
    resources.reload();
    return resources.resources();
}

void ProductImagesManager::fetchAndSerialize(unsigned long long userId, const fundamentals::GameReleaseKey& releaseKey,
                                             const Images& images)
{
    m_downloader.requestProductResources(userId, releaseKey, images, fundamentals::nullOpt);
}

void ProductImagesManager::deleteCached(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                                        const fundamentals::GameReleaseKey& releaseKey) const
{
    // The set removes its folder only when it lies inside the web-cache root.
    ProductWebCacheResources resources(session, webCacheRootPath(), releaseKey, userId);
    resources.removeAll();
}

std::string ProductImagesManager::webCacheRootPath() const
{
    return m_downloader.webCacheRootPath();
}

void ProductImagesManager::verifyCacheIntegrity(const fundamentals::GameReleaseKey& releaseKey,
                                                const Images& files) const
{
    if (files.empty()) {
        return;
    }
    // The lambdas copy the map and the key, because the operation can outlive the caller's
    // references.
    m_executor.runProducer(
        fmt::format("Verifying web-cache of '{}'", releaseKey),
        [files, releaseKey](const fundamentals::AbortSignal& abort) {
            for (const auto& [key, location] : files) {
                if (abort) {
                    break;
                }
                const file_system::Path path = productImageLocation(location);
                bool problem = false;
                // Existence is tested before size, so a missing file gets its own message; a size
                // that cannot be read counts as a problem just like a size of zero.
                if (!file_system::fileExists(path)) {
                    Logger::Warning("File '{}' is missing.", location);
                    problem = true;
                } else if (const auto size = file_system::fileSize(path); !size) {
                    Logger::Warning("Failed to determine file '{}' size.", location);
                    problem = true;
                } else if (*size == 0) {
                    Logger::Warning("File '{}' is empty.", location);
                    problem = true;
                }
                if (problem) {
                    Logger::Warning("Web cache verification found problems for '{}'. Triggering fetch.", releaseKey);
                    communication::message_queues::pushWebCacheVerificationFailedForGrk(releaseKey);
                    // One push covers the whole release, so the first bad file ends the loop: with
                    // three files of which the second is empty, the third is not looked at.
                    break;
                }
            }
            // True is returned after a clean pass, a found problem and an abort alike, so it
            // carries no verdict on the files.
            return true;
        },
        [releaseKey](bool&&) { Logger::Debug("Finished web-cache verification of '{}'.", releaseKey); },
        [releaseKey](const std::exception& error) {
            Logger::Error("Error while verifying web-cache of '{}': {}", releaseKey, error.what());
        });
}

}  // namespace tolvan::website_data
