#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvan::test_support {

// The bytes written as hexadecimal pairs, blanks between them allowed: "08 01 10 31".
inline std::string bytesFromHex(std::string_view text)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        throw std::invalid_argument("not a hexadecimal digit: " + std::string(1, c));
    };
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        if (high < 0) {
            high = digit(c);
        } else {
            bytes.push_back(static_cast<char>(high * 16 + digit(c)));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hexadecimal digits");
    }
    return bytes;
}

// The bytes as upper-case hexadecimal pairs separated by blanks, the form the tests compare.
inline std::string hexOf(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (index > 0) {
            text.push_back(' ');
        }
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

// Parses a message (of any generated class) from bytes written as for bytesFromHex.
template <typename Message>
bool parseFromHex(Message& message, std::string_view hex)
{
    const std::string bytes = bytesFromHex(hex);
    return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace tolvan::test_support
