/*
 * Wraps an OpenSSL digest context: the constructor allocates and starts it, add feeds it any
 * number of times, and raw or hexadecimal finishes it. The algorithm objects are shared by all
 * digests of the process, while each Digest owns its context and frees it. OpenSSL failures become
 * TracedError.
 */
#include "hashing/internals/Digest.h"

#include "error_handling/TracedError.h"

#include <openssl/evp.h>

namespace tolvan::hashing::internals {

namespace {

EVP_MD_CTX* contextOf(void* context)
{
    return static_cast<EVP_MD_CTX*>(context);
}

// The algorithms are fetched from the provider once: initialising with EVP_md5() or EVP_sha256()
// fetches again on every digest, under the provider's locks. The fetched ones stay for the life
// of the process and are never changed.
const EVP_MD* fetchedAlgorithm(Digest::Algorithm algorithm)
{
    // Static initialisation runs once even with several threads arriving together. A failed fetch
    // leaves null for good, and the returns below then fall back to the built-in algorithm.
    static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (algorithm == Digest::Algorithm::Md5) {
        return md5 != nullptr ? md5 : EVP_md5();
    }
    return sha256 != nullptr ? sha256 : EVP_sha256();
}

}  // namespace

Digest::Digest(Algorithm algorithm) : m_context(EVP_MD_CTX_new())
{
    const EVP_MD* type = fetchedAlgorithm(algorithm);
    if (m_context == nullptr || EVP_DigestInit_ex(contextOf(m_context), type, nullptr) != 1) {
        // The destructor doesn't run when a constructor throws, so the context is freed here;
        // freeing null does nothing.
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
    // Length 0 skips OpenSSL, so data isn't looked at and may then be null.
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
    // The length is passed because a digest may contain zero bytes.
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
        // Where char is signed, a byte from 0x80 up would be negative and index outside digits.
        // Byte 0xd4 gives 13 and 4, so "d4".
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 0x0f];
    }
    return text;
}

}  // namespace tolvan::hashing::internals
