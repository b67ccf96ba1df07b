#include "client_core/CoreNotificationQueue.h"

#include "client_core/CoreNotification.h"
#include "client_core/ListenerBase.h"
#include "service_library/Logger.h"

#include <Poco/AutoPtr.h>

#include <exception>
#include <utility>

namespace TolvanClient {

ListenerBase::~ListenerBase() = default;

CoreNotificationBase::~CoreNotificationBase() = default;

// Counts the enqueue in flight for as long as it lives.
class CoreNotificationQueue::InFlight {
public:
    explicit InFlight(std::atomic<unsigned int>& count) : m_count(count) { m_count.fetch_add(1); }
    ~InFlight() { m_count.fetch_sub(1); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::atomic<unsigned int>& m_count;
};

namespace {

// How many notifications ahead a batch's loops fetch memory.
constexpr std::size_t coreNotificationPrefetchDistance = 8;

// Drops the references of a taken backlog when it goes, whichever way its dispatch ended, and
// hands its emptied buffer back for the next batch.
class CoreNotificationBatch {
public:
    explicit CoreNotificationBatch(std::vector<CoreNotificationBase*>& spare)
        : notifications(std::move(spare)), m_spare(spare)
    {
        notifications.clear();
    }
    CoreNotificationBatch(const CoreNotificationBatch&) = delete;
    CoreNotificationBatch& operator=(const CoreNotificationBatch&) = delete;
    ~CoreNotificationBatch()
    {
        for (std::size_t index = 0; index < notifications.size(); ++index) {
            if (index + coreNotificationPrefetchDistance < notifications.size()) {
                __builtin_prefetch(notifications[index + coreNotificationPrefetchDistance]);
            }
            notifications[index]->releaseDispatched();
        }
        notifications.clear();
        m_spare = std::move(notifications);
    }

    std::vector<CoreNotificationBase*> notifications;

private:
    std::vector<CoreNotificationBase*>& m_spare;
};

// The listeners as one interface, each found once per batch.
struct CoreNotificationTargets {
    const void* interface = nullptr;
    // Per listener, in listener order: the listener as the interface, or nullptr.
    std::vector<void*> targets;
};

}  // namespace

CoreNotificationQueue::CoreNotificationQueue() = default;

CoreNotificationQueue::~CoreNotificationQueue()
{
    // The spare buffer holds no references.
    for (CoreNotificationBase* notification : m_pending) {
        notification->release();
    }
}

void CoreNotificationQueue::addListener(ListenerBase& listener)
{
    m_listeners.push_back(&listener);
}

void CoreNotificationQueue::enqueue(CoreNotificationBase* notification)
{
    // Takes the caller's reference; dropping it destroys the notification.
    Poco::AutoPtr<CoreNotificationBase> owned(notification);
    // Announced before the shut-down flag is read, and the shut-down raises the flag before it
    // waits for the announced enqueues (both sequentially consistent): an enqueue either sees the
    // flag and drops its notification, or is waited for and appends before the shut-down's own.
    const InFlight announced(m_enqueuesInFlight);
    if (m_shutDown.load()) {
        return;
    }
    append(owned);
}

void CoreNotificationQueue::enqueueAndShutdown(CoreNotificationBase* notification)
{
    Poco::AutoPtr<CoreNotificationBase> owned(notification);
    m_shutDown.store(true);
    // Each enqueue in flight holds on for one append only, so a busy wait suffices.
    while (m_enqueuesInFlight.load() != 0) {
    }
    append(owned);
}

void CoreNotificationQueue::append(Poco::AutoPtr<CoreNotificationBase>& owned)
{
    const std::lock_guard lock(m_pendingMutex);
    m_pending.push_back(owned.get());
    // The queue holds the reference from here on.
    owned.duplicate();
    owned = nullptr;
}

void CoreNotificationQueue::dispatch()
{
    // A listener call that dispatches again finds no spare buffer and takes a new one.
    CoreNotificationBatch batch(m_spare);
    {
        const std::lock_guard lock(m_pendingMutex);
        batch.notifications.swap(m_pending);
    }
    if (batch.notifications.empty()) {
        return;
    }
    const std::vector<ListenerBase*> listeners = m_listeners;
    // A batch holds notifications of a few interfaces only, mostly long runs of one.
    std::vector<CoreNotificationTargets> resolved;
    const CoreNotificationTargets* current = nullptr;
    const std::vector<CoreNotificationBase*>& taken = batch.notifications;
    for (std::size_t index = 0; index < taken.size(); ++index) {
        CoreNotificationBase* notification = taken[index];
        // Notifications come from many threads' heaps: fetching the next ones early hides most of
        // the wait for their memory behind the calls of this one.
        if (index + coreNotificationPrefetchDistance < taken.size()) {
            __builtin_prefetch(taken[index + coreNotificationPrefetchDistance]);
        }
        const void* interface = notification->listenerInterface();
        if (current == nullptr || current->interface != interface) {
            current = nullptr;
            for (const CoreNotificationTargets& known : resolved) {
                if (known.interface == interface) {
                    current = &known;
                    break;
                }
            }
            if (current == nullptr) {
                CoreNotificationTargets found{interface, {}};
                found.targets.reserve(listeners.size());
                for (ListenerBase* listener : listeners) {
                    found.targets.push_back(notification->listenerAsInterface(*listener));
                }
                resolved.push_back(std::move(found));
                current = &resolved.back();
            }
        }
        for (void* target : current->targets) {
            if (target == nullptr) {
                continue;
            }
            // One failing listener call must not cost the rest of the batch, above all not the
            // shut-down notification, without which the core is never deleted.
            try {
                notification->dispatchTo(target);
            } catch (const std::exception& error) {
                tolvan::service_library::Logger::Error("A core notification's listener call failed: {}", error.what());
            } catch (...) {
                tolvan::service_library::Logger::Error(
                    "A core notification's listener call failed with an exception of unknown type.");
            }
        }
    }
}

}  // namespace TolvanClient
