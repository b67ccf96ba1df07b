#include "client_core/CoreNotificationQueue.h"

#include "client_core/CoreNotification.h"
#include "client_core/ListenerBase.h"
#include "service_library/Logger.h"

#include <exception>
#include <new>
#include <utility>

#include <sanitizer/asan_interface.h>

namespace TolvanClient {

ListenerBase::~ListenerBase() = default;

namespace internals {

// Notifications of one kind in a row: this header, then the callables, storedSize bytes each.
struct CoreNotificationRun {
    const CoreNotificationOperations* operations;
    std::size_t count;
};

// Notifications stored side by side in arrival order, as runs.
struct CoreNotificationBlock {
    // The block fills 16 KiB.
    static constexpr std::size_t capacity = 16384 - 64;

    CoreNotificationBlock* next = nullptr;
    // The bytes of room in use, from the first.
    std::size_t used = 0;
    // The block's last run, which the next notification of the same kind joins; nullptr while the
    // block is empty.
    CoreNotificationRun* lastRun = nullptr;
    alignas(64) unsigned char room[capacity];

    CoreNotificationRun& runAt(std::size_t offset) noexcept
    {
        return *std::launder(reinterpret_cast<CoreNotificationRun*>(room + offset));
    }
    // Room for a callable of the kind, nullptr when the block is full.
    void* claim(const CoreNotificationOperations& operations) noexcept;
};

}  // namespace internals

namespace {

using internals::CoreNotificationBlock;
using internals::CoreNotificationOperations;
using internals::CoreNotificationRun;

// How many emptied blocks the queue keeps for the next notifications (1 MiB); more go back to the
// allocator.
constexpr std::size_t coreNotificationBlocksKept = 64;

// Room not holding a notification is off limits: under the address sanitizer a notification used
// after its dispatch is caught as memory of the allocator would be.
void poisonCoreNotificationRoom(void* first, std::size_t size) noexcept
{
    ASAN_POISON_MEMORY_REGION(first, size);
}

void unpoisonCoreNotificationRoom(void* first, std::size_t size) noexcept
{
    ASAN_UNPOISON_MEMORY_REGION(first, size);
}

CoreNotificationBlock* newCoreNotificationBlock()
{
    auto* block = new CoreNotificationBlock;
    poisonCoreNotificationRoom(block->room, CoreNotificationBlock::capacity);
    return block;
}

void deleteCoreNotificationBlocks(CoreNotificationBlock* blocks) noexcept
{
    while (blocks != nullptr) {
        CoreNotificationBlock* next = blocks->next;
        unpoisonCoreNotificationRoom(blocks->room, CoreNotificationBlock::capacity);
        delete blocks;
        blocks = next;
    }
}

std::size_t coreNotificationRunSize(const CoreNotificationRun& run) noexcept
{
    return sizeof(CoreNotificationRun) + run.count * run.operations->storedSize;
}

// The listeners as one interface, each found once per batch: in listener order, those that
// implement it.
struct CoreNotificationTargets {
    const void* interface = nullptr;
    std::vector<void*> targets;
};

const std::vector<void*>& coreNotificationTargets(const CoreNotificationOperations& operations,
                                                  const std::vector<ListenerBase*>& listeners,
                                                  std::vector<CoreNotificationTargets>& resolved)
{
    for (const CoreNotificationTargets& known : resolved) {
        if (known.interface == operations.listenerInterface) {
            return known.targets;
        }
    }
    CoreNotificationTargets found{operations.listenerInterface, {}};
    for (ListenerBase* listener : listeners) {
        if (void* target = operations.asInterface(*listener)) {
            found.targets.push_back(target);
        }
    }
    resolved.push_back(std::move(found));
    return resolved.back().targets;
}

}  // namespace

void* CoreNotificationBlock::claim(const CoreNotificationOperations& operations) noexcept
{
    const std::size_t size = operations.storedSize;
    if (lastRun != nullptr && lastRun->operations == &operations && used + size <= capacity) {
        void* place = room + used;
        unpoisonCoreNotificationRoom(place, size);
        used += size;
        ++lastRun->count;
        return place;
    }
    if (used + sizeof(CoreNotificationRun) + size > capacity) {
        return nullptr;
    }
    unpoisonCoreNotificationRoom(room + used, sizeof(CoreNotificationRun) + size);
    lastRun = ::new (room + used) CoreNotificationRun{&operations, 1};
    void* place = room + used + sizeof(CoreNotificationRun);
    used += sizeof(CoreNotificationRun) + size;
    return place;
}

void internals::reportCoreListenerFailure(const std::exception* error) noexcept
{
    try {
        if (error != nullptr) {
            tolvan::service_library::Logger::Error("A core notification's listener call failed: {}", error->what());
        } else {
            tolvan::service_library::Logger::Error(
                "A core notification's listener call failed with an exception of unknown type.");
        }
    } catch (...) {
        // The batch goes on without the line.
    }
}

// A taken backlog: destroys what a failure left undelivered, whichever way the dispatch ended, and
// hands the blocks back.
class CoreNotificationQueue::Batch {
public:
    Batch(CoreNotificationQueue& queue, Block* blocks) noexcept : block(blocks), m_queue(queue), m_blocks(blocks) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch()
    {
        for (; block != nullptr; block = block->next, offset = 0) {
            while (offset < block->used) {
                CoreNotificationRun& run = block->runAt(offset);
                const std::size_t size = coreNotificationRunSize(run);
                if (run.operations->destroy != nullptr) {
                    unsigned char* callable = block->room + offset + sizeof(CoreNotificationRun);
                    for (std::size_t index = 0; index < run.count; ++index) {
                        run.operations->destroy(callable + index * run.operations->storedSize);
                    }
                }
                poisonCoreNotificationRoom(block->room + offset, size);
                offset += size;
            }
        }
        m_queue.recycle(m_blocks);
    }

