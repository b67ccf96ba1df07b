#include "security/RsaKeys.h"

#include "error_handling/TracedError.h"
#include "security/internals/OwnedKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <random>

namespace tolvan::security {

using error_handling::TracedError;
using internals::KeyType;
using internals::OwnedKey;

RsaPrivateKey::RsaPrivateKey(std::string pem) : m_pem(std::move(pem))
{
    try {
        internals::makeRsa(m_pem, KeyType::Private);
    } catch (...) {
        wipe(m_pem);
        throw;
    }
}

RsaPrivateKey::RsaPrivateKey(RsaPrivateKey&& other) noexcept : m_pem(std::move(other.m_pem))
{
    other.m_pem.clear();
}

RsaPrivateKey& RsaPrivateKey::operator=(const RsaPrivateKey& other)
{
    if (this != &other) {
        wipe(m_pem);
        m_pem = other.m_pem;
    }
    return *this;
}

RsaPrivateKey& RsaPrivateKey::operator=(RsaPrivateKey&& other) noexcept
{
    if (this != &other) {
        wipe(m_pem);
        m_pem = std::move(other.m_pem);
        other.m_pem.clear();
    }
    return *this;
}

RsaPrivateKey::~RsaPrivateKey()
{
    wipe(m_pem);
}

OwnedKey RsaPrivateKey::rsa() const
{
    return internals::makeRsa(m_pem, KeyType::Private);
}

RsaPublicKey::RsaPublicKey(std::string pem) : m_pem(std::move(pem))
{
    internals::makeRsa(m_pem, KeyType::Public);
}

RsaPublicKey::RsaPublicKey(RsaPublicKey&& other) noexcept : m_pem(std::move(other.m_pem))
{
    other.m_pem.clear();
}

RsaPublicKey& RsaPublicKey::operator=(const RsaPublicKey& other)
{
    if (this != &other) {
        wipe(m_pem);
        m_pem = other.m_pem;
    }
    return *this;
}

RsaPublicKey& RsaPublicKey::operator=(RsaPublicKey&& other) noexcept
{
    if (this != &other) {
        wipe(m_pem);
        m_pem = std::move(other.m_pem);
        other.m_pem.clear();
    }
    return *this;
}

RsaPublicKey::~RsaPublicKey()
{
    wipe(m_pem);
}

OwnedKey RsaPublicKey::rsa() const
{
    return internals::makeRsa(m_pem, KeyType::Public);
}

std::pair<RsaPrivateKey, RsaPublicKey> makeRsaKey(int bits)
{
    // OpenSSL 3 seeds its random generator itself; nothing is added to it here.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (context == nullptr) {
        throw TracedError("Failed to create RSA object. " + internals::allOpenSslErrors());
    }
    EVP_PKEY* generated = nullptr;
    int result = EVP_PKEY_keygen_init(context);
    if (result == 1) {
        result = EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits);
    }
    if (result == 1) {
        result = EVP_PKEY_generate(context, &generated);
    }
    EVP_PKEY_CTX_free(context);
    OwnedKey key(generated);
    if (result != 1 || !key) {
        throw TracedError("Failed to generate RSA keys, result " + std::to_string(result) + ", " +
                          internals::allOpenSslErrors());
    }
    std::string privatePem = internals::asPem(key, KeyType::Private);
    std::string publicPem = internals::asPem(key, KeyType::Public);
    return {RsaPrivateKey(std::move(privatePem)), RsaPublicKey(std::move(publicPem))};
}

void wipe(std::string& text)
{
    if (text.empty()) {
        return;
    }
    std::random_device device("/dev/urandom");
    std::mt19937 generator(device());
    std::uniform_int_distribution<int> character(1, 127);
    for (char& c : text) {
        c = static_cast<char>(character(generator));
    }
}

}  // namespace tolvan::security
