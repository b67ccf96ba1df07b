/*
 * Queued functions are swapped into a local list under the lock and run after its release, so a
 * running call can add() another without blocking on the mutex.
 */
#include "plugin_platform/internals/DeferredCallQueue.h"

namespace tolvan::plugin_platform::internals {

void DeferredCallQueue::add(std::function<void()> call)
{
    if (!call) {
        return;
    }
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void DeferredCallQueue::callAllAndClean()
{
    std::vector<std::function<void()>> taken;
    {
        const std::lock_guard lock(mutex_);
        taken.swap(calls_);
    }
    for (auto& call : taken) {
        call();
    }
}

}  // namespace tolvan::plugin_platform::internals
