#pragma once

#include "communication/AbstractMonitor.h"
#include "communication/ClientMonitorRegistry.h"

#include <QObject>

namespace tolvan::authentication {

// The user's online state as other components ask it.
class UserOnlineState : public QObject {
    Q_OBJECT

public:
    ~UserOnlineState() override;
    virtual bool isUserLoggedIn() = 0;
    virtual bool isUserLoggedInAndOnline() = 0;
    virtual bool isOffline() = 0;
};

// Told on the main thread when the HTTP layer has lost the user's authentication.
class UserAuthenticationStateMonitor : public virtual communication::AbstractMonitor {
public:
    ~UserAuthenticationStateMonitor() override;
    virtual void handleAuthLost() = 0;
};

// Queues the loss of authentication for every UserAuthenticationStateMonitor.
class UserAuthenticationStatePublisher {
public:
    void publishAuthLost();
};

}  // namespace tolvan::authentication
