#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::test_support {

// The header of a local-service frame as the stand-in read or wrote it: the fields it carried
// (absent ones empty) and its bytes.
struct LocalServiceHeader {
    std::uint32_t sort = 0;
    std::uint32_t type = 0;
    std::optional<std::uint32_t> size;
    std::optional<std::uint32_t> oseq;
    std::optional<std::uint32_t> rseq;
    std::optional<int> code;
    std::optional<std::string> errorDescription;
    std::optional<std::uint32_t> statusDetail;
    std::optional<std::string> hmac;
};

// One frame the stand-in received whole.
struct LocalServiceFrame {
    LocalServiceHeader header;
    std::string content;
    // The content is the message the sort and type name (or empty for a type without one).
    bool contentParsed = false;
    // Frames of the keyed sort carry the right code of the content; every other frame is true.
    bool hmacValid = true;
};

// How the stand-in answers the requests of one sort and type.
struct LocalServiceAnswer {
    int code = 200;
    // Initialised here too, so that an answer given by designated members leaves none unnamed.
    std::string errorDescription{};
    std::string content{};
    // The answer is written once this much time has passed after the request was read.
    std::chrono::milliseconds delay{0};
    // No answer at all.
    bool drop = false;
    // The connection is closed instead of answering.
    bool close = false;
    // The answer's content is the request's own (a subscription's answer names its topic).
    bool echoContent = false;
};

struct LocalServiceStandInOptions {
    // 127.0.0.x only.
    std::string address = "127.0.0.1";
    // 0: an ephemeral port.
    std::uint16_t port = 0;
    // The PEM text whose bytes key the codes of the client service's frames (sort 4); empty: no
    // frame is keyed. The other sorts are never keyed.
    std::string clientServiceKey;
    // A socket that is already bound and listening, taken over (and closed) by the stand-in in
    // place of `address` and `port`; -1: none.
    int listeningDescriptor = -1;
};

// The frames of the local services with the stand-in's own codec, never the client's: two bytes
// of big-endian header length, the header, then exactly `size` content bytes.
std::string encodeLocalServiceFrame(const LocalServiceHeader& header, const std::string& content);

// The lower-case hexadecimal HMAC-SHA-512 of the content keyed with the key text's bytes.
std::string localServiceHmac(const std::string& key, const std::string& content);

// A loopback stand-in of the communication service (and, keyed, of the client service's peer):
// serves on 127.0.0.x the programs of its own user only (a peer of another user, or one whose user
// the kernel cannot name, is closed at accept before a byte of it is read, and counted), and every
// such connection at once, so that one that says nothing holds no other. It reads their frames
// whole, records them, answers every request on its own connection with a generic response ({sort,
// type + 1, rseq = oseq, code 200}) or the answer set for its sort and type, and sends
// notifications, requests and raw bytes on demand to its current client: the connection whose first
// whole frame came last (before any spoke, the newest). A header that does not parse, or one
// announcing more than 16 MiB, ends that connection (recorded); accepting goes on. A keyed frame
// with a missing or wrong code is recorded invalid and never answered; a request whose content does
// not parse is answered 400 "parsing error". Every member may be called from any thread; one thread
// of its own accepts and serves.
class LocalServiceStandIn {
public:
    // Throws std::invalid_argument for an address outside 127.0.0.x.
    explicit LocalServiceStandIn(LocalServiceStandInOptions options = {});
    ~LocalServiceStandIn();
    LocalServiceStandIn(const LocalServiceStandIn&) = delete;
    LocalServiceStandIn& operator=(const LocalServiceStandIn&) = delete;

    std::uint16_t port() const;
    const std::string& address() const;

    // Waits until `count` connections were accepted in all.
    bool waitForConnection(std::chrono::milliseconds timeout, std::size_t count = 1) const;
    std::size_t connectionCount() const;
    bool isConnected() const;
    // Waits until no client is connected: the last one closed its end, and every byte it wrote
    // before was read, so that what received() lacks then was never written.
    bool waitForDisconnection(std::chrono::milliseconds timeout) const;

    std::vector<LocalServiceFrame> received() const;
    // The received frames once there are at least `count` of them: a sender's call may return
    // before the stand-in has read what it wrote. The frames so far when the time-out passes first.
    std::vector<LocalServiceFrame> waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    // The first received frame of the sort and type that no earlier call returned, waiting for it.
    std::optional<LocalServiceFrame> waitForFrame(std::uint32_t sort, std::uint32_t type,
                                                  std::chrono::milliseconds timeout);
    // Why each connection that the stand-in ended for bad input was ended, in order.
    std::vector<std::string> refusedConnections() const;
    bool waitForRefusedConnections(std::size_t count, std::chrono::milliseconds timeout) const;

    void setAnswer(std::uint32_t sort, std::uint32_t type, LocalServiceAnswer answer);
    // Called on the serving thread with every frame it reads, before the frame is recorded and
    // its answer written; it must return soon. An empty function removes it; once that call
    // returns, the previous observer is not called any more.
    void setFrameObserver(std::function<void(const LocalServiceFrame&)> observer);

    // A frame without sequence numbers; false when no client is connected.
    bool sendNotification(std::uint32_t sort, std::uint32_t type, const std::string& content);
    // A request of a fresh oseq, returned; 0 when no client is connected.
    std::uint32_t sendRequest(std::uint32_t sort, std::uint32_t type, const std::string& content);
    bool sendRaw(const std::string& bytes);
    // Ends every open connection; the next client is accepted.
    void closeConnection();
    // Connections closed at accept as another user's (or no one's).
    std::size_t refusedPeers() const;
    bool waitForRefusedPeers(std::size_t count, std::chrono::milliseconds timeout) const;
    // The next `count` connections are closed as soon as they are accepted (each counts as
    // accepted); the ones after them are served.
    void closeNextConnectionsAtOnce(std::size_t count);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// A plain loopback client for the tests of frames: writes bytes and reads exactly as many as asked.
class RawFrameClient {
public:
    RawFrameClient(const std::string& address, std::uint16_t port);
    ~RawFrameClient();
    RawFrameClient(const RawFrameClient&) = delete;
    RawFrameClient& operator=(const RawFrameClient&) = delete;

    void write(const std::string& bytes);
    // Exactly `count` bytes; empty when the peer closed or the time-out passed first.
    std::optional<std::string> read(std::size_t count, std::chrono::milliseconds timeout);
    // One whole frame: its header bytes and content as the peer wrote them.
    std::optional<std::pair<LocalServiceHeader, std::string>> readFrame(std::chrono::milliseconds timeout);
    // Whether the peer closed the connection (waiting for up to `timeout`).
    bool waitForClose(std::chrono::milliseconds timeout);

private:
    int m_socket = -1;
};

}  // namespace tolvan::test_support
