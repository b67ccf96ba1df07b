#include "browser/internals/PageBindings.h"

#include "browser/TCefIPC.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>

namespace tolvan::browser::internals {

using service_library::Logger;

PageBindings::PageBindings(std::int32_t browserId, std::string mainContext, Page& page)
    : m_browserId(browserId), m_page(page), m_mainContext(std::move(mainContext))
{
    Logger::ChannelInfo(jsDebugChannel, "TCefV8Handler {} created.", fmt::ptr(this));
}

PageBindings::~PageBindings()
{
    Logger::ChannelInfo(jsDebugChannel, "TCefV8Handler {} destroyed.", fmt::ptr(this));
}

bool PageBindings::Execute(const Call& call, const std::string& currentContext)
{
    if (m_shutDown) {
        return false;
    }
    if (call.name == "registerCallbackWithNative") {
        if (call.argumentCount != 1 || !call.firstIsFunction) {
            return false;
        }
        m_callbackContext = currentContext;
        Logger::ChannelInfo(jsDebugChannel, "{}() called for TCefV8Handler {}.", call.name, fmt::ptr(this));
        return true;
    }
    if (call.name == "sendToClient") {
        if (call.argumentCount == 1) {
            engine::ProcessMessage message(TCefIPC::MESSAGE_CLIENT);
            message.setInt(0, m_browserId);
            message.setString(1, TCefIPC::MESSAGE_CLIENT);
            message.setString(2, call.text);
            m_page.sendToBrowserProcess(message);
        }
        return true;
    }
    if (call.name == "tolvanlog") {
        if (call.argumentCount == 1) {
            Logger::ChannelInfo(jsDebugChannel, "{}", logging::obfuscation::maskSensitiveText(call.text));
        }
        return true;
    }
    return false;
}

void PageBindings::onMessageFromBrowserReceived(const engine::ProcessMessage& message)
{
    if (m_shutDown) {
        Logger::Info("Ignoring message from browser as the system is shutting down.");
        return;
    }
    const std::string command = message.getString(1);
    Logger::Debug("Parsing message command '{}' from browser.", command);
    if (command == TCefIPC::INJECT_JS) {
        inject(message.getString(2), message.getString(3));
    } else if (command == TCefIPC::SEND_TO_JS) {
        sendToJS(message.getString(2));
    } else {
        Logger::Error("No message was processed from the browser.");
    }
}

void PageBindings::inject(const std::string& id, const std::string& script)
{
    injectImpl(id, script);
}

void PageBindings::injectImpl(const std::string& id, const std::string& script)
{
    if (m_shutDown) {
        return;
    }
    m_injectedScripts[id] = script;
    // The page's frames of its origin are reached from its main context; frames made later run
    // the remembered script as their documents are created.
    m_page.rememberForLaterFrames(id, script);
    m_page.evaluate(id, script);
}

void PageBindings::sendToJS(const std::string& message)
{
    sendToJSImpl(message);
}

void PageBindings::sendToJSImpl(const std::string& message)
{
    if (m_shutDown || !m_callbackContext) {
        return;
    }
    m_page.callCallback(message);
}

void PageBindings::addSubContext(const std::string& context)
{
    if (m_shutDown || context == m_mainContext ||
        std::find(m_subContexts.begin(), m_subContexts.end(), context) != m_subContexts.end()) {
        return;
    }
    m_subContexts.push_back(context);
}

void PageBindings::removeSubContext(const std::string& context)
{
    m_subContexts.erase(std::remove(m_subContexts.begin(), m_subContexts.end(), context), m_subContexts.end());
}

void PageBindings::shutdown()
{
    if (m_shutDown) {
        return;
    }
    Logger::ChannelInfo(jsDebugChannel, "TCefV8Handler {} shutting down.", fmt::ptr(this));
    m_shutDown = true;
    m_callbackContext.reset();
    m_mainContext.clear();
    m_subContexts.clear();
    m_injectedScripts.clear();
    m_page.forgetRemembered();
}

std::optional<std::string> PageBindings::callbackContext() const
{
    return m_shutDown ? std::nullopt : m_callbackContext;
}

}  // namespace tolvan::browser::internals
