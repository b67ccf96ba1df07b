/*
 * Maps language codes and English names to rows of the language table, and rows back to their
 * texts. A Language holds nothing but a row number: searches by text go through findRow, which
 * makes a number from the position of the matching row, and the text getters go through detailOf,
 * which indexes the same table. A failed search throws from the constructor and fromEnglishName,
 * becomes an empty result in the try functions, and becomes the neutral language in the
 * first-generation reader. The fallback sets are derived once from the standard codes and only
 * read afterwards.
 */
#include "fundamentals/Language.h"

#include "fundamentals/Join.h"
#include "fundamentals/LanguageDetail.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/ToString.h"
#include "fundamentals/UnknownLanguageError.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <ostream>
#include <stdexcept>

namespace tolvan::fundamentals::language {

namespace {

using service_library::Logger;
using string_algorithms::matchCaseInsensitive;

// The unknown language, 85, passes toWeak but has no row, so the comparison with languageCount
// (also 85) has to come before the indexing. The neutral language, 84, is the highest number that
// gets a row; values above 85 already fail in toWeak with std::logic_error.
const LanguageDetail& detailOf(QovLanguage language)
{
    const unsigned char number = toWeak(language);
    if (number >= languageCount) {
        throw UnknownLanguageError("The unknown language has no language details.");
    }
    return allLanguageDetails()[number];
}

// The first row, in table order, for which the predicate holds.
template <typename Predicate>
Optional<Language> findRow(const Predicate& predicate)
{
    const auto& details = allLanguageDetails();
    const auto found = std::find_if(details.begin(), details.end(), predicate);
    if (found == details.end()) {
        return {};
    }
    // The distance from the first row is the language number. It is at most 84 here, so it fits
    // the unsigned char and passes the range check.
    return Language(toQovLanguage(static_cast<unsigned char>(found - details.begin())));
}

// Searches the whole table twice, so a standard code in any row wins over a legacy code in an
// earlier row. "EN-us" matches row 15 in the first pass; "zh" equals no standard code and reaches
// row 81 through the legacy codes.
QovLanguage qovLanguageFromCode(const std::string& code)
{
    auto language =
        findRow([&code](const LanguageDetail& detail) { return matchCaseInsensitive(detail.standardCode(), code); });
    if (!language) {
        Logger::Debug("Could not find language code '{}' in standard codes. Falling back to legacy.", code);
        language = findRow([&code](const LanguageDetail& detail) {
            return std::any_of(detail.legacyCodes().begin(), detail.legacyCodes().end(),
                               [&code](const std::string& legacy) { return matchCaseInsensitive(legacy, code); });
        });
    }
    if (!language) {
        throw UnknownLanguageError("The language code '" + code + "' is not known.");
    }
    return language->qovLanguage();
}

Optional<Language> findByEnglishName(const std::string& name)
{
    return findRow([&name](const LanguageDetail& detail) { return matchCaseInsensitive(detail.englishName(), name); });
}

// English names that first-generation data used besides those of the table.
const std::map<std::string, QovLanguage>& legacyLanguageNames()
{
    static const std::map<std::string, QovLanguage> names{
        {"Brazilian", QovLanguage{58}},
        {"Brazilian-Portuguese", QovLanguage{58}},
        {"Chinese", QovLanguage{82}},
        {"Malayan", QovLanguage{45}},
    };
    return names;
}

// Each language with the other languages of its base code ("en" of "en-US"); only languages that
// have any are present.
std::map<Language, std::set<Language>> buildFallbacks()
{
    std::map<std::string, std::set<Language>> groups;
    for (const LanguageDetail& detail : allLanguageDetails()) {
        const auto language = Language::tryFromCode(detail.standardCode());
        // Keeps the neutral row out of the groups: its code "en-ZZ" would otherwise make it a
        // fallback of "en-US" and "en-GB".
        if (!language || *language == Language::NeutralLanguage) {
            continue;
        }
        const std::string& code = detail.standardCode();
        // "en-GB" and "en-US" both land under "en". For a code without a hyphen, such as "ar",
        // find returns npos and substr keeps the whole code.
        groups[code.substr(0, code.find('-'))].insert(*language);
    }
    std::map<Language, std::set<Language>> fallbacks;
    for (const auto& [baseCode, group] : groups) {
        for (const Language& language : group) {
            // Works on a copy, since the group is still needed for its other members: {58, 59}
            // yields 58 -> {59} and 59 -> {58}. A group of one is empty after the erase and gets
            // no entry, which fallbacks() reports as an empty set.
            std::set<Language> others = group;
            others.erase(language);
            if (!others.empty()) {
                fallbacks.emplace(language, std::move(others));
            }
        }
    }
    return fallbacks;
}

const std::map<Language, std::set<Language>>& allFallbacks()
{
    // Initialised by the first caller, with other threads waiting for it; later calls neither
    // rebuild the map nor repeat the log entries written while building it.
    static const std::map<Language, std::set<Language>> fallbacks = buildFallbacks();
    return fallbacks;
}

void logNotAllowed(const Language& language)
{
    // A build's language-neutral depots name it; the caller falls back to another language.
    Logger::Warning("Language '{}' is not allowed.", language.englishName());
}

}  // namespace

QovLanguage toQovLanguage(unsigned char number)
{
    // 85 is accepted, so the unknown language can be carried as a value; it fails only when its
    // texts are requested.
    if (number > UnknownQovLanguage) {
        throw std::logic_error("Unrecognised QovLanguage, " + std::to_string(number) + ", to enumeration mapping.");
    }
    return QovLanguage{number};
}

unsigned char toWeak(QovLanguage language)
{
    // The enumeration's underlying type is unsigned char, so a cast can produce any value up to
    // 255 and the type alone does not guarantee the range.
    const auto number = static_cast<unsigned char>(language);
    if (number > UnknownQovLanguage) {
        throw std::logic_error("Unrecognised conversion of the strong enumeration type QovLanguage(" +
                               std::to_string(number) + ") to its weak type mapping.");
    }
    return number;
}

Language::Language(const std::string& code) : m_language(qovLanguageFromCode(code)) {}

const std::string& Language::code() const
{
    return detailOf(m_language).standardCode();
}

const std::vector<std::string>& Language::legacyCodes() const
{
    return detailOf(m_language).legacyCodes();
}

const std::string& Language::englishName() const
{
    return detailOf(m_language).englishName();
}

const std::wstring& Language::nativeName() const
{
    return detailOf(m_language).nativeName();
}

std::set<Language> Language::fallbacks() const
{
    const auto& fallbacks = allFallbacks();
    const auto found = fallbacks.find(*this);
    return found == fallbacks.end() ? std::set<Language>{} : found->second;
}

Language Language::fromEnglishName(const std::string& name)
{
    auto language = findByEnglishName(name);
    if (!language) {
        throw error_handling::TracedError("The supplied name, " + name + ", was not found");
    }
    return *language;
}

Language Language::fromEnglishNameGeneration1(const std::string& name)
{
    // In first-generation data "en" stands for the neutral language, whereas the constructor
    // resolves the code "en" to English, row 15. This test must therefore not be replaced by a
    // code lookup.
    if (matchCaseInsensitive(name, std::string(neutralEnglishName)) || name == neutralLegacyCode || name == "en") {
        return NeutralLanguage;
    }
    if (auto language = findByEnglishName(name)) {
        return *language;
    }
    // Reached only when the table has no such name, so a current name takes precedence.
    // "brazilian" is not an English name of the table and becomes row 58 here.
    for (const auto& [legacyName, language] : legacyLanguageNames()) {
        if (matchCaseInsensitive(legacyName, name)) {
            return Language(language);
        }
    }
    return NeutralLanguage;
}

Optional<Language> Language::tryFromCode(const std::string& code)
{
    Optional<Language> language;
    try {
        language = Language(code);
    } catch (const UnknownLanguageError&) {
        Logger::Error("Failed to match the read language code '{}' to a known language.", code);
        return {};
    }
    // "en-ZZ" and "*" are known codes that resolve to row 84, so they get past the catch and are
    // turned away here.
    if (*language == NeutralLanguage) {
        logNotAllowed(*language);
        return {};
    }
    return language;
}

Optional<Language> Language::tryFromEnglishName(const std::string& name, bool allowNeutral)
{
    Optional<Language> language;
    try {
        // Only the table's own names count: "Chinese" gives an empty result here, although
        // fromEnglishNameGeneration1 maps it to row 82.
        language = fromEnglishName(name);
    } catch (const error_handling::TracedError&) {
        Logger::Error("Unknown language '{}'.", name);
        return {};
    }
    if (!allowNeutral && *language == NeutralLanguage) {
        logNotAllowed(*language);
        return {};
    }
    return language;
}

bool containsLanguageOrNeutral(const std::set<Language>& languages, const Language& language)
{
    // The neutral language in the set matches every request, but not the other way round: asking
    // for the neutral language in a set holding only English gives false, as does an empty set.
    return languages.count(language) > 0 || languages.count(Language::NeutralLanguage) > 0;
}

bool isSupportedClientLanguage(const Language& language)
{
    // These are row numbers, so they must follow the table if rows move: 11 is German and 15 is
    // English, while British English, 14, is absent.
    static constexpr std::array<unsigned char, 15> supported{11, 15, 16, 17, 23, 33, 34, 39,
                                                             56, 58, 59, 61, 76, 81, 82};
    // A direct cast instead of a row lookup, so the unknown language simply gives false rather
    // than throwing.
    const auto number = static_cast<unsigned char>(language.qovLanguage());
    return std::find(supported.begin(), supported.end(), number) != supported.end();
}

std::ostream& operator<<(std::ostream& stream, const Language& language)
{
    return stream << fmt::format("{}", language);
}

}  // namespace tolvan::fundamentals::language

fmt::format_context::iterator fmt::formatter<tolvan::fundamentals::language::Language>::format(
    const tolvan::fundamentals::language::Language& language, fmt::format_context& context) const
{
    using namespace tolvan::fundamentals;
    // Must come first, because the getters below throw for the unknown language. Row 15 gives
    // "(name=English, code=en-US, legacy=[en])".
    if (language.qovLanguage() == language::UnknownQovLanguage) {
        return fmt::format_to(context.out(), "(name=Unknown)");
    }
    return fmt::format_to(context.out(), "(name={}, code={}, legacy=[{}])", language.englishName(), language.code(),
                          string_algorithms::join(language.legacyCodes(), ", "));
}

template <>
std::string tolvan::fundamentals::string_algorithms::toString<tolvan::fundamentals::language::Language>(
    const tolvan::fundamentals::language::Language& value)
{
    return fmt::format("{}", value);
}
