/*
 * Synchronises cloud saves in the background and turns what happens on the way into notifications
 * for listeners. Periodic runs and conflict resolutions are queued on the same cloud sync runner;
 * both load the product's authorisation and refresh its configuration before they hand over to the
 * cloud saves service. A periodic run walks its list with one shared database connection and
 * treats each product's failure on its own, while a resolution handles one product and reports
 * progress to the game view. The conflict, quota and result callbacks go the other way: they
 * gather what a dialog needs and enqueue it for the product sync listener. Work outlives the calls
 * that queue it, so the lambdas copy their arguments but still rely on this object or its services
 * being alive.
 */
#include "client_core/ClientCoreGames.h"

#include "authentication/UserOnlineState.h"
#include "backend_apis/RemoteConfigApi.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/GameViewManagementListener.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/internals/PeriodicConfigurationLookAhead.h"
#include "client_core/internals/ProductTransaction.h"
#include "client_core/jobs/JobEventHandler.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "cloud_storage/CloudSynchronization.h"
#include "error_handling/TracedError.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"
#include "website_data_legacy/ProductDetails.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace TolvanClient {

namespace {

using tolvan::cloud_storage::CloudSyncAttribute;
using tolvan::product_modification::ProductInstallationState;
using tolvan::service_library::Logger;
namespace communication_service = tolvan::protocols::communication_service;

// The preconditions of a periodic synchronisation: an installation id, no process in the game's
// folder, the product's own switch and the per-mille rollout.
constexpr CloudSyncAttribute periodicSyncAttributes =
    CloudSyncAttribute::InstallationIdRequired | CloudSyncAttribute::SkipWhileProcessRunsInGameFolder |
    CloudSyncAttribute::SkipWhenDisabled | CloudSyncAttribute::UserRollout;

// "Synchronize saves async of 3 products [1, 2, ...]".
std::string periodicSyncOperationName(const std::vector<tolvan::product_management::InstalledProduct>& products)
{
    // The list must not be empty, since its first element is read unconditionally;
    // synchronizeSavesAsync returns early for that reason. At most two ids are written out: ids 7
    // and 8 give "[7, 8]", and a third product turns that into "[7, 8, ...]".
    return fmt::format("Synchronize saves async of {} products [{}{}{}]", products.size(),
                       products.front().productId().str(),
                       products.size() >= 2 ? ", " + products[1].productId().str() : std::string(),
                       products.size() > 2 ? ", ..." : "");
}

// Fetches the product's configuration and, when it changed, stores it with the product under the
// requester's lock. A failed lock or store only costs the update: the caller goes on with the
// fetched configuration. A fetch takes the answer of the request sent ahead for the product, if any.
void refreshProductConfiguration(tolvan::product_management::InstalledProduct& product,
                                 tolvan::sql_fundamentals::DatabaseSession& session,
                                 tolvan::http::AuthenticatedRequestSender& sender,
                                 const tolvan::website_data::ProductAuthorization& authorization,
                                 const tolvan::fundamentals::AbortSignal& abort, const std::string& requester,
                                 tolvan::backend_apis::ProductConfigurationRequestAhead* ahead = nullptr)
{
    // An exception from the retrieval leaves this function, because only the lock and the store
    // below are guarded. Without a configuration there is nothing the caller could go on with.
    tolvan::website_data::ProductConfigurationRetrieval retrieval(sender, abort);
    auto configuration = ahead != nullptr ? retrieval.retrieve(session, product.productId(), authorization.clientId(),
                                                               authorization.clientSecret(), *ahead)
                                          : retrieval.retrieve(session, product.productId(), authorization.clientId(),
                                                               authorization.clientSecret());
    // An unchanged configuration needs neither the lock nor a write, which spares both for
    // products whose configuration rarely changes.
    if (configuration == product.configuration) {
        return;
    }
    // The assignment stands before the lock on purpose: if the lock or the store throws, the
    // caller's product already carries the fetched configuration.
    product.configuration = std::move(configuration);
    try {
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(product.productId(), requester);
        tolvan::product_management::InstalledProducts::Instance().store(product, lock, session);
    } catch (const std::exception& error) {
        Logger::Warning("Unable to update InstalledProduct '{}': {}", product.productId().str(),
                        tolvan::error_handling::shortErrorMessage(error));
    }
}

// The dialogs need the product installed, not a copy of its record.
void requireInstalled(const tolvan::fundamentals::ProductId& productId)
{
    // The check throws instead of returning a bool so that both dialog callbacks can deal with an
    // uninstalled product in their one handler for ProductNotFoundError.
    if (!tolvan::product_management::InstalledProducts::Instance().hasProduct(productId)) {
        throw tolvan::product_management::ProductNotFoundError(productId, "It is not installed.");
    }
}

bool skippedForInstallationState(ProductInstallationState state)
{
    return state == ProductInstallationState::Broken || state == ProductInstallationState::MissingMinimanifest ||
           state == ProductInstallationState::RequestInstall;
}

}  // namespace

