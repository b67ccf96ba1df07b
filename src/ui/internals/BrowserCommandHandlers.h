#pragma once

#include "browser/internals/engine/BrowserHandle.h"
#include "frontend_communication/CefMessageSender.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::ui::internals {

class GenericPageHandler;

// The base of every page controller: one per browser window, with the window's id, title and
// command dispatcher, sending text and injected data to the window's page. The controller exists
// before its browser: what is sent meanwhile waits in order (injections go first once the browser
// is set) and at most 10,000 texts wait, the oldest given up first. Main thread only.
class BrowserCommandHandlers : public frontend_communication::DataInjector,
                               public frontend_communication::MessageSender,
                               public frontend_communication::MessageReceiver {
public:
    static constexpr std::size_t postponedTextsLimit = 10'000;

    BrowserCommandHandlers(frontend_communication::CefMessageSender& sender,
                           frontend_communication::CefDataInjector& injector, std::string windowId,
                           std::string windowTitle);
    ~BrowserCommandHandlers() override;

    void injectIntoJs(const std::string& id, const std::string& data) override;
    // Never throws: a page text that cannot be handled is logged with the window's id.
    void onMessageFromJs(const std::string& message) override;
    void publishToJs(const std::string& text) override;
    virtual void serviceCalls() {}
    virtual void handleTopFrameLoaded() = 0;

    const std::string& getWindowId() const { return m_windowId; }
    const std::string& getWindowTitle() const { return m_windowTitle; }
    browser::internals::engine::BrowserPtr browser() const { return m_browser; }
    void setBrowser(browser::internals::engine::BrowserPtr browser) { m_browser = std::move(browser); }
    // Sends what waited for the browser: the injections, then the texts. TracedError without a
    // browser.
    void processPostponedMessages();

protected:
    frontend_communication::MessageFromBrowserDispatcher& dispatcher() { return m_dispatcher; }

private:
    frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
    std::string m_windowId;
    std::string m_windowTitle;
    browser::internals::engine::BrowserPtr m_browser;
    std::unique_ptr<GenericPageHandler> m_genericPageHandler;
    frontend_communication::CefMessageSender& m_sender;
    std::deque<std::string> m_postponedMessages;
    frontend_communication::CefDataInjector& m_injector;
    std::deque<std::pair<std::string, std::string>> m_postponedInjections;
    bool m_overflowReported = false;
};

}  // namespace tolvan::ui::internals
