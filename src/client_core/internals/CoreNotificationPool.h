#pragma once

#include <cstddef>

// The memory of core notifications. Every listener call of the core and its jobs is one small
// object made on a producer's thread and freed on the main thread right after its call; taking the
// blocks from and giving them back to a pool of equal blocks costs a few pointer moves instead of a
// trip through the allocator, which cost more than the call itself. Any thread.
//
// Blocks freed on a thread gather on that thread and go back to the shared pool a batch at a time
// (one lock per batch), where allocating threads take them a batch at a time. The pool's memory is
// kept for the process's life: it is bounded by the most notifications alive at once.
//
// Under the address sanitizer a free block is poisoned up to its link, so that a notification used
// after its release is still caught.
namespace TolvanClient::internals::core_notification_pool {

// The size of a pooled block, of which an object may use the first usableSize bytes; a larger
// object takes the allocator's memory.
inline constexpr std::size_t blockSize = 64;
inline constexpr std::size_t usableSize = blockSize - sizeof(void*);

void* allocate(std::size_t size);
// `size` is the size given to allocate.
void deallocate(void* block, std::size_t size) noexcept;

}  // namespace TolvanClient::internals::core_notification_pool
