/*
 * Builds frames of a two-byte header length, a header and the content, and sends them whole and in
 * order. Messages with content come from prepareMessageToSend, responses build their own header,
 * and both pass through frameHeaderBytes and sendWhole. From there a frame either goes out in
 * blocking sends or to a FrameOutlet, which sends what the socket takes at once and keeps the rest
 * for later flushes. Nothing here locks, so callers sharing a socket or outlet must serialise
 * their calls. A failure throws when content is sent, but comes back as false for a response.
 */
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "service_message_interchange/internals/FrameHmac.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include <qov_pb.pb.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;

std::string frameHeaderBytes(qov::protocols::pb::Header& header)
{
    std::string bytes = header.SerializeAsString();
    // Only the error description is shortened, in the caller's header too. At 100 bytes over the
    // limit, a description of 300 bytes is cut to 200; one of 60 becomes empty, and the header,
    // still too large, is refused below.
    while (bytes.size() > largestFrameHeader && header.has_error_description() && !header.error_description().empty()) {
        std::string description = header.error_description();
        description.resize(description.size() - std::min(description.size(), bytes.size() - largestFrameHeader));
        header.set_error_description(description);
        bytes = header.SerializeAsString();
    }
    if (bytes.size() > largestFrameHeader) {
        throw error_handling::TracedError("A message header of " + std::to_string(bytes.size()) +
                                          " bytes does not fit a frame.");
    }
    std::string frame;
    frame.reserve(2 + bytes.size());
    // High byte first, as PendingFrameBytes::take reads it: a 300-byte header gives 0x01 0x2C.
    frame.push_back(static_cast<char>(bytes.size() >> 8));
    frame.push_back(static_cast<char>(bytes.size() & 0xFF));
    frame += bytes;
    return frame;
}

std::string prepareMessageToSend(std::uint32_t sort, std::optional<std::uint32_t> oseq,
                                 std::optional<std::uint32_t> rseq, std::uint32_t type, const std::string& content,
                                 std::optional<qov::protocols::pb::Header_Code> code, const std::string& errorText,
                                 const security::RsaPrivateKey* key)
{
    qov::protocols::pb::Header header;
    header.set_sort(sort);
    header.set_type(type);
    // The receiver finds the next frame by this size, so it must be that of exactly the bytes
    // appended at the end.
    header.set_size(static_cast<std::uint32_t>(content.size()));
    // Absent numbers stay unset instead of becoming 0, so the receiver can tell the two apart.
    if (oseq) {
        header.set_oseq(*oseq);
    }
    if (rseq) {
        header.set_rseq(*rseq);
    }
    if (code) {
        header.set_code(*code);
    }
    if (!errorText.empty()) {
        header.set_error_description(errorText);
    }
    if (key != nullptr) {
        // Added before the header is serialized, as it is part of the header's length. Shortening
        // the error description afterwards does not invalidate it, because it covers the content
        // only.
        addHmac(content, *key, header);
    }
    return frameHeaderBytes(header) + content;
}

namespace {

// Sends what the socket takes without waiting; the number of bytes it took.
std::size_t sendWithoutWaiting(Poco::Net::StreamSocket& socket, const char* data, std::size_t size)
{
    // The system's send is called directly because MSG_DONTWAIT makes just that call non-blocking;
    // the socket's own mode stays as it is.
    const int descriptor = socket.impl()->sockfd();
    if (descriptor < 0) {
        throw Poco::Net::NetException("the link's socket is closed");
    }
    std::size_t sent = 0;
    while (sent < size) {
        // No SIGPIPE for a peer that went: the error comes back as the result.
        const ssize_t count = ::send(descriptor, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full send buffer is no error: the count so far, possibly 0, is returned and the
            // caller keeps the rest.
            break;
        } else {
            // send sets errno only for a negative result, so a result of 0 is reported as a broken
            // pipe.
            const int error = count < 0 ? errno : EPIPE;
            throw Poco::Net::NetException(std::strerror(error), error);
        }
    }
    return sent;
}

}  // namespace

// A frame goes to the socket only when nothing waits before it, else it joins the end of
// m_waiting; so frames never overtake or mix. With 500 bytes waiting, of which the socket takes
// 200, a 100-byte frame leaves 400 waiting.
std::size_t FrameOutlet::write(const std::string& frame)
{
    // A frame the failed socket did not take is not kept: its message is written again later.
    if (flush()) {
        const std::size_t sent = sendWithoutWaiting(m_socket, frame.data(), frame.size());
        if (frame.size() - sent > maxWaitingBytes) {
            endLink(frame.size() - sent);
        }
        m_waiting.assign(frame, sent, std::string::npos);
    } else {
        // m_waiting never holds more than maxWaitingBytes, so the subtraction cannot wrap; a frame
        // that fills the limit exactly is still accepted.
        if (frame.size() > maxWaitingBytes - m_waiting.size()) {
            endLink(frame.size());
        }
        m_waiting += frame;
    }
    // The full size, even if part of the frame still waits: accepted bytes, not sent ones.
    return frame.size();
}

