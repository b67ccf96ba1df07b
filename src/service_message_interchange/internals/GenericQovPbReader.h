#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Poco::Net {
class StreamSocket;
}  // namespace Poco::Net

namespace qov::protocols::pb {
class Header;
}  // namespace qov::protocols::pb

namespace tolvan::security {
class RsaPrivateKey;
}  // namespace tolvan::security

namespace tolvan::service_message_interchange {

// The request's oseq in decimal for the logs, "-" without one.
std::string protobufHeaderIdentifierLogString(const qov::protocols::pb::Header& header);

}  // namespace tolvan::service_message_interchange

namespace tolvan::service_message_interchange::internals {

// What one read of a frame came to; the numbers appear in logs.
enum class ReadResult : int {
    MessageRead = 0,
    NeedMoreData = 1,
    ReadFailed = 2,
    HeaderParseFailed = 3,
    ConnectionClosed = 4,
};

// The most content bytes a frame may announce: nothing allocates what a peer merely announces.
inline constexpr std::uint32_t largestFrameContent = 16 * 1024 * 1024;

// Received bytes that do not yet form a whole frame, and the taking of whole frames off their
// front. One owner at a time; locks nothing.
class PendingFrameBytes {
public:
    void append(const char* data, std::size_t size);
    // One whole frame per call: its header and content, removed from the front.
    ReadResult take(qov::protocols::pb::Header& header, std::string& content);
    std::uint32_t count() const { return m_count; }

private:
    // Taken frames are skipped, not erased one by one: the bytes before m_start are dropped only
    // when the rest is moved to the front, once per receive at most.
    std::string m_bytes;
    std::size_t m_start = 0;
    std::uint32_t m_count = 0;
};

// Reads frames from a stream socket, one per call, keeping what a receive brought beyond a frame
// for the next call. Belongs to one socket; its owner serialises access (the connection lock).
// Constructing it sets TCP no-delay and keep-alive.
class GenericQovPbReader {
public:
    explicit GenericQovPbReader(Poco::Net::StreamSocket& socket);

    // Takes a pending frame, or receives once (at most 64 KiB, waiting up to the time-out) and then
    // tries. Nothing is thrown.
    ReadResult readWholePacket(qov::protocols::pb::Header& header, std::string& content, int timeoutSeconds);
    ReadResult tryReadFromBuffer(qov::protocols::pb::Header& header, std::string& content);
    bool hasData() const { return m_pending.count() != 0; }

    static bool checkHeaderIntegrity(std::string_view name, const std::string& content,
                                     const qov::protocols::pb::Header& header);
    // Parses the first `size` content bytes as the message; with a key, also checks the code of
    // the message written again.
    template <typename Message>
    static bool genericParse(const std::string& content, const qov::protocols::pb::Header& header, Message& message,
                             std::string_view name, const security::RsaPrivateKey* key)
    {
        return parseContent(
            content, header, name, key,
            [&message](const char* data, int size) { return message.ParseFromArray(data, size); },
            [&message] { return message.SerializeAsString(); });
    }
    static bool parseMessageWithEmptyContent(const std::string& content, const qov::protocols::pb::Header& header,
                                             std::string_view name, const security::RsaPrivateKey* key);
    // Compares in constant time; the texts must match exactly.
    static bool validateHmac(const qov::protocols::pb::Header& header, const std::string& content,
                             const security::RsaPrivateKey* key, std::string_view name);

private:
    static bool parseContent(const std::string& content, const qov::protocols::pb::Header& header,
                             std::string_view name, const security::RsaPrivateKey* key,
                             const std::function<bool(const char*, int)>& parse,
                             const std::function<std::string()>& rewrite);

    Poco::Net::StreamSocket& m_socket;
    // The time-out set on the socket, so that it is set again only when it changes.
    int m_receiveTimeoutSeconds = -1;
    std::unique_ptr<std::array<char, 64 * 1024>> m_receiveBuffer;
    PendingFrameBytes m_pending;
};

}  // namespace tolvan::service_message_interchange::internals
