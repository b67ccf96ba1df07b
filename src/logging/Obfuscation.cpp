#include "logging/Obfuscation.h"

#include "logging/internals/SensitiveTokens.h"

#include <QLocale>
#include <QString>

#include <cstring>

namespace tolvan::logging::obfuscation {
namespace {

// The process's default locale as it was when first needed; never changed afterwards.
const QLocale& defaultLocale()
{
    static const QLocale locale;
    return locale;
}

// The text decoded as UTF-8 up to its first NUL byte, lower-cased by the default locale's rules.
QString localizedToLower(std::string_view text)
{
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    return defaultLocale().toLower(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

bool isSensitiveProperty(std::string_view name)
{
    return internals::sensitiveTokens().contains(localizedToLower(name));
}

bool containsSensitiveToken(std::string_view text)
{
    const QString lowered = localizedToLower(text);
    for (const auto& token : internals::sensitiveTokens()) {
        if (lowered.contains(token, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace tolvan::logging::obfuscation
