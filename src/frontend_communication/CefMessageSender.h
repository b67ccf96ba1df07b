#pragma once

#include "browser/internals/engine/BrowserHandle.h"

#include <string>

namespace tolvan::frontend_communication {

// Injects named data into one page (a window's page controller implements it for its page).
class DataInjector {
public:
    DataInjector() = default;
    DataInjector(const DataInjector&) = delete;
    DataInjector& operator=(const DataInjector&) = delete;
    virtual ~DataInjector() = default;

    virtual void injectIntoJs(const std::string& id, const std::string& data) = 0;
};

// The browser manager's sending part: a text for the page of the given browser. Main thread only.
class CefMessageSender {
public:
    virtual ~CefMessageSender() = default;
    virtual void publishToJs(const browser::internals::engine::BrowserPtr& browser, const std::string& text) = 0;
};

// The browser manager's injecting part: named data for the page of the given browser. Main thread
// only.
class CefDataInjector {
public:
    virtual ~CefDataInjector() = default;
    virtual void injectIntoJs(const browser::internals::engine::BrowserPtr& browser, const std::string& id,
                              const std::string& data) = 0;
};

}  // namespace tolvan::frontend_communication