    // The first run not yet delivered and destroyed.
    Block* block;
    std::size_t offset = 0;

private:
    CoreNotificationQueue& m_queue;
    Block* m_blocks;
};

CoreNotificationQueue::CoreNotificationQueue() = default;

CoreNotificationQueue::~CoreNotificationQueue()
{
    {
        // Undelivered notifications go with their arguments.
        const Batch pending(*this, std::exchange(m_first, nullptr));
        m_last = nullptr;
    }
    deleteCoreNotificationBlocks(std::exchange(m_free, nullptr));
}

void CoreNotificationQueue::addListener(ListenerBase& listener)
{
    m_listeners.push_back(&listener);
}

void CoreNotificationQueue::enqueue(CoreNotificationBase&& notification)
{
    append(std::move(notification), false);
}

void CoreNotificationQueue::enqueueAndShutdown(CoreNotificationBase&& notification)
{
    append(std::move(notification), true);
}

void CoreNotificationQueue::append(CoreNotificationBase&& notification, bool shutDown)
{
    const CoreNotificationOperations* operations = notification.m_operations;
    bool refused = false;
    // A block from the allocator is taken outside the lock, so that no producer waits for another's
    // allocation.
    Block* fresh = nullptr;
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Read under the lock that the shut-down takes to set it: no enqueue appends after it.
            if (m_shutDown && !shutDown) {
                refused = true;
                break;
            }
            if (operations == nullptr) {
                m_shutDown = m_shutDown || shutDown;
                break;
            }
            void* place = m_last != nullptr ? m_last->claim(*operations) : nullptr;
            if (place == nullptr) {
                Block* block = m_free;
                if (block != nullptr) {
                    m_free = block->next;
                    --m_freeCount;
                } else if (fresh != nullptr) {
                    block = std::exchange(fresh, nullptr);
                } else {
                    lock.unlock();
                    fresh = newCoreNotificationBlock();
                    lock.lock();
                    continue;
                }
                block->next = nullptr;
                (m_last != nullptr ? m_last->next : m_first) = block;
                m_last = block;
                place = block->claim(*operations);
            }
            m_shutDown = m_shutDown || shutDown;
            CoreNotificationBase::relocateCallable(*operations, place, notification.m_storage);
            notification.m_operations = nullptr;
            break;
        }
        // Another producer's block came first: this one waits with the emptied ones.
        if (fresh != nullptr && m_freeCount < coreNotificationBlocksKept) {
            fresh->next = m_free;
            m_free = std::exchange(fresh, nullptr);
            ++m_freeCount;
        }
    }
    if (fresh != nullptr) {
        deleteCoreNotificationBlocks(fresh);
    }
    if (refused) {
        // Destroyed here, outside the lock.
        const CoreNotificationBase dropped(std::move(notification));
    }
}

void CoreNotificationQueue::recycle(Block* blocks) noexcept
{
    Block* surplus = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        while (blocks != nullptr) {
            Block* block = blocks;
            blocks = block->next;
            block->used = 0;
            block->lastRun = nullptr;
            if (m_freeCount < coreNotificationBlocksKept) {
                block->next = m_free;
                m_free = block;
                ++m_freeCount;
            } else {
                block->next = surplus;
                surplus = block;
            }
        }
    }
    deleteCoreNotificationBlocks(surplus);
}

void CoreNotificationQueue::dispatch()
{
    Block* taken = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        taken = std::exchange(m_first, nullptr);
        m_last = nullptr;
    }
    if (taken == nullptr) {
        return;
    }
    // A listener call that dispatches again takes only what was queued since; this batch goes on
    // where it was.
    Batch batch(*this, taken);
    const std::vector<ListenerBase*> listeners = m_listeners;
    // A batch holds notifications of a few interfaces only, mostly long runs of one.
    std::vector<CoreNotificationTargets> resolved;
    const void* interface = nullptr;
    const std::vector<void*>* targets = nullptr;
    for (; batch.block != nullptr; batch.block = batch.block->next, batch.offset = 0) {
        Block& block = *batch.block;
        while (batch.offset < block.used) {
            CoreNotificationRun& run = block.runAt(batch.offset);
            const CoreNotificationOperations& operations = *run.operations;
            if (operations.listenerInterface != interface) {
                targets = &coreNotificationTargets(operations, listeners, resolved);
                interface = operations.listenerInterface;
            }
            const std::size_t size = coreNotificationRunSize(run);
            operations.dispatchRun(block.room + batch.offset + sizeof(CoreNotificationRun), run.count, targets->data(),
                                   targets->size());
            poisonCoreNotificationRoom(block.room + batch.offset, size);
            batch.offset += size;
        }
    }
}

}  // namespace TolvanClient
