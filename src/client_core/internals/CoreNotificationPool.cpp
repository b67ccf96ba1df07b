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

// A run of free blocks linked through their last word; its last block is known, so that runs are
// joined without walking them (the walk would fetch every block's memory again).
struct FreeList {
    FreeBlock* head = nullptr;
    FreeBlock* tail = nullptr;
    std::size_t count = 0;

    void push(void* block) noexcept
    {
        linkOf(block) = head;
        head = static_cast<FreeBlock*>(block);
        if (tail == nullptr) {
            tail = head;
        }
        ++count;
    }
    void* pop() noexcept
    {
        FreeBlock* block = head;
        head = linkOf(block);
        if (head == nullptr) {
            tail = nullptr;
        }
        --count;
        return block;
    }
    // Puts the whole of `other` in front of this list.
    void splice(FreeList& other) noexcept
    {
        if (other.head == nullptr) {
            return;
        }
        linkOf(other.tail) = head;
        head = other.head;
        if (tail == nullptr) {
            tail = other.tail;
        }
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

// A thread's own blocks, handed back when the thread ends: the ones it takes from first and a full
// run kept aside, so that a thread freeing more than it makes hands runs back whole.
struct ThreadBlocks {
    FreeList free;
    FreeList spare;
    ~ThreadBlocks()
    {
        sharedPool().giveBack(free);
        sharedPool().giveBack(spare);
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
    ThreadBlocks& blocks = threadBlocks;
    if (blocks.free.head == nullptr) {
        if (blocks.spare.head != nullptr) {
            blocks.free.splice(blocks.spare);
        } else {
            sharedPool().refill(blocks.free);
        }
    }
    void* block = blocks.free.pop();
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
    ThreadBlocks& blocks = threadBlocks;
    blocks.free.push(block);
    if (blocks.free.count >= blocksKeptPerThread) {
        // The run kept aside before goes back; the full one is kept aside in its place.
        if (blocks.spare.head != nullptr) {
            sharedPool().giveBack(blocks.spare);
        }
        blocks.spare.splice(blocks.free);
    }
}

}  // namespace TolvanClient::internals::core_notification_pool
