#pragma once

#include "browser/WindowInfo.h"
#include "browser/internals/engine/BrowserHandle.h"

#include <cstdint>
#include <deque>
#include <string>

namespace tolvan::browser::internals {

// The descriptions of windows that wait for their pop-up browsers, first in first out. The
// browser host owns it; the client handler and the window manager hold references. Main thread.
class WindowInfoCreationQueue {
public:
    struct RegistryEntry {
        WindowInfo windowInfo;
        engine::BrowserPtr browser;
        std::int32_t number = 0;
        std::string windowName;
    };

    WindowInfoCreationQueue() = default;
    WindowInfoCreationQueue(const WindowInfoCreationQueue&) = delete;
    WindowInfoCreationQueue& operator=(const WindowInfoCreationQueue&) = delete;

    void pushEntry(const RegistryEntry& entry) { m_entries.push_back(entry); }
    // The first entry of that browser, taken out; TracedError when there is none.
    RegistryEntry popEntry(const engine::BrowserHandle& browser);
    bool empty() const { return m_entries.empty(); }

private:
    std::deque<RegistryEntry> m_entries;
};

}  // namespace tolvan::browser::internals
