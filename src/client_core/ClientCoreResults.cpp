/*
 * Takes the results of finished jobs and turns them into queued notifications for listeners.
 * Install and update results share dispatchSyncResultNotification, are then stored per release,
 * and end with an optional callback for the finished job. Notifications carry copies of their
 * data, since the queue runs them apart from the handler. An install that ended can also have its
 * stored request removed, which is scheduled and not done on the spot.
 */
#include "client_core/ClientCoreProductOperations.h"

#include "client_application/ProductEventProvider.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/ExtrasDownloadListener.h"
#include "client_core/ProductDataListener.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/jobs/JobResult.h"
#include "content_system/BuildsList.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/ProductOperationResultStorage.h"
#include "website_data_legacy/ProductDetails.h"

#include <exception>
#include <set>

namespace TolvanClient {

namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_management::ProductOperationResultWithParam;
using tolvan::service_library::Logger;
using tolvan::user_library::ProductOperationType;

ProductOperationResultWithParam resultWithParameters(const JobResult<tolvan::fundamentals::ProductId>& result)
{
    return ProductOperationResultWithParam(result.result(), result.parameters());
}

}  // namespace

// Differs from handleUpdateResult in one step: an install refused for missing authorization or
// disk space also schedules the removal of the game from the database. Other failures keep the
// rows. A failed update removes nothing, as the game is still installed.
void ClientCoreProductOperations::handleInstallResult(const JobResult<ProductId>& result)
{
    const ProductOperationResult code = result.result();
    if (code == ProductOperationResult::FailNotAuthorized || code == ProductOperationResult::FailOutOfDiskSpace) {
        Logger::Info("Product {} installation failed with code '{}'. Removing game from database.",
                     result.subject().str(), static_cast<int>(code));
        scheduleRemovingGameFromDb(result.subject());
    }
    dispatchSyncResultNotification(result);
    const GameReleaseKey key(result.subject());
    // The result is stored before the callback runs, so code called from there can already find it
    // under the release key.
    tolvan::user_library::ProductOperationResultStorage::Instance().addResult(key, ProductOperationType::Install,
                                                                              resultWithParameters(result));
    // The callback is optional and is skipped when none was set.
    if (m_services.installJobFinished) {
        m_services.installJobFinished(key);
    }
}

// Removes the stored request of an install that will not go on, but only when nothing is
// installed. The stored state decides: None and RequestInstall lead to the removal, and any other
// state leaves the product untouched.
void ClientCoreProductOperations::forgetEndedInstall(const ProductId& productId)
{
    using tolvan::product_modification::ProductInstallationState;
    tolvan::product_modification::ProductState state(productId);
    try {
        tolvan::product_storage::tolvan_db::TolvanDb db("ClientCoreProductOperations::forgetEndedInstall");
        (void)tolvan::sql_fundamentals::retrieveIfStored(db.session(), state);
        db.release();
    } catch (const std::exception& error) {
        // When the state cannot be read, nothing is removed: without it there is no telling
        // whether the product is installed, and removing its rows could lose a working
        // installation.
        Logger::Warning("The stored request of the install of product {} could not be read: {}", productId.str(),
                        error.what());
        return;
    }
    // A product with something installed keeps its rows: only what the install itself stored goes.
    const auto installation = state.installationState();
    // Both tests must hold to keep the product. With RequestInstall the first is true and the
    // second false, so the method goes on to the removal.
    if (installation != ProductInstallationState::None && installation != ProductInstallationState::RequestInstall) {
        Logger::Info("The install of product {} ended; the product stays as it is installed ({}).", productId.str(),
                     installation);
        return;
    }
    Logger::Info("The install of product {} ended for good: its stored request is forgotten.", productId.str());
    scheduleRemovingGameFromDb(productId);
}

void ClientCoreProductOperations::handleUpdateResult(const JobResult<ProductId>& result)
{
    dispatchSyncResultNotification(result);
    const GameReleaseKey key(result.subject());
    tolvan::user_library::ProductOperationResultStorage::Instance().addResult(key, ProductOperationType::Update,
                                                                              resultWithParameters(result));
    if (m_services.updateJobFinished) {
        m_services.updateJobFinished(key);
    }
}

