#pragma once

#include "browser/internals/engine/ProcessMessage.h"

#include <memory>
#include <string>

namespace tolvan::browser::internals::engine {

// Which side of a browser a process message goes to: the client (browser process) or the page.
enum class ProcessId {
    Browser,
    Renderer,
};

// One browser: a top-level page with its frames, its renderer and its bridge to the client.
// Identifiers are the client's own, unique for the process's life (from 1). Main thread only; a
// handle may outlive its page (then it reports an empty URL and sends nothing).
class BrowserHandle {
public:
    virtual ~BrowserHandle() = default;

    virtual int identifier() const = 0;
    virtual std::string mainFrameUrl() const = 0;
    // The main frame's name (the window's name), empty when it has none.
    virtual std::string mainFrameName() const { return std::string(); }
    // A window a page opened (a pop-up); its requests are not held to the client's own addresses.
    virtual bool isPopup() const { return false; }
    virtual void reload() = 0;
    // Loads the URL, or a document of the text under the base URL, into the main frame.
    virtual void loadUrl(const std::string& url) = 0;
    virtual void loadHtml(const std::string& html, const std::string& baseUrl) = 0;
    // Closes the page; its window goes with it.
    virtual void close() = 0;
    // To the page's bridge (Renderer) or, as if the page had sent it, to the client's receiver of
    // the browser's messages (Browser). False when the page is gone or the bridge refuses it.
    virtual bool sendProcessMessage(ProcessId target, const ProcessMessage& message) = 0;
};

using BrowserPtr = std::shared_ptr<BrowserHandle>;

}  // namespace tolvan::browser::internals::engine