// Turns a reported progress into a whole percentage from 0 to 100. Fractions are cut, not rounded:
// 42.9 gives 42 and 99.9 gives 99, so 100 appears only once the input has reached it. Values
// outside the range are clamped, so -3 gives 0 and 250 gives 100.
unsigned int cloudSyncProgressPercent(float progress)
{
    // NaN needs its own test because it compares false with everything and would pass both range
    // checks. Converting NaN, or a negative value such as -3, to an unsigned integer is undefined
    // behaviour, so neither may get to the cast.
    if (std::isnan(progress) || progress <= 0.0F) {
        return 0;
    }
    if (progress >= 100.0F) {
        return 100;
    }
    return static_cast<unsigned int>(progress);
}

// Queues one run for the whole list and returns without waiting for it. The outcome is visible in
// the log and through the listeners only, since the success handler ignores the producer's bool.
void ClientCoreGames::synchronizeSavesAsync(const std::vector<tolvan::product_management::InstalledProduct>& products)
{
    if (products.empty()) {
        return;
    }
    // The list is captured by value because the run may start after the caller's list is gone;
    // cloudStorageSettingChange, for one, passes a temporary list of one product. The conditions
    // below are tested when the run starts, not when it is queued, so they reflect the sign-in and
    // online state of that moment.
    auto producer = [this, products](const tolvan::fundamentals::AbortSignal& abort) -> bool {
        // A stop that has begun (its signal noted, maybe long before the main thread comes to the
        // runner's abort on a busy machine) starts no periodic work that the stop would wait for.
        if (abort || TolvanClient::stopHasBegun(m_services.requestSender)) {
            Logger::Info("Skipping periodic cloud sync for all ({}) products because the client is stopping.",
                         products.size());
            return false;
        }
        if (!m_services.requestSender.isSignedIn()) {
            Logger::Info("Skipping periodic cloud sync for all ({}) products because there is no http connection.",
                         products.size());
            return false;
        }
        if (!m_services.userOnlineState.isUserLoggedInAndOnline()) {
            Logger::Info("Skipping periodic cloud sync for all ({}) products because user is not logged in (or there "
                         "is no internet connection).",
                         products.size());
            return false;
        }
        Logger::Info("Starting periodic cloud sync for all ({}) products.", products.size());
        unsigned short unsupported = 0;
        // The list's own copies take the configurations fetched on the way.
        auto copies = products;
        // One connection serves the set, opened by the first product that needs it: opening one per
        // product read the schema and compiled every query again each time. A product that fails
        // leaves the next one a fresh connection.
        std::optional<tolvan::product_storage::tolvan_db::TolvanDb> database;
        // The look-ahead is built from the captured list while the loop works on its copy. Both
        // have the same order and length, so one index means the same product in each; reordering
        // or filtering just one of them would pair a product with another one's request.
        internals::PeriodicConfigurationLookAhead lookAhead(m_services.requestSender, abort, products);
        for (std::size_t index = 0; index < copies.size(); ++index) {
            auto& product = copies[index];
            // An abort is looked for before each product, so a stop does not have to wait for the
            // rest of the list. This exit also leaves out the summary of unsupported products.
            if (abort) {
                return false;
            }
            try {
                synchronizeProductPeriodically(product, database, abort, unsupported, lookAhead, index);
            } catch (const std::exception& error) {
                // The product's transaction has already been destroyed by stack unwinding when
                // this handler runs, so the connection can be dropped here. The empty optional
                // makes the next product open a new one, and the loop goes on: one failure does
                // not cost the others their synchronisation.
                database.reset();
                tolvan::http::logFailureUnlessTheStop(
                    m_services.requestSender, error,
                    fmt::format("Failed periodic cloud sync for '{}'", product.productId().str()),
                    fmt::format("The periodic cloud sync of '{}' is not done", product.productId().str()));
            }
        }
        // The count covers products whose configuration rules out cloud saves, not those skipped
        // for missing authorisation or for their state. With five products of which two lack
        // support, the log says 2 out of 5.
        if (unsupported != 0) {
            Logger::Info("Skipped cloud sync for {} out of {} products because they don't support cloud syncs.",
                         unsupported, products.size());
        }
        return true;
    };
    // Failures of single products are caught inside the loop, so this handler sees what is thrown
    // outside it, for example while the look-ahead is being set up.
    auto errorHandler = [this](const std::exception& error) {
        tolvan::http::logFailureUnlessTheStop(m_services.requestSender, error,
                                              "Error while syncing cloud saves during periodic sync",
                                              "The periodic cloud sync is not done");
    };
    m_services.cloudSyncRunner.runProducer<bool>(
        periodicSyncOperationName(products), producer, [](bool&&) {}, errorHandler);
}

