#include "logging/Obfuscation.h"

#include "logging/internals/SensitiveTokens.h"

#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"

#include <QString>

#include <algorithm>

namespace tolvan::logging::obfuscation {
namespace {

// The text decoded as UTF-8 up to its first NUL byte, in lower case by Unicode's rules alone: a
// user's locale (Turkish maps "I" to a dotless "ı") must not hide a name from the check.
QString foldedName(std::string_view text)
{
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    return fundamentals::string_algorithms::toQString(fundamentals::string_algorithms::foldCase(text));
}

}  // namespace

bool isSensitiveProperty(std::string_view name)
{
    return internals::sensitiveTokens().contains(foldedName(name));
}

bool containsSensitiveToken(std::string_view text)
{
    const QString lowered = foldedName(text);
    for (const auto& token : internals::sensitiveTokens()) {
        if (lowered.contains(token, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

std::string maskSensitiveValue(std::string_view name, std::string_view value)
{
    return isSensitiveProperty(name) ? fundamentals::string_algorithms::obfuscate(value) : std::string(value);
}

std::string maskSecret(std::string_view secret)
{
    if (secret.empty()) {
        return {};
    }
    constexpr std::size_t shownAtMost = 4;
    std::size_t shown = std::min(shownAtMost, secret.size() / 4);
    // Never end inside a UTF-8 sequence: step back over continuation bytes.
    while (shown > 0 && (static_cast<unsigned char>(secret[shown]) & 0xC0) == 0x80) {
        --shown;
    }
    return std::string(secret.substr(0, shown)) + "\u2026";
}

std::string maskSecretValue(std::string_view name, std::string_view value)
{
    return isSensitiveProperty(name) ? maskSecret(value) : std::string(value);
}

std::string maskSensitiveText(std::string_view text)
{
    return containsSensitiveToken(text) ? maskSecret(text) : std::string(text);
}

}  // namespace tolvan::logging::obfuscation
