#include "browser/MessagesToJsPublisher.h"

#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/legacy/MessagesToJSMonitor.h"

namespace tolvan::browser {

void MessagesToJsPublisher::publishSendToJs(const internals::engine::BrowserPtr& browser, const std::string& text) const
{
    communication::ClientMonitorRegistry::Instance().push(
        [browser, text](communication::AbstractMonitor* monitor) {
            if (auto* bridge = dynamic_cast<frontend_communication::legacy::MessagesToJSMonitor*>(monitor)) {
                bridge->handleSendToJs(browser, text);
            }
        },
        typeid(MessagesToJsPublisher));
}

void MessagesToJsPublisher::publishInjectIntoJs(const internals::engine::BrowserPtr& browser, const std::string& id,
                                                const std::string& data) const
{
    communication::ClientMonitorRegistry::Instance().push(
        [browser, id, data](communication::AbstractMonitor* monitor) {
            if (auto* bridge = dynamic_cast<frontend_communication::legacy::MessagesToJSMonitor*>(monitor)) {
                bridge->handleInjectIntoJs(browser, id, data);
            }
        },
        typeid(MessagesToJsPublisher));
}

}  // namespace tolvan::browser
