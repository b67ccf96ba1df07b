/*
 * Holds what a page is sent until its browser exists, then sends it. While m_browser is empty,
 * injectIntoJs and publishToJs fill two separate queues; once it is set, both go straight to the
 * injector and the sender. The owner calls setBrowser and then processPostponedMessages, with
 * nothing sent in between, or the newer item would reach the page ahead of the queued ones. Page
 * messages come the other way, through onMessageFromJs to the dispatcher.
 */
#include "ui/internals/BrowserCommandHandlers.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "ui/internals/BasicPageHandler.h"

#include <exception>

namespace tolvan::ui::internals {

BrowserCommandHandlers::BrowserCommandHandlers(frontend_communication::CefMessageSender& sender,
                                               frontend_communication::CefDataInjector& injector, std::string windowId,
                                               std::string windowTitle)
    : m_windowId(std::move(windowId)), m_windowTitle(std::move(windowTitle)), m_sender(sender), m_injector(injector)
{
    // The handler gets this object as its MessageSender, so what it sends before the browser
    // exists is queued like any other text.
    m_genericPageHandler =
        std::make_unique<GenericPageHandler>(static_cast<frontend_communication::MessageSender&>(*this));
    m_dispatcher.registerPageHandler(*m_genericPageHandler);
}

BrowserCommandHandlers::~BrowserCommandHandlers()
{
    // Members are destroyed in reverse order of declaration, the handler before m_dispatcher, so
    // it is unregistered while both still exist.
    m_dispatcher.unregisterPageHandler(*m_genericPageHandler);
    m_postponedMessages.clear();
    m_postponedInjections.clear();
}

void BrowserCommandHandlers::injectIntoJs(const std::string& id, const std::string& data)
{
    if (m_browser) {
        m_injector.injectIntoJs(m_browser, id, data);
        return;
    }
    m_postponedInjections.emplace_back(id, data);
}

void BrowserCommandHandlers::publishToJs(const std::string& text)
{
    if (m_browser) {
        m_sender.publishToJs(m_browser, text);
        return;
    }
    // With 10,000 texts waiting, the next one pushes out the first and the size stays at 10,000.
    // The flag is not reset, so a controller logs this once.
    if (m_postponedMessages.size() >= postponedTextsLimit) {
        // A window whose browser never comes must not grow without end.
        m_postponedMessages.pop_front();
        if (!m_overflowReported) {
            m_overflowReported = true;
            service_library::Logger::Warning(
                "The page of window '{}' has no browser yet and more than {} messages wait for it; the oldest are "
                "given up.",
                m_windowId, postponedTextsLimit);
        }
    }
    m_postponedMessages.push_back(text);
}

void BrowserCommandHandlers::onMessageFromJs(const std::string& message)
{
    try {
        m_dispatcher.dispatch(message);
    } catch (const std::exception& error) {
        service_library::Logger::Error("A message of the page of window '{}' could not be handled: {}", m_windowId,
                                       error_handling::shortErrorMessage(error));
    }
}

void BrowserCommandHandlers::processPostponedMessages()
{
    if (!m_browser) {
        throw error_handling::TracedError("Message processing requested before browser initialization. Window title: " +
                                          m_windowTitle);
    }
    while (!m_postponedInjections.empty()) {
        // Each entry leaves its queue before it is sent, so one whose sending throws is not sent
        // again by a later call.
        auto [id, data] = std::move(m_postponedInjections.front());
        m_postponedInjections.pop_front();
        m_injector.injectIntoJs(m_browser, id, data);
    }
    while (!m_postponedMessages.empty()) {
        std::string text = std::move(m_postponedMessages.front());
        m_postponedMessages.pop_front();
        m_sender.publishToJs(m_browser, text);
    }
}

}  // namespace tolvan::ui::internals
