#pragma once

#include <string>

namespace tolvan::security {
class RsaPrivateKey;
}  // namespace tolvan::security

namespace tolvan::service_message_interchange {

// The file of the key that authenticates the client service's frames, under the user's own root.
std::string clientServiceMessageKeyFile();

// The key that authenticates every frame exchanged with the client service, read from its file
// (mode 0600). A missing file, or one that does not hold a usable RSA private key, is replaced by
// a newly generated key, written to a temporary and renamed. The key is never logged. Throws
// TracedError when no key can be stored.
security::RsaPrivateKey clientServiceMessageKey(const std::string& keyFile = clientServiceMessageKeyFile());

}  // namespace tolvan::service_message_interchange
