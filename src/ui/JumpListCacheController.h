#pragma once

#include <functional>

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::ui {

// Keeps the cache of the recently played games that the desktop's jump list shows. The desktops this
// client runs on have no jump list, so it has nothing to keep; its main-thread step does nothing.
class JumpListCacheController {
public:
    JumpListCacheController(scheduling::OperationExecutor& executor, std::function<unsigned long long()> userId);

    void processData() {}

private:
    std::function<unsigned long long()> m_userId;
};

}  // namespace tolvan::ui
