#pragma once

#include "browser/WebContent.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "website_data/AbstractUserDataMonitor.h"

#include <cstdint>
#include <map>
#include <memory>

namespace tolvan::backend_apis {

// Reloads the frames whose pages met an expired token once a new token is there, and clears the
// campaign parameters kept for the log-in after a successful sign-in. Main thread only.
class LoginStateHandler : public communication::ActionMonitor,
                          public communication::ActionVisitor,
                          public website_data::AbstractUserDataMonitor {
public:
    ~LoginStateHandler() override;

    void handleAction(const communication::Action& action) override;
    void handleSignIn(const authentication::SignInResult& result) override;
    void handleAuthLost() override;
    void handleSignInFailed() override;
    using communication::ActionVisitor::visit;
    void visit(const AccessTokenRefreshedAction& action) override;
    void visit(const browser::QovAccessTokenExpiredForWebContentAction& action) override;

    std::size_t framesWithExpiredTokenCount() const { return m_framesWithExpiredToken.size(); }

private:
    std::map<std::uint64_t, std::unique_ptr<browser::WebContent>> m_framesWithExpiredToken;
};

}  // namespace tolvan::backend_apis
