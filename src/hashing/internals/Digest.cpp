#include "hashing/internals/Digest.h"

#include "error_handling/TracedError.h"

#include <openssl/evp.h>

namespace tolvan::hashing::internals {

namespace {

EVP_MD_CTX* contextOf(void* context)
{
    return static_cast<EVP_MD_CTX*>(context);
}

}  // namespace

Digest::Digest(Algorithm algorithm) : m_context(EVP_MD_CTX_new())
{
    const EVP_MD* type = algorithm == Algorithm::Md5 ? EVP_md5() : EVP_sha256();
    if (m_context == nullptr || EVP_DigestInit_ex(contextOf(m_context), type, nullptr) != 1) {
        EVP_MD_CTX_free(contextOf(m_context));
        throw error_handling::TracedError("Failed to start a digest computation.");
    }
}

Digest::~Digest()
{
    EVP_MD_CTX_free(contextOf(m_context));
}

void Digest::add(const void* data, std::size_t length)
{
    if (length != 0 && EVP_DigestUpdate(contextOf(m_context), data, length) != 1) {
        throw error_handling::TracedError("Failed to add data to a digest computation.");
    }
}

std::string Digest::raw()
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(contextOf(m_context), bytes, &length) != 1) {
        throw error_handling::TracedError("Failed to finish a digest computation.");
    }
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string Digest::hexadecimal()
{
    return toHexadecimal(raw());
}

std::string toHexadecimal(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 0x0f];
    }
    return text;
}

}  // namespace tolvan::hashing::internals