// Works in two stages. The first reads the state and the authorisation and refreshes the
// configuration inside a transaction; the second decides from these whether to synchronise. A
// skipped product returns normally, which leaves the shared connection open for the next one,
// whereas an exception makes the caller discard it.
void ClientCoreGames::synchronizeProductPeriodically(
    tolvan::product_management::InstalledProduct& product,
    std::optional<tolvan::product_storage::tolvan_db::TolvanDb>& database,
    const tolvan::fundamentals::AbortSignal& abort, unsigned short& unsupported,
    internals::PeriodicConfigurationLookAhead& lookAhead, std::size_t index)
{
    const auto& productId = product.productId();
    tolvan::product_modification::ProductState state(productId);
    {
        // The optional is empty for the first product and again after a failure; otherwise the
        // connection of the previous product is used further.
        if (!database) {
            database.emplace("ClientCore::synchronizeSavesAsync");
        }
        // The transaction lives in its own block so that it ends before syncIfPossible is called.
        // Without the block it would stay open on the shared connection for as long as the
        // synchronisation takes.
        internals::ProductTransaction transaction(*database);
        auto& session = database->session();
        // The look-ahead is moved to this index before requestFor is asked for the same index
        // below. A null result there is acceptable: refreshProductConfiguration then sends an
        // ordinary request.
        lookAhead.advanceTo(index, session);
        // Until this read the state holds nothing but the product id it was constructed with; the
        // operation and installation checks further down depend on it.
        session >> state;
        const auto authorization = tolvan::website_data::tryLoadAuthorisedProduct(session, productId);
        if (!authorization) {
            Logger::Error("Could not retrieve auth info for product '{}'. Skipping periodic sync for this product.",
                          productId.str());
            return;
        }
        refreshProductConfiguration(product, session, m_services.requestSender, *authorization, abort,
                                    "synchronizeSavesAsync", lookAhead.requestFor(index));
        // A failed lock or store does not prevent the commit, since refreshProductConfiguration
        // swallows it. A failed fetch does, because its exception leaves the block first.
        transaction.commit();
    }
    // Support is judged after the refresh, so a product that gained or lost cloud saves since its
    // record was stored is treated by its new configuration.
    if (!product.configuration.isCloudSavesSupported()) {
        Logger::ChannelInfo(tolvan::cloud_storage::cloudSyncChannel,
                            "Skipping cloud sync for product {} because it's not supported.", productId.str());
        ++unsupported;
        return;
    }
    // A product being installed, repaired or uninstalled is left alone, since its files may be
    // changing while the saves are compared.
    const auto operation = state.operationState();
    if (tolvan::product_modification::isInstallingOrRepairing(operation) ||
        tolvan::product_modification::isUninstalling(operation)) {
        Logger::Info("Skipping periodic cloud sync for product '{}' because of its operation state ('{}').",
                     productId.str(), operation);
        return;
    }
    if (skippedForInstallationState(state.installationState())) {
        Logger::Info("Skipping periodic cloud sync for product {} because of its installation state ('{}').",
                     productId.str(), state.installationState());
        return;
    }
    Logger::Info("Requesting periodic cloud sync for productId '{}'", productId.str());
    const auto& configuration = tolvan::preferences::ConfigurationProvider::instance();
    // Restoring missing files is requested in each periodic run, while the local deletion flags
    // depend on the current configuration.
    const auto flags =
        communication_service::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING |
        tolvan::cloud_storage::flagsForLocalDeletion(configuration.isCloudSyncLocalFileDeletionEnabled());
    // The product's own cloud switch is not tested in this method: it is one of the conditions in
    // periodicSyncAttributes that are passed along here. The policy makes a conflict fail, so an
    // unattended run does not choose between local and cloud saves; that choice arrives through
    // the policy of resolveCloudSyncConflict.
    m_services.cloudSaves.syncIfPossible(
        productId, periodicSyncAttributes, tolvan::service_message_interchange::CloudSyncContext::Periodic,
        communication_service::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, flags, std::chrono::minutes(0), abort, {},
        configuration.periodicCloudSynchronisation());
}

