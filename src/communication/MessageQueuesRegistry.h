#pragma once

#include "communication/MessageQueueId.h"
#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/Singleton.h"

#include <any>
#include <map>
#include <memory>
#include <mutex>

namespace tolvan::communication {

namespace internals {

[[noreturn]] void throwMessageQueueAlreadyRegistered();
[[noreturn]] void throwMessageQueueNotRegistered();
[[noreturn]] void throwMessageQueueOfAnotherType(const std::bad_any_cast& error);

}  // namespace internals

// The process-wide typed queues through which components hand data to each other, each under a
// fixed id. The guards of the application shell register them at start-up and unregister them at
// the end. Any thread.
class MessageQueuesRegistry : public fundamentals::Singleton<MessageQueuesRegistry, std::mutex> {
public:
    template <typename T>
    using Queue = fundamentals::ConcurrentQueue<T>;

    MessageQueuesRegistry(const MessageQueuesRegistry&) = delete;
    MessageQueuesRegistry& operator=(const MessageQueuesRegistry&) = delete;

    // Throws TracedError "Attempted to register queue that was registered." for a registered id.
    template <typename T>
    void registerQueue(const MessageQueueId& id, const std::shared_ptr<Queue<T>>& queue)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_queues.emplace(id, queue).second) {
            internals::throwMessageQueueAlreadyRegistered();
        }
    }

    // Throws TracedError "Attempted to unregister queue that wasn't registred." for an unknown id.
    void unregisterQueue(const MessageQueueId& id);
    bool isRegistered(const MessageQueueId& id) const;

    // Throws TracedError "Attempted to access queue that wasn't registered" for an unknown id and
    // "Attempted to access queue that was created for another type." for another element type.
    template <typename T>
    std::weak_ptr<Queue<T>> queue(const MessageQueueId& id) const
    {
        const std::lock_guard lock(m_mutex);
        const auto entry = m_queues.find(id);
        if (entry == m_queues.end()) {
            internals::throwMessageQueueNotRegistered();
        }
        try {
            return std::any_cast<std::shared_ptr<Queue<T>>>(entry->second);
        } catch (const std::bad_any_cast& error) {
            internals::throwMessageQueueOfAnotherType(error);
        }
    }

private:
    friend class fundamentals::Singleton<MessageQueuesRegistry, std::mutex>;
    MessageQueuesRegistry() = default;

    // Threads that are not yet joined may look queues up while the guards go away at the end.
    mutable std::mutex m_mutex;
    std::map<MessageQueueId, std::any> m_queues;
};

// Creates one queue and keeps it registered under its id for its own life.
template <typename T>
class MessageQueueRegisteringGuard {
public:
    // Throws as registerQueue does; the new queue is released then.
    explicit MessageQueueRegisteringGuard(MessageQueueId id)
        : m_id(id), m_queue(std::make_shared<fundamentals::ConcurrentQueue<T>>())
    {
        MessageQueuesRegistry::Instance().registerQueue<T>(m_id, m_queue);
    }

    ~MessageQueueRegisteringGuard()
    {
        try {
            MessageQueuesRegistry::Instance().unregisterQueue(m_id);
        } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor throws nothing
        }
    }

    MessageQueueRegisteringGuard(const MessageQueueRegisteringGuard&) = delete;
    MessageQueueRegisteringGuard& operator=(const MessageQueueRegisteringGuard&) = delete;

    const std::shared_ptr<fundamentals::ConcurrentQueue<T>>& queue() const { return m_queue; }

private:
    MessageQueueId m_id;
    std::shared_ptr<fundamentals::ConcurrentQueue<T>> m_queue;
};

}  // namespace tolvan::communication

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::communication::MessageQueuesRegistry, std::mutex>;
