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
    internals::makeRsa(m_pem.text(), KeyType::Private);
}

OwnedKey RsaPrivateKey::rsa() const
{
    return internals::makeRsa(m_pem.text(), KeyType::Private);
}

RsaPublicKey::RsaPublicKey(std::string pem) : m_pem(std::move(pem))
{
    internals::makeRsa(m_pem.text(), KeyType::Public);
}

OwnedKey RsaPublicKey::rsa() const
{
    return internals::makeRsa(m_pem.text(), KeyType::Public);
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
