/*
 * Gives the base launcher an elevator factory that returns null, so no process elevator is ever
 * obtained.
 */
#include "service_message_interchange/ServiceProcessLauncher.h"

#include <memory>

namespace tolvan::service_message_interchange {

ServiceProcessLauncher::ServiceProcessLauncher()
    : ElevateableProcessLauncher([]() -> std::unique_ptr<operating_system::ProcessElevator> { return nullptr; })
{
}

}  // namespace tolvan::service_message_interchange
