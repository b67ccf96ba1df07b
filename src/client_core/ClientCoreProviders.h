#pragma once

#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "fundamentals/Optional.h"

namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::product_management {
class InstalledProduct;
class ProductConfiguration;
}  // namespace tolvan::product_management
namespace tolvan::website_data {
class ProductAuthorization;
}

// What the cloud-saves synchroniser reads of the signed-in session when it needs it. Each function
// touches only process-wide objects that guard themselves and database sessions of its own, so any
// thread may call it; none keeps state.
namespace TolvanClient::core_providers {

// The signed-in user's id, 0 while nobody is signed in.
unsigned long long userIdProvider();
// A copy of the installed product; empty when it is not installed.
tolvan::fundamentals::Optional<tolvan::product_management::InstalledProduct>
installedProductProvider(const tolvan::fundamentals::ProductId& productId);
// The local override of "config.json" when there is one that builds, else the stored configuration;
// the empty configuration when neither is there or the stored one cannot be read. An override
// entry without a "MacOS" object throws.
tolvan::product_management::ProductConfiguration
productConfigurationProvider(const tolvan::fundamentals::ProductId& productId);
// The product's stored client credentials; the empty authorization when there are none or they
// cannot be read. The credentials are never logged.
tolvan::website_data::ProductAuthorization
productAuthorizationProvider(const tolvan::fundamentals::ProductId& productId);
bool isGlobalCloudStorageEnabledChecker();

// The five, as the facade takes them.
tolvan::cloud_storage::CloudSavesSynchronizerFacade::Providers cloudSavesProviders();

}  // namespace TolvanClient::core_providers
