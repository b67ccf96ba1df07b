/*
 * Stores a product's switches for cloud storage, overlay and automatic update in its
 * installed-product record and reports success as a bool. The overlay and update switches share
 * one template that locks the product, reads the record, changes one setting and writes it back.
 * The cloud switch takes a longer path: it fetches the product's configuration, may queue a
 * synchronisation of the saves, and then locks and stores. Standard exceptions on either path end
 * as a log entry and false, so a caller learns of such a failure from the return value alone.
 */
#include "client_core/ClientCoreGames.h"

#include "cloud_storage/CloudSyncAttribute.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <exception>
#include <utility>

namespace TolvanClient {

namespace {
using tolvan::service_library::Logger;
}  // namespace

// The fetch comes before the lock, so a slow answer from the network does not keep the product
// locked. The synchronisation is also queued before the lock and the store, so a false result does
// not mean that none was started.
bool ClientCoreGames::cloudStorageSettingChange(const ProductId& productId, bool enabled)
{
    try {
        // This is a local copy: the new switch reaches the index only through the store at the
        // end.
        auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);
        product.settings.cloudStorageEnabled = enabled;
        tolvan::product_management::ProductConfiguration configuration(productId);
        {
            tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::cloudStorageSettingChange for product " +
                                                                  productId.str());
            const auto authorization = tolvan::website_data::tryLoadAuthorisedProduct(database.session(), productId);
            if (authorization) {
                // The retrieval runs inside this call and not on a runner, so the caller waits for
                // its answer.
                tolvan::website_data::ProductConfigurationRetrieval retrieval(
                    m_services.requestSender, tolvan::fundamentals::AbortSignal::nonAbortable_);
                configuration = retrieval.retrieve(database.session(), productId, authorization->clientId(),
                                                   authorization->clientSecret());
            } else {
                Logger::Warning(
                    "Failed to retrieve product auth info for '{}' after cloud storage setting was changed.",
                    productId.str());
            }
            database.release();
        }
        // The new value is passed in directly because the index still holds the old one at this
        // point. Support comes from the configuration just fetched, not from the one in the stored
        // record.
        if (tolvan::cloud_storage::isCloudStorageEnabled(
                configuration.isCloudSavesSupported(), enabled,
                tolvan::preferences::Preferences::Instance().featureCloudSaves())) {
            // The synchronisation fetches the configuration itself; it gets the product as stored
            // before this change, with the new switch.
            synchronizeSavesAsync({product});
        }
        product.configuration = std::move(configuration);
        // The store takes the lock as an argument, so the lock has to be acquired first. It is
        // declared before the connection and therefore outlives it: the connection is closed
        // first, then the lock is given up.
        const auto lock =
            tolvan::product_management::ProductLocker::Instance().lock(productId, "cloudStorageSettingChange");
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::cloudStorageSettingChange");
        tolvan::product_management::InstalledProducts::Instance().store(product, lock, database.session());
        database.release();
        return true;
    } catch (const tolvan::product_management::ProductNotFoundError&) {
        // The specific handlers stand before the general one, which would otherwise take their
        // errors too and log a missing product or a held lock as an error.
        Logger::Warning("Can't persist user cloud storage settings because product '{}' cannot be found",
                        productId.str());
    } catch (const tolvan::product_management::ProductLockError& error) {
        Logger::Info("Unable to lock product '{}': {}", productId.str(),
                     tolvan::error_handling::shortErrorMessage(error));
    } catch (const std::exception& error) {
        Logger::Error("ClientCore::cloudStorageSettingChange failed to serialize product '{}' to index; {}",
                      productId.str(), tolvan::error_handling::shortErrorMessage(error));
    }
    return false;
}

namespace {

// Stores one switch of a product's settings under the product's lock; false (logged) when the
// product is gone, locked or the record cannot be written.
template <typename Change>
bool storeProductSettingChange(const tolvan::fundamentals::ProductId& productId, const char* what,
                               const char* operation, Change change)
{
    try {
        // Locking before the read keeps the whole read, change and write under one lock, so
        // another holder of the lock cannot alter the record in between.
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(productId, operation);
        auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);
        change(product.settings);
        // One operation text serves the lock, the connection name and the error log:
        // "overlaySettingChange" gives the connection "ClientCore::overlaySettingChange".
        tolvan::product_storage::tolvan_db::TolvanDb database(std::string("ClientCore::") + operation);
        tolvan::product_management::InstalledProducts::Instance().store(product, lock, database.session());
        database.release();
        return true;
    } catch (const tolvan::product_management::ProductNotFoundError&) {
        Logger::Warning("Can't persist user {} settings because product '{}' cannot be found", what, productId.str());
    } catch (const tolvan::product_management::ProductLockError& error) {
        Logger::Info("Unable to lock product '{}': {}", productId.str(),
                     tolvan::error_handling::shortErrorMessage(error));
    } catch (const std::exception& error) {
        Logger::Error("ClientCore::{} failed to serialize product '{}' to index; {}", operation, productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    }
    return false;
}

}  // namespace

bool ClientCoreGames::overlaySettingChange(const ProductId& productId, bool enabled)
{
    // The two texts differ in use: "overlay" completes the sentence logged for a missing product,
    // while "overlaySettingChange" names the operation.
    return storeProductSettingChange(productId, "overlay", "overlaySettingChange",
                                     [enabled](auto& settings) { settings.overlayEnabled = enabled; });
}

bool ClientCoreGames::autoUpdateSettingChange(const ProductId& productId, bool enabled)
{
    return storeProductSettingChange(productId, "automatic update", "autoUpdateSettingChange",
                                     [enabled](auto& settings) { settings.autoUpdateEnabled = enabled; });
}

}  // namespace TolvanClient
