/*
 * Removes and looks up queue ids under the registry's mutex, and throws the errors that the
 * header's templates raise through the internals functions.
 */
#include "communication/MessageQueuesRegistry.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SingletonInstance.h"

namespace tolvan::communication {

namespace internals {

void throwMessageQueueAlreadyRegistered()
{
    throw error_handling::TracedError("Attempted to register queue that was registered.");
}

void throwMessageQueueNotRegistered()
{
    throw error_handling::TracedError("Attempted to access queue that wasn't registered");
}

void throwMessageQueueOfAnotherType(const std::bad_any_cast& error)
{
    throw error_handling::TracedError("Attempted to access queue that was created for another type.", error);
}

}  // namespace internals

void MessageQueuesRegistry::unregisterQueue(const MessageQueueId& id)
{
    const std::lock_guard lock(m_mutex);
    // erase returns how many entries went, 0 or 1, so check and removal are one step under the
    // lock. Only the registry's own reference is dropped; a consumer that still holds the queue
    // keeps it alive.
    if (m_queues.erase(id) == 0) {
        throw error_handling::TracedError("Attempted to unregister queue that wasn't registred.");
    }
}

bool MessageQueuesRegistry::isRegistered(const MessageQueueId& id) const
{
    const std::lock_guard lock(m_mutex);
    // The answer may be outdated once the lock is released, so postToRegisteredQueue still handles
    // a failing lookup after it.
    return m_queues.count(id) != 0;
}

}  // namespace tolvan::communication

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::communication::MessageQueuesRegistry, std::mutex>;
