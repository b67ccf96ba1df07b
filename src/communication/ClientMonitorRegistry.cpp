/*
 * Queues calls to monitors and, when serviced, offers each call to the registered monitors one
 * after another. Monitors enter and leave through the AbstractMonitor constructor and destructor;
 * the registry holds their addresses and owns none of them. publishAction wraps an action in a
 * closure that does its own dynamic_cast, so the pass itself knows nothing of actions. Handlers
 * may create or destroy monitors in the middle of a pass, so removal is first noted and carried
 * out once the queue is empty.
 */
#include "communication/ClientMonitorRegistry.h"

#include "communication/AbstractMonitor.h"
#include "communication/Action.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "error_handling/TracedError.h"
#include "fundamentals/SingletonInstance.h"
#include "service_library/Logger.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace tolvan::communication {

namespace {

// More calls than this in one pass mean a handler that publishes on every delivery; the pass would
// never end, so the log says which kind of call keeps coming.
constexpr std::size_t registryRunawayPassLength = 10'000;

std::string registryTypeName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, or null on failure, hence std::free as the
    // deleter and the fallback to the raw name.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

}  // namespace

ClientMonitorRegistry::ClientMonitorRegistry()
{
    m_guard.verifyThread("ClientMonitorRegistry::ClientMonitorRegistry");
}

ClientMonitorRegistry::~ClientMonitorRegistry() = default;

void ClientMonitorRegistry::registerMonitor(AbstractMonitor* monitor)
{
    m_guard.verifyThread("ClientMonitorRegistry::registerMonitor");
    // A new monitor may live where an unregistered one lived before the pass ended; the old entry
    // must not keep the new monitor from its calls or take it with it when it is purged.
    const auto reused = std::find(m_unregisteredMonitors.begin(), m_unregisteredMonitors.end(), monitor);
    if (reused != m_unregisteredMonitors.end()) {
        m_unregisteredMonitors.erase(reused);
        // The old slot is nulled, not erased, because serviceCalls may be walking this vector by
        // index. With [A, B] and B rebuilt at its old address, the list becomes [A, null, B].
        std::replace(m_monitors.begin(), m_monitors.end(), monitor, static_cast<AbstractMonitor*>(nullptr));
    }
    m_monitors.push_back(monitor);
}

void ClientMonitorRegistry::unregisterMonitor(AbstractMonitor* monitor)
{
    m_guard.verifyThread("ClientMonitorRegistry::unregisterMonitor");
    // The entry in m_monitors stays for now; erasing it here would shift the later monitors under
    // a running index and make the walk miss one.
    m_unregisteredMonitors.push_back(monitor);
}

void ClientMonitorRegistry::push(const Call& call, const std::type_info& origin)
{
    m_guard.verifyThread("ClientMonitorRegistry::push");
    m_pendingCalls.push_back(PendingCall{call, &origin});
}

std::vector<AbstractMonitor*>::const_iterator
ClientMonitorRegistry::findInUnregisteredMonitors(AbstractMonitor* monitor) const
{
    return std::find(m_unregisteredMonitors.begin(), m_unregisteredMonitors.end(), monitor);
}

bool ClientMonitorRegistry::isUnregistered(AbstractMonitor* monitor) const
{
    return findInUnregisteredMonitors(monitor) != m_unregisteredMonitors.end();
}

void ClientMonitorRegistry::serviceCalls()
{
    m_guard.verifyThread("ClientMonitorRegistry::serviceCalls");
    std::size_t delivered = 0;
    while (!m_pendingCalls.empty()) {
        // Taken off the queue before delivery, so a call whose handler throws is not offered
        // again, not even to the monitors it had not reached.
        const PendingCall pending = std::move(m_pendingCalls.front());
        m_pendingCalls.pop_front();
        if (++delivered == registryRunawayPassLength) {
            service_library::Logger::Warning(
                "The action bus has delivered {} calls in one pass and more keep coming; the last one delivered {}.",
                delivered, registryTypeName(*pending.origin));
        }
        // Monitors registered by a handler are appended and reached in the same walk.
        for (std::size_t index = 0; index < m_monitors.size(); ++index) {
            AbstractMonitor* monitor = m_monitors[index];
            // Checked right before each call, because an earlier handler of the same call may have
            // destroyed this monitor.
            if (monitor == nullptr || isUnregistered(monitor)) {
                continue;
            }
            pending.call(monitor);
        }
    }
    // Skipped when a handler throws; both lists then stay as they are, and the next pass still
    // passes over the unregistered monitors. The predicate reads m_unregisteredMonitors, so that
    // list is cleared afterwards.
    std::erase_if(m_monitors,
                  [this](AbstractMonitor* monitor) { return monitor == nullptr || isUnregistered(monitor); });
    m_unregisteredMonitors.clear();
}

AbstractMonitor::AbstractMonitor()
{
    ClientMonitorRegistry::Instance().registerMonitor(this);
}

AbstractMonitor::~AbstractMonitor()
{
    ClientMonitorRegistry::Instance().unregisterMonitor(this);
}

ActionMonitor::~ActionMonitor() = default;

ActionPublisherInterface::~ActionPublisherInterface() = default;

ActionPublisher::ActionPublisher() = default;

ActionPublisher::~ActionPublisher() = default;

void ActionPublisher::publishAction(std::unique_ptr<Action> action)
{
    if (!action) {
        throw error_handling::UndefinedBehaviorError("A null action cannot be published.");
    }
    // Read before the action is moved away. A type_info lives until the program ends, so the queue
    // can keep a pointer to it.
    const std::type_info& origin = typeid(*action);
    // std::function needs a copyable closure, which a captured unique_ptr would prevent; the
    // copies share one action, destroyed with the last of them.
    std::shared_ptr<const Action> shared(std::move(action));
    ClientMonitorRegistry::Instance().push(
        [shared](AbstractMonitor* monitor) {
            if (auto* actionMonitor = dynamic_cast<ActionMonitor*>(monitor)) {
                actionMonitor->handleAction(*shared);
            }
        },
        origin);
}

}  // namespace tolvan::communication

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::communication::ClientMonitorRegistry, std::recursive_mutex>;
