#include "client_core/internals/CoreNotificationPool.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>

namespace TolvanClient::internals::core_notification_pool {

namespace {

// A free block is linked to the next through its last word, which no pooled object reaches.
constexpr std::size_t linkOffset = blockSize - sizeof(void*);
static_assert(linkOffset >= usableSize);

struct FreeBlock;

FreeBlock*& linkOf(void* block) noexcept
{
    return *reinterpret_cast<FreeBlock**>(static_cast<unsigned char*>(block) + linkOffset);
}

// A free block's memory before its link is off limits: under the address sanitizer a use of a
// notification after its release (its virtual table pointer first) is caught as with the
// allocator's own memory.
void poisonFreeBlock(void* block) noexcept
{
    ASAN_POISON_MEMORY_REGION(block, linkOffset);
}

void unpoisonBlock(void* block) noexcept
{
    ASAN_UNPOISON_MEMORY_REGION(block, linkOffset);
}

// A run of free blocks linked through their last word.
struct FreeList {
    FreeBlock* head = nullptr;
    std::size_t count = 0;

    void push(void* block) noexcept
    {
        linkOf(block) = head;
        head = static_cast<FreeBlock*>(block);
        ++count;
    }
    void* pop() noexcept
    {
        FreeBlock* block = head;
        head = linkOf(block);
        --count;
        return block;
    }
    // Puts the whole of `other` in front of this list.
    void splice(FreeList& other) noexcept
    {
        if (other.head == nullptr) {
            return;
        }
        if (head == nullptr) {
            *this = other;
            other = FreeList{};
            return;
        }
        FreeBlock* last = other.head;
        while (linkOf(last) != nullptr) {
            last = linkOf(last);
        }
        linkOf(last) = head;
        head = other.head;
        count += other.count;
        other = FreeList{};
    }
};

// How many blocks a new slab holds, and how many freed blocks a thread keeps before it hands them
// back.
constexpr std::size_t blocksPerSlab = 1024;
constexpr std::size_t blocksKeptPerThread = 1024;

class SharedPool {
public:
    // Fills `into` from the shared blocks, making a new slab when there are none.
    void refill(FreeList& into)
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.head == nullptr) {
            auto slab = std::make_unique<unsigned char[]>(blocksPerSlab * blockSize);
            for (std::size_t index = 0; index < blocksPerSlab; ++index) {
                m_free.push(slab.get() + index * blockSize);
                poisonFreeBlock(slab.get() + index * blockSize);
            }
            // Kept reachable for the process's life: the blocks are handed out again and again.
            m_slabs.push_back(std::move(slab));
        }
        into.splice(m_free);
    }
    void giveBack(FreeList& from) noexcept
    {
        const std::lock_guard lock(m_mutex);
        m_free.splice(from);
    }

private:
    std::mutex m_mutex;
    FreeList m_free;
    std::vector<std::unique_ptr<unsigned char[]>> m_slabs;
};

// Never destroyed: notifications may be freed while the process's statics go.
SharedPool& sharedPool()
{
    static SharedPool* const pool = new SharedPool();
    return *pool;
}

// Set once the thread's own blocks are handed back at its end; trivially destroyed, so it can
// still be read by the thread's last frees.
thread_local bool threadBlocksGone = false;

// A thread's own blocks, handed back when the thread ends.
struct ThreadBlocks {
    FreeList free;
    ~ThreadBlocks()
    {
        sharedPool().giveBack(free);
        threadBlocksGone = true;
    }
};

thread_local ThreadBlocks threadBlocks;

}  // namespace

void* allocate(std::size_t size)
{
    if (size > usableSize || threadBlocksGone) {
        return ::operator new(size);
    }
    FreeList& free = threadBlocks.free;
    if (free.head == nullptr) {
        sharedPool().refill(free);
    }
    void* block = free.pop();
    unpoisonBlock(block);
    return block;
}

void deallocate(void* block, std::size_t size) noexcept
{
    if (block == nullptr) {
        return;
    }
    if (size > usableSize) {
        ::operator delete(block);
        return;
    }
    poisonFreeBlock(block);
    if (threadBlocksGone) {
        FreeList single;
        single.push(block);
        sharedPool().giveBack(single);
        return;
    }
    FreeList& free = threadBlocks.free;
    free.push(block);
    if (free.count >= 2 * blocksKeptPerThread) {
        // Hands the older half on: the blocks freed last stay warm in this thread's cache.
        FreeList kept;
        for (std::size_t index = 0; index < blocksKeptPerThread; ++index) {
            kept.push(free.pop());
        }
        sharedPool().giveBack(free);
        free = FreeList{};
        // Pushed back in reverse, the order does not matter for equal blocks.
        while (kept.head != nullptr) {
            free.push(kept.pop());
        }
    }
}

}  // namespace TolvanClient::internals::core_notification_pool
