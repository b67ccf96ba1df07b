#include "client_core/CoreNotificationQueue.h"

#include "client_core/CoreNotification.h"
#include "client_core/ListenerBase.h"
#include "service_library/Logger.h"

#include <Poco/AutoPtr.h>

#include <exception>

namespace TolvanClient {

ListenerBase::~ListenerBase() = default;

CoreNotificationBase::~CoreNotificationBase() = default;

// Test-and-set spin lock over the queue's flag, released also when the append throws.
class CoreNotificationQueue::SpinLock {
public:
    explicit SpinLock(std::atomic<bool>& flag) : m_flag(flag)
    {
        while (m_flag.exchange(true, std::memory_order_acquire)) {
        }
    }
    ~SpinLock() { m_flag.store(false, std::memory_order_release); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

private:
    std::atomic<bool>& m_flag;
};

CoreNotificationQueue::CoreNotificationQueue() = default;

CoreNotificationQueue::~CoreNotificationQueue() = default;

void CoreNotificationQueue::addListener(ListenerBase& listener)
{
    m_listeners.push_back(&listener);
}

void CoreNotificationQueue::enqueue(CoreNotificationBase* notification)
{
    // Takes the caller's reference; dropping it destroys the notification.
    Poco::AutoPtr<Poco::Notification> owned(notification);
    const SpinLock lock(m_spinFlag);
    if (m_shutDown.load()) {
        return;
    }
    m_queue.enqueueNotification(owned);
}

void CoreNotificationQueue::enqueueAndShutdown(CoreNotificationBase* notification)
{
    Poco::AutoPtr<Poco::Notification> owned(notification);
    const SpinLock lock(m_spinFlag);
    m_shutDown.store(true);
    m_queue.enqueueNotification(owned);
}

void CoreNotificationQueue::dispatch()
{
    std::vector<Poco::AutoPtr<Poco::Notification>> drained;
    // Takes what other threads append while it drains, too; the caller owns each taken reference.
    while (Poco::Notification* taken = m_queue.dequeueNotification()) {
        drained.emplace_back(taken);
    }
    if (drained.empty()) {
        return;
    }
    const std::vector<ListenerBase*> listeners = m_listeners;
    for (Poco::AutoPtr<Poco::Notification>& entry : drained) {
        // Only core notifications are ever appended.
        auto& notification = static_cast<CoreNotificationBase&>(*entry);
        for (ListenerBase* listener : listeners) {
            // One failing listener call must not cost the rest of the batch, above all not the
            // shut-down notification, without which the core is never deleted.
            try {
                notification.dispatchIfApplicable(*listener);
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
