/*
 * Cuts a byte stream into frames (a two-byte header length, a serialized header, then as much
 * content as that header announces) and checks and parses the contents. A read first tries the
 * bytes left from earlier receives and turns to the socket only when they hold no whole frame;
 * PendingFrameBytes keeps what is incomplete. The parse functions work on a header and content
 * already taken and, given a key, also compare the authentication code.
 */
#include "service_message_interchange/internals/GenericQovPbReader.h"

#include "service_library/Logger.h"
#include "service_message_interchange/internals/FrameHmac.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <openssl/crypto.h>

#include <qov_pb.pb.h>

namespace tolvan::service_message_interchange {

std::string protobufHeaderIdentifierLogString(const qov::protocols::pb::Header& header)
{
    // A number set to 0 is logged as "0"; only an unset one gives "-".
    return header.has_oseq() ? std::to_string(header.oseq()) : "-";
}

}  // namespace tolvan::service_message_interchange

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;

void PendingFrameBytes::append(const char* data, std::size_t size)
{
    // Taken bytes are dropped first, so that the count below is the whole buffer: of 10 bytes with
    // 6 taken, appending 5 leaves 9.
    if (m_start > 0) {
        m_bytes.erase(0, m_start);
        m_start = 0;
    }
    m_bytes.append(data, size);
    m_count = static_cast<std::uint32_t>(m_bytes.size());
}

ReadResult PendingFrameBytes::take(qov::protocols::pb::Header& header, std::string& content)
{
    // m_start never passes the end of m_bytes, so this cannot wrap.
    const std::size_t pending = m_bytes.size() - m_start;
    if (pending < 2) {
        return ReadResult::NeedMoreData;
    }
    const char* front = m_bytes.data() + m_start;
    // High byte first: 0x02 0x10 is 2 * 256 + 16 = 528. Without the casts to unsigned char, a byte
    // from 0x80 up could be sign-extended.
    const std::size_t headerLength =
        (static_cast<std::size_t>(static_cast<unsigned char>(front[0])) << 8) | static_cast<unsigned char>(front[1]);
    if (pending < headerLength + 2) {
        return ReadResult::NeedMoreData;
    }
    // Parsed again on every attempt: nothing of an incomplete frame is kept.
    qov::protocols::pb::Header parsed;
    const bool parses = parsed.ParseFromArray(front + 2, static_cast<int>(headerLength));
    // The limit is checked before any content is waited for, so an oversized announcement ends
    // here instead of after its bytes were collected.
    if (!parses || parsed.size() > largestFrameContent) {
        if (!parses) {
            Logger::Warning("Parse error while reading message of size {}", headerLength);
        } else {
            Logger::Warning("Message of size {} announces {} bytes of content, more than the {} accepted", headerLength,
                            parsed.size(), largestFrameContent);
        }
        // Nothing pending survives a rejected header, not even later frames: the next bytes
        // appended are read as a new header length.
        m_bytes.clear();
        m_start = 0;
        m_count = 0;
        return ReadResult::HeaderParseFailed;
    }
    // A 20-byte header announcing 100 bytes makes a frame of 122.
    const std::size_t total = headerLength + 2 + parsed.size();
    if (pending < total) {
        return ReadResult::NeedMoreData;
    }
    // The caller's header and content change only from here on; every other result leaves them as
    // they were. After the swap the size has to come from header, since parsed holds the caller's
    // old fields.
    header.Swap(&parsed);
    content.assign(front + headerLength + 2, header.size());
    m_start += total;
    if (m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    }
    m_count = static_cast<std::uint32_t>(m_bytes.size() - m_start);
    return ReadResult::MessageRead;
}

GenericQovPbReader::GenericQovPbReader(Poco::Net::StreamSocket& socket)
    : m_socket(socket), m_receiveBuffer(std::make_unique<std::array<char, 64 * 1024>>())
{
    try {
        m_socket.setNoDelay(true);
        m_socket.setKeepAlive(true);
    } catch (const Poco::Exception& error) {
        Logger::Warning("Cannot set the options of the socket: {} ({})", error.name(), error.message());
    }
}

ReadResult GenericQovPbReader::tryReadFromBuffer(qov::protocols::pb::Header& header, std::string& content)
{
    // Leaves the socket alone, so the frames that one receive brought can be drained by calling
    // this until it returns NeedMoreData.
    return m_pending.take(header, content);
}

