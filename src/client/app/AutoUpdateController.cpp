/*
 * Carries a switch of the global setting over to the installed products, one after the other,
 * through a single database handle. Errors are caught at two levels: those of deleting or storing
 * one product are logged and the loop goes on, while a failure to open or release the database
 * ends the whole pass. A check is requested only for a product whose changed settings were stored.
 */
#include "client/app/AutoUpdateController.h"

#include "error_handling/TracedError.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_storage/TolvanDb.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/EntryOperations.h"

#include <QMetaType>

#include <exception>
#include <vector>

namespace tolvan::client::app {

using error_handling::shortErrorMessage;
using product_management::InstalledProduct;
using service_library::Logger;

namespace {

// Names this class as the owner both of the database handle and of the product locks.
constexpr const char* autoUpdateControllerOwner = "AutoUpdateController";

}  // namespace

AutoUpdateController::AutoUpdateController(QObject* parent) : QObject(parent)
{
    // A queued connection copies the signal's argument and needs its type registered under the
    // name used in the signal's signature.
    qRegisterMetaType<fundamentals::ProductId>(productIdMetaTypeName);
}

AutoUpdateController::~AutoUpdateController() = default;

void AutoUpdateController::onFeatureAutoUpdateGamesChanged(bool enabled)
{
    // This is a copy of the list, so changes to a product here reach the shared list only through
    // store().
    std::vector<InstalledProduct> products = product_management::InstalledProducts::Instance().products();
    try {
        product_storage::tolvan_db::TolvanDb db(autoUpdateControllerOwner);
        for (InstalledProduct& product : products) {
            if (enabled) {
                onGlobalSettingReEnabled(db.session(), product);
                continue;
            }
            // A row that cannot be deleted keeps that one product postponed; the others are still
            // cleared.
            try {
                sql_fundamentals::deleteEntry(db.session(),
                                              product_update_delaying::DelayedAutoUpdate(product.productId()));
            } catch (const std::exception& error) {
                Logger::Error("AutoUpdateController failed to forget the delayed automatic update of product '{}'. {}",
                              product.productId().str(), shortErrorMessage(error));
            }
        }
        // An exception that leaves the loop skips this release.
        db.release();
    } catch (const std::exception& error) {
        // A slot has no caller to hand the failure to: what was not committed stays as it was.
        Logger::Error("AutoUpdateController failed to apply the automatic updates setting. {}",
                      shortErrorMessage(error));
    }
}

void AutoUpdateController::onGlobalSettingReEnabled(sql_fundamentals::DatabaseSession& session,
                                                    InstalledProduct& product)
{
    // The product's own setting wins over the global one: its pinned build stays, and nothing is
    // stored or scheduled.
    if (!product.settings.autoUpdateEnabled) {
        return;
    }
    // Cleared before store(), so that the stored settings no longer hold the pin. The change is
    // made in the caller's object and stays there even if storing fails.
    product.settings.selectedBuildId.reset();
    const std::string productId = product.productId().str();
    try {
        // The lock is needed by store() and lives until the end of the try block, so it is out of
        // scope before the signal below is emitted.
        const product_management::ProductLock lock =
            product_management::ProductLocker::Instance().lock(product.productId(), autoUpdateControllerOwner);
        product_management::InstalledProducts::Instance().store(product, lock, session);
    } catch (const product_management::ProductNotFoundError&) {
        // The list was copied earlier, so a product may be gone by the time it is stored.
        Logger::Warning("Can't persist user auto-update settings because product {} cannot be found", productId);
        return;
    } catch (const product_management::ProductLockError& error) {
        Logger::Warning("Unable to lock product '{}': {}", productId, shortErrorMessage(error));
        return;
    } catch (const std::exception& error) {
        Logger::Error("AutoUpdateController failed to serialize product '{}' to database. {}", productId,
                      shortErrorMessage(error));
        return;
    }
    // Every catch above returns, so no check is requested while the stored product may still carry
    // its pinned build.
    emit scheduleSingleProductCheckTask(product.productId());
}

}  // namespace tolvan::client::app
