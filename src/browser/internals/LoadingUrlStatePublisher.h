#pragma once

#include "communication/AbstractMonitor.h"

#include <cstdint>
#include <string>

namespace tolvan::browser::internals {

// Receives page-load results in the registry's service step on the main thread.
class LoadPageResultMonitor : public virtual communication::AbstractMonitor {
public:
    virtual void handleLoadPageSucceeded(const std::string& /*url*/, std::uint32_t /*statusCode*/) {}
    virtual void handleLoadPageFailed(const std::string& /*url*/, const std::string& /*errorText*/,
                                      std::uint32_t /*errorCode*/)
    {
    }
};

// Queues page-load results, with copies of their texts, for every LoadPageResultMonitor. Holds
// nothing. Main thread only.
class LoadingUrlStatePublisher {
public:
    void publishLoadPageSucceeded(const std::string& url, std::uint32_t statusCode) const;
    void publishLoadPageFailed(const std::string& url, const std::string& errorText, std::uint32_t errorCode) const;
};

}  // namespace tolvan::browser::internals
