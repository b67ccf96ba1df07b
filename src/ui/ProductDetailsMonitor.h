#pragma once

#include "communication/AbstractMonitor.h"

namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace tolvan::ui {

// Told on the main thread when product details have arrived for the pages; the flag is the one the
// requester gave.
class ProductDetailsMonitor : public virtual communication::AbstractMonitor {
public:
    ~ProductDetailsMonitor() override = default;
    virtual void handleProductDetailsAvailable(const website_data_legacy::ProductDetails& details, bool flag) = 0;
};

}  // namespace tolvan::ui
