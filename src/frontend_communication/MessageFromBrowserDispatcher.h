#pragma once

#include "frontend_communication/CommandHandler.h"
#include "frontend_communication/RepeatedLineLimiter.h"
#include "fundamentals/ProductId.h"

#include <Poco/SharedPtr.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::frontend_communication {

// The page commands of one window: parses each message text {"Command": name, "Arguments": {...}}
// and calls every callback registered for it, in the order the handlers were registered. A text
// that does not parse, or a callback that throws, is logged (the first bytes of the text and its
// length; the same line once a second, with the number of repeats) and reported; dispatch() returns
// normally, so one bad message never stops the service step. Main thread only; it owns no handler,
// and a handler stays alive while its callbacks are registered.
class MessageFromBrowserDispatcher {
public:
    MessageFromBrowserDispatcher();
    // The clock by which repeated Error lines are held back.
    explicit MessageFromBrowserDispatcher(RepeatedLineLimiter::Clock clock);
    ~MessageFromBrowserDispatcher();
    MessageFromBrowserDispatcher(const MessageFromBrowserDispatcher&) = delete;
    MessageFromBrowserDispatcher& operator=(const MessageFromBrowserDispatcher&) = delete;

    // Enters every callback the handler fills into a fresh map, after those already entered for the
    // same filter.
    void registerPageHandler(CommandHandler& handler);
    // Removes every callback the handler entered; other handlers' stay.
    void unregisterPageHandler(const CommandHandler& handler);
    void clear();

    void dispatch(const std::string& text);
    // Calls the callbacks of (key, value, product) with the message's "Arguments" object; a Warning
    // when there are none. The callbacks are taken before the first runs, so one that registers or
    // unregisters handlers changes only later messages.
    void dispatchSingleMessage(const std::string& key, const std::string& value,
                               const fundamentals::ProductId& productId, const Poco::JSON::Object& message);

private:
    void logFailure(const std::string& line, const std::string& reported);
    static void writeCounts(const std::vector<std::string>& counts);

    RepeatedLineLimiter m_repeats;
    std::multimap<BrowserMessageFilter, std::pair<MessageFromBrowserCallback, const CommandHandler*>> m_callbacks;
};

}  // namespace tolvan::frontend_communication
