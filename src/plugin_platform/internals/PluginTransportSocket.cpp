#include "plugin_platform/internals/PluginTransportSocket.h"

#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvan::plugin_platform::internals {
namespace {

using service_library::Logger;

// Bytes asked for when the socket is readable but reports nothing available: a closed connection
// then reads zero bytes.
constexpr int transportProbeBytes = 1;

}  // namespace

bool socketReadyNow(const Poco::Net::Socket& socket, short events)
{
    const auto descriptor = socket.impl()->sockfd();
    if (descriptor == POCO_INVALID_SOCKET) {
        throw Poco::Net::InvalidSocketException();
    }
    pollfd entry{descriptor, events, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, 0);
        if (result >= 0) {
            return result > 0;
        }
        if (errno != EINTR) {
            throw Poco::Net::NetException("Polling a plug-in socket failed", std::strerror(errno));
        }
    }
}

PluginTransportSocket::PluginTransportSocket(Poco::Net::StreamSocket socket) : socket_(std::move(socket))
{
    // Reads and writes follow polls, but a blocking send could still wait for a plug-in that stopped
    // reading.
    socket_.setBlocking(false);
}

PluginTransportSocket::PluginTransportSocket(unsigned short port)
{
    socket_.connectNB(Poco::Net::SocketAddress("127.0.0.1", port));
}

PluginTransportSocket::~PluginTransportSocket() = default;

void PluginTransportSocket::processData()
{
    processRead();
    processWrite();
}

std::string PluginTransportSocket::peerText() const
{
    try {
        return socket_.peerAddress().toString();
    } catch (const Poco::Exception&) {
        return "unknown peer";
    }
}

void PluginTransportSocket::sendMessage(const std::string& message)
{
    if (readingEnded_) {
        return;
    }
    const std::size_t bytes = sendBuffer_.size() - sendOffset_;
    // The count alone would let a few large messages to a plug-in that reads nothing queue without
    // end; the size alone would refuse a burst of small ones to a plug-in that reads.
    const bool manyWaiting = bytes > maxQueuedBytes && queuedLines_ > maxQueuedMessages;
    const bool overAll = bytes >= maxQueuedBytesInAll || message.size() + 1 > maxQueuedBytesInAll - bytes;
    if (manyWaiting || overAll) {
        Logger::Warning("PluginTransportSocket: sendMessage buffer overflow on connection to {}: {} bytes; {} "
                        "messages. Closing connection.",
                        peerText(), bytes, queuedLines_);
        addEndOfReading();
        return;
    }
    sendBuffer_ += message;
    sendBuffer_ += '\n';
    // Messages are compact JSON without line feeds of their own; one that had some would count
    // as the lines it makes.
    queuedLines_ += 1 + static_cast<std::size_t>(std::count(message.begin(), message.end(), '\n'));
    processWrite();
}

void PluginTransportSocket::close()
{
    try {
        socket_.shutdown();
    } catch (const Poco::Exception&) {
        // Already shut down or never connected: nothing more to close.
    }
}

void PluginTransportSocket::processWrite()
{
    try {
        while (sendOffset_ < sendBuffer_.size()) {
            if (!socketReadyNow(socket_, POLLOUT)) {
                return;
            }
            const char* const start = sendBuffer_.data() + sendOffset_;
            const int sent = socket_.sendBytes(start, static_cast<int>(sendBuffer_.size() - sendOffset_));
            if (sent <= 0) {
                return;
            }
            queuedLines_ -= static_cast<std::size_t>(std::count(start, start + sent, '\n'));
            sendOffset_ += static_cast<std::size_t>(sent);
            if (sendOffset_ == sendBuffer_.size()) {
                sendBuffer_.clear();
                sendOffset_ = 0;
            } else if (sendOffset_ >= sendBuffer_.size() - sendOffset_) {
                // What is dropped is at least what stays: moving the rest costs no more than the
                // writes that made it so.
                sendBuffer_.erase(0, sendOffset_);
                sendOffset_ = 0;
            }
        }
    } catch (const Poco::IOException& error) {
        Logger::Warning("PluginTransportSocket: exception on writting to socket: [{}] {}", error.className(),
                        error.message());
    }
}

