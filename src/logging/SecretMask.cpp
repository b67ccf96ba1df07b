#include "logging/SecretMask.h"

#include <algorithm>

namespace tolvan::logging::obfuscation {

std::string maskSecret(std::string_view secret)
{
    std::size_t kept = std::min<std::size_t>(4, secret.size() / 4);
    // Back up to the start of a character so that the mask stays valid UTF-8.
    while (kept > 0 && (static_cast<unsigned char>(secret[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    std::string masked(secret.substr(0, kept));
    masked += "…";
    return masked;
}

}  // namespace tolvan::logging::obfuscation
