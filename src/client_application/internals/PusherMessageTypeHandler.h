#pragma once

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Object.h>

#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tolvan::client_application::internals {

// The handler of one push-message type: it receives each message's key and payload. Main thread.
class PusherMessageTypeHandler {
public:
    virtual ~PusherMessageTypeHandler() = default;
    virtual void handleMessage(const std::string& key, const Poco::JSON::Object& data) = 0;
    // Called in every service step; a handler that batches releases its batches here.
    virtual void processData() {}
};

// A handler whose messages are told apart by a key: the concrete handler (which derives from this
// class) fills the key parser, one operation per handled key and the keys it ignores. Nothing a
// key or an operation raises leaves handleMessage(): it is logged as an error.
template <typename Handler, typename Key>
class SpecificPusherMessageTypeHandler : public PusherMessageTypeHandler {
public:
    using KeyParser = std::function<Key(const std::string&)>;
    using KeyOperation = void (Handler::*)(const Poco::JSON::Object&);

    void handleMessage(const std::string& key, const Poco::JSON::Object& data) override
    {
        try {
            const Key parsed = m_keyParser(key);
            if (m_ignoredKeys.count(parsed) != 0) {
                service_library::Logger::Debug("Ignoring pusher message '{}'.", key);
                return;
            }
            const auto operation = m_keyHandlers.find(parsed);
            if (operation == m_keyHandlers.end()) {
                service_library::Logger::Warning("Missing pusher message handler method for '{}': {}", key,
                                                 "no operation is registered for the key");
                return;
            }
            (static_cast<Handler&>(*this).*(operation->second))(data);
        } catch (const std::exception& error) {
            service_library::Logger::Error("Error while handling pusher message '{}': {}", key,
                                           error_handling::shortErrorMessage(error));
        }
    }

protected:
    KeyParser m_keyParser;
    std::unordered_map<Key, KeyOperation> m_keyHandlers;
    std::unordered_set<Key> m_ignoredKeys;
};

// A handler of a type without keys provides handleMessage() itself.
template <typename Handler>
class SpecificPusherMessageTypeHandler<Handler, void> : public PusherMessageTypeHandler {
};

}  // namespace tolvan::client_application::internals
