/*
 * Walks text one UTF-8 sequence at a time, with wellFormedLength as the shared step. It reports
 * either the length of a good sequence or, through consumed, how many bytes of a bad one to skip;
 * both are at least 1, so the loops always advance. On a bad sequence repairUtf8 writes a
 * replacement, isWellFormedUtf8 stops, and escapeControlCharacters writes the bytes in
 * hexadecimal. quoteOutsideText shortens long text before escaping it.
 */
#include "fundamentals/internals/Utf8Repair.h"

#include "fundamentals/EscapedText.h"

#include <fmt/format.h>

namespace tolvan::fundamentals::internals {

namespace {

// U+FFFD encoded in UTF-8.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed sequence that starts at text[pos], or 0 when it is ill-formed; in that
// case `consumed` is the length of its maximal ill-formed subpart (at least 1).
std::size_t wellFormedLength(std::string_view text, std::size_t pos, std::size_t& consumed)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    // Allowed range of the second byte, narrowed below for four lead bytes; later bytes may be
    // anything from 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be an overlong form of a code point under U+0800;
        // after ED one above 9F would encode a surrogate.
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        consumed = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Text that ends inside a sequence: a final E2 82 gives consumed 2, hence a single
        // replacement.
        if (pos + i >= text.size()) {
            consumed = i;
            return 0;
        }
        const unsigned char next = byte(pos + i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) {
            // The offending byte is not consumed, as it may start a sequence itself: in E2 41 only
            // E2 is bad, and the 'A' survives.
            consumed = i;
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string repairUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t consumed = 0;
        const std::size_t length = wellFormedLength(text, pos, consumed);
        if (length > 0) {
            out.append(text.substr(pos, length));
            pos += length;
        } else {
            out.append(replacementCharacter);
            pos += consumed;
        }
    }
    return out;
}

}  // namespace tolvan::fundamentals::internals

namespace tolvan::fundamentals::string_algorithms {

bool isWellFormedUtf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t consumed = 0;
        const std::size_t length = internals::wellFormedLength(text, pos, consumed);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string escapeControlCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Always two digits: byte 0x1B becomes \x1b.
    const auto escapeByte = [&out](unsigned char byte) { out += fmt::format("\\x{:02x}", byte); };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t consumed = 0;
        const std::size_t length = internals::wellFormedLength(text, pos, consumed);
        if (length == 0) {
            for (std::size_t index = 0; index < consumed; ++index) {
                escapeByte(static_cast<unsigned char>(text[pos + index]));
            }
            pos += consumed;
            continue;
        }
        // Longer sequences are copied whole; only single-byte characters are tested for controls.
        if (length > 1) {
            out.append(text.substr(pos, length));
        } else {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (byte == '\t') {
                out += "\\t";
            } else if (byte < 0x20 || byte == 0x7f) {
                escapeByte(byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
        pos += length;
    }
    return out;
}

std::string quoteOutsideText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) {
        return escapeControlCharacters(text);
    }
    // The limit counts bytes of the input, not of the escaped result. text[keep] is the first byte
    // dropped, and exists because the text is longer than the limit. With limit 4, "abc" followed
    // by E2 82 AC steps back from 82 to E2 and keeps "abc". Three steps suffice, since a sequence
    // has at most three continuation bytes.
    std::size_t keep = limit;
    // Back to the start of a sequence, so that a character cut in two is not escaped as bytes.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0U) == 0x80U && limit - keep < 3) {
        --keep;
    }
    return escapeControlCharacters(text.substr(0, keep)) + fmt::format(" ... ({} bytes in all)", text.size());
}

}  // namespace tolvan::fundamentals::string_algorithms
