#pragma once

#include <string>

namespace qov::protocols::pb {
class Header;
}  // namespace qov::protocols::pb

namespace tolvan::security {
class RsaPrivateKey;
}  // namespace tolvan::security

namespace tolvan::service_message_interchange::internals {

// The lower-case hexadecimal HMAC-SHA-512 of the content, keyed with the bytes of the key's PEM
// text (128 characters). The key is never logged.
std::string frameHmac(const std::string& content, const security::RsaPrivateKey& key);

// Stores the content's code as the header's authentication code, replacing any it had.
void addHmac(const std::string& content, const security::RsaPrivateKey& key, qov::protocols::pb::Header& header);

}  // namespace tolvan::service_message_interchange::internals
