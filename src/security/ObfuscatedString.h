#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::security {

// A text kept hidden until it is needed: a key of bytes and one (position, value) pair per
// character. Holds no plain text. Read-only after construction, so any thread may deobfuscate.
class ObfuscatedString {
public:
    using Pair = std::pair<std::uint16_t, std::uint16_t>;

    // Throws TracedError when the key is empty.
    ObfuscatedString(std::vector<std::uint8_t> key, std::vector<Pair> obfuscated);

    // Reads the form {"key": "<Base64 of the key bytes>", "obfuscated": [[position, value], ...]}
    // from a configuration file. Throws TracedError naming the file, never its contents.
    static ObfuscatedString readFrom(const std::string& filePath);

    const std::vector<std::uint8_t>& key() const { return m_key; }
    const std::vector<Pair>& obfuscated() const { return m_obfuscated; }

    // Each character is the key byte of its position (modulo the key length) XOR the low bytes of
    // the position and of the value. Throws TracedError when a position lies outside the text.
    std::string deobfuscate() const;

private:
    std::vector<std::uint8_t> m_key;
    std::vector<Pair> m_obfuscated;
};

// The name of the shipped configuration file that holds the local services' message key.
inline constexpr const char* messageKeyFileName = "message_key.json";

// The local services' message key from the configuration in the resource folder, read once per
// process (thread-safe). Its value is never logged. Throws TracedError when the file is unusable.
const ObfuscatedString& messageKey();

}  // namespace tolvan::security