ReadResult GenericQovPbReader::readWholePacket(qov::protocols::pb::Header& header, std::string& content,
                                               int timeoutSeconds)
{
    try {
        // The value is remembered only after the socket took it; if setting it throws, the next
        // call tries again.
        if (timeoutSeconds != m_receiveTimeoutSeconds) {
            m_socket.setReceiveTimeout(Poco::Timespan(timeoutSeconds, 0));
            m_receiveTimeoutSeconds = timeoutSeconds;
        }
        // Also true for part of a frame: NeedMoreData then goes on to the one receive below, while
        // a whole or rejected frame returns without touching the socket.
        if (hasData()) {
            const ReadResult pending = tryReadFromBuffer(header, content);
            if (pending != ReadResult::NeedMoreData) {
                return pending;
            }
        }
        // A frame of 100,000 bytes needs at least two calls, as one receive brings at most 65,536;
        // the first call ends with NeedMoreData.
        const int received = m_socket.receiveBytes(m_receiveBuffer->data(), static_cast<int>(m_receiveBuffer->size()));
        if (received <= 0) {
            Logger::Info("Connection closed by remote host");
            return ReadResult::ConnectionClosed;
        }
        m_pending.append(m_receiveBuffer->data(), static_cast<std::size_t>(received));
        return tryReadFromBuffer(header, content);
    } catch (const Poco::InvalidArgumentException& error) {
        // The specific handlers stand before the one for Poco::Exception, their base class, which
        // would otherwise turn network errors into ReadFailed.
        Logger::Error("InvalidArgumentException during GenericQovPbReader::readWholePacket: {}, {}", error.name(),
                      error.message());
        return ReadResult::ConnectionClosed;
    } catch (const Poco::Net::NetException& error) {
        Logger::Error("NetException during GenericQovPbReader::readWholePacket: {}, {}", error.name(), error.message());
        return ReadResult::ConnectionClosed;
    } catch (const Poco::TimeoutException& error) {
        // The pending bytes are untouched by a time-out, so a later call goes on with the same
        // frame.
        Logger::Warning("Timeout occurred during GenericQovPbReader::readWholePacket: {}, {}", error.name(),
                        error.message());
        return ReadResult::ReadFailed;
    } catch (const Poco::Exception& error) {
        Logger::Error("Exception during GenericQovPbReader::readWholePacket: {}, {}", error.name(), error.message());
        return ReadResult::ReadFailed;
    } catch (const std::exception& error) {
        Logger::Error("Exception during GenericQovPbReader::readWholePacket: {}", error.what());
        return ReadResult::ReadFailed;
    }
}

bool GenericQovPbReader::checkHeaderIntegrity(std::string_view name, const std::string& content,
                                              const qov::protocols::pb::Header& header)
{
    // Longer content passes, since only the first header.size() bytes are parsed; with shorter
    // content the parser would read past the end.
    if (content.size() < header.size()) {
        Logger::Warning("Failed parsing {} because header.size()=={} and contentBuffer.size()=={}", name, header.size(),
                        content.size());
        return false;
    }
    return true;
}

bool GenericQovPbReader::parseContent(const std::string& content, const qov::protocols::pb::Header& header,
                                      std::string_view name, const security::RsaPrivateKey* key,
                                      const std::function<bool(const char*, int)>& parse,
                                      const std::function<std::string()>& rewrite)
{
    if (!checkHeaderIntegrity(name, content, header)) {
        return false;
    }
    if (!parse(content.data(), static_cast<int>(header.size()))) {
        Logger::Warning("Failed parsing in '{}'.", name);
        return false;
    }
    if (key == nullptr) {
        return true;
    }
    // The code is computed over the message serialized again, so it matches only if the sender's
    // bytes equal that serialization. The caller's message is already filled by now; its fields
    // count only if this returns true.
    return validateHmac(header, rewrite(), key, name);
}

bool GenericQovPbReader::parseMessageWithEmptyContent(const std::string& content,
                                                      const qov::protocols::pb::Header& header, std::string_view name,
                                                      const security::RsaPrivateKey* key)
{
    if (!checkHeaderIntegrity(name, content, header)) {
        return false;
    }
    // Empty content also means that the header announces 0 bytes, or the check above would have
    // failed.
    if (!content.empty()) {
        Logger::Warning("Failed to parse message '{}' because it has non-empty content (length={}).", name,
                        content.size());
        return false;
    }
    return key == nullptr || validateHmac(header, std::string(), key, name);
}

bool GenericQovPbReader::validateHmac(const qov::protocols::pb::Header& header, const std::string& content,
                                      const security::RsaPrivateKey* key, std::string_view name)
{
    if (!header.has_authentication_code()) {
        Logger::Error("Failed missing 'authentication_code' in '{}'.", name);
        return false;
    }
    if (!header.authentication_code().has_hmac()) {
        Logger::Error("Failed missing 'hmac' value in '{}'.", name);
        return false;
    }
    const std::string& received = header.authentication_code().hmac();
    // A null key fails here, whereas in the parse functions it means that no code is checked.
    const std::string expected = key != nullptr ? frameHmac(content, *key) : std::string();
    // The lengths come first because CRYPTO_memcmp reads expected.size() bytes from both texts.
    if (key == nullptr || received.size() != expected.size() ||
        CRYPTO_memcmp(received.data(), expected.data(), expected.size()) != 0) {
        Logger::Error("Failed verification in message '{}'.", name);
        return false;
    }
    return true;
}

}  // namespace tolvan::service_message_interchange::internals