void PluginTransportSocket::processRead()
{
    if (!readingEnded_) {
        try {
            // Delivery leaves at most one unfinished line in the buffer: it starts at 0. As that
            // line is at most maxLineBytes, below the step's bound, every step can read.
            std::size_t unfinishedLineStart = 0;
            std::size_t stepLines = 0;
            while (receiveBuffer_.size() < maxStepReceiveBytes && stepLines < maxStepLines &&
                   socketReadyNow(socket_, POLLIN)) {
                const std::size_t room = std::min(maxReadBytes, maxStepReceiveBytes - receiveBuffer_.size());
                const int available =
                    static_cast<int>(std::min<std::size_t>(std::max(socket_.available(), transportProbeBytes), room));
                const std::size_t before = receiveBuffer_.size();
                receiveBuffer_.resize(before + static_cast<std::size_t>(available));
                const int received = socket_.receiveBytes(receiveBuffer_.data() + before, available);
                if (received < 0) {
                    // Nothing after all (a non-blocking read that would wait).
                    truncateReceived(before);
                    break;
                }
                receiveBuffer_.resize(before + static_cast<std::size_t>(received));
                if (received == 0) {
                    addEndOfReading();
                    break;
                }
                const void* lastFeed =
                    memrchr(receiveBuffer_.data() + before, '\n', static_cast<std::size_t>(received));
                if (lastFeed != nullptr) {
                    unfinishedLineStart =
                        static_cast<std::size_t>(static_cast<const char*>(lastFeed) - receiveBuffer_.data()) + 1;
                    stepLines += static_cast<std::size_t>(
                        std::count(receiveBuffer_.data() + before, receiveBuffer_.data() + unfinishedLineStart, '\n'));
                }
                if (receiveBuffer_.size() - unfinishedLineStart > maxLineBytes_) {
                    Logger::Warning("PluginTransportSocket: line without line end over {} bytes on connection to "
                                    "{}: {} bytes. Closing connection.",
                                    maxLineBytes_, peerText(), receiveBuffer_.size() - unfinishedLineStart);
                    truncateReceived(unfinishedLineStart);
                    addEndOfReading();
                    break;
                }
            }
        } catch (const Poco::IOException& error) {
            Logger::Warning("PluginTransportSocket: exception on reading from socket: [{}] {}", error.className(),
                            error.message());
            addEndOfReading();
        }
    }
    deliverLines();
}

void PluginTransportSocket::truncateReceived(std::size_t size)
{
    receiveBuffer_.resize(std::min(size, receiveBuffer_.size()));
    unsearchedFrom_ = std::min(unsearchedFrom_, receiveBuffer_.size());
}

void PluginTransportSocket::deliver(const std::string& message)
{
    if (!messageHandler_) {
        return;
    }
    try {
        messageHandler_(message);
    } catch (const std::exception& error) {
        Logger::Warning("PluginTransportSocket: the handler of a message from {} failed: {}", peerText(), error.what());
    }
}

void PluginTransportSocket::deliverLines()
{
    std::size_t start = 0;
    // What is left after a delivery holds no line feed: a long line that comes in pieces is not
    // searched again from its start on every step.
    for (std::size_t end = receiveBuffer_.find('\n', std::min(unsearchedFrom_, receiveBuffer_.size()));
         end != std::string::npos; end = receiveBuffer_.find('\n', start)) {
        const std::string line =
            fundamentals::string_algorithms::trim(std::string_view(receiveBuffer_).substr(start, end - start));
        // The line leaves the buffer before its handler runs: a handler that throws does not get it again.
        start = end + 1;
        deliver(line);
    }
    receiveBuffer_.erase(0, start);
    unsearchedFrom_ = receiveBuffer_.size();
    if (!readingEnded_ || endDelivered_) {
        return;
    }
    endDelivered_ = true;
    // An unfinished last line goes first, so that the empty message still follows it; one of
    // blanks alone would read as a second end.
    const std::string rest = fundamentals::string_algorithms::trim(std::string_view(receiveBuffer_));
    truncateReceived(0);
    if (!rest.empty()) {
        deliver(rest);
    }
    deliver(std::string());
}

void PluginTransportSocket::addEndOfReading()
{
    // Delivered by the next delivery pass, once; nothing more is read.
    readingEnded_ = true;
}

}  // namespace tolvan::plugin_platform::internals
