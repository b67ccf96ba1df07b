/*
 * Supplies the cloud-saves synchroniser with plain functions that look up the user, the installed
 * product, its configuration, its authorization and the feature setting at the moment of the call.
 * cloudSavesProviders bundles their addresses. The two database readers share one pattern: open a
 * session, tolerate a missing row, and turn a failed read into a logged error and an empty object,
 * so that a broken record does not stop the caller.
 */
#include "client_core/ClientCoreProviders.h"

#include "error_handling/TracedError.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "preferences/ProductConfigurationOverride.h"
#include "product_management/InstallationConfiguration.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "website_data/ProductAuthorization.h"
#include "website_data/UserDataMonitor.h"

#include <chrono>
#include <exception>

namespace TolvanClient::core_providers {

using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductConfiguration;
using tolvan::service_library::Logger;

unsigned long long userIdProvider()
{
    return tolvan::website_data::UserDataMonitor::Instance().userId();
}

tolvan::fundamentals::Optional<tolvan::product_management::InstalledProduct>
installedProductProvider(const ProductId& productId)
{
    auto& products = tolvan::product_management::InstalledProducts::Instance();
    // Spares the common case of an uninstalled product the cost of an exception; the try below is
    // still needed because the two calls are separate.
    if (!products.hasProduct(productId)) {
        return tolvan::fundamentals::nullOpt;
    }
    try {
        return products.product(productId);
    } catch (const std::exception&) {
        // Removed between the two reads: no longer installed.
        return tolvan::fundamentals::nullOpt;
    }
}

ProductConfiguration productConfigurationProvider(const ProductId& productId)
{
    // Thrown for an entry without a "MacOS" object: that reaches the caller.
    const auto override = tolvan::preferences::config_preferences::overrideProductConfiguration(productId);
    // A null configuration is how the lookup says there is no override for this product; the
    // database is then read directly.
    if (!override.configuration.isNull()) {
        Logger::Info("Using local override of product configuration for '{}'.", productId.str());
        // A failure in either the installation part or the configuration itself drops the whole
        // override: control leaves the try and goes on to the database, so the two sources are not
        // mixed.
        try {
            tolvan::fundamentals::Optional<tolvan::product_management::InstallationConfiguration> installation;
            if (override.installation.hasValue()) {
                installation =
                    tolvan::product_management::InstallationConfiguration::fromJson(productId, *override.installation);
            }
            // The override carries no stored time, so it is stamped with the current one, cut down
            // to whole microseconds: 1.2345678 s becomes 1.234567 s. Two calls therefore give
            // different stamps.
            return ProductConfiguration(
                productId, override.configuration, installation,
                std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
        } catch (const std::exception& error) {
            Logger::Warning("Invalid local override of product configuration for '{}': {}. Retrieving from database.",
                            productId.str(), tolvan::error_handling::shortErrorMessage(error));
        }
    }
    Logger::Debug("Retrieving product configuration for '{}' from database.", productId.str());
    ProductConfiguration configuration(productId);
    try {
        tolvan::product_storage::tolvan_db::TolvanDb database("productConfigurationProvider retrieve config");
        // A product never configured has nothing to read: not a failure.
        database.session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> configuration;
        // Released inside the try, so that an exception from the release itself is also caught and
        // logged here.
        database.release();
        return configuration;
    } catch (const std::exception& error) {
        Logger::Error("ProductConfiguration has failed to be deserialized. Product '{}', error: {}", productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
        // A new object is returned because the one being read may already be partly filled when
        // the error comes.
        return ProductConfiguration(productId);
    }
}

tolvan::website_data::ProductAuthorization productAuthorizationProvider(const ProductId& productId)
{
    // Made with the product's id before the read: when there is no row, the object is returned as
    // constructed.
    tolvan::website_data::ProductAuthorization authorization(productId);
    try {
        tolvan::product_storage::tolvan_db::TolvanDb database("productAuthorizationProvider retrieve config");
        database.session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> authorization;
        database.release();
        return authorization;
    } catch (const std::exception& error) {
        // The error names the product and what failed, never the credentials read so far.
        Logger::Error("ProductAuthorization has failed to be deserialized. Product '{}', error: {}", productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
        return tolvan::website_data::ProductAuthorization(productId);
    }
}

bool isGlobalCloudStorageEnabledChecker()
{
    // Read on each call, so a changed setting counts from the next question on.
    return tolvan::preferences::Preferences::Instance().featureCloudSaves();
}

tolvan::cloud_storage::CloudSavesSynchronizerFacade::Providers cloudSavesProviders()
{
    // Matched by position with the fields of Providers, so the order must follow that struct.
    return {&userIdProvider, &installedProductProvider, &productConfigurationProvider, &productAuthorizationProvider,
            &isGlobalCloudStorageEnabledChecker};
}

}  // namespace TolvanClient::core_providers
