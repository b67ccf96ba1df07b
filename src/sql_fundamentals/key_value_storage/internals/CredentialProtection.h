#pragma once

#include <string>

namespace tolvan::sql_fundamentals::key_value_storage::internals {

// Protection of credential values at rest: AES-256-GCM under a key of this user, kept in a file of
// mode 0600 beneath the per-user application folder (never in a database or the settings). The row
// key is authenticated with the value, so a protected value cannot be moved under another key.
// Thread-safe.
class CredentialProtection {
public:
    // The protected form of a value.
    static std::string protect(const std::string& rowKey, const std::string& value);
    // The plain value of a stored value; a value not in the protected form is returned as stored.
    // A protected value that does not authenticate throws TracedError.
    static std::string unprotect(const std::string& rowKey, const std::string& stored);

    // For text columns: the protected form as Base64 behind the prefix "protected:v1:".
    static std::string protectAsText(const std::string& rowKey, const std::string& value);
    // The plain value of a text written by protectAsText; a text without the prefix was stored in
    // plain text by an older version and is returned as stored. A prefixed text that does not
    // decode to a protected value of this key throws TracedError.
    static std::string unprotectText(const std::string& rowKey, const std::string& stored);

    // Where the key is kept; tests point it at a temporary folder.
    static void setKeyFileForTesting(std::string path);
};

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
