#include "content_system/QovDiskSizeImportScheduler.h"

#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system/ProductRetrieval.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/PauseSignal.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "message_queues/GameDataChangedPush.h"
#include "offline_products/FileHashDb.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"

#include <Poco/Path.h>
#include <fmt/format.h>

#include <memory>

namespace tolvan::content_system {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using service_library::Logger;

const fundamentals::SupportedPlatform& storePlatform()
{
    static const fundamentals::SupportedPlatform platform("qov");
    return platform;
}

fundamentals::Optional<std::uint64_t> toBuild(const fundamentals::Optional<unsigned long long>& buildId)
{
    return buildId.hasValue() ? fundamentals::Optional<std::uint64_t>(*buildId) : fundamentals::nullOpt;
}

}  // namespace

QovDiskSizeImportScheduler::QovDiskSizeImportScheduler(http::AuthenticatedRequestSender& sender) : m_sender(sender) {}

void QovDiskSizeImportScheduler::processData()
{
    processMessageQueue();
    m_manifestFetcher.runConsumers();
    m_fileDetector.runConsumers();
    m_contentsSynthesizer.runConsumers();
}

void QovDiskSizeImportScheduler::processMessageQueue()
{
    std::shared_ptr<communication::MessageQueuesRegistry::Queue<GameReleaseKey>> queue;
    try {
        queue = communication::MessageQueuesRegistry::Instance()
                    .queue<GameReleaseKey>(communication::MessageQueueId::DiskSizeImport)
                    .lock();
    } catch (const error_handling::TracedError&) {
        return;
    }
    if (!queue) {
        return;
    }
    while (auto key = queue->tryPop()) {
        scheduleDiskSizeImport(*key);
    }
}

