#pragma once

#include "communication/AbstractMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/Optional.h"

#include <string>
#include <vector>

namespace tolvan::communication {

// Hears which push-message types the page subscribes to.
class FrontendToPusherMonitor : public virtual AbstractMonitor {
public:
    ~FrontendToPusherMonitor() override;
    virtual void handleSubscribeToTypes(const std::vector<std::string>& types) = 0;
};

// Hears the push messages and the connection state of the push channel.
class PusherToFrontendMonitor : public virtual AbstractMonitor {
public:
    ~PusherToFrontendMonitor() override;
    virtual void handleMessageFromPusher(const std::string& type, const std::string& content,
                                         const fundamentals::Optional<unsigned long long>& id) = 0;
    virtual void handlePusherConnected() = 0;
    virtual void handlePusherDisconnected() = 0;
};

// Publishes, on the bus, the page's push-message subscriptions. Main thread only.
class FrontendToPusherPublisher : private ClientMonitorRegistry {
public:
    FrontendToPusherPublisher();
    ~FrontendToPusherPublisher() override;

    void publishSubscribeToTypes(const std::vector<std::string>& types);
};

// Publishes, on the bus, what the push channel received and its connection state. Main thread only.
class PusherToFrontendPublisher : private ClientMonitorRegistry {
public:
    PusherToFrontendPublisher();
    ~PusherToFrontendPublisher() override;

    void publishMessageFromPusher(const std::string& type, const std::string& content,
                                  const fundamentals::Optional<unsigned long long>& id);
    void publishPusherConnected();
    void publishPusherDisconnected();
};

}  // namespace tolvan::communication
