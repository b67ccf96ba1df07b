/*
 * Reads a small flat JSON object with one forward cursor, which the scanning helpers move on by
 * reference. The read step checks the grammar and stores views into the input with the escapes
 * still in place; text resolves them later, when a value is asked for. Decoding does not check
 * again what the scan accepted, so the two must change together. Input outside the accepted subset
 * ends in an empty result, not in an exception.
 */
#include "user_library/internals/FlatJsonObject.h"

#include "json/Escaping.h"

#include <cstdint>

namespace tolvan::user_library::internals {
namespace {

// The code unit of the four hex digits at the position, or -1.
long flatJsonCodeUnit(std::string_view text, std::size_t at)
{
    // With fewer than four characters left the escape is cut off, and the loop below would read
    // past the end.
    if (at + 4 > text.size()) {
        return -1;
    }
    long unit = 0;
    for (std::size_t index = at; index < at + 4; ++index) {
        const int digit = json::hexDigitValue(text[index]);
        if (digit < 0) {
            return -1;
        }
        // Each digit moves the earlier ones up four bits: 00e9 runs through 0, 0 and 14 to 14 * 16
        // + 9 = 233.
        unit = unit * 16 + digit;
    }
    return unit;
}

bool flatJsonContinuation(unsigned char byte)
{
    // Continuation bytes have the top bits 10, so 0x80 to 0xBF pass.
    return (byte & 0xC0U) == 0x80U;
}

// The length of the well-formed UTF-8 sequence starting at the position, or 0.
std::size_t flatJsonUtf8Length(std::string_view text, std::size_t at)
{
    const auto byteAt = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byteAt(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the 0
    // result.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // encode a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 the floor 0x90 shuts out overlong forms; after 0xF4 the ceiling 0x8F keeps
        // the value within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so the second byte is read only when it exists.
    if (at + length > text.size() || byteAt(at + 1) < low || byteAt(at + 1) > high) {
        return 0;
    }
    for (std::size_t index = at + 2; index < at + length; ++index) {
        if (!flatJsonContinuation(byteAt(index))) {
            return 0;
        }
    }
    return length;
}

// Scans the string whose opening quote is at the position; on success the position is past the
// closing quote.
bool flatJsonString(std::string_view text, std::size_t& at, std::string_view& raw, bool& escaped)
{
    // Moves past the opening quote before noting the start, so raw holds neither quote.
    const std::size_t start = ++at;
    escaped = false;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '"') {
            raw = text.substr(start, at - start);
            ++at;
            return true;
        }
        // JSON allows control characters in a string only as escapes.
        if (byte < 0x20) {
            return false;
        }
        if (byte == '\\') {
            escaped = true;
            if (at + 1 >= text.size()) {
                return false;
            }
            switch (text[at + 1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                // Skipping both characters keeps an escaped quote from ending the string.
                at += 2;
                continue;
            case 'u': {
                const long unit = flatJsonCodeUnit(text, at + 2);
                // NUL and surrogate halves are left to the full parser.
                if (unit <= 0 || (unit >= 0xD800 && unit <= 0xDFFF)) {
                    return false;
                }
                // Six characters are the backslash, the u and four digits.
                at += 6;
                continue;
            }
            default:
                return false;
            }
        }
        if (byte < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = flatJsonUtf8Length(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return false;
}

void flatJsonSkipSpace(std::string_view text, std::size_t& at)
{
    while (at < text.size() && json::isJsonBlank(text[at])) {
        ++at;
    }
}

bool flatJsonWord(std::string_view text, std::size_t& at, std::string_view word)
{
    // Near the end substr gives a shorter view, so a cut-off word compares unequal. The position
    // must not lie past the end, or substr throws.
    if (text.substr(at, word.size()) != word) {
        return false;
    }
    at += word.size();
    return true;
}

void flatJsonAppendUtf8(std::string& out, unsigned long unit)
{
    // The unit 0xE9 takes the two-byte branch and becomes 0xC3 0xA9. Three bytes are enough, as
    // four hex digits reach at most 0xFFFF and the scan refuses surrogates.
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

}  // namespace

std::optional<FlatJsonObject> FlatJsonObject::read(std::string_view text)
{
    FlatJsonObject object;
    std::size_t at = 0;
    flatJsonSkipSpace(text, at);
    if (at >= text.size() || text[at] != '{') {
        return std::nullopt;
    }
    ++at;
    flatJsonSkipSpace(text, at);
    if (at < text.size() && text[at] == '}') {
        ++at;
    } else {
        while (true) {
            // The count is tested before a member is read, so a fifth one ends the read and cannot
            // overrun the array. Requiring a quote here also refuses a trailing comma.
            if (at >= text.size() || text[at] != '"' || object.m_count == maximumMembers) {
                return std::nullopt;
            }
            Member member;
            bool nameEscaped = false;
            // Names are compared as raw text, which holds only while escaped names are refused.
            // The duplicate check sees the members stored so far.
            if (!flatJsonString(text, at, member.name, nameEscaped) || nameEscaped ||
                object.find(member.name) != nullptr) {
                return std::nullopt;
            }
            flatJsonSkipSpace(text, at);
            if (at >= text.size() || text[at] != ':') {
                return std::nullopt;
            }
            ++at;
            flatJsonSkipSpace(text, at);
            if (at >= text.size()) {
                return std::nullopt;
            }
            if (text[at] == '"') {
                member.kind = Kind::String;
                if (!flatJsonString(text, at, member.raw, member.escaped)) {
                    return std::nullopt;
                }
            } else if (flatJsonWord(text, at, "true")) {
                member.kind = Kind::True;
            } else if (flatJsonWord(text, at, "false")) {
                member.kind = Kind::False;
            } else if (flatJsonWord(text, at, "null")) {
                member.kind = Kind::Null;
            } else {
                return std::nullopt;
            }
            // Stored only after its value was read in full, so find never meets a half-filled
            // member.
            object.m_members[object.m_count++] = member;
            flatJsonSkipSpace(text, at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                flatJsonSkipSpace(text, at);
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                ++at;
                break;
            }
            return std::nullopt;
        }
    }
    flatJsonSkipSpace(text, at);
    if (at != text.size()) {
        return std::nullopt;
    }
    return object;
}

const FlatJsonObject::Member* FlatJsonObject::find(std::string_view name) const
{
    for (std::size_t index = 0; index < m_count; ++index) {
        if (m_members[index].name == name) {
            return &m_members[index];
        }
    }
    return nullptr;
}

// For true, false and null raw is empty and so is the result; check kind to tell them from an
// empty string.
std::string FlatJsonObject::text(const Member& member)
{
    if (!member.escaped) {
        return std::string(member.raw);
    }
    std::string out;
    // Resolving never lengthens the text: a six-character escape becomes at most three bytes.
    out.reserve(member.raw.size());
    for (std::size_t at = 0; at < member.raw.size(); ++at) {
        const char character = member.raw[at];
        if (character != '\\') {
            out += character;
            continue;
        }
        // The scan let only complete, known escapes through.
        const char escape = member.raw[++at];
        switch (escape) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
            // The position is on the u, so the digits start one further. Adding 4 leaves it on the
            // last digit, and the loop's own step moves past it.
            flatJsonAppendUtf8(out, static_cast<unsigned long>(flatJsonCodeUnit(member.raw, at + 1)));
            at += 4;
            break;
        default:
            // A quote, backslash or slash stands for itself.
            out += escape;
            break;
        }
    }
    return out;
}

}  // namespace tolvan::user_library::internals
