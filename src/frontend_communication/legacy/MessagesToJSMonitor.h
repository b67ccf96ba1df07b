#pragma once

#include "browser/internals/engine/BrowserHandle.h"
#include "communication/AbstractMonitor.h"

#include <string>

namespace tolvan::frontend_communication::legacy {

// Receives every page-bound text and injection of the process (each bridge forwards those of its
// own browser), in the registry's service step on the main thread.
class MessagesToJSMonitor : public virtual communication::AbstractMonitor {
public:
    virtual void handleSendToJs(const browser::internals::engine::BrowserPtr& /*browser*/, const std::string& /*text*/)
    {
    }
    virtual void handleInjectIntoJs(const browser::internals::engine::BrowserPtr& /*browser*/,
                                    const std::string& /*name*/, const std::string& /*data*/)
    {
    }
};

}  // namespace tolvan::frontend_communication::legacy