// Queues the resolution with the policy the caller chose. The game view is told of progress 0
// first, then of the values reported during the transfer, and finally that the synchronisation has
// finished.
void ClientCoreGames::resolveCloudSyncConflict(const ProductId& productId,
                                               communication_service::SynchronizationPolicy policy)
{
    auto producer = [this, productId, policy](const tolvan::fundamentals::AbortSignal& abort) -> bool {
        // The record is read inside the producer, so it is as current as the run itself. A product
        // that has been removed by then raises its error on the runner, where errorHandler logs
        // it, and not in the caller.
        auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);
        {
            // This block closes the connection before the resolution starts, so it is not held
            // open during the transfer.
            tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::resolveCloudSyncConflict for product " +
                                                                  productId.str());
            const auto authorization = tolvan::website_data::tryLoadAuthorisedProduct(database.session(), productId);
            if (!authorization) {
                Logger::Error("Could not retrieve auth info for product '{}' during cloud sync conflict resolution.",
                              productId.str());
                return false;
            }
            refreshProductConfiguration(product, database.session(), m_services.requestSender, *authorization, abort,
                                        "ClientCore::resolveCloudSyncConflict");
            database.release();
        }
        // This test precedes the first notification, so a product without cloud saves leaves the
        // game view untouched instead of showing a progress that never moves.
        if (!product.configuration.cloudSaves()) {
            return false;
        }
        notifyGameViewCloudSyncProgressUpdate(productId, 0);
        m_services.cloudSaves.resolveConflict(
            product.productId(), policy, std::chrono::minutes(0), abort,
            [this, productId](float progress) {
                // The reported float is converted first, so the listener receives a whole number
                // from 0 to 100 even for NaN or a value out of range.
                notifyGameViewCloudSyncProgressUpdate(productId, cloudSyncProgressPercent(progress));
            },
            tolvan::fundamentals::nullOpt);
        notifyGameViewCloudSyncFinished(productId);
        return true;
    };
    auto errorHandler = [this, productId](const std::exception& error) {
        tolvan::http::logFailureUnlessTheStop(
            m_services.requestSender, error,
            fmt::format("Error while resolving cloud sync conflict for product {}", productId.str()),
            fmt::format("The cloud sync conflict of product {} is not resolved", productId.str()));
    };
    m_services.cloudSyncRunner.runProducer<bool>(
        "Resolve cloud sync conflict of product ID " + productId.str(), producer, [](bool&&) {}, errorHandler);
}

// Collects a fallback title and the product details for the conflict dialog, then enqueues the
// notification from the details callback. An uninstalled product is logged and dropped; other
// exceptions, such as one from the database, pass on to the caller.
void ClientCoreGames::onCloudSyncConflict(
    const ProductId& productId, tolvan::service_message_interchange::CloudSyncContext context,
    const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>& details)
{
    // The synchroniser only reports products it synchronises; one uninstalled meanwhile has no
    // dialog to show, and its synchronisation ends by its own waiting time.
    try {
        // Checked before the database is opened, so an uninstalled product costs no connection.
        requireInstalled(productId);
        std::string fallbackTitle;
        {
            tolvan::product_storage::tolvan_db::TolvanDb database(
                "Look-up fall back game name ClientCore::onCloudSyncConflict");
            fallbackTitle = tolvan::sql_fundamentals::lookUpGameName(productId, database.session());
        }
        auto& notifications = m_services.notifications;
        // The callback captures the notification queue and copies of the values, not this object,
        // so it depends only on the queue still existing when the details arrive. The title from
        // the database travels along because the details are optional and the dialog needs a name
        // without them too.
        m_services.retrieveProductDetails(
            productId, "ClientCore::onCloudSyncConflict for product " + productId.str(),
            [&notifications, fallbackTitle, productId, context, details](const OptionalDetails& productDetails) {
                notifications.enqueue(makeCoreNotification<ProductSyncListener>(
                    [fallbackTitle, productId, context, productDetails, details](ProductSyncListener* listener) {
                        listener->onCloudSyncConflict(fallbackTitle, productId, context, productDetails, details);
                    }));
            });
    } catch (const tolvan::product_management::ProductNotFoundError& error) {
        Logger::Warning("The cloud sync conflict of product '{}' is not shown: {}", productId.str(),
                        tolvan::error_handling::shortErrorMessage(error));
    }
}

