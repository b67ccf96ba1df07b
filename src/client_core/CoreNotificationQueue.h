#pragma once

#include <Poco/AutoPtr.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace TolvanClient {

class CoreNotificationBase;
class ListenerBase;

// The one road from the core's threads to the main thread: any thread enqueues listener calls
// without waiting, the main thread dispatches the backlog to every listener in arrival order.
// After enqueueAndShutdown nothing more is queued; what was queued before, and the shut-down
// notification itself, is still delivered, the latter last.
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
    // Takes the notification over; after shut-down it is destroyed at once and never delivered.
    void enqueue(CoreNotificationBase* notification);
    // Takes the notification over, queues it and refuses every later enqueue.
    void enqueueAndShutdown(CoreNotificationBase* notification);
    // Delivers everything queued before the call to every listener, notification by notification.
    // A listener call that throws is logged and the others still run. What listener calls enqueue
    // meanwhile waits for the next call.
    void dispatch();

private:
    class InFlight;

    // Moves the reference into the backlog.
    void append(Poco::AutoPtr<CoreNotificationBase>& owned);

    std::vector<ListenerBase*> m_listeners;
    // The notifications queued since the last dispatch, in arrival order, each holding the one
    // reference its enqueue took over. Dispatch takes the whole backlog in one swap, so a batch
    // costs one pass through the lock rather than one per notification.
    std::mutex m_pendingMutex;
    std::vector<CoreNotificationBase*> m_pending;
    // The buffer of the last batch, empty but kept for the next swap (main thread only): freeing
    // a large buffer makes the allocator merge all the notifications just freed, which costs more
    // than the batch's own calls.
    std::vector<CoreNotificationBase*> m_spare;
    // Each on a cache line of its own: producers write the count and only read the flag.
    alignas(64) std::atomic<bool> m_shutDown{false};
    // The enqueues between their shut-down check and their append. The shut-down waits for them,
    // so nothing is appended after the shut-down notification; producers never wait for each other.
    alignas(64) std::atomic<unsigned int> m_enqueuesInFlight{0};
};

}  // namespace TolvanClient
