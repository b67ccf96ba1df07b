/*
 * Fetches product details without making the caller wait for an answer, and reports the outcome
 * through the core's notification queue. Batch requests go to the details fetcher as a producer, a
 * consumer and an error handler; the single-product requests share one retrieval helper and differ
 * in the listener method they call and the context they carry along. The callbacks hold the
 * notification queue by reference and copy nearly everything else, so the queue has to outlive any
 * request under way. A failed batch is still answered, with empty content.
 */
#include "client_core/ClientCore.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/ProductDataListener.h"
#include "client_core/ProductNotices.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/jobs/JobQueue.h"
#include "fundamentals/PauseState.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/InstalledProducts.h"
#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetails.h"

#include <chrono>
#include <deque>
#include <exception>

// Product details fetched for someone who shows them: the pages and the overlay in batches, the
// overlay's start and the notices about finished operations one product at a time. Each request
// ends in exactly one kind of notification.
namespace TolvanClient {

using tolvan::fundamentals::ProductId;
using tolvan::service_library::Logger;
using tolvan::website_data_legacy::ProductDetails;

// The overlay gets one notification with the whole list, the pages one per product. For products 1
// and 2, a failure gives the overlay a single empty list, and the pages two empty details.
void ClientCore::fetchProductDetailsForFrontendRequest(const std::set<ProductId>& productIds,
                                                       const tolvan::fundamentals::language::Language& language,
                                                       bool allowLimitedDetails, bool forOverlay,
                                                       const tolvan::fundamentals::Optional<unsigned int>& requestId)
{
    const std::string label =
        forOverlay ? "fetchProductDetailsForOverlayRequest" : "fetchProductDetailsForFrontendRequest";
    // When this reader is set it replaces the store request entirely. It is copied into the
    // producer, which therefore needs no access to the core itself.
    auto read = m_parts.manyProductDetails;
    auto& sender = m_requestSender;
    auto producer = [read, &sender, productIds, language, allowLimitedDetails,
                     label](const tolvan::fundamentals::AbortSignal& abort) -> std::deque<ProductDetails> {
        if (read) {
            return read(productIds, language, allowLimitedDetails, label);
        }
        return tolvan::website_data_legacy::getManyProductDetails(sender, abort, productIds, language,
                                                                  allowLimitedDetails, label);
    };
    auto& queue = m_notificationQueue;
    // A request without an id is answered with 0, so 0 does not tell an absent id from a given 0.
    const unsigned int overlayRequest = requestId ? *requestId : 0;
    auto consumer = [&queue, forOverlay, overlayRequest](std::deque<ProductDetails>&& list) {
        if (forOverlay) {
            // Sent even when the list is empty, so the overlay gets its request id back in any
            // case.
            queue.enqueue(
                makeCoreNotification<ProductDataListener>([list, overlayRequest](ProductDataListener* listener) {
                    listener->onProductDetailsFetchedForOverlay(list, overlayRequest);
                }));
            return;
        }
        // Answers follow what the reader returned: a product missing from the list gets no
        // notification here.
        for (const auto& details : list) {
            queue.enqueue(makeCoreNotification<ProductDataListener>(
                [details](ProductDataListener* listener) { listener->onProductDetailsFetched(details, true); }));
        }
    };
    auto errorHandler = [&queue, productIds, language, forOverlay, overlayRequest](const std::exception& error) {
        Logger::Warning("Error occurred while fetching ProductDetails for {}: {}", forOverlay ? "overlay" : "frontend",
                        error.what());
        if (forOverlay) {
            queue.enqueue(makeCoreNotification<ProductDataListener>([overlayRequest](ProductDataListener* listener) {
                // The same request id goes back with an empty list, which lets the overlay tie the
                // failure to what it asked.
                listener->onProductDetailsFetchedForOverlay({}, overlayRequest);
            }));
            return;
        }
        // The pages wait for an answer about every product they asked for.
        for (const auto& productId : productIds) {
            // Carries just the id, the language and the current time. The ids come from a set, so
            // each product is answered once.
            const ProductDetails empty(productId, language, std::chrono::system_clock::now());
            queue.enqueue(makeCoreNotification<ProductDataListener>(
                [empty](ProductDataListener* listener) { listener->onProductDetailsFetched(empty, true); }));
        }
    };
    m_productDetailsFetcher.runProducer(product_notices::frontendDetailsOperationName(productIds, language),
                                        std::move(producer), std::move(consumer), std::move(errorHandler));
}

void ClientCore::fetchProductDetailsForOverlayInit(const ProductId& productId)
{
    // Worked out now, not when the details arrive, so the overlay is told the state at the time of
    // its request. All three conditions must hold: an idle queue gives false even while a launched
    // game is a reason for pausing, and so does a busy queue paused for another reason.
    const auto* queue = m_jobQueue.get();
    const bool downloadsPausedByGameLaunch =
        queue != nullptr && queue->isBusy() &&
        m_subSystemController.pauseState().contains(tolvan::fundamentals::PauseReason::GameLaunched);
    std::string fallbackTitle;
    // The title is read from the installed game's own folder, so it is there even if the details
    // cannot be had. A failure leaves it empty and the request goes on.
    try {
        const auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);
        fallbackTitle = tolvan::offline_products::MiniManifestContents(product.installPath(), productId, false).name;
    } catch (const std::exception& error) {
        Logger::Warning("The fall-back game name for '{}' failed to be loaded from the mini-manifest. {}",
                        productId.str(), error.what());
    }
    auto& notifications = m_notificationQueue;
    retrieveProductDetails(
        productId, "fetchProductDetailsForOverlayInit",
        [&notifications, productId, downloadsPausedByGameLaunch, fallbackTitle](const OptionalProductDetails& details) {
            // Copies everything it uses, including the details, because the reference handed to
            // the callback need not last until the listener is called.
            notifications.enqueue(makeCoreNotification<ProductDataListener>([=](ProductDataListener* listener) {
                listener->onProductDetailsFetchedForOverlayInit(productId, details, downloadsPausedByGameLaunch,
                                                                fallbackTitle);
            }));
        });
}

// The title and the outcome are passed through untouched, so the listener can still name the game
// when the optional details are empty.
void ClientCore::fetchProductDetailsForCloudStorageSyncFinished(const ProductId& productId, const std::string& title,
                                                                bool success)
{
    auto& notifications = m_notificationQueue;
    retrieveProductDetails(
        productId, "fetchProductDetailsForCloudStorageSyncFinishedNotification",
        [&notifications, productId, title, success](const OptionalProductDetails& details) {
            notifications.enqueue(makeCoreNotification<ProductSyncListener>([=](ProductSyncListener* listener) {
                listener->onProductDetailsForCloudStorageSyncResultNotification(productId, title, details, success);
            }));
        });
}

// Works as the cloud storage variant above, with the operation state added so that the listener
// can tell which operation has ended; success or failure is told by the separate flag, not by the
// state.
void ClientCore::fetchProductDetailsForProductOperationNotification(
    tolvan::product_modification::ProductOperationState state, const ProductId& productId, const std::string& title,
    bool success)
{
    auto& notifications = m_notificationQueue;
    retrieveProductDetails(
        productId, "fetchProductDetailsForNotification",
        [&notifications, state, productId, title, success](const OptionalProductDetails& details) {
            notifications.enqueue(makeCoreNotification<ProductSyncListener>([=](ProductSyncListener* listener) {
                listener->onProductDetailsFetchedForProductOperationNotification(state, productId, title, details,
                                                                                 success);
            }));
        });
}

}  // namespace TolvanClient
