#pragma once

#include "fundamentals/ProductId.h"
#include "website_data_content/InstallationData.h"
#include "website_data_legacy/ProductDetails.h"

namespace TolvanClient::ContentSystem::Tasks::internals {

// Fits the estimated sizes to the languages the product details offer: a build of one language
// whose details offer several is installed in one language and switched inside the game, so each
// offered language gets the build's sizes. False, with the result NoMatchingDepots, when no size
// was estimated.
bool reconcileInstallationLanguages(tolvan::website_data::InstallationData& data,
                                    const tolvan::website_data_legacy::ProductDetails& details,
                                    const tolvan::fundamentals::ProductId& productId);

}  // namespace TolvanClient::ContentSystem::Tasks::internals
