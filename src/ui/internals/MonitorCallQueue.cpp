#include "ui/internals/MonitorCallQueue.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tolvan::ui::internals {

void logFailedMonitorCall(const std::type_info& origin, const std::exception& error)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(origin.name(), nullptr, nullptr, &status),
                                                     &std::free);
    const std::string originName = status == 0 && demangled ? std::string(demangled.get()) : origin.name();
    service_library::Logger::Error("A monitor call published by {} failed: {}", originName,
                                   error_handling::shortErrorMessage(error));
}

}  // namespace tolvan::ui::internals
