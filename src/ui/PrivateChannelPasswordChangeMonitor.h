#pragma once

#include "communication/AbstractMonitor.h"
#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::fundamentals {
class ProductId;
}

namespace tolvan::ui {

// Told on the main thread when the user typed (or cleared, with an empty optional) the password of
// a game's private branches on its page. The password is a secret: implementations never log it.
class PrivateChannelPasswordChangeMonitor : public virtual communication::AbstractMonitor {
public:
    ~PrivateChannelPasswordChangeMonitor() override = default;
    virtual void handlePrivateChannelPasswordChange(const fundamentals::ProductId& productId,
                                                    const fundamentals::Optional<std::string>& password) = 0;
};

}  // namespace tolvan::ui
