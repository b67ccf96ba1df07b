#include "frontend_communication/legacy/MessagesFromJSMonitor.h"

#include "communication/ClientMonitorRegistry.h"

namespace tolvan::frontend_communication::legacy {

void MessagesFromJSPublisher::publishMessageFromBrowser(int browserId, const std::string& text) const
{
    communication::ClientMonitorRegistry::Instance().push(
        [browserId, text](communication::AbstractMonitor* monitor) {
            if (auto* pages = dynamic_cast<MessagesFromJSMonitor*>(monitor)) {
                pages->handleMessageFromJs(browserId, text);
            }
        },
        typeid(MessagesFromJSPublisher));
}

void MessagesFromJSPublisher::publishTopFrameLoaded(int browserId) const
{
    communication::ClientMonitorRegistry::Instance().push(
        [browserId](communication::AbstractMonitor* monitor) {
            if (auto* pages = dynamic_cast<MessagesFromJSMonitor*>(monitor)) {
                pages->handleTopFrameLoaded(browserId);
            }
        },
        typeid(MessagesFromJSPublisher));
}

}  // namespace tolvan::frontend_communication::legacy
