#pragma once

#include "plugin_platform/PluginTransportInterface.h"

#include <Poco/Net/StreamSocket.h>

#include <cstddef>
#include <string>

namespace tolvan::plugin_platform::internals {

// Whether the socket is ready for any of the poll(2) events now (an error or a hang-up counts, as
// the system always tells them), without waiting: one system call, where the network library's
// own poll makes and closes a polling instance each time, and the manager polls every connection
// on every step. Throws Poco::Net::InvalidSocketException for a closed socket and
// Poco::Net::NetException when polling fails.
bool socketReadyNow(const Poco::Net::Socket& socket, short events);

// A plug-in's TCP connection as a transport of lines. Sends queue behind one another; while more
// than 1 MiB in more than 100 messages is waiting, a further message is dropped and the connection
// is treated as ended. The end of the connection (the peer closing, a read failure, an overflow, a
// line of more than 16 MiB) is handed to the handler as one empty message after the lines before
// it, an unfinished last line included. One thread.
class PluginTransportSocket : public PluginTransportInterface {
public:
    static constexpr std::size_t maxQueuedBytes = 1048576;
    static constexpr std::size_t maxQueuedMessages = 100;
    static constexpr std::size_t maxLineBytes = 16 * 1048576;

    // An accepted, connected socket.
    explicit PluginTransportSocket(Poco::Net::StreamSocket socket);
    // Starts connecting to 127.0.0.1 on the port without waiting for it.
    explicit PluginTransportSocket(unsigned short port);
    ~PluginTransportSocket() override;

    void processData() override;
    void sendMessage(const std::string& message) override;
    void close() override;

    void processRead();
    void processWrite();
    void addEndOfReading();

private:
    std::string peerText() const;
    void deliverLines();

    Poco::Net::StreamSocket socket_;
    std::string receiveBuffer_;
    std::string sendBuffer_;
    bool readingEnded_ = false;
};

}  // namespace tolvan::plugin_platform::internals
