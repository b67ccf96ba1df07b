#include "security/Signature.h"

#include "error_handling/TracedError.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

#include <algorithm>
#include <ostream>
#include <string_view>

namespace tolvan::security {

using error_handling::TracedError;

namespace {

struct ChainRelease {
    BIO* chain = nullptr;
    ~ChainRelease() { BIO_free_all(chain); }
};

// The Base64 form: at least two characters of the alphabet (with "-", line feeds and
// backslashes), at most two "=", at most one final line feed. Checked in one pass: the stack does
// not grow with the length of the text.
bool hasSignatureBase64Form(std::string_view text)
{
    const auto isBodyCharacter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '-' || c == '\n' || c == '\\';
    };
    const auto bodyLength =
        static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), isBodyCharacter) - text.begin());
    // The body takes every line feed it can; what follows starts with a character outside it.
    const std::string_view tail = text.substr(bodyLength);
    return bodyLength >= 2 &&
           (tail.empty() || tail == "=" || tail == "==" || tail == "\n" || tail == "=\n" || tail == "==\n");
}

}  // namespace

Signature::Signature(std::string encoded) : m_encoded(std::move(encoded))
{
    if (!hasSignatureBase64Form(m_encoded)) {
        throw TracedError(fmt::format("The supplied message '{}' contains non-Base-64 encoded characters.", m_encoded));
    }
}

Signature::Signature(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty()) {
        throw TracedError("The length of a byte buffer cannot be zero for base-64 encoding.");
    }
    BIO* filter = BIO_new(BIO_f_base64());
    if (filter == nullptr) {
        throw TracedError("Failed to create the Base-64 encoding object.");
    }
    BIO* memory = BIO_new(BIO_s_mem());
    if (memory == nullptr) {
        BIO_free_all(filter);
        throw TracedError("Failed to create the BIO encoding object.");
    }
    ChainRelease release{BIO_push(filter, memory)};
    if (release.chain == nullptr) {
        BIO_free_all(filter);
        BIO_free_all(memory);
        throw TracedError("Failed to create the appended BIO encoding object.");
    }
    int written = 0;
    do {
        written = BIO_write(release.chain, bytes.data(), static_cast<int>(bytes.size()));
    } while (written <= 0 && BIO_should_retry(release.chain));
    if (written != static_cast<int>(bytes.size())) {
        throw TracedError(fmt::format("Failed to write to BIO for Base-64 encoding, {}.", written));
    }
    int flushed = 0;
    do {
        flushed = BIO_flush(release.chain);
    } while (flushed != 1 && BIO_should_retry(release.chain));
    if (flushed != 1) {
        throw TracedError(fmt::format("Failed to flush the BIO for Base-64 encoding, {}.", flushed));
    }
    BUF_MEM* buffer = nullptr;
    BIO_get_mem_ptr(memory, &buffer);
    if (buffer == nullptr) {
        throw TracedError("Failed to place the underlying BUF_MEM structure into the buffer.");
    }
    m_encoded.assign(buffer->data, buffer->length);
}

std::vector<std::uint8_t> Signature::decoded() const
{
    BIO* filter = BIO_new(BIO_f_base64());
    if (filter == nullptr) {
        throw TracedError("Failed to allocate for decoded Base-64 object.");
    }
    BIO* memory = BIO_new_mem_buf(m_encoded.c_str(), -1);
    if (memory == nullptr) {
        BIO_free_all(filter);
        throw TracedError("Failed to create the BIO decoding object.");
    }
    ChainRelease release{BIO_push(filter, memory)};
    if (release.chain == nullptr) {
        BIO_free_all(filter);
        BIO_free_all(memory);
        throw TracedError("Failed to create the appended BIO decoding object.");
    }
    std::size_t estimate = m_encoded.size() * 3 / 4;
    if (m_encoded.size() >= 2 && m_encoded.ends_with("==")) {
        estimate -= 2;
    } else if (m_encoded.size() >= 2 && m_encoded.ends_with("=")) {
        estimate -= 1;
    }
    std::vector<std::uint8_t> bytes(estimate + 1, 0);
    // The filter may hand out a long text in several pieces: read until it has no more.
    std::size_t total = 0;
    int read = 0;
    while (total < bytes.size()) {
        read = BIO_read(release.chain, bytes.data() + total, static_cast<int>(bytes.size() - total));
        if (read > 0) {
            total += static_cast<std::size_t>(read);
        } else if (!BIO_should_retry(release.chain)) {
            break;
        }
    }
    if (total == 0) {
        throw TracedError(fmt::format("Failed to read BIO data from Base-64 encoded message, {}.", read));
    }
    bytes.resize(total);
    return bytes;
}

std::ostream& operator<<(std::ostream& stream, const Signature& signature)
{
    return stream << signature.encoded();
}

}  // namespace tolvan::security
