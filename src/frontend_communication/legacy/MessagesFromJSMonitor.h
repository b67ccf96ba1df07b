#pragma once

#include "communication/AbstractMonitor.h"

#include <string>

namespace tolvan::frontend_communication::legacy {

// Receives the pages' messages and top-frame loads by browser identifier, in the registry's
// service step on the main thread.
class MessagesFromJSMonitor : public virtual communication::AbstractMonitor {
public:
    virtual void handleMessageFromJs(int /*browserId*/, const std::string& /*text*/) {}
    virtual void handleTopFrameLoaded(int /*browserId*/) {}
};

// Queues page messages and top-frame loads, with copies of their texts, for every
// MessagesFromJSMonitor. Holds nothing. Main thread only.
class MessagesFromJSPublisher {
public:
    void publishMessageFromBrowser(int browserId, const std::string& text) const;
    void publishTopFrameLoaded(int browserId) const;
};

}  // namespace tolvan::frontend_communication::legacy
