#pragma once

#include "security/internals/WipedText.h"

#include <string>
#include <utility>

namespace tolvan::security {

namespace internals {
class OwnedKey;
}

// An RSA private key held as PEM text (PKCS #1 or PKCS #8, unencrypted). The constructor checks
// that the text parses as an RSA private key; every copy wipes its text when destroyed. A plain
// value: any thread may use its own copy.
class RsaPrivateKey {
public:
    explicit RsaPrivateKey(std::string pem);

    const std::string& pem() const { return m_pem.text(); }
    // The key parsed anew on every call.
    internals::OwnedKey rsa() const;

private:
    internals::WipedText m_pem;
};

// An RSA public key held as PEM text (SubjectPublicKeyInfo). Same rules as RsaPrivateKey.
class RsaPublicKey {
public:
    explicit RsaPublicKey(std::string pem);

    const std::string& pem() const { return m_pem.text(); }
    internals::OwnedKey rsa() const;

private:
    internals::WipedText m_pem;
};

// A new key pair with the public exponent 65537; the size goes to OpenSSL unchanged.
std::pair<RsaPrivateKey, RsaPublicKey> makeRsaKey(int bits);

// Overwrites every character of the text with a random value from 1 to 127; the length stays.
void wipe(std::string& text);

}  // namespace tolvan::security