// Always ends in an exception; write relies on that, as its next statement would otherwise store
// the refused bytes.
void FrameOutlet::endLink(std::size_t refused)
{
    Logger::Warning("The peer of the link reads nothing: {} bytes wait to be written and {} more would have to. "
                    "Closing the link.",
                    m_waiting.size(), refused);
    // Cleared only after the log has reported the size. A later write then finds nothing waiting
    // and tries the socket itself.
    m_waiting.clear();
    try {
        // Both ways: the link's reader then sees the end as well and treats the link as gone.
        m_socket.shutdown();
    } catch (const Poco::Exception&) {
        // Already shut down: the link is ending anyway.
    }
    throw Poco::Net::NetException("the peer of the link reads nothing");
}

bool FrameOutlet::flush()
{
    if (!m_waiting.empty()) {
        m_waiting.erase(0, sendWithoutWaiting(m_socket, m_waiting.data(), m_waiting.size()));
    }
    // False means that bytes still wait and another flush is needed once the socket is writable.
    return m_waiting.empty();
}

GenericQovPbWriter::GenericQovPbWriter(Poco::Net::StreamSocket& socket, std::uint32_t sort)
    : m_socket(socket), m_sort(sort)
{
    setSocketOptions();
}

// Keeps the outlet's address, so the outlet must outlive the writer.
GenericQovPbWriter::GenericQovPbWriter(FrameOutlet& outlet, std::uint32_t sort)
    : m_socket(outlet.socket()), m_outlet(&outlet), m_sort(sort)
{
    setSocketOptions();
}

void GenericQovPbWriter::setSocketOptions()
{
    try {
        m_socket.setNoDelay(true);
        m_socket.setKeepAlive(true);
    } catch (const Poco::Exception& error) {
        Logger::Warning("Cannot set the options of the socket: {} ({})", error.name(), error.message());
    }
}

std::size_t GenericQovPbWriter::sendWhole(const std::string& frame)
{
    if (m_outlet != nullptr) {
        return m_outlet->write(frame);
    }
    // A blocking send may still return early (a signal); a frame cut short would corrupt every
    // frame behind it, so the rest follows.
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const int count = m_socket.sendBytes(frame.data() + sent, static_cast<int>(frame.size() - sent));
        // A count of 0 would otherwise repeat the loop forever.
        if (count <= 0) {
            throw Poco::Net::NetException("the socket accepted no more bytes");
        }
        sent += static_cast<std::size_t>(count);
    }
    return sent;
}

void GenericQovPbWriter::sendContentImpl(std::optional<std::uint32_t> oseq, std::optional<std::uint32_t> rseq,
                                         std::uint32_t type, const std::string& content,
                                         std::optional<qov::protocols::pb::Header_Code> code,
                                         const std::string& errorText, const security::RsaPrivateKey* key)
{
    const std::string frame = prepareMessageToSend(m_sort, oseq, rseq, type, content, code, errorText, key);
    const std::size_t sent = sendWhole(frame);
    // Reached only when nothing threw; absent sequence numbers appear as 0 in this line.
    Logger::Info("Sending message of type {} [Sequence Number: {}], rseq {}, size {} (bytes sent: {}), completed OK",
                 type, oseq.value_or(0), rseq.value_or(0), frame.size(), sent);
}

bool GenericQovPbWriter::sendGenericResponse(const qov::protocols::pb::Header& request,
                                             qov::protocols::pb::Header_Code code, const std::string& text)
{
    return sendGenericResponseImpl(request, 0, code, text, nullptr);
}

bool GenericQovPbWriter::sendGenericResponseImpl(const qov::protocols::pb::Header& request, std::uint32_t responseType,
                                                 qov::protocols::pb::Header_Code code, const std::string& text,
                                                 const security::RsaPrivateKey* key)
{
    qov::protocols::pb::Header header;
    header.set_sort(m_sort);
    header.set_type(responseType);
    // An oseq of 0 is treated like an absent one: the response then carries no rseq.
    if (request.oseq() != 0) {
        header.set_rseq(request.oseq());
    }
    header.set_code(code);
    if (code == qov::protocols::pb::Header::UNAVAILABLE) {
        header.set_status_detail(1);
    }
    if (!text.empty()) {
        header.set_error_description(text);
    }
    try {
        if (key != nullptr) {
            // The frame has no content, so the code is that of an empty text, the same one
            // parseMessageWithEmptyContent compares with.
            addHmac(std::string(), *key, header);
        }
        // May shorten the description in header, which is why the log below reads it from there
        // and not from text.
        const std::string frame = frameHeaderBytes(header);
        const std::size_t sent = sendWhole(frame);
        if (!text.empty()) {
            Logger::Info("Sending response of type {} [Sequence Number: {}], rseq {}, size {} (bytes sent: {}), "
                         "Error Code: {}, Error Description: {}. completed OK",
                         responseType, request.oseq(), header.rseq(), frame.size(), sent, static_cast<int>(code),
                         header.error_description());
        } else {
            Logger::Info(
                "Sending response of type {} [Sequence Number: {}], rseq {}, size {} (bytes sent: {}), completed OK",
                responseType, request.oseq(), header.rseq(), frame.size(), sent);
        }
    } catch (const Poco::Exception& error) {
        // Poco's exceptions derive from std::exception, so this handler has to come first to log
        // their name and message.
        Logger::Error("Error sending reply: {} ({})", error.name(), error.message());
        return false;
    } catch (const std::exception& error) {
        Logger::Error("Error sending reply: {} ({})", "exception", error.what());
        return false;
    }
    // With an outlet, true may also mean that part of the response still waits to be flushed.
    return true;
}

}  // namespace tolvan::service_message_interchange::internals
