/*
 * Answers requests for product details from the database first and from the store second, and
 * writes fetched games back so that later requests find them. Single requests run as producers on
 * the details executor, while the list for installed products and the handling of incoming updates
 * use the database directly on the calling thread. The client language, read anew for each
 * request, is part of the cache key, so details stored in one language do not answer a request in
 * another.
 */
#include "client_core/ClientCoreProductOperations.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/InstallCommandsUnderWay.h"
#include "client_core/ProductDataListener.h"
#include "client_core/tasks/GetProductDetails.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "fundamentals/ProductType.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <exception>
#include <set>
#include <utility>

namespace TolvanClient {

using tolvan::service_library::Logger;
using tolvan::website_data_legacy::ProductDetails;

// Defined here because make_shared needs the complete InstallCommandsUnderWay, which the header
// only declares.
ClientCoreProductOperations::ClientCoreProductOperations(Services services)
    : m_services(std::move(services)), m_installCommands(std::make_shared<InstallCommandsUnderWay>())
{
}

ClientCoreProductOperations::~ClientCoreProductOperations() = default;

tolvan::fundamentals::language::Language ClientCoreProductOperations::clientLanguage() const
{
    return tolvan::preferences::Preferences::Instance().language();
}

// Hands over the details alone and drops the gap, so the callback sees an empty optional without
// the cause; callers that need the cause use retrieveProductDetailsOrGap.
void ClientCoreProductOperations::retrieveProductDetails(const ProductId& productId, const std::string& requester,
                                                         const std::function<void(OptionalDetails)>& callback)
{
    retrieveProductDetailsOrGap(
        productId, requester,
        [callback](ContentSystem::Tasks::FetchedProductDetails&& fetched) { callback(std::move(fetched.details)); });
}

void ClientCoreProductOperations::retrieveProductDetailsOrGap(
    const ProductId& productId, const std::string& requester,
    const std::function<void(ContentSystem::Tasks::FetchedProductDetails&&)>& callback)
{
    using Fetched = ContentSystem::Tasks::FetchedProductDetails;
    // Read before the work is queued, so the cache lookup and the fetch agree on the language even
    // if the preference changes while the request waits.
    const tolvan::fundamentals::language::Language language = clientLanguage();
    tolvan::http::AuthenticatedRequestSender& sender = m_services.requestSender;
    // Captures the sender itself rather than this object; the reference stays good because the
    // services outlive the operations. The executor has one worker, so a second request for the
    // same game and language runs after the first and can find what that one stored.
    auto producer = [&sender, productId, requester,
                     language](const tolvan::fundamentals::AbortSignal& abort) -> Fetched {
        // Covers the cache only: when the lookup or load throws, the error is logged and the store
        // is asked as if nothing were cached. Exceptions from the fetch or the write below are not
        // caught in the producer.
        try {
            if (tolvan::website_data_legacy::hasProductDetails(productId, language)) {
                return {tolvan::website_data_legacy::storedProductDetails(productId, language, requester + " load"),
                        ContentSystem::Tasks::ProductDetailsGap::None};
            }
        } catch (const std::exception& error) {
            Logger::Error("Unexpected error occurred while retrieving cached ProductDetails: {}", error.what());
        }
        Fetched fetched = ContentSystem::Tasks::FetchProductDetails(sender, abort, productId, language, true);
        // Missing details and products other than games are returned without being stored, so a
        // fetched DLC reaches the caller but leaves no cache entry here. Testing for missing
        // details first also protects the dereference.
        if (!fetched.details || fetched.details->productType != tolvan::fundamentals::ProductType::Game) {
            return fetched;
        }
        tolvan::product_storage::tolvan_db::TolvanDb database(requester + " store");
        database.session() << *fetched.details;
        database.release();
        return fetched;
    };
    // Only logs; it does not call the callback, so an answer to the requester comes solely through
    // the consumer below.
    auto errorHandler = [productId, requester](const std::exception& error) {
        Logger::Error("Unexpected error occurred while fetching ProductDetails for {} ({}): {}", requester,
                      productId.str(), error.what());
    };
    m_services.productDetailsFetcher.runProducer<Fetched>(
        "Retrieve product ID " + productId.str() + " details in session " + requester, producer,
        [callback](Fetched&& fetched) { callback(std::move(fetched)); }, errorHandler);
}

// Returns details in the order of the installed list, leaving out products that have none stored.
// Three installed games of which one lacks details give two entries and one warning; nothing is
// fetched from the store here.
std::deque<ProductDetails> ClientCoreProductOperations::installedProductDetailsList() const
{
    const tolvan::fundamentals::language::Language language = clientLanguage();
    const auto installed = tolvan::product_management::InstalledProducts::Instance().products();
    std::deque<ProductDetails> list;
    try {
        tolvan::product_storage::tolvan_db::TolvanDb database("installedProductDetailsList");
        // The inner try lets a failed read still reach the release below; the outer one catches
        // what opening or releasing the database throws. Either way the caller gets the entries
        // gathered so far, possibly none.
        try {
            // One prepared read for the whole set: a library of hundreds of games opens the page.
            std::set<ProductId> productIds;
            for (const auto& product : installed) {
                productIds.insert(product.productId());
            }
            auto stored = tolvan::website_data_legacy::storedProductDetailsOf(database.session(), productIds, language);
            for (const auto& product : installed) {
                const auto found = stored.find(product.productId());
                if (found == stored.end()) {
                    Logger::Warning("No product details for installed product '{}'!", product.productId().str());
                    continue;
                }
                list.push_back(std::move(found->second));
            }
        } catch (const std::exception& error) {
            Logger::Error("Unable to fetch product details for installed products: {}", error.what());
        }
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Unable to fetch product details for installed products: {}", error.what());
    }
    return list;
}

// Chooses what listeners see. Non-empty details of a game are stored and delivered as they came;
// empty ones, or those of another product type, are replaced by the stored details for the same id
// and language if there are any, and otherwise delivered unchanged. A database exception leaves
// the method before the notification is queued.
void ClientCoreProductOperations::handleProductDetailsUpdate(const ProductDetails& details)
{
    tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::handleProductDetailsUpdate " +
                                                          details.productId.str());
    auto& session = database.session();
    ProductDetails delivered = details;
    if (!details.empty() && details.productType == tolvan::fundamentals::ProductType::Game) {
        session << details;
    } else if (tolvan::website_data_legacy::hasProductDetails(session, details.productId, details.language)) {
        session >> delivered;
    }
    database.release();
    // The lambda owns its copy, so it depends neither on the caller's details nor on the database,
    // which is released by then.
    m_services.notifications.enqueue(makeCoreNotification<ProductDataListener>(
        [delivered](ProductDataListener* listener) { listener->onProductDetailsFetched(delivered, false); }));
}

}  // namespace TolvanClient
