#pragma once

#include "communication/ActionPublisher.h"
#include "fundamentals/SupportedPlatform.h"

namespace tolvan::user_library::internals {

// Shared (through a shared pointer) by the operations that apply one platform's subscription
// changes: when the last of them lets it go, it publishes SubscriptionLibraryOperationsFinishedAction
// for the platform. Its destructor runs on whichever thread drops it and never throws.
class LibraryWatcher : public communication::ActionPublisher {
public:
    explicit LibraryWatcher(fundamentals::SupportedPlatform platform);
    LibraryWatcher(const LibraryWatcher&) = delete;
    LibraryWatcher& operator=(const LibraryWatcher&) = delete;
    ~LibraryWatcher() override;

    const fundamentals::SupportedPlatform& platform() const { return m_platform; }

private:
    fundamentals::SupportedPlatform m_platform;
};

}  // namespace tolvan::user_library::internals
