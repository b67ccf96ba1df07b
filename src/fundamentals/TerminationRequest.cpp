#include "fundamentals/TerminationRequest.h"

#include <atomic>

namespace tolvan::fundamentals {
namespace {

// Set from a signal handler, so lock-free by necessity.
std::atomic<bool> terminationRequestedFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void noteTerminationRequested() noexcept
{
    terminationRequestedFlag.store(true, std::memory_order_relaxed);
}

bool terminationRequested() noexcept
{
    return terminationRequestedFlag.load(std::memory_order_relaxed);
}

}  // namespace tolvan::fundamentals
