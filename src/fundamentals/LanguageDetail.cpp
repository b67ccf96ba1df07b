/*
 * Holds the language table and the text form of its rows. The table is a function-local array
 * whose rows own their strings, so the references handed out by the getters stay valid while the
 * program runs normally. Other code finds a language by its position here, which makes the order
 * of the rows as binding as their contents.
 */
#include "fundamentals/LanguageDetail.h"

#include "fundamentals/Join.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/ToString.h"

#include <ostream>

namespace tolvan::fundamentals::language {

// Copies every view into an owned string, so a row does not depend on the lifetime of its
// arguments. The legacy codes are built from an iterator range because a vector of string views
// does not convert to a vector of strings.
LanguageDetail::LanguageDetail(std::string_view englishName, std::wstring_view nativeName,
                               std::string_view standardCode, const std::vector<std::string_view>& legacyCodes)
    : m_englishName(englishName), m_nativeName(nativeName), m_standardCode(standardCode),
      m_legacyCodes(legacyCodes.begin(), legacyCodes.end())
{
}

// Row 11 is written as "German -- Deutsch -- de-DE -- de"; row 0, which has no legacy codes, ends
// after its standard code as "Afrikaans -- Afrikaans -- af-ZA".
std::ostream& operator<<(std::ostream& stream, const LanguageDetail& detail)
{
    // The native name is wide text and has to be converted before it can go into a narrow stream.
    stream << detail.englishName() << " -- " << string_algorithms::toString(detail.nativeName()) << " -- "
           << detail.standardCode();
    // Without this test a row lacking legacy codes would end in a dangling separator.
    if (!detail.legacyCodes().empty()) {
        stream << " -- " << string_algorithms::join(detail.legacyCodes(), ", ");
    }
    return stream;
}

// Numbers written elsewhere rely on this order: the default client language (15), the old names
// (45, 58, 82), the supported client languages and the neutral language (84). Inserting a row
// shifts all that follow, so those numbers, languageCount and the neutral and unknown values must
// change with it. The rows are not sorted by code: "bn-BD" (4) precedes "bg-BG" (5), so the order
// of Language differs from that of LanguageDetail. Standard and legacy codes should stay unique,
// because a search stops at the first match. The last row must agree with the neutral constants in
// the header.
const std::array<LanguageDetail, languageCount>& allLanguageDetails()
{
    // Row i is language number i.
    static const std::array<LanguageDetail, languageCount> details{{
        {"Afrikaans", L"Afrikaans", "af-ZA", {}},
        {"Arabic", L"العربية", "ar", {}},
        {"Azeri", L"Azərbaycan\u00ADılı", "az-AZ", {}},  // A soft hyphen between "Azərbaycan" and "ılı".
        {"Belarusian", L"Беларускі", "be-BY", {"be"}},
        {"Bengali", L"বাংলা", "bn-BD", {"bn_BD"}},
        {"Bulgarian", L"български", "bg-BG", {"bg", "bl"}},
        {"Bosnian", L"босански", "bs-BA", {}},
        {"Catalan", L"Català", "ca-ES", {"ca"}},
        {"Czech", L"Čeština", "cs-CZ", {"cz"}},
        {"Welsh", L"Cymraeg", "cy-GB", {}},
        {"Danish", L"Dansk", "da-DK", {"da"}},
        {"German", L"Deutsch", "de-DE", {"de"}},
        {"Divehi", L"ދިވެހިބަސް", "dv-MV", {}},
        {"Greek", L"ελληνικά", "el-GR", {"gk", "el-GK"}},
        {"British English", L"British English", "en-GB", {"en_GB"}},
        {"English", L"English", "en-US", {"en"}},
        {"Spanish", L"Español", "es-ES", {"es"}},
        {"Latin American Spanish", L"Español (AL)", "es-MX", {"es_mx"}},
        {"Estonian", L"Eesti", "et-EE", {"et"}},
        {"Basque", L"Euskara", "eu-ES", {}},
        {"Persian", L"فارسى", "fa-IR", {"fa"}},
        {"Finnish", L"Suomi", "fi-FI", {"fi"}},
        {"Faroese", L"Føroyskt", "fo-FO", {}},
        {"French", L"Français", "fr-FR", {"fr"}},
        {"Galician", L"Galego", "gl-ES", {}},
        {"Gujarati", L"ગુજરાતી", "gu-IN", {"gu"}},
        {"Hebrew", L"עברית", "he-IL", {"he"}},
        {"Hindi", L"हिंदी", "hi-IN", {"hi"}},
        {"Croatian", L"Hrvatski", "hr-HR", {}},
        {"Hungarian", L"Magyar", "hu-HU", {"hu"}},
        {"Armenian", L"Հայերեն", "hy-AM", {}},
        {"Indonesian", L"Bahasa Indonesia", "id-ID", {}},
        {"Icelandic", L"Íslenska", "is-IS", {"is"}},
        {"Italian", L"Italiano", "it-IT", {"it"}},
        {"Japanese", L"日本語", "ja-JP", {"jp"}},
        {"Javanese", L"ꦧꦱꦗꦮ", "jv-ID", {"jv"}},
        {"Georgian", L"ქართული", "ka-GE", {}},
        {"Kazakh", L"Қазақ", "kk-KZ", {}},
        {"Kannada", L"ಕನ್ನಡ", "kn-IN", {}},
        {"Korean", L"한국어", "ko-KR", {"ko"}},
        {"Konkani", L"कोंकणी", "kok-IN", {}},
        {"Kyrgyz", L"Кыргыз", "ky-KG", {}},
        {"Latin", L"latine", "la", {}},
        {"Lithuanian", L"Lietuvių", "lt-LT", {}},
        {"Latvian", L"Latviešu", "lv-LV", {}},
        {"Malayalam", L"മലയാളം", "ml-IN", {"ml"}},
        {"Maori", L"Reo Māori", "mi-NZ", {}},
        {"Macedonian", L"Mакедонски јазик", "mk-MK", {}},  // Begins with the Latin capital letter M.
        {"Mongolian", L"Монгол хэл", "mn-MN", {}},
        {"Marathi", L"मराठी", "mr-IN", {"mr"}},
        {"Malay", L"Bahasa Malaysia", "ms-MY", {}},
        {"Maltese", L"Malti", "mt-MT", {}},
        {"Norwegian", L"Norsk", "nb-NO", {"no"}},
        {"Dutch", L"Nederlands", "nl-NL", {"nl"}},
        {"Northern Sotho", L"Sesotho sa Leboa", "ns-ZA", {}},
        {"Punjabi", L"ਪੰਜਾਬੀ", "pa-IN", {}},
        {"Polish", L"Polski", "pl-PL", {"pl"}},
        {"Pashto", L"پښتو", "ps-AR", {}},
        {"Portuguese (Brazilian)", L"Português do Brasil", "pt-BR", {"br"}},
        {"Portuguese", L"Português", "pt-PT", {"pt"}},
        {"Romanian", L"Română", "ro-RO", {"ro"}},
        {"Russian", L"Pусский", "ru-RU", {"ru"}},  // Begins with the Latin capital letter P.
        {"Sanskrit", L"संस्कृत", "sa-IN", {}},
        {"Slovak", L"Slovenčina", "sk-SK", {"sk"}},
        {"Slovenian", L"Slovenski", "sl-SI", {}},
        {"Albanian", L"Shqipe", "sq-AL", {}},
        {"Serbian", L"Srpski", "sr-SP", {"sb"}},
        {"Swedish", L"Svenska", "sv-SE", {"sv"}},
        {"Kiswahili", L"Kiswahili", "sw-KE", {}},
        {"Tamil", L"தமிழ்", "ta-IN", {"ta_IN"}},
        {"Telugu", L"తెలుగు", "te-IN", {"te"}},
        {"Thai", L"ไทย", "th-TH", {"th"}},
        {"Tagalog", L"Filipino", "tl-PH", {}},
        {"Setswana", L"Setswana", "tn-ZA", {}},
        {"Turkish", L"Türkçe", "tr-TR", {"tr"}},
        {"Tatar", L"Татар", "tt-RU", {}},
        {"Ukrainian", L"Українська", "uk-UA", {"uk"}},
        {"Urdu", L"اُردو", "ur-PK", {"ur_PK"}},
        {"Uzbek", L"U'zbek", "uz-UZ", {}},
        {"Vietnamese", L"Tiếng Việt", "vi-VN", {"vi"}},
        {"isiXhosa", L"isiXhosa", "xh-ZA", {}},
        {"Chinese (Simplified)", L"中文(简体)", "zh-Hans", {"zh_Hans", "zh", "cn"}},
        {"Chinese (Traditional)", L"中文(繁體)", "zh-Hant", {"zh_Hant"}},
        {"isiZulu", L"isiZulu", "zu-ZA", {}},
        {"Neutral", L"Neutral", "en-ZZ", {"*"}},
    }};
    // Returned by reference, so callers share one table and positions computed from its begin()
    // are valid row numbers. A row count above languageCount does not compile, and neither does
    // one below it, since LanguageDetail has no default constructor.
    return details;
}

}  // namespace tolvan::fundamentals::language
