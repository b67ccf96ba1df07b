#pragma once

#include "external_platforms/internals/PluginRemoteConfiguration.h"
#include "fundamentals/Optional.h"
#include "scheduling/Timer.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace tolvan::communication {
class ActionPublisherInterface;
struct ClientRemoteConfiguration;
}  // namespace tolvan::communication
namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class RequestSender;
}

namespace tolvan::external_platforms::internals {

class Platforms;

// Re-synchronises the connected platforms at a long period ("externalPlatformSyncInterval", first
// after "externalPlatformSyncDelay"; an interval of 0 switches it off): each pass, on the timer's
// own thread, asks every running plug-in that the remote configuration lets sync for its
// achievements and, when it is signed in or can sign in, for its platform sync; a plug-in the
// configuration blocks is asked to stop instead. No pass runs before the first remote
// configuration. Passes and configuration changes are serialised by one mutex.
class PlatformsSyncScheduler {
public:
    using Timer = scheduling::Timer<std::chrono::seconds, std::chrono::seconds, 0>;

    // The timer reads `clock`, which must outlive the scheduler.
    PlatformsSyncScheduler(Platforms& platforms, communication::ActionPublisherInterface& publisher,
                           http::RequestSender& requestSender, const fundamentals::AbortSignal& abort,
                           const Timer::Clock& clock = scheduling::internals::defaultClock());
    ~PlatformsSyncScheduler();
    PlatformsSyncScheduler(const PlatformsSyncScheduler&) = delete;
    PlatformsSyncScheduler& operator=(const PlatformsSyncScheduler&) = delete;

    void applyConfiguration(const communication::ClientRemoteConfiguration& configuration);
    // One pass; the timer calls it.
    void tryScheduleSync();
    bool hasTimer() const { return m_timer != nullptr; }
    // Lets the timer see a clock that was moved by hand.
    void wakeTimer()
    {
        if (m_timer) {
            m_timer->wake();
        }
    }

private:
    Platforms& m_platforms;
    communication::ActionPublisherInterface& m_publisher;
    // Kept for the scheduler's lifetime; a pass sends no request itself.
    [[maybe_unused]] http::RequestSender& m_requestSender;
    const fundamentals::AbortSignal& m_abort;
    std::mutex m_mutex;
    fundamentals::Optional<PluginRemoteConfiguration> m_configuration;
    // Last: it stops (and waits for a running pass) before the members a pass uses go.
    std::unique_ptr<Timer> m_timer;
};

}  // namespace tolvan::external_platforms::internals
