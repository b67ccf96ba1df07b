#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tolvan::security {

// A signature travelling as Base64 text: either a checked text, or the encoding of bytes in lines
// of 64 characters, each ended by a line feed. A plain value.
class Signature {
public:
    // Throws TracedError when the text is not of Base64 form.
    explicit Signature(std::string encoded);
    // Throws TracedError for an empty vector.
    explicit Signature(const std::vector<std::uint8_t>& bytes);

    const std::string& encoded() const { return m_encoded; }
    // Throws TracedError when the text decodes to nothing.
    std::vector<std::uint8_t> decoded() const;

    friend bool operator==(const Signature& left, const Signature& right) { return left.m_encoded == right.m_encoded; }

private:
    std::string m_encoded;
};

std::ostream& operator<<(std::ostream& stream, const Signature& signature);

}  // namespace tolvan::security

template <>
struct fmt::formatter<tolvan::security::Signature> : fmt::formatter<std::string> {
    auto format(const tolvan::security::Signature& signature, fmt::format_context& context) const
        -> decltype(context.out())
    {
        return fmt::formatter<std::string>::format(signature.encoded(), context);
    }
};
