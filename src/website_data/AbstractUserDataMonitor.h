#pragma once

#include "communication/AbstractMonitor.h"

namespace tolvan::authentication {
struct SignInResult;
}

namespace tolvan::website_data {

// Told on the main thread after a sign-in, a loss of authentication and a failed sign-in.
class AbstractUserDataMonitor : public virtual communication::AbstractMonitor {
public:
    ~AbstractUserDataMonitor() override = default;
    virtual void handleSignIn(const authentication::SignInResult& result) = 0;
    virtual void handleAuthLost() = 0;
    virtual void handleSignInFailed() = 0;
};

}  // namespace tolvan::website_data
