#pragma once

#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/BrowserMessage.h"
#include "browser/internals/engine/ProcessMessage.h"
#include "json/TextBounds.h"

#include <Poco/BasicEvent.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::browser {

using BrowserMessage = internals::engine::BrowserMessage;

// Page traffic (messages both ways, page logs): written only when the channel is enabled.
inline constexpr std::string_view jsDebugChannel = "JsDebug";
// Browser events and the browser host's own lines.
inline constexpr std::string_view browserChannel = "Browser";

// A page's notice that the focused element became editable or stopped being so: one boolean.
extern const std::string focusedNodeChangedMessage;

// The four messages between the client and its pages. Each carries the browser's identifier at
// index 0, its own name again at index 1 (receivers decide by that text) and its payload texts
// from index 2.
class TCefIPC {
public:
    static const std::string DOCUMENT_READY;
    static const std::string MESSAGE_CLIENT;
    static const std::string SEND_TO_JS;
    static const std::string INJECT_JS;

    static bool SendMessageToBrowserProcess(internals::engine::BrowserHandle& browser,
                                            const internals::engine::ProcessMessage& message);
    static bool SendMessageToRenderedProcess(internals::engine::BrowserHandle& browser,
                                             const internals::engine::ProcessMessage& message);
};

// Builds and sends the page side's two kinds. Holds nothing.
class TCefIPCRenderer {
public:
    void dispatchDocumentReady(internals::engine::BrowserHandle& browser, const std::string& url) const;
    void dispatchMessageToClient(internals::engine::BrowserHandle& browser, const std::string& text) const;
};

// Builds and sends the client side's two kinds, and carries the event on which the browser host
// announces every message a page of its browser sent. Main thread.
class TCefIPCBrowser {
public:
    // Notified synchronously, on the main thread, with every message from the browser's page.
    Poco::BasicEvent<BrowserMessage> messageReceived;

    // Logs the text with sensitive members masked when the page traffic channel is on, then sends
    // it unchanged, JSON or not.
    void dispatchSendToRenderer(internals::engine::BrowserHandle& browser, const std::string& json) const;
    // Scripts are logged by identifier and length only.
    void dispatchInjectIntoRenderer(internals::engine::BrowserHandle& browser, const std::string& id,
                                    const std::string& data) const;
};

namespace internals {

// The text of a message to a page as the log shows it: every member of "Arguments" whose name is
// sensitive, at any depth, masked; the text unchanged when it holds no "Arguments" object; empty
// when it is not JSON, or past the bounds it is read at: a page's own text at a page text's, the
// client's text to a page (built of answers read at their bounds) at an answer's.
std::optional<std::string> maskedPageMessage(const std::string& json,
                                             const json::TextBounds& bounds = json::pageTextBounds);

}  // namespace internals

}  // namespace tolvan::browser
