#pragma once

#include "client_core/ListenerBase.h"

#include <cstdint>

namespace tolvan::connectivity {
enum class ApiStatus : std::int32_t;
}

namespace tolvan::fundamentals {
class PauseState;
}

namespace TolvanClient {

struct InitializationData;

// The core's status: API status, internet connection, pause state, the end of its initialisation
// and, last of all, the end of its shut-down preparation. Delivered on the main thread. Producers
// send the last two through coreInitialized() and shutdownPreparationComplete(), which note that
// they arrived before calling the listener, so the listener sees its own flag already set.
class CoreStatusListener : public virtual ListenerBase {
public:
    ~CoreStatusListener() override;
    virtual void onApiStatusChanged(const tolvan::connectivity::ApiStatus& status) = 0;
    virtual void onInternetConnectionStateChanged(const bool& connected) = 0;
    virtual void onPauseStateChanged(const tolvan::fundamentals::PauseState& state) = 0;
    virtual void onCoreInitialized(const InitializationData& data) = 0;
    virtual void onShutdownPreparationComplete() = 0;

    void coreInitialized(const InitializationData& data);
    void shutdownPreparationComplete();

    bool coreInitializedReceived() const { return m_coreInitializedReceived; }
    bool shutdownPreparationCompleteReceived() const { return m_shutdownPreparationCompleteReceived; }

private:
    // Main thread only, like every listener operation.
    bool m_coreInitializedReceived = false;
    bool m_shutdownPreparationCompleteReceived = false;
};

}  // namespace TolvanClient
