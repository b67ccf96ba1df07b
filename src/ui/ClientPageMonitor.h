#pragma once

#include "communication/AbstractMonitor.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/Optional.h"
#include "ui/LauncherModeProduct.h"

#include <deque>
#include <string>

namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace tolvan::ui {

// Told on the main thread when the client page is ready for its start data: the details of the
// installed products, the launcher-mode product, the API status and the page's start argument.
class ClientPageMonitor : public virtual communication::AbstractMonitor {
public:
    ~ClientPageMonitor() override = default;
    virtual void handleClientPageInitialize(const std::deque<website_data_legacy::ProductDetails>& details,
                                            const fundamentals::Optional<LauncherModeProduct>& launcherModeProduct,
                                            connectivity::ApiStatus apiStatus,
                                            const fundamentals::Optional<std::string>& startArgument) = 0;
};

}  // namespace tolvan::ui
