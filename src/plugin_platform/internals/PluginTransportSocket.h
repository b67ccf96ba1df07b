#pragma once

#include "plugin_platform/PluginTransportInterface.h"

#include <Poco/Net/StreamSocket.h>

#include <algorithm>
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
// than 1 MiB in more than 100 messages is waiting, or when a message would take what waits past
// 16 MiB however few the messages, that message is dropped and the connection is treated as
// ended, so a plug-in that stops reading holds at most that much of the client's memory. The end
// of the connection (the peer closing, a read failure, an overflow, a line of more than 16 MiB) is
// handed to the handler as one empty message after the lines before it, an unfinished last line
// included, in the step that ended it whatever that step read before. A step costs what it reads
// and writes, never what waits: the queued messages are counted as they come and go, and a step
// stops reading once it holds 32 MiB or has read about 10,000 lines, leaving the rest in the
// socket for the next step, so one plug-in that writes or refuses to read without pause cannot
// hold up the others on the manager's thread. One thread.
class PluginTransportSocket : public PluginTransportInterface {
public:
    static constexpr std::size_t maxQueuedBytes = 1048576;
    static constexpr std::size_t maxQueuedMessages = 100;
    // What may wait to be written at all, in however few messages.
    static constexpr std::size_t maxQueuedBytesInAll = 16 * 1048576;
    static constexpr std::size_t maxLineBytes = 16 * 1048576;
    // The most a step holds of received bytes (its unfinished line included) ...
    static constexpr std::size_t maxStepReceiveBytes = 32 * 1048576;
    // ... and the lines after which it stops reading; one read takes at most maxReadBytes, so a
    // step hands over at most maxStepLines plus the lines of one read.
    static constexpr std::size_t maxStepLines = 10000;
    static constexpr std::size_t maxReadBytes = 65536;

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

    // The received bytes held now; a message handler sees the most a step holds.
    std::size_t receiveBufferBytesForTesting() const { return receiveBuffer_.size(); }
    // The bytes queued and not yet written.
    std::size_t queuedBytesForTesting() const { return sendBuffer_.size() - sendOffset_; }
    // A lower bound of a line (below maxLineBytes), so that short inputs reach the end it makes.
    void setMaxLineBytesForTesting(std::size_t bytes) { maxLineBytes_ = std::min(bytes, maxLineBytes); }

private:
    std::string peerText() const;
    void deliverLines();
    void deliver(const std::string& message);
    // Drops the received bytes from `size` on.
    void truncateReceived(std::size_t size);

    Poco::Net::StreamSocket socket_;
    std::string receiveBuffer_;
    // receiveBuffer_ holds no line feed before this offset.
    std::size_t unsearchedFrom_ = 0;
    // Queued bytes from sendOffset_ on; those before it were written and are dropped in one go
    // once they are the larger part, so a partial write does not move what is still queued.
    std::string sendBuffer_;
    std::size_t sendOffset_ = 0;
    // The line feeds in the unwritten part: the messages not yet completely written.
    std::size_t queuedLines_ = 0;
    bool readingEnded_ = false;
    std::size_t maxLineBytes_ = maxLineBytes;
    // The end of reading is a state, not a byte of the buffer: it is handed over once, after every
    // line received before it, wherever the buffer and its search offset stood when it came.
    bool endDelivered_ = false;
};

}  // namespace tolvan::plugin_platform::internals
