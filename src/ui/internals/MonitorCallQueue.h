#pragma once

#include "communication/AbstractMonitor.h"
#include "communication/ClientMonitorRegistry.h"

#include <exception>
#include <typeinfo>
#include <utility>

namespace tolvan::ui::internals {

// Logs a monitor operation that threw, naming what published the call.
void logFailedMonitorCall(const std::type_info& origin, const std::exception& error);

// Queues one call on the process-wide monitor registry: when the registry's next service step
// delivers it, each registered monitor that implements `Interface` gets it. The call holds copies
// of everything it needs. A monitor operation that throws is logged as an Error naming `origin`, and
// the rest of the queue is still delivered. Main thread only (the registry refuses other threads).
template <typename Interface, typename Operation>
void queueMonitorCallOn(const std::type_info& origin, Operation operation)
{
    const std::type_info* originType = &origin;
    communication::ClientMonitorRegistry::Instance().push(
        [operation = std::move(operation), originType](communication::AbstractMonitor* monitor) {
            auto* target = dynamic_cast<Interface*>(monitor);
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
