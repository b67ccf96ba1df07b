#pragma once

#include "communication/AbstractMonitor.h"
#include "communication/ClientMonitorRegistry.h"

#include <cstddef>
#include <exception>
#include <limits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace tolvan::ui::internals {

// Logs a monitor operation that threw, naming what published the call.
void logFailedMonitorCall(const std::type_info& origin, const std::exception& error);

// Queues one call on the process-wide monitor registry: when the registry's next service step
// delivers it, each registered monitor that implements `Interface` gets it. The call holds copies
// of everything it needs. A monitor operation that throws is logged as an Error naming `origin`, and
// the rest of the queue is still delivered. Main thread only (the registry refuses other threads).
// The monitor as `Interface`, or null. Every queued call meets every registered monitor, so the
// answer of the cast is remembered per monitor class: within one class the interface's part lies
// at the same distance from the monitor base (a virtual base, so there is only one). Main thread
// only, as the registry's delivery.
template <typename Interface>
Interface* monitorAs(communication::AbstractMonitor* monitor)
{
    constexpr std::ptrdiff_t notImplemented = std::numeric_limits<std::ptrdiff_t>::min();
    static std::unordered_map<std::type_index, std::ptrdiff_t> offsets;
    const std::type_index type(typeid(*monitor));
    auto known = offsets.find(type);
    if (known == offsets.end()) {
        auto* target = dynamic_cast<Interface*>(monitor);
        const std::ptrdiff_t offset =
            target == nullptr ? notImplemented : reinterpret_cast<char*>(target) - reinterpret_cast<char*>(monitor);
        known = offsets.emplace(type, offset).first;
    }
    if (known->second == notImplemented) {
        return nullptr;
    }
    return reinterpret_cast<Interface*>(reinterpret_cast<char*>(monitor) + known->second);
}

template <typename Interface, typename Operation>
void queueMonitorCallOn(const std::type_info& origin, Operation operation)
{
    const std::type_info* originType = &origin;
    communication::ClientMonitorRegistry::Instance().push(
        [operation = std::move(operation), originType](communication::AbstractMonitor* monitor) {
            auto* target = monitorAs<Interface>(monitor);
            if (target == nullptr) {
                return;
            }
            try {
                operation(*target);
            } catch (const std::exception& error) {
                // One failing page request must not hold back the ones queued behind it.
                logFailedMonitorCall(*originType, error);
            }
        },
        origin);
}

}  // namespace tolvan::ui::internals
