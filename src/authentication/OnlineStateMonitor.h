#pragma once

#include "authentication/OnlineState.h"
#include "authentication/UserOnlineState.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/Singleton.h"

#include <mutex>

namespace tolvan::authentication {

// The process-wide online state of the user: signed in and online, signed in but offline, signed
// out. Follows sign-in results, connectivity changes and the loss of authentication, and publishes
// every change. Queries may come from any thread.
class OnlineStateMonitor : public fundamentals::Singleton<OnlineStateMonitor>,
                           public UserAuthenticationStateMonitor,
                           public UserOnlineState,
                           public communication::ActionMonitor,
                           public communication::ActionVisitor {
public:
    ~OnlineStateMonitor() override;

    void initialize(bool authorized);
    OnlineState state() const;
    bool hasSignInFailed() const;
    void handleSignInSuccess();
    void handleSignInFailure();

    void handleAuthLost() override;
    bool isUserLoggedIn() override;
    bool isUserLoggedInAndOnline() override;
    bool isOffline() override;
    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::InternetConnectivityChangedAction& action) override;

private:
    friend class fundamentals::Singleton<OnlineStateMonitor>;
    OnlineStateMonitor();

    // Takes the held lock; logs and publishes without it.
    void setState(OnlineState newState, std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    OnlineState m_state = OnlineState::Undefined;
    bool m_signInFailed = false;
    communication::ActionPublisher m_publisher;
};

}  // namespace tolvan::authentication

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::authentication::OnlineStateMonitor, std::mutex>;
