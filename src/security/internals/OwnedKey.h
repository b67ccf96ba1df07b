#pragma once

#include <memory>
#include <string>

using EVP_PKEY = struct evp_pkey_st;

namespace tolvan::security::internals {

enum class KeyType : int { Private = 0, Public = 1 };

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept;
};

// An owned OpenSSL key object holding an RSA key; empty when default-made or moved from.
class OwnedKey {
public:
    OwnedKey() = default;
    explicit OwnedKey(EVP_PKEY* key) : m_key(key) {}

    EVP_PKEY* get() const { return m_key.get(); }
    explicit operator bool() const { return m_key != nullptr; }

private:
    std::unique_ptr<EVP_PKEY, KeyDeleter> m_key;
};

// Parses PEM text (up to its first NUL) as an RSA key of the given kind. Throws TracedError.
OwnedKey makeRsa(const std::string& pem, KeyType keyType);

// Writes the key as PEM: PKCS #1 RSAPrivateKey (unencrypted) or SubjectPublicKeyInfo.
std::string asPem(const OwnedKey& key, KeyType keyType);

// Drains the calling thread's OpenSSL error queue: the texts oldest first, joined by ", ".
std::string allOpenSslErrors();

}  // namespace tolvan::security::internals
