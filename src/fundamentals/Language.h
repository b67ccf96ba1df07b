#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ToString.h"

#include <fmt/core.h>

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace tolvan::fundamentals::language {

// The number of a language: 0 to 84 are the rows of the language table (84 the neutral language),
// 85 the unknown language, which has no row.
enum QovLanguage : unsigned char {
    NeutralQovLanguage = 84,
    UnknownQovLanguage = 85,
};

// The language with that number; throws std::logic_error for a number above 85.
QovLanguage toQovLanguage(unsigned char number);
// The language's number; throws std::logic_error for a value above 85.
unsigned char toWeak(QovLanguage language);

// A language of the client's language table, held as its number: the user interface language,
// the language a game is installed in, the languages of builds and requests. Equality and order
// are those of the number (table order). A plain value; every operation may run on any thread.
class Language {
public:
    // Content that does not depend on the language.
    static const Language NeutralLanguage;

    // The language whose standard code, or else one of whose legacy codes, matches the code
    // ignoring case; throws UnknownLanguageError when none does.
    explicit Language(const std::string& code);
    constexpr explicit Language(QovLanguage language) : m_language(language) {}

    QovLanguage qovLanguage() const { return m_language; }

    // The row's texts; the unknown language has no row, and these throw UnknownLanguageError.
    const std::string& code() const;
    const std::vector<std::string>& legacyCodes() const;
    const std::string& englishName() const;
    const std::wstring& nativeName() const;

    // The other regional variants of the same language ("en-GB" for "en-US" ...), possibly none.
    std::set<Language> fallbacks() const;

    // By English name, ignoring case; throws a traced error when no row has it.
    static Language fromEnglishName(const std::string& name);
    // The reader of first-generation data: also the old names ("Brazilian", "Chinese" ...); the
    // neutral language for any name it does not know. Never throws.
    static Language fromEnglishNameGeneration1(const std::string& name);
    // Empty, with an error logged, for an unknown code or the neutral language.
    static Optional<Language> tryFromCode(const std::string& code);
    // Empty, with an error logged, for an unknown name, or the neutral language unless allowed.
    static Optional<Language> tryFromEnglishName(const std::string& name, bool allowNeutral);

    friend constexpr bool operator==(const Language&, const Language&) = default;
    friend constexpr auto operator<=>(const Language&, const Language&) = default;

private:
    QovLanguage m_language;
};

inline const Language Language::NeutralLanguage{NeutralQovLanguage};

// English ("en-US"), the client's language until the user chooses another.
inline const Language defaultClientLanguage{QovLanguage{15}};

// True when the set holds the language itself or the neutral language.
bool containsLanguageOrNeutral(const std::set<Language>& languages, const Language& language);

// True for the 15 languages in which the client's own user interface is offered.
bool isSupportedClientLanguage(const Language& language);

// "(name={}, code={}, legacy=[{}])", or "(name=Unknown)" for the unknown language.
std::ostream& operator<<(std::ostream& stream, const Language& language);

}  // namespace tolvan::fundamentals::language

namespace tolvan::fundamentals::string_algorithms {
// The "{}" text.
template <>
std::string toString<language::Language>(const language::Language& value);
}  // namespace tolvan::fundamentals::string_algorithms

// Takes no format specification; writes the text of operator<<.
template <>
struct fmt::formatter<tolvan::fundamentals::language::Language> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::fundamentals::language::Language& language,
                                         fmt::format_context& context) const;
};
