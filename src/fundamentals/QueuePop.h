#pragma once

#include "error_handling/TracedError.h"

#include <queue>
#include <utility>

namespace tolvan::fundamentals::container_algorithms {

// Takes the front element out of a standard queue whose access the caller already serialises.
// Throws TracedError, leaving the queue unchanged, when it is empty.
template <typename T, typename Container>
T queuePop(std::queue<T, Container>& queue)
{
    if (queue.empty()) {
        throw error_handling::TracedError("Attempting to get first element from empty queue.");
    }
    T element = std::move(queue.front());
    queue.pop();
    return element;
}

// Takes the greatest element by the queue's comparison out of a priority queue; as above.
template <typename T, typename Container, typename Compare>
T queuePop(std::priority_queue<T, Container, Compare>& queue)
{
    if (queue.empty()) {
        throw error_handling::TracedError("Attempting to get first element from empty queue.");
    }
    // top() is const so that the heap stays ordered; the element is popped right after the move,
    // so the heap never compares the moved-from value.
    T element = std::move(const_cast<T&>(queue.top()));
    queue.pop();
    return element;
}

}  // namespace tolvan::fundamentals::container_algorithms
