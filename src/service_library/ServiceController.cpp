/*
 * Polls a controller until it reports that it no longer runs, repeating the stop request at
 * intervals and blocking the calling thread meanwhile.
 */
#include "service_library/ServiceController.h"

#include <chrono>
#include <thread>

#include "service_library/Logger.h"

namespace tolvan::service_library {

bool synchroniseStop(ServiceController& controller, unsigned timeoutSeconds)
{
    using namespace std::chrono;
    const auto start = system_clock::now();
    // A service that is not running gets no stop request.
    if (!controller.isRunning()) {
        Logger::Info("Service {} stopped synchronously.", controller.serviceName());
        return true;
    }
    constexpr int passesBetweenRequests = 100;
    // Starts at the limit so that the first pass sends a request at once; after the reset to 1,
    // the next follows 100 sleeps of 30 ms later.
    int pass = passesBetweenRequests;
    for (;;) {
        if (duration_cast<microseconds>(system_clock::now() - start) > seconds(timeoutSeconds)) {
            Logger::Error("Failed waiting for service {} to stop!", controller.serviceName());
            return false;
        }
        if (pass == passesBetweenRequests) {
            Logger::Info("Trying to stop service {} again...", controller.serviceName());
            controller.stopAsync();
            pass = 1;
        } else {
            ++pass;
        }
        std::this_thread::sleep_for(milliseconds(30));
        if (!controller.isRunning()) {
            Logger::Info("Service {} stopped synchronously.", controller.serviceName());
            return true;
        }
    }
}

}  // namespace tolvan::service_library
