#pragma once

#include "security/RsaKeys.h"
#include "security/Signature.h"

#include <string>

namespace tolvan::security {

// Signs the bytes of the message with SHA-256 and RSA (PKCS #1 v1.5). Throws TracedError.
Signature sign(const std::string& message, const RsaPrivateKey& privateKey);

// True when the signature matches the message, false when it does not; throws TracedError when
// OpenSSL fails or the signature text decodes to nothing.
bool verify(const Signature& signature, const RsaPublicKey& publicKey, const std::string& message);

}  // namespace tolvan::security