// Maps a result to one of three listener calls. An abort is queued at once, as it needs only the
// id and state. Success and failure first fetch the product details and queue from the callback,
// so their notification may come after the handler has stored the result.
void ClientCoreProductOperations::dispatchSyncResultNotification(const JobResult<ProductId>& result)
{
    const ProductId productId = result.subject();
    const auto state = result.operationState();
    CoreNotificationQueue& notifications = m_services.notifications;
    switch (result.result()) {
    case ProductOperationResult::AbortOnUserRequest:
    // The user's uninstall of the game stopped the install or update: no failure to announce, the
    // uninstall tells what becomes of the game.
    case ProductOperationResult::FailProductUninstalling:
        notifications.enqueue(
            makeCoreNotification<ProductSyncListener>([productId, state](ProductSyncListener* listener) {
                listener->onProductInstallAborted(productId, state);
            }));
        return;
    case ProductOperationResult::Success:
        retrieveProductDetails(productId, "dispatchSyncResultNotification for onProductInstallSuccess",
                               [&notifications, productId, dlcs = result.dlcs(), state,
                                number = result.number()](OptionalDetails details) {
                                   // The details are optional, so listeners must cope with a
                                   // success that comes without them.
                                   notifications.enqueue(makeCoreNotification<ProductSyncListener>(
                                       [productId, dlcs, details, state, number](ProductSyncListener* listener) {
                                           listener->onProductInstallSuccess(productId, dlcs, details, state, number);
                                       }));
                               });
        return;
    // Every code not named above counts as a failure, including codes added later. A new code that
    // is no failure needs its own case here.
    default:
        retrieveProductDetails(
            productId, "dispatchSyncResultNotification for onProductInstallFailed",
            [&notifications, productId, withParameters = resultWithParameters(result), state](OptionalDetails details) {
                notifications.enqueue(makeCoreNotification<ProductSyncListener>(
                    [productId, details, withParameters, state](ProductSyncListener* listener) {
                        listener->onProductInstallFailed(productId, details, withParameters, state);
                    }));
            });
        return;
    }
}

void ClientCoreProductOperations::handleExtrasDownloadResult(const std::string& gameName, const std::string& extraName,
                                                             ProductOperationResult result)
{
    // Names the extra by game name and extra name, with no product id. Success and failure take
    // the same path, and the listener tells them apart by the result code.
    m_services.notifications.enqueue(
        makeCoreNotification<ExtrasDownloadListener>([gameName, extraName, result](ExtrasDownloadListener* listener) {
            listener->onExtraDownloadResult(gameName, extraName, result);
        }));
}

void ClientCoreProductOperations::handleProductConfigurationStored(
    const tolvan::product_management::ProductConfiguration& configuration)
{
    m_services.notifications.enqueue(makeCoreNotification<ProductDataListener>(
        [configuration](ProductDataListener* listener) { listener->onProductConfigurationStored(configuration); }));
}

void ClientCoreProductOperations::handleBuildsListUpdate(const tolvan::content_system::BuildsList& buildsList)
{
    // An empty list is dropped, so listeners do not mistake it for news about builds and need no
    // check of their own.
    if (buildsList.isEmpty()) {
        return;
    }
    m_services.notifications.enqueue(makeCoreNotification<ProductDataListener>(
        [buildsList](ProductDataListener* listener) { listener->onBuildsListFetched(buildsList); }));
}

void ClientCoreProductOperations::handleProductStateChanged(const ProductId& productId)
{
    // Carries the id only. A listener that needs the new state has to read it itself, and may then
    // see a later one than the change that caused this call.
    m_services.notifications.enqueue(makeCoreNotification<ProductSyncListener>(
        [productId](ProductSyncListener* listener) { listener->onProductStateChanged(productId); }));
}

// Clears both remembered events before scheduling, so the new check does not start with the
// earlier connection failure or the recent check still on record. Scheduling first could let the
// check run while they are still set.
void ClientCoreProductOperations::retryProductSync(const ProductId& productId)
{
    using tolvan::client_application::ProductEvent;
    tolvan::client_application::ProductEventProvider events(productId);
    events.clearEvent(ProductEvent::InstallationFailedDueToConnectionProblem);
    events.clearEvent(ProductEvent::RecentlyChecked);
    scheduleSingleProductCheckTask("retrying product synchronisation", productId,
                                   tolvan::product_management::UpdateCheckMode::ForceUpdate);
}

}  // namespace TolvanClient
