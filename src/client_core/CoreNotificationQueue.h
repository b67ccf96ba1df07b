#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace TolvanClient {

class CoreNotificationBase;
class ListenerBase;

namespace internals {
struct CoreNotificationBlock;
}

// The one road from the core's threads to the main thread: any thread enqueues listener calls
// without waiting for the consumer, the main thread dispatches the backlog to every listener in
// arrival order. After enqueueAndShutdown nothing more is queued; what was queued before, and the
// shut-down notification itself, is still delivered, the latter last.
//
// Producers: any thread (enqueue, enqueueAndShutdown). Consumer: the main thread (addListener,
// dispatch). The listener list is written before dispatching starts and needs no lock.
class CoreNotificationQueue {
public:
    CoreNotificationQueue();
    ~CoreNotificationQueue();
    CoreNotificationQueue(const CoreNotificationQueue&) = delete;
    CoreNotificationQueue& operator=(const CoreNotificationQueue&) = delete;

    // The queue does not own the listener.
    void addListener(ListenerBase& listener);
    // Takes the notification over, leaving it empty; after shut-down it is destroyed at once and
    // never delivered. An empty notification is ignored.
    void enqueue(CoreNotificationBase&& notification);
    // Takes the notification over, queues it and refuses every later enqueue.
    void enqueueAndShutdown(CoreNotificationBase&& notification);
    // Delivers everything queued before the call to every listener, notification by notification,
    // and destroys each after its calls. A listener call that throws is logged and the others still
    // run. What listener calls enqueue meanwhile waits for the next call.
    void dispatch();

private:
    using Block = internals::CoreNotificationBlock;
    class Batch;

    void append(CoreNotificationBase&& notification, bool shutDown);
    // Gives emptied blocks back for the producers, keeping a bounded number.
    void recycle(Block* blocks) noexcept;

    std::vector<ListenerBase*> m_listeners;
    // Guards everything below. Held by a producer for one append, by the consumer for one swap of
    // the whole backlog and one hand-back of its storage per batch.
    std::mutex m_mutex;
    // The notifications queued since the last dispatch, in arrival order, stored side by side in a
    // list of blocks, each run of one kind behind one header, so that a batch is delivered in a few
    // tight loops through dense memory.
    Block* m_first = nullptr;
    Block* m_last = nullptr;
    // Emptied blocks kept for the next notifications: a block from the allocator costs more than
    // the calls it holds.
    Block* m_free = nullptr;
    std::size_t m_freeCount = 0;
    bool m_shutDown = false;
};

}  // namespace TolvanClient
