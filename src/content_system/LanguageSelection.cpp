#include "content_system/LanguageSelection.h"

#include <stdexcept>

namespace tolvan::content_system {

using fundamentals::language::Language;

Language selectLanguage(const Language& requested, const std::set<Language>& available)
{
    if (available.empty()) {
        throw std::logic_error("Cannot select language from empty set!");
    }
    if (available.contains(requested)) {
        return requested;
    }
    for (const Language& fallback : requested.fallbacks()) {
        if (available.contains(fallback)) {
            return fallback;
        }
    }
    if (available.contains(fundamentals::language::defaultClientLanguage)) {
        return fundamentals::language::defaultClientLanguage;
    }
    for (const Language& language : available) {
        if (language != Language::NeutralLanguage) {
            return language;
        }
    }
    return Language::NeutralLanguage;
}

}  // namespace tolvan::content_system
