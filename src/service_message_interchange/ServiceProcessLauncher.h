#pragma once

#include "operating_system/ElevateableProcessLauncher.h"

namespace tolvan::service_message_interchange {

// The launcher of programs the client starts on behalf of products (installers, uninstallers).
// Without the privileged client service there is no process elevator: an elevated launch logs that
// elevation is not supported and runs as the client's own user. One launch at a time, as its base.
class ServiceProcessLauncher : public operating_system::ElevateableProcessLauncher {
public:
    ServiceProcessLauncher();
};

}  // namespace tolvan::service_message_interchange
