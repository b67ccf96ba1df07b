#pragma once

#include "service_message_interchange/internals/GenericQovPbReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Poco::Net {
class StreamSocket;
}  // namespace Poco::Net

namespace qov::protocols::pb {
class Header;
enum Header_Code : int;
}  // namespace qov::protocols::pb

namespace tolvan::security {
class RsaPrivateKey;
}  // namespace tolvan::security

namespace tolvan::service_message_interchange::internals {

// The largest header a frame's two-byte length can announce.
inline constexpr std::size_t largestFrameHeader = 0xFFFF;

// A whole frame: the header's length (two bytes, big-endian), the header and the content. The
// header always has sort, type and size; oseq, rseq and code only when given, the error text only
// when non-empty, the content's authentication code only with a key. A header that would not fit
// its length has its error text shortened until it does.
std::string prepareMessageToSend(std::uint32_t sort, std::optional<std::uint32_t> oseq,
                                 std::optional<std::uint32_t> rseq, std::uint32_t type, const std::string& content,
                                 std::optional<qov::protocols::pb::Header_Code> code, const std::string& errorText,
                                 const security::RsaPrivateKey* key);

// The header's length and bytes, the error text shortened until the header fits its length.
std::string frameHeaderBytes(qov::protocols::pb::Header& header);

// The way out of a link whose writes must never block: takes whole frames, sends what the socket
// accepts at once and keeps the rest, in order, until a flush finds room for it. A peer that stops
// reading therefore fills this buffer, never a send that waits, and the buffer holds at most
// maxWaitingBytes: a write that would keep more ends the link (the socket is shut down both ways,
// so its reader sees the end too) and throws. Not locked: its owner serialises every use, as it
// does for the socket.
class FrameOutlet {
public:
    // The largest frame a peer's reader takes, header and content: a peer that has not read that
    // much is not reading.
    static constexpr std::size_t maxWaitingBytes = 2 + largestFrameHeader + largestFrameContent;

    explicit FrameOutlet(Poco::Net::StreamSocket& socket) : m_socket(socket) {}
    FrameOutlet(const FrameOutlet&) = delete;
    FrameOutlet& operator=(const FrameOutlet&) = delete;

    Poco::Net::StreamSocket& socket() { return m_socket; }
    // Puts the frame behind the bytes that wait and sends as much as the socket takes now; the
    // frame's size. A failed socket, or more than maxWaitingBytes left waiting, throws
    // Poco::Net::NetException and the frame is not kept.
    std::size_t write(const std::string& frame);
    // Sends the waiting bytes as far as the socket takes them; true when none wait any more.
    bool flush();
    bool isWaiting() const { return !m_waiting.empty(); }
    std::size_t waitingBytes() const { return m_waiting.size(); }
    // Forgets the waiting bytes: the rest of a frame for a connection that is gone.
    void discard() { m_waiting.clear(); }

private:
    [[noreturn]] void endLink(std::size_t refused);

    Poco::Net::StreamSocket& m_socket;
    std::string m_waiting;
};

// Writes frames of one package to a stream socket, or through a link's outlet. Keeps no state
// between frames; its owner serialises writes to the shared socket. Constructing it sets TCP
// no-delay and keep-alive.
class GenericQovPbWriter {
public:
    // Every frame is sent whole before the call returns (a blocking socket waits for the peer).
    GenericQovPbWriter(Poco::Net::StreamSocket& socket, std::uint32_t sort);
    // Every frame goes to the outlet, which never waits for the peer.
    GenericQovPbWriter(FrameOutlet& outlet, std::uint32_t sort);
    virtual ~GenericQovPbWriter() = default;
    GenericQovPbWriter(const GenericQovPbWriter&) = delete;
    GenericQovPbWriter& operator=(const GenericQovPbWriter&) = delete;

    // Answers a request with a header alone of type 0, without a key; false when sending failed.
    virtual bool sendGenericResponse(const qov::protocols::pb::Header& request, qov::protocols::pb::Header_Code code,
                                     const std::string& text);

protected:
    // Sends one content frame; socket errors propagate.
    void sendContentImpl(std::optional<std::uint32_t> oseq, std::optional<std::uint32_t> rseq, std::uint32_t type,
                         const std::string& content, std::optional<qov::protocols::pb::Header_Code> code,
                         const std::string& errorText, const security::RsaPrivateKey* key);
    bool sendGenericResponseImpl(const qov::protocols::pb::Header& request, std::uint32_t responseType,
                                 qov::protocols::pb::Header_Code code, const std::string& text,
                                 const security::RsaPrivateKey* key);

    std::uint32_t sort() const { return m_sort; }

private:
    // The whole frame, however many sends it takes, or handed to the outlet; the bytes sent.
    std::size_t sendWhole(const std::string& frame);
    void setSocketOptions();

    Poco::Net::StreamSocket& m_socket;
    FrameOutlet* const m_outlet = nullptr;
    const std::uint32_t m_sort;
};

}  // namespace tolvan::service_message_interchange::internals
