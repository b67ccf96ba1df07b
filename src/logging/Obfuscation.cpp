#include "logging/Obfuscation.h"

#include "logging/internals/SensitiveTokens.h"

#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"

#include <QString>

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

}  // namespace tolvan::logging::obfuscation
