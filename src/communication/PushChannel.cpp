/*
 * Carries push-channel traffic between the page and the pusher over the same bus as the actions.
 * Each publish method queues a closure that later picks the monitors of its interface by
 * dynamic_cast and calls the matching handler; nothing is delivered before the next service pass.
 */
#include "communication/PushChannel.h"

namespace tolvan::communication {

FrontendToPusherMonitor::~FrontendToPusherMonitor() = default;

PusherToFrontendMonitor::~PusherToFrontendMonitor() = default;

FrontendToPusherPublisher::FrontendToPusherPublisher() = default;

FrontendToPusherPublisher::~FrontendToPusherPublisher() = default;

void FrontendToPusherPublisher::publishSubscribeToTypes(const std::vector<std::string>& types)
{
    // Goes to the shared instance, not to the queue this publisher inherits from its private base.
    // The list is captured by value because the caller's vector may be gone at delivery.
    Instance().push(
        [types](AbstractMonitor* monitor) {
            if (auto* target = dynamic_cast<FrontendToPusherMonitor*>(monitor)) {
                target->handleSubscribeToTypes(types);
            }
        },
        typeid(FrontendToPusherPublisher));
}

PusherToFrontendPublisher::PusherToFrontendPublisher() = default;

PusherToFrontendPublisher::~PusherToFrontendPublisher() = default;

void PusherToFrontendPublisher::publishMessageFromPusher(const std::string& type, const std::string& content,
                                                         const fundamentals::Optional<unsigned long long>& id)
{
    // All three arguments are copied into the closure, and each receiving monitor gets references
    // to those same copies, valid only during its handler unless it copies them.
    Instance().push(
        [type, content, id](AbstractMonitor* monitor) {
            if (auto* target = dynamic_cast<PusherToFrontendMonitor*>(monitor)) {
                target->handleMessageFromPusher(type, content, id);
            }
        },
        typeid(PusherToFrontendPublisher));
}

void PusherToFrontendPublisher::publishPusherConnected()
{
    // Connection changes share the queue with messages, so a monitor hears them in the order they
    // were published.
    Instance().push(
        [](AbstractMonitor* monitor) {
            if (auto* target = dynamic_cast<PusherToFrontendMonitor*>(monitor)) {
                target->handlePusherConnected();
            }
        },
        typeid(PusherToFrontendPublisher));
}

void PusherToFrontendPublisher::publishPusherDisconnected()
{
    Instance().push(
        [](AbstractMonitor* monitor) {
            if (auto* target = dynamic_cast<PusherToFrontendMonitor*>(monitor)) {
                target->handlePusherDisconnected();
            }
        },
        typeid(PusherToFrontendPublisher));
}

}  // namespace tolvan::communication
