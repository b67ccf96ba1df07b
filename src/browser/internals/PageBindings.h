#pragma once

#include "browser/internals/engine/ProcessMessage.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals {

// The client's side of one page document's functions ("registerCallbackWithNative",
// "sendToClient", "tolvanlog") and of the client's messages to it ("sendToJS", "injectJS"). The
// page's script contexts are named by the tokens of their frames' documents: the main frame's,
// given at construction, and those of the frames of the page's origin inside it (sub-contexts).
// Made when the page's main document is created, shut down when it goes. Main thread only.
class PageBindings {
public:
    // What the bindings do in the page: the browser port carries it out.
    class Page {
    public:
        virtual ~Page() = default;
        // A message of the page to the client ("messageClient").
        virtual void sendToBrowserProcess(const engine::ProcessMessage& message) = 0;
        // Calls the page's registered callback with the text.
        virtual void callCallback(const std::string& text) = 0;
        // Runs the script in the page's main context now; a failure is logged with the id.
        virtual void evaluate(const std::string& id, const std::string& script) = 0;
        // Frames of the page's origin created from now on run the script (the same id replaces).
        virtual void rememberForLaterFrames(const std::string& id, const std::string& script) = 0;
        // Forgets every remembered script.
        virtual void forgetRemembered() = 0;
    };

    // One call of a bound function as the page made it.
    struct Call {
        std::string name;
        std::size_t argumentCount = 0;
        // The first argument's string value.
        std::string text;
        bool firstIsFunction = false;
    };

    PageBindings(std::int32_t browserId, std::string mainContext, Page& page);
    ~PageBindings();
    PageBindings(const PageBindings&) = delete;
    PageBindings& operator=(const PageBindings&) = delete;

    // True when the call was handled: a registration of exactly one function, or any call of
    // "sendToClient" or "tolvanlog" (which act only on exactly one argument). False after shutdown.
    bool Execute(const Call& call, const std::string& currentContext);
    void onMessageFromBrowserReceived(const engine::ProcessMessage& message);

    void inject(const std::string& id, const std::string& script);
    void injectImpl(const std::string& id, const std::string& script);
    void sendToJS(const std::string& message);
    void sendToJSImpl(const std::string& message);

    void addSubContext(const std::string& context);
    void removeSubContext(const std::string& context);
    void shutdown();

    // The context in which the page registered its callback; none before or after shutdown.
    std::optional<std::string> callbackContext() const;
    const std::string& mainContext() const { return m_mainContext; }
    const std::vector<std::string>& subContexts() const { return m_subContexts; }
    bool isShutDown() const { return m_shutDown; }

private:
    const std::int32_t m_browserId;
    Page& m_page;
    bool m_shutDown = false;
    std::string m_mainContext;
    std::optional<std::string> m_callbackContext;
    std::vector<std::string> m_subContexts;
    std::map<std::string, std::string> m_injectedScripts;
};

}  // namespace tolvan::browser::internals
