#include "json/Escaping.h"

#include "json/internals/Utf8Escape.h"

#include <cstdint>
#include <string_view>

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

constexpr std::uint32_t noSequence = 0xFFFFFFFFu;

// The code point of the well-formed multi-byte UTF-8 sequence at the start of the text, with its
// length; noSequence for anything else (a single byte, a stray continuation byte, a truncated,
// overlong or surrogate sequence, or one beyond U+10FFFF).
std::uint32_t decodeUtf8Sequence(std::string_view text, std::size_t& length)
{
    const auto byteAt = [&](std::size_t position) { return static_cast<unsigned char>(text[position]); };
    const unsigned char lead = byteAt(0);
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return noSequence;
    }
    if (text.size() < length) {
        return noSequence;
    }
    for (std::size_t position = 1; position < length; ++position) {
        if ((byteAt(position) & 0xC0) != 0x80) {
            return noSequence;
        }
        value = value * 64 + (byteAt(position) & 0x3Fu);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return noSequence;
    }
    return value;
}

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
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        // A byte that does not begin a well-formed UTF-8 sequence stands for itself (a stray
        // Latin-1 byte 0xE9 becomes \u00E9), and never takes the bytes after it along: a following
        // character stays whole, and a quote before a stray continuation byte stays a quote.
        std::uint32_t value = static_cast<unsigned char>(text[index]);
        std::size_t length = 1;
        if (const std::uint32_t decoded = decodeUtf8Sequence(text.substr(index), length); decoded != noSequence) {
            value = decoded;
        } else {
            length = 1;
        }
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
bool isJsonBlank(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

int hexDigitValue(char character)
{
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

}  // namespace tolvan::json
