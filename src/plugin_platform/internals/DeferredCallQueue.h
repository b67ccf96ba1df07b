#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace tolvan::plugin_platform::internals {

// Reactions collected while plug-in messages are handled, run afterwards by the owner's processing
// step. add() from any thread; callAllAndClean() on the owner's thread.
class DeferredCallQueue {
public:
    // An empty function is not queued.
    void add(std::function<void()> call);
    // Runs every call queued before it started, in order, outside the lock; calls added meanwhile
    // wait for the next run. A call that throws ends the run: the rest are dropped uncalled.
    void callAllAndClean();

private:
    std::vector<std::function<void()>> calls_;
    std::mutex mutex_;
};

}  // namespace tolvan::plugin_platform::internals
