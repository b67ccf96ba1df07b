#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::fundamentals::language {

// One row of the language table: the English name first-generation data uses, the native name,
// the standard code current data uses and the codes older data used. Compared by standard code.
class LanguageDetail {
public:
    LanguageDetail(std::string_view englishName, std::wstring_view nativeName, std::string_view standardCode,
                   const std::vector<std::string_view>& legacyCodes);

    const std::string& englishName() const { return m_englishName; }
    const std::wstring& nativeName() const { return m_nativeName; }
    const std::string& standardCode() const { return m_standardCode; }
    const std::vector<std::string>& legacyCodes() const { return m_legacyCodes; }

    friend bool operator==(const LanguageDetail& left, const LanguageDetail& right)
    {
        return left.m_standardCode == right.m_standardCode;
    }
    friend bool operator<(const LanguageDetail& left, const LanguageDetail& right)
    {
        return left.m_standardCode < right.m_standardCode;
    }

private:
    std::string m_englishName;
    std::wstring m_nativeName;
    std::string m_standardCode;
    std::vector<std::string> m_legacyCodes;
};

// "{English name} -- {native name} -- {standard code}", then " -- " and the legacy codes joined by
// ", " when there are any.
std::ostream& operator<<(std::ostream& stream, const LanguageDetail& detail);

inline constexpr std::size_t languageCount = 85;

// The rows of the language table, row i describing language number i; the last row is the
// neutral language. Built on first use, thread-safely, and never changed.
const std::array<LanguageDetail, languageCount>& allLanguageDetails();

// The neutral language's row.
inline constexpr std::string_view neutralEnglishName = "Neutral";
inline constexpr std::wstring_view neutralNativeName = L"Neutral";
inline constexpr std::string_view neutralStandardCode = "en-ZZ";
inline constexpr std::string_view neutralLegacyCode = "*";

}  // namespace tolvan::fundamentals::language
