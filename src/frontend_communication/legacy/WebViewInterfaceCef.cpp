#include "frontend_communication/legacy/WebViewInterfaceCef.h"

namespace tolvan::frontend_communication::legacy {

WebViewInterfaceCef::WebViewInterfaceCef(browser::internals::engine::BrowserPtr browser,
                                         std::shared_ptr<browser::TCefIPCBrowser> ipc)
    : m_browser(std::move(browser)), m_ipc(std::move(ipc))
{
}

void WebViewInterfaceCef::onMessageFromRenderedReceived(const void*, browser::BrowserMessage& message)
{
    if (!message.browser) {
        return;
    }
    const std::string kind = message.message.getString(1);
    if (kind == browser::TCefIPC::DOCUMENT_READY) {
        onDocumentReady(*message.browser);
    } else if (kind == browser::TCefIPC::MESSAGE_CLIENT) {
        onMessageFromBrowser(*message.browser, message.message.getString(2));
    }
}

void WebViewInterfaceCef::onDocumentReady(const browser::internals::engine::BrowserHandle& browser)
{
    publishTopFrameLoaded(browser.identifier());
}

void WebViewInterfaceCef::onMessageFromBrowser(const browser::internals::engine::BrowserHandle& browser,
                                               const std::string& text)
{
    publishMessageFromBrowser(browser.identifier(), text);
}

bool WebViewInterfaceCef::addresses(const browser::internals::engine::BrowserPtr& browser) const
{
    return browser && m_browser && browser->identifier() == m_browser->identifier();
}

void WebViewInterfaceCef::handleSendToJs(const browser::internals::engine::BrowserPtr& browser, const std::string& text)
{
    if (addresses(browser)) {
        m_ipc->dispatchSendToRenderer(*m_browser, text);
    }
}

void WebViewInterfaceCef::handleInjectIntoJs(const browser::internals::engine::BrowserPtr& browser,
                                             const std::string& name, const std::string& data)
{
    if (addresses(browser)) {
        m_ipc->dispatchInjectIntoRenderer(*m_browser, name, data);
    }
}

}  // namespace tolvan::frontend_communication::legacy
