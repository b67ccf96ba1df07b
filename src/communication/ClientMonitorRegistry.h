#pragma once

#include "fundamentals/Singleton.h"
#include "threads/ThreadGuard.h"

#include <deque>
#include <functional>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace tolvan::communication {

class AbstractMonitor;

// The one process-wide queue of calls to monitors: publishers push calls, the main loop's service
// step offers each queued call to every registered monitor, first in, first out. It takes no lock:
// it belongs to the thread that first uses it (the main thread) and refuses every other thread.
class ClientMonitorRegistry : public fundamentals::Singleton<ClientMonitorRegistry, std::recursive_mutex> {
public:
    // Applied to each live monitor in registration order; each call picks the monitors of its own
    // interface.
    using Call = std::function<void(AbstractMonitor*)>;

    virtual ~ClientMonitorRegistry();
    ClientMonitorRegistry(const ClientMonitorRegistry&) = delete;
    ClientMonitorRegistry& operator=(const ClientMonitorRegistry&) = delete;

    void registerMonitor(AbstractMonitor* monitor);
    void unregisterMonitor(AbstractMonitor* monitor);
    // `origin` names what the call delivers (an action type or a publisher) for the log.
    void push(const Call& call, const std::type_info& origin = typeid(Call));
    // Delivers every queued call, also those that handlers push meanwhile, then forgets the monitors
    // unregistered since the last completed pass. An exception of a handler leaves it; the calls
    // behind the failed one wait for the next pass.
    void serviceCalls();

    std::vector<AbstractMonitor*>::const_iterator findInUnregisteredMonitors(AbstractMonitor* monitor) const;

protected:
    ClientMonitorRegistry();

private:
    friend class fundamentals::Singleton<ClientMonitorRegistry, std::recursive_mutex>;

    struct PendingCall {
        Call call;
        const std::type_info* origin;
    };

    bool isUnregistered(AbstractMonitor* monitor) const;

    std::deque<PendingCall> m_pendingCalls;
    threads::ThreadGuard m_guard;
    std::vector<AbstractMonitor*> m_monitors;
    std::vector<AbstractMonitor*> m_unregisteredMonitors;
};

}  // namespace tolvan::communication

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::communication::ClientMonitorRegistry,
                                                      std::recursive_mutex>;
