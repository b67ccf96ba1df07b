#pragma once

namespace tolvan::browser::internals {

// The descriptions of windows that wait for their pop-up browsers. The client handler holds it for
// the pop-up decision; it carries nothing yet.
class WindowInfoCreationQueue {
public:
    WindowInfoCreationQueue() = default;
    WindowInfoCreationQueue(const WindowInfoCreationQueue&) = delete;
    WindowInfoCreationQueue& operator=(const WindowInfoCreationQueue&) = delete;
};

}  // namespace tolvan::browser::internals
