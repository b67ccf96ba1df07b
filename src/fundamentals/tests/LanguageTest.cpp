/*
 * Pins down the language table and the lookups built on it: by standard or legacy code, by English
 * name, and by the more lenient first-generation names. Rows are addressed by number, and the same
 * number converts to the enumeration value that a language wraps, so reordering the table breaks
 * both the expectations and the conversions. Numbers 0 to 84 have a row, with the neutral language
 * last, while 85 is the unknown language, which has no row. Several tests also read the captured
 * log, because the lookups that return an empty result report the reason there.
 */
#include "fundamentals/Language.h"
#include "error_handling/TracedError.h"
#include "fundamentals/LanguageDetail.h"
#include "fundamentals/UnknownLanguageError.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvan::fundamentals::language {
namespace {

// Builds a language from its row number; 85 gives the unknown language, and 86 makes the
// conversion throw.
Language number(unsigned char value)
{
    return Language(toQovLanguage(value));
}

std::string streamed(const auto& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

TEST(LanguageTest, TableHas85RowsEndingWithTheNeutralLanguage)
{
    const auto& details = allLanguageDetails();
    // Equal addresses show that both calls return the same table and not a fresh copy.
    EXPECT_EQ(&details, &allLanguageDetails());
    ASSERT_EQ(details.size(), 85u);
    EXPECT_EQ(details[0].standardCode(), "af-ZA");
    EXPECT_EQ(details[0].englishName(), "Afrikaans");
    EXPECT_TRUE(details[0].legacyCodes().empty());
    EXPECT_EQ(details[83].standardCode(), "zu-ZA");

    const LanguageDetail& neutral = details[84];
    EXPECT_EQ(neutral.englishName(), neutralEnglishName);
    EXPECT_EQ(neutral.nativeName(), neutralNativeName);
    EXPECT_EQ(neutral.standardCode(), neutralStandardCode);
    EXPECT_EQ(neutral.legacyCodes(), (std::vector<std::string>{std::string(neutralLegacyCode)}));

    // A set drops repeats, so its size reaches 85 only if no two rows share a standard code.
    std::set<std::string> codes;
    for (const LanguageDetail& detail : details) {
        codes.insert(detail.standardCode());
    }
    EXPECT_EQ(codes.size(), 85u) << "duplicate standard code";
}

TEST(LanguageTest, RowsWithCharactersThatAreEasyToMistype)
{
    const auto& details = allLanguageDetails();
    // The first letter is Latin and the rest Cyrillic, which look alike on screen; retyping the
    // name in one alphabet would change the stored text.
    EXPECT_EQ(details[61].nativeName().front(), L'P') << "Russian begins with the Latin P";
    EXPECT_EQ(details[61].nativeName().substr(1), L"усский");
    EXPECT_EQ(details[47].nativeName().front(), L'M') << "Macedonian begins with the Latin M";
    // The escapes make the invisible soft hyphen (00AD) between the letters visible in the source.
    EXPECT_EQ(details[2].nativeName(), std::wstring(L"Az\u0259rbaycan\u00AD\u0131l\u0131"));
    EXPECT_EQ(details[35].nativeName(), std::wstring(L"\uA9A7\uA9B1\uA997\uA9AE"));
    EXPECT_EQ(details[81].legacyCodes(), (std::vector<std::string>{"zh_Hans", "zh", "cn"}));
    EXPECT_EQ(details[13].legacyCodes(), (std::vector<std::string>{"gk", "el-GK"}));
}

TEST(LanguageTest, DetailTextForm)
{
    // The parts are English name, native name, standard code and legacy codes. A row without
    // legacy codes, such as Arabic, also loses the last separator.
    EXPECT_EQ(streamed(allLanguageDetails()[13]), "Greek -- ελληνικά -- el-GR -- gk, el-GK");
    EXPECT_EQ(streamed(allLanguageDetails()[1]), "Arabic -- العربية -- ar");
    // Order and equality use the standard code: "af-ZA" sorts before "ar", and a row with other
    // names but the code "ar" equals the Arabic one.
    EXPECT_LT(allLanguageDetails()[0], allLanguageDetails()[1]);
    EXPECT_EQ(LanguageDetail("Other", L"Other", "ar", {}), allLanguageDetails()[1]) << "compared by code alone";
}

TEST(LanguageTest, FromCodeMatchesStandardThenLegacyCodesIgnoringCase)
{
    // Both kinds of code match without regard to case: "EN-us" finds row 15 by its standard code,
    // and "el-gk" finds row 13 by its legacy code "el-GK".
    const std::vector<std::pair<std::string, unsigned char>> rows{
        {"en-US", 15}, {"EN-us", 15},   {"en", 15},    {"cz", 8}, {"en_GB", 14}, {"zh", 81},
        {"cn", 81},    {"ZH-HANT", 82}, {"en-ZZ", 84}, {"*", 84}, {"bl", 5},     {"el-gk", 13},
    };
    for (const auto& [code, expected] : rows) {
        EXPECT_EQ(Language(code), number(expected)) << code;
    }
}

TEST(LanguageTest, LegacyLookupIsLoggedAtDebugLevel)
{
    service_library::LogCapture capture;
    EXPECT_EQ(Language("en_GB"), number(14));
    EXPECT_TRUE(capture.contains("Could not find language code 'en_GB' in standard codes. Falling back to legacy."));
    // Cleared so that the final check sees only what the "de-DE" lookup logs, which is nothing, as
    // a standard code needs no second search.
    capture.clear();
    EXPECT_EQ(Language("de-DE"), number(11));
    EXPECT_TRUE(capture.records().empty());
}

TEST(LanguageTest, UnknownCode)
{
    service_library::LogCapture capture;
    try {
        Language("xx-YY");
        ADD_FAILURE();
    } catch (const UnknownLanguageError& error) {
        EXPECT_EQ(error.message(), "The language code 'xx-YY' is not known.");
    }
    // The constructor throws for a code found in neither list, while this call reports the same
    // case as an empty result.
    EXPECT_FALSE(Language::tryFromCode("xx-YY"));
    EXPECT_TRUE(capture.contains("Failed to match the read language code 'xx-YY' to a known language."));
}

TEST(LanguageTest, TryFromCodeRefusesTheNeutralLanguage)
{
    // The constructor accepts both of these codes as row 84; the refusal belongs to tryFromCode.
    for (const std::string code : {"*", "en-ZZ"}) {
        // A new capture for each code keeps the count at one per refused lookup.
        service_library::LogCapture capture;
        EXPECT_FALSE(Language::tryFromCode(code)) << code;
        EXPECT_EQ(capture.count("Language 'Neutral' is not allowed."), 1u) << code;
    }
    ASSERT_TRUE(Language::tryFromCode("pl-PL"));
    EXPECT_EQ(*Language::tryFromCode("pl-PL"), number(56));
}

TEST(LanguageTest, FromEnglishName)
{
    EXPECT_EQ(Language::fromEnglishName("Polish"), number(56));
    EXPECT_EQ(Language::fromEnglishName("pOLISH"), number(56));
    EXPECT_EQ(Language::fromEnglishName("NEUTRAL"), Language::NeutralLanguage);
    try {
        // This older name is refused here, though the first-generation lookup maps it to row 58.
        Language::fromEnglishName("Brazilian");
        ADD_FAILURE();
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "The supplied name, Brazilian, was not found");
    }
}

TEST(LanguageTest, TryFromEnglishName)
{
    service_library::LogCapture capture;
    // The second argument says whether the neutral language may be returned; it does not make an
    // unknown name acceptable.
    EXPECT_FALSE(Language::tryFromEnglishName("Klingon", true));
    EXPECT_TRUE(capture.contains("Unknown language 'Klingon'."));
    EXPECT_FALSE(Language::tryFromEnglishName("Neutral", false));
    EXPECT_TRUE(capture.contains("Language 'Neutral' is not allowed."));
    ASSERT_TRUE(Language::tryFromEnglishName("Neutral", true));
    EXPECT_EQ(*Language::tryFromEnglishName("Neutral", true), Language::NeutralLanguage);
    EXPECT_EQ(*Language::tryFromEnglishName("german", false), number(11));
}

TEST(LanguageTest, FirstGenerationNamesNeverFail)
{
    // Old names are translated first, such as "Chinese" to row 82, and current names still work.
    // Whatever matches neither becomes neutral (84), including the code "en", because names are
    // looked up here and not codes.
    const std::vector<std::pair<std::string, unsigned char>> rows{
        {"Brazilian", 58},
        {"Brazilian-Portuguese", 58},
        {"Chinese", 82},
        {"CHINESE", 82},
        {"Malayan", 45},
        {"English", 15},
        {"neutral", 84},
        {"*", 84},
        {"en", 84},
        {"EN", 84},
        {"Klingon", 84},
        {"", 84},
        {"Portuguese (Brazilian)", 58},
    };
    for (const auto& [name, expected] : rows) {
        EXPECT_EQ(Language::fromEnglishNameGeneration1(name), number(expected)) << name;
    }
}

TEST(LanguageTest, FallbacksPairRegionalVariants)
{
    // Each pair points at the other in both directions, so four pairs give the eight languages
    // with fallbacks counted below.
    const std::vector<std::pair<unsigned char, unsigned char>> pairs{{14, 15}, {16, 17}, {58, 59}, {81, 82}};
    for (const auto& [first, second] : pairs) {
        EXPECT_EQ(number(first).fallbacks(), std::set<Language>{number(second)});
        EXPECT_EQ(number(second).fallbacks(), std::set<Language>{number(first)});
    }
    std::size_t withFallbacks = 0;
    for (unsigned char value = 0; value < 85; ++value) {
        withFallbacks += number(value).fallbacks().empty() ? 0 : 1;
    }
    EXPECT_EQ(withFallbacks, 8u);
    EXPECT_TRUE(number(11).fallbacks().empty());
    EXPECT_TRUE(Language::NeutralLanguage.fallbacks().empty());
}

TEST(LanguageTest, ConcurrentFirstUseOfFallbacks)
{
    // Each thread writes its own element, and both are joined before the comparison, so the test
    // itself adds no shared write.
    std::set<Language> seen[2];
    std::thread first([&] { seen[0] = number(14).fallbacks(); });
    std::thread second([&] { seen[1] = number(14).fallbacks(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
}

TEST(LanguageTest, NeutralMatchesEveryLanguage)
{
    // A set holding neutral matches a language it does not list, here row 23. Without neutral the
    // language itself must be present, and an empty set matches nothing.
    const std::set<Language> neutralAndGerman{Language::NeutralLanguage, number(11)};
    EXPECT_TRUE(containsLanguageOrNeutral(neutralAndGerman, number(23)));
    EXPECT_TRUE(containsLanguageOrNeutral({number(23)}, number(23)));
    EXPECT_FALSE(containsLanguageOrNeutral({number(11)}, number(23)));
    EXPECT_FALSE(containsLanguageOrNeutral({}, number(23)));
}

TEST(LanguageTest, SupportedClientLanguages)
{
    const std::set<unsigned char> supported{11, 15, 16, 17, 23, 33, 34, 39, 56, 58, 59, 61, 76, 81, 82};
    // Runs through 85 so that the unknown language is shown to be unsupported too; the cast to int
    // prints the number and not a character.
    for (unsigned char value = 0; value <= 85; ++value) {
        EXPECT_EQ(isSupportedClientLanguage(number(value)), supported.count(value) == 1) << int(value);
    }
    EXPECT_EQ(defaultClientLanguage, Language("en-US"));
}

TEST(LanguageTest, WeakConversions)
{
    // 85 is the highest number the conversion takes, and it stands for the unknown language.
    EXPECT_EQ(toWeak(toQovLanguage(85)), 85);
    EXPECT_EQ(Language(toQovLanguage(85)).qovLanguage(), UnknownQovLanguage);
    try {
        toQovLanguage(86);
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unrecognised QovLanguage, 86, to enumeration mapping.");
    }
    try {
        // The cast bypasses the checked conversion, which shows that the way back to a number
        // checks its input as well.
        toWeak(static_cast<QovLanguage>(200));
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(
            error.what(),
            "Unrecognised conversion of the strong enumeration type QovLanguage(200) to its weak type mapping.");
    }
}

TEST(LanguageTest, TextForms)
{
    // An empty legacy list still prints its brackets, while the unknown language prints its name
    // alone, having no code to show.
    EXPECT_EQ(fmt::format("{}", number(13)), "(name=Greek, code=el-GR, legacy=[gk, el-GK])");
    EXPECT_EQ(fmt::format("{}", number(1)), "(name=Arabic, code=ar, legacy=[])");
    EXPECT_EQ(fmt::format("{}", number(85)), "(name=Unknown)");
    EXPECT_EQ(streamed(number(13)), "(name=Greek, code=el-GR, legacy=[gk, el-GK])");
    EXPECT_EQ(string_algorithms::toString(number(1)), "(name=Arabic, code=ar, legacy=[])");
    // The runtime wrapper delays the parsing of the format text until the call, where the
    // unsupported letter throws.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), number(1)), fmt::format_error);
}

TEST(LanguageTest, UnknownLanguageHasNoRow)
{
    // Reading a column of the missing row throws, but fallbacks and comparison still work, so this
    // value can be kept in an ordered set, after neutral.
    const Language unknown(UnknownQovLanguage);
    EXPECT_THROW((void)unknown.code(), UnknownLanguageError);
    EXPECT_THROW((void)unknown.englishName(), UnknownLanguageError);
    EXPECT_TRUE(unknown.fallbacks().empty());
    EXPECT_LT(Language::NeutralLanguage, unknown);
}

}  // namespace
}  // namespace tolvan::fundamentals::language
