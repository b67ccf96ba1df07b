#pragma once

#include "communication/ActionPublisher.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

namespace tolvan::frontend_communication {

// The pages' own usage events: "MetricsEvent" becomes one FrontendMetricsAction for the metrics
// manager. Never answers the page. Main thread only.
class MetricsCommandHandler : public CommandHandler, public communication::ActionPublisher {
public:
    explicit MetricsCommandHandler(MessageSender& messageSender);
    ~MetricsCommandHandler() override;

    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;

    // "eventType" and "date" (numbers and booleans taken as their text) are required; "data" counts
    // only when it is an object. Any failure is an Error line and publishes nothing.
    void onMetricsEvent(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

}  // namespace tolvan::frontend_communication
