#include "offline_products/internals/SecretMasking.h"

#include "json/Escaping.h"

#include <cstddef>
#include <string_view>

namespace tolvan::offline_products::internals {
namespace {

constexpr std::string_view secretMask = "***";

// The quoted text starting at `start` (the opening quote): its decoded content and the position
// after the closing quote, or the end of the text when it is never closed. Only what a member name
// needs is decoded: ASCII escapes; anything else decodes to a character no name here holds.
std::pair<std::string, std::size_t> decodeQuoted(const std::string& text, std::size_t start)
{
    std::string decoded;
    std::size_t position = start + 1;
    while (position < text.size()) {
        const char character = text[position];
        if (character == '"') {
            return {decoded, position + 1};
        }
        if (character != '\\') {
            decoded += character;
            ++position;
            continue;
        }
        if (position + 1 >= text.size()) {
            return {decoded, text.size()};
        }
        const char escaped = text[position + 1];
        if (escaped == 'u' && position + 5 < text.size()) {
            int value = 0;
            bool valid = true;
            for (std::size_t digit = position + 2; digit < position + 6; ++digit) {
                const int digitValue = digit < text.size() ? json::hexDigitValue(text[digit]) : -1;
                valid = valid && digitValue >= 0;
                value = value * 16 + (digitValue >= 0 ? digitValue : 0);
            }
            decoded += valid && value > 0 && value < 0x80 ? static_cast<char>(value) : '\x01';
            position += 6;
            continue;
        }
        decoded += escaped;
        position += 2;
    }
    return {decoded, text.size()};
}

bool isSecretName(const std::string& name)
{
    return name == "clientId" || name == "clientSecret";
}

}  // namespace

std::string maskMiniManifestSecrets(const std::string& text)
{
    std::string masked;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text[position] != '"') {
            masked += text[position++];
            continue;
        }
        const auto [name, afterName] = decodeQuoted(text, position);
        masked.append(text, position, afterName - position);
        position = afterName;
        if (!isSecretName(name)) {
            continue;
        }
        std::size_t colon = position;
        while (colon < text.size() && json::isJsonBlank(text[colon])) {
            ++colon;
        }
        if (colon >= text.size() || text[colon] != ':') {
            continue;
        }
        std::size_t value = colon + 1;
        while (value < text.size() && json::isJsonBlank(text[value])) {
            ++value;
        }
        masked.append(text, position, value - position);
        if (value < text.size() && text[value] == '"') {
            const std::size_t afterValue = decodeQuoted(text, value).second;
            masked += '"';
            masked += secretMask;
            if (afterValue <= text.size() && afterValue > value + 1 && text[afterValue - 1] == '"') {
                masked += '"';
            }
            position = afterValue;
            continue;
        }
        // An unquoted value (a number, a word, or broken text) runs to the next delimiter.
        std::size_t end = value;
        while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' && text[end] != '\n' &&
               text[end] != '\r') {
            ++end;
        }
        if (end > value) {
            masked += secretMask;
        }
        position = end;
    }
    return masked;
}

}  // namespace tolvan::offline_products::internals
