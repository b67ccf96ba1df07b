/*
 * Interface through which fetched product data reaches its receivers. A receiver derives from the
 * listener and overrides the pure virtual methods; data comes by const reference, so what is to
 * outlast the call must be copied.
 */
#pragma once

#include "client_core/ListenerBase.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <deque>
#include <string>

namespace tolvan::website_data_legacy {
// Forward declarations are enough while the callbacks take these types by reference; an
// implementer that reads them includes their headers.
struct ProductDetails;
}

namespace tolvan::content_system {
class BuildsList;
}

namespace tolvan::product_management {
class ProductConfiguration;
}

namespace TolvanClient {

// Product details, builds lists and stored product configurations for the pages and the overlay,
// delivered on the main thread.
class ProductDataListener : public virtual ListenerBase {
public:
    ~ProductDataListener() override;
    virtual void onProductDetailsFetched(const tolvan::website_data_legacy::ProductDetails& details, bool flag) = 0;
    virtual void
    onProductDetailsFetchedForOverlay(const std::deque<tolvan::website_data_legacy::ProductDetails>& details,
                                      unsigned int requestId) = 0;
    // The details may be absent here, unlike in onProductDetailsFetchedForOverlay, so an
    // implementer tests the Optional before reading it.
    virtual void onProductDetailsFetchedForOverlayInit(
        const tolvan::fundamentals::ProductId& productId,
        const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>& details, bool flag,
        const std::string& text) = 0;
    virtual void onBuildsListFetched(const tolvan::content_system::BuildsList& buildsList) = 0;
    virtual void
    onProductConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration) = 0;
};

}  // namespace TolvanClient
