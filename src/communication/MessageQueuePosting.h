#pragma once

#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"

#include <exception>
#include <memory>
#include <utility>

namespace tolvan::communication {

// Appends the value to the process-wide queue of the id, waking one waiting consumer. Nothing is
// posted while the queue is not there (not registered yet, or already released at shut-down);
// false then. Any thread.
template <typename T>
bool postToRegisteredQueue(MessageQueueId id, T value)
{
    auto& registry = MessageQueuesRegistry::Instance();
    if (!registry.isRegistered(id)) {
        return false;
    }
    std::shared_ptr<MessageQueuesRegistry::Queue<T>> queue;
    try {
        queue = registry.queue<T>(id).lock();
    } catch (const std::exception&) {
        // Released between the two looks.
        return false;
    }
    if (!queue) {
        return false;
    }
    queue->emplace(std::move(value));
    return true;
}

}  // namespace tolvan::communication
