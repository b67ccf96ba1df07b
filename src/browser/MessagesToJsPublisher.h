#pragma once

#include "browser/internals/engine/BrowserHandle.h"

#include <string>

namespace tolvan::browser {

// Queues texts and injections for a page, with copies of their arguments, for every page bridge
// (MessagesToJSMonitor); the bridge of the addressed browser sends them. Holds nothing. Main
// thread only.
class MessagesToJsPublisher {
public:
    void publishSendToJs(const internals::engine::BrowserPtr& browser, const std::string& text) const;
    void publishInjectIntoJs(const internals::engine::BrowserPtr& browser, const std::string& id,
                             const std::string& data) const;
};

}  // namespace tolvan::browser
