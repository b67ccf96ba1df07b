/*
 * Computes a keyed code over a message's content with OpenSSL and turns it into text, returned or
 * stored in a header. The code depends on content and key alone, so other header fields may be set
 * before or after it.
 */
#include "service_message_interchange/internals/FrameHmac.h"

#include "error_handling/TracedError.h"
#include "security/RsaKeys.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <qov_pb.pb.h>

namespace tolvan::service_message_interchange::internals {

std::string frameHmac(const std::string& content, const security::RsaPrivateKey& key)
{
    const std::string& pem = key.pem();
    unsigned char code[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha512(), pem.data(), static_cast<int>(pem.size()),
             reinterpret_cast<const unsigned char*>(content.data()), content.size(), code, &length) == nullptr) {
        throw error_handling::TracedError("Computing the authentication code of a message failed.");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    // Two digits for each byte, high half first: 0xA7 becomes "a7", and the 64 bytes of SHA-512
    // give 128 characters.
    for (unsigned int index = 0; index < length; ++index) {
        text.push_back(digits[code[index] >> 4]);
        text.push_back(digits[code[index] & 0x0F]);
    }
    return text;
}

void addHmac(const std::string& content, const security::RsaPrivateKey& key, qov::protocols::pb::Header& header)
{
    header.mutable_authentication_code()->set_hmac(frameHmac(content, key));
}

}  // namespace tolvan::service_message_interchange::internals
