#pragma once

#include "fundamentals/Optional.h"
#include "offline_products/ProductsInstalledExternally.h"

#include <string>

namespace tolvan {

// The command line's one-shot registration of a product to be installed, without the interface:
// brings the databases up, stores the product as waiting for its installation into the folder,
// and withdraws again. A language code that is not known falls back to the default client
// language. Returns what the registration answered; the job list is not touched.
offline_products::AddOfflineProductResult
addProductToInstallWithSerialize(const std::string& productId, const std::string& installationFolder,
                                 const std::string& languageCode, const std::string& gameName,
                                 const fundamentals::Optional<std::string>& branch,
                                 const fundamentals::Optional<std::string>& branchPassword);

}  // namespace tolvan
