#pragma once

#include "browser/TCefIPC.h"
#include "frontend_communication/legacy/MessagesFromJSMonitor.h"
#include "frontend_communication/legacy/MessagesToJSMonitor.h"

#include <memory>
#include <string>

namespace tolvan::frontend_communication::legacy {

// The bridge of one browser: its page's "documentReady" and "messageClient" become notifications
// for the window controllers, and the page-bound texts and injections addressed to its browser go
// out through the browser's sender. Main thread.
class WebViewInterfaceCef : public MessagesToJSMonitor, public MessagesFromJSPublisher {
public:
    WebViewInterfaceCef(browser::internals::engine::BrowserPtr browser, std::shared_ptr<browser::TCefIPCBrowser> ipc);

    // Subscribed to the browser's event of page messages.
    void onMessageFromRenderedReceived(const void* sender, browser::BrowserMessage& message);
    void onDocumentReady(const browser::internals::engine::BrowserHandle& browser);
    void onMessageFromBrowser(const browser::internals::engine::BrowserHandle& browser, const std::string& text);
    // The browser is closing: nothing more is sent to it.
    void releaseBrowser() { m_browser.reset(); }

    void handleSendToJs(const browser::internals::engine::BrowserPtr& browser, const std::string& text) override;
    void handleInjectIntoJs(const browser::internals::engine::BrowserPtr& browser, const std::string& name,
                            const std::string& data) override;

private:
    bool addresses(const browser::internals::engine::BrowserPtr& browser) const;

    browser::internals::engine::BrowserPtr m_browser;
    std::shared_ptr<browser::TCefIPCBrowser> m_ipc;
};

}  // namespace tolvan::frontend_communication::legacy
