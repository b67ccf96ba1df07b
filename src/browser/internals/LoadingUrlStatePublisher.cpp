#include "browser/internals/LoadingUrlStatePublisher.h"

#include "communication/ClientMonitorRegistry.h"

namespace tolvan::browser::internals {

void LoadingUrlStatePublisher::publishLoadPageSucceeded(const std::string& url, std::uint32_t statusCode) const
{
    communication::ClientMonitorRegistry::Instance().push(
        [url, statusCode](communication::AbstractMonitor* monitor) {
            if (auto* loadMonitor = dynamic_cast<LoadPageResultMonitor*>(monitor)) {
                loadMonitor->handleLoadPageSucceeded(url, statusCode);
            }
        },
        typeid(LoadingUrlStatePublisher));
}

void LoadingUrlStatePublisher::publishLoadPageFailed(const std::string& url, const std::string& errorText,
                                                     std::uint32_t errorCode) const
{
    communication::ClientMonitorRegistry::Instance().push(
        [url, errorText, errorCode](communication::AbstractMonitor* monitor) {
            if (auto* loadMonitor = dynamic_cast<LoadPageResultMonitor*>(monitor)) {
                loadMonitor->handleLoadPageFailed(url, errorText, errorCode);
            }
        },
        typeid(LoadingUrlStatePublisher));
}

}  // namespace tolvan::browser::internals
