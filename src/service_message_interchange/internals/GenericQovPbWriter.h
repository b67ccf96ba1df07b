#pragma once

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

// Writes frames of one package to a stream socket. Keeps no state between frames; its owner
// serialises writes to the shared socket. Constructing it sets TCP no-delay and keep-alive.
class GenericQovPbWriter {
public:
    GenericQovPbWriter(Poco::Net::StreamSocket& socket, std::uint32_t sort);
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
    // The whole frame, however many sends it takes; the bytes sent.
    std::size_t sendWhole(const std::string& frame);

    Poco::Net::StreamSocket& m_socket;
    const std::uint32_t m_sort;
};

}  // namespace tolvan::service_message_interchange::internals