void QovDiskSizeImportScheduler::scheduleDiskSizeImport(const GameReleaseKey& releaseKey)
{
    if (!(releaseKey.platform() == storePlatform())) {
        return;
    }
    const ProductId productId(releaseKey);
    if (!product_management::InstalledProducts::Instance().hasProduct(productId)) {
        Logger::Debug("Ignoring disk size import for '{}' because it is not installed.", releaseKey);
        return;
    }
    m_threadGuard.verifyThread("QovDiskSizeImportScheduler::scheduleDiskSizeImport");
    if (m_importsInProgress.count(releaseKey) != 0) {
        Logger::Debug("Ignoring disk size import for '{}' because it is already in progress.", releaseKey);
        return;
    }
    m_importsInProgress.insert(releaseKey);
    m_manifestFetcher.runProducer(
        fmt::format("Fetching manifest for '{}'", releaseKey),
        [this, productId](const fundamentals::AbortSignal& abort) {
            if (hasInstalledProductHashes(productId)) {
                Logger::Info("Skipping importing disk size for product '{}' because it already has files stored in "
                             "the database.",
                             productId);
                return scheduling::OperationExecutor::NoProducerReturnValue;
            }
            Logger::Info("Fetching manifest of product '{}' for importing disk size.", productId);
            const auto product = product_management::InstalledProducts::Instance().product(productId);
            const auto& build = product.buildIdentification;
            ProductContents contents = ProductRetrieval().productInfoForUpdate(
                productId, false, build.language, build.dlcs, build.branch, product.settings.branchPassword,
                toBuild(build.buildId), abort, fundamentals::PauseSignal::nonPauseable_, m_sender);
            scheduleDetectingFiles(product.installPath(), std::move(contents));
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        scheduling::noOp,
        [this, releaseKey](const std::exception& error) {
            // | the manifest's fetch failed                | the line | then                       |
            // | the sender has aborted all its requests    | Info     | the import ends: the stop  |
            // | (the client stops)                         |          | cut it, and no stand-in    |
            // |                                            |          | from the hash databases    |
            // |                                            |          | takes the manifest's place |
            // | anything else                              | Error    | the fallback               |
            if (http::logFailureUnlessTheStop(
                    m_sender, error,
                    fmt::format("Failed to fetch manifest for product '{}'. Scheduling fallback. Error", releaseKey),
                    fmt::format("The manifest of product '{}' for its disk size is not fetched", releaseKey))) {
                finishImport(releaseKey, "QovDiskSizeImportScheduler::scheduleDiskSizeImport error handler");
                return;
            }
            scheduleDiskSizeImportFallback(releaseKey);
        });
}

void QovDiskSizeImportScheduler::scheduleDetectingFiles(const std::string& installationPath, ProductContents&& contents)
{
    const auto held = std::make_shared<const ProductContents>(std::move(contents));
    const ProductId productId = held->productId();
    m_fileDetector.runProducer(
        fmt::format("Detecting installed files of product '{}'", productId),
        [held, installationPath](const fundamentals::AbortSignal& abort) {
            const ProductId& id = held->productId();
            // The installed path of a support file already lies below the product's own support
            // folder; the support root is what the detection takes.
            const std::string supportPath = preferences::Preferences::Instance().supportPath();
            const ProductContents detected =
                offline_products::detectInstalledFiles(Poco::Path(installationPath), Poco::Path(supportPath),
                                                       Poco::Path(fundamentals::constants::defaultTolvanDownloadsPath),
                                                       *held, abort, fundamentals::PauseSignal::nonPauseable_, false);
            if (detected.base().empty()) {
                Logger::Warning(
                    "Ignoring detected files for product '{}' because no files have been detected for the base game.",
                    id);
            } else {
                product_storage::tolvan_db::TolvanDb database("QovDiskSizeImportScheduler::scheduleDetectingFiles");
                if (!abort) {
                    serializeInstalledFiles(detected, database);
                    Logger::Info("Finished serializing detected installed files for product '{}'.", id);
                    communication::message_queues::pushLocalSizeChangedForGrk(GameReleaseKey(id));
                }
            }
            return GameReleaseKey(id);
        },
        [this](GameReleaseKey&& key) {
            finishImport(key, "QovDiskSizeImportScheduler::scheduleDetectingFiles consumer");
        },
        [this, productId](const std::exception& error) {
            Logger::Error("Failed to detect installed files for product '{}': {}", productId,
                          error_handling::shortErrorMessage(error));
            finishImport(GameReleaseKey(productId), "QovDiskSizeImportScheduler::scheduleDetectingFiles error handler");
        });
}

void QovDiskSizeImportScheduler::scheduleDiskSizeImportFallback(const GameReleaseKey& releaseKey)
{
    m_contentsSynthesizer.runProducer(
        fmt::format("Disk size import fallback for '{}'", releaseKey),
        [this, releaseKey](const fundamentals::AbortSignal& abort) {
            Logger::Info("Performing disk size import fallback for '{}'.", releaseKey);
            const auto product = product_management::InstalledProducts::Instance().product(ProductId(releaseKey));
            // The hash databases lie in the bundle's resources, as the mini-manifests do.
            const auto databases = offline_products::importProductHashDbs(
                fundamentals::path_algorithms::appendPath(product.installPath(), "Contents", "Resources"), abort);
            if (!abort) {
                ProductContents contents =
                    offline_products::synthesizeProductContentsFromHashDbs(releaseKey, databases, abort);
                if (!abort) {
                    scheduleDetectingFiles(product.installPath(), std::move(contents));
                }
            }
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        scheduling::noOp,
        [this, releaseKey](const std::exception& error) {
            Logger::Error("Disk size import fallback for product '{}' failed: {}", releaseKey,
                          error_handling::shortErrorMessage(error));
            finishImport(releaseKey, "QovDiskSizeImportScheduler::scheduleDiskSizeImportFallback error handler");
        });
}

void QovDiskSizeImportScheduler::shutdown()
{
    m_manifestFetcher.shutdown();
    m_fileDetector.shutdown();
    m_contentsSynthesizer.shutdown();
}

bool QovDiskSizeImportScheduler::isInProgress(const GameReleaseKey& releaseKey) const
{
    m_threadGuard.verifyThread("QovDiskSizeImportScheduler::isInProgress");
    return m_importsInProgress.count(releaseKey) != 0;
}

void QovDiskSizeImportScheduler::finishImport(const GameReleaseKey& releaseKey, std::string_view callName)
{
    m_threadGuard.verifyThread(callName);
    m_importsInProgress.erase(releaseKey);
}

}  // namespace tolvan::content_system
