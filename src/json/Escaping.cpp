#include "json/Escaping.h"

#include "json/internals/Utf8Escape.h"

#include <array>
#include <cstdint>

namespace tolvan::json {
namespace {

void appendHex4(std::string& out, std::uint32_t value, const char* digits)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits[(value >> shift) & 0xF];
    }
}

constexpr const char* lowerDigits = "0123456789abcdef";
constexpr const char* upperDigits = "0123456789ABCDEF";

}  // namespace

std::string escapeJson(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        switch (byte) {
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0C:
            out += "\\f";
            break;
        case 0x0D:
            out += "\\r";
            break;
        case 0x22:
            out += "\\\"";
            break;
        case 0x5C:
            out += "\\\\";
            break;
        default:
            if (byte < 0x20) {
                appendHex4(out, byte, lowerDigits);
            } else {
                out += character;
            }
        }
    }
    return out;
}

namespace internals {

std::string utf8Escape(std::string_view text)
{
    static constexpr std::array<std::uint32_t, 7> offsets = {0,          0,           0x3080,     0xE2080,
                                                             0x3C82080u, 0xFA082080u, 0x82082080u};
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        std::uint32_t value = static_cast<unsigned char>(text[index]);
        std::size_t length = 1;
        while (index + length < text.size() && length < 6 &&
               (static_cast<unsigned char>(text[index + length]) & 0xC0) == 0x80) {
            value = value * 64 + static_cast<unsigned char>(text[index + length]);
            ++length;
        }
        value -= offsets[length];
        index += length;

        if (value == 0) {
            out += "\\u0000";
        } else if (value == 0x09 || value == 0x0A) {
            out += static_cast<char>(value);
        } else if (value < 0x20 || value == 0x7F) {
            appendHex4(out, value, upperDigits);
        } else if (value < 0x7F) {
            out += static_cast<char>(value);
        } else if (value <= 0xFFFF) {
            appendHex4(out, value, upperDigits);
        } else {
            appendHex4(out, 0xD800 | (((value - 0x10000) >> 10) & 0x3FF), upperDigits);
            appendHex4(out, 0xDC00 | (value & 0x3FF), upperDigits);
        }
    }
    return out;
}

}  // namespace internals
}  // namespace tolvan::json
