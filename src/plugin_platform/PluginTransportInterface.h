#pragma once

#include <functional>
#include <string>

namespace tolvan::plugin_platform {

// The line-by-line connection with one plug-in process: each message is one line. Driven by its
// owner's processing steps on one thread; nothing blocks.
class PluginTransportInterface {
public:
    virtual ~PluginTransportInterface() = default;

    // Reads what has arrived, hands every complete line to messageHandler_ and writes what the
    // connection accepts. The end of the connection is handed on as one empty message.
    virtual void processData() = 0;
    virtual void sendMessage(const std::string& message) = 0;
    virtual void close() = 0;

    // Called once per received message; while empty, received messages are dropped.
    std::function<void(const std::string&)> messageHandler_;
};

}  // namespace tolvan::plugin_platform
