#pragma once

#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/ProcessMessage.h"

namespace tolvan::browser::internals::engine {

// A process message and the browser it came from.
struct BrowserMessage {
    BrowserPtr browser;
    ProcessMessage message;
};

}  // namespace tolvan::browser::internals::engine