// Follows the same path as onCloudSyncConflict and adds the time of the last successful
// synchronisation, read from the product's synchronisation record.
void ClientCoreGames::onCloudSyncQuotaExceeded(
    const ProductId& productId, tolvan::service_message_interchange::CloudSyncContext context,
    const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>& details)
{
    using SecondsTimePoint = ProductSyncListener::SecondsTimePoint;
    try {
        requireInstalled(productId);
        std::string fallbackTitle;
        {
            tolvan::product_storage::tolvan_db::TolvanDb database(
                "Look-up fall back game name ClientCore::onCloudSyncQuotaExceeded");
            fallbackTitle = tolvan::sql_fundamentals::lookUpGameName(productId, database.session());
        }
        tolvan::fundamentals::Optional<SecondsTimePoint> lastSuccess;
        {
            tolvan::product_storage::tolvan_db::TolvanDb database(
                "Look-up last cloud synchronisation success ClientCore::onCloudSyncQuotaExceeded");
            // The result of the look-up is discarded deliberately. For a product with no stored
            // record the object keeps no last success, so lastSuccess stays empty and the listener
            // is told that none is known.
            tolvan::cloud_storage::CloudSynchronization record(productId);
            (void)tolvan::sql_fundamentals::retrieveIfStored(database.session(), record);
            if (record.lastSuccess()) {
                // The cast drops fractions of a second to fit the listener's type: 12.9 seconds
                // past the minute becomes 12.
                lastSuccess = std::chrono::time_point_cast<std::chrono::seconds>(*record.lastSuccess());
            }
        }
        auto& notifications = m_services.notifications;
        m_services.retrieveProductDetails(
            productId, "ClientCore::onCloudSyncQuotaExceeded for product " + productId.str(),
            [&notifications, fallbackTitle, productId, context, lastSuccess,
             details](const OptionalDetails& productDetails) {
                notifications.enqueue(
                    makeCoreNotification<ProductSyncListener>([fallbackTitle, productId, context, lastSuccess,
                                                               productDetails, details](ProductSyncListener* listener) {
                        // The details come before the context here, the reverse of the order in
                        // onCloudSyncConflict.
                        listener->onCloudSyncQuotaExceeded(fallbackTitle, productId, productDetails, context,
                                                           lastSuccess, details);
                    }));
            });
    } catch (const tolvan::product_management::ProductNotFoundError& error) {
        Logger::Warning("The cloud sync quota dialog of product '{}' is not shown: {}", productId.str(),
                        tolvan::error_handling::shortErrorMessage(error));
    }
}

// Passes the result on as it is, without checking that the product is installed, so the listener
// may hear of one that has been removed meanwhile.
void ClientCoreGames::onCloudSyncResult(const ProductId& productId,
                                        communication_service::SynchronizationModifierFlag flags,
                                        tolvan::service_message_interchange::CloudSyncResult result)
{
    m_services.notifications.enqueue(
        makeCoreNotification<ProductSyncListener>([productId, flags, result](ProductSyncListener* listener) {
            listener->onCloudSyncResult(productId, flags, result);
        }));
}

// Takes a percentage from 0 to 100, which its callers ensure by passing 0 or a value from
// cloudSyncProgressPercent. Both values are copied into the notification because it is delivered
// through the queue and not within this call.
void ClientCoreGames::notifyGameViewCloudSyncProgressUpdate(const ProductId& productId, unsigned int progress)
{
    m_services.notifications.enqueue(
        makeCoreNotification<GameViewManagementListener>([productId, progress](GameViewManagementListener* listener) {
            listener->onCloudSyncProgressUpdate(productId, progress);
        }));
}

// Goes through the same queue as the progress updates and is enqueued after resolveConflict has
// returned.
void ClientCoreGames::notifyGameViewCloudSyncFinished(const ProductId& productId)
{
    m_services.notifications.enqueue(makeCoreNotification<GameViewManagementListener>(
        [productId](GameViewManagementListener* listener) { listener->onCloudSyncFinished(productId); }));
}

}  // namespace TolvanClient
