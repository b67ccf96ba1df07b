#include "client_core/CoreNotificationQueue.h"

#include "client_core/CoreNotification.h"
#include "client_core/ListenerBase.h"
#include "service_library/Logger.h"

#include <Poco/AutoPtr.h>

#include <exception>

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
    // Announced before the shut-down flag is read, and the shut-down raises the flag before it
    // waits for the announced enqueues (both sequentially consistent): an enqueue either sees the
    // flag and drops its notification, or is waited for and appends before the shut-down's own.
    const InFlight announced(m_enqueuesInFlight);
    if (m_shutDown.load()) {
        return;
    }
    m_queue.enqueueNotification(owned);
}

void CoreNotificationQueue::enqueueAndShutdown(CoreNotificationBase* notification)
{
    Poco::AutoPtr<Poco::Notification> owned(notification);
    m_shutDown.store(true);
    // Each enqueue in flight holds on for one append only, so a busy wait suffices.
    while (m_enqueuesInFlight.load() != 0) {
    }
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
