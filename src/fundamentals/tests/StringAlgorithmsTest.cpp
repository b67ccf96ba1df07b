/*
 * Pins down the results of the free string functions, of a case-insensitive ordering for map keys
 * and of the error type for failed string operations. Most table-driven tests pass each row
 * through one function and stream the input into the assertion, so that a failure names its row.
 * Escapes such as \xC3\xA4 spell out UTF-8 bytes, and lengths are counted in bytes, not letters.
 * The tests share no mutable state and can run in any order. The Turkish test is the exception in
 * structure: it runs its own body a second time in a child process.
 */
#include "fundamentals/StringAlgorithms.h"

#include "error_handling/TracedError.h"
#include "fundamentals/CaseInsensitiveComparator.h"
#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/StringError.h"

#include <gtest/gtest.h>

#include "test_support/LocaleChild.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::fundamentals::string_algorithms {
namespace {

// Takes three bytes in UTF-8 (E2 84 AA), while its lower-case form is the one-byte "k". That makes
// it a probe for comparisons that look at lower-cased text alone.
const std::string kelvinSign = "\u212A";

TEST(StringAlgorithmsTest, MatchCaseInsensitive)
{
    struct Row {
        std::string left;
        std::string right;
        bool match;
    };
    const std::vector<Row> rows{
        {"Hello", "hELLO", true},
        {"abc", "abcd", false},
        {"", "", true},
        {"I", "i", true},
        {"\xC3\x84rger", "\xC3\xA4RGER", true},  // Ärger, äRGER
        {kelvinSign, "k", false},                // equal when lower-cased, but of other byte lengths
        {kelvinSign, "\u212a", true},
        {"a\xFF", "A\xFF", true},  // malformed UTF-8 is compared as replacement characters
        {"abc", "abd", false},
    };
    for (const Row& row : rows) {
        // Strings and views are checked separately, because both argument types have to give the
        // same answer.
        EXPECT_EQ(matchCaseInsensitive(row.left, row.right), row.match) << row.left << " / " << row.right;
        EXPECT_EQ(matchCaseInsensitive(std::string_view(row.left), std::string_view(row.right)), row.match);
    }
    // The sharp s stands on both sides, so this row says nothing about whether it would match
    // "SS".
    EXPECT_TRUE(matchCaseInsensitive(std::wstring(L"Stra\u00DFE"), std::wstring(L"STRA\u00DFe")));
    EXPECT_FALSE(matchCaseInsensitive(std::wstring(L"ab"), std::wstring(L"abc")));
    EXPECT_TRUE(matchCaseInsensitive("literal", "LITERAL"));
}

// The parent passes this name on when it starts the child, and the child recognises itself by it,
// so both calls must use the same one.
constexpr const char* turkishChildVariable = "TOLVAN_TEST_TURKISH_CHILD";

// Identifiers and protocol names must match the same way for every user: the process is started
// again in a Turkish locale, where lower-case "I" is the dotless "ı".
TEST(StringAlgorithmsTest, TurkishLocaleChangesNeitherMatchingNorOrdering)
{
    // Parent and child both enter this body. The child takes this branch and returns at its end,
    // which keeps it from starting a child of its own.
    if (test_support::isLocaleChild(turkishChildVariable)) {
        // Turkish rules turn "I" into C4 B1, the dotless letter. Without this probe the checks
        // below could pass in an ordinary locale and prove nothing.
        if (toLower(std::string("I")) != "\xC4\xB1") {
            test_support::exitLocaleUnavailable("the child did not start in the Turkish locale");
        }
        EXPECT_TRUE(matchCaseInsensitive("I", "i"));
        EXPECT_EQ(foldCase("CLIENT_ID"), "client_id");
        EXPECT_EQ(foldCase("\xC3\x84RGER INFO"), "\xC3\xA4rger info");
        EXPECT_TRUE(matchCaseInsensitive("TITLE", "title"));
        EXPECT_TRUE(matchCaseInsensitive("\xC3\x84rger Info", "\xC3\xA4RGER iNFO"));
        EXPECT_TRUE(startsWith("INSTALL", "inst"));
        EXPECT_TRUE(endsWith("file.ZIP", ".zip"));
        const CaseInsensitiveComparator less;
        // Neither key is less than the other, which is how an ordering expresses that a map must
        // treat them as equal.
        EXPECT_FALSE(less("I", "i"));
        EXPECT_FALSE(less("i", "I"));
        EXPECT_FALSE(less("\xC3\x84I", "\xC3\xA4i"));
        EXPECT_FALSE(less("\xC3\xA4i", "\xC3\x84I"));
        return;
    }
    const int code = test_support::runCurrentTestInLocale("tr_TR.UTF-8", turkishChildVariable);
    // A locale that is not available has its own exit code, so it is reported differently from
    // checks that ran and failed.
    EXPECT_NE(code, test_support::localeUnavailableExitCode) << "the child did not run in the Turkish locale";
    EXPECT_EQ(code, 0) << "the checks in the Turkish locale failed (see the child's output)";
}

TEST(StringAlgorithmsTest, CaseInsensitiveComparatorOrdersAndMergesKeys)
{
    const CaseInsensitiveComparator less;
    // Folding puts 'a' before 'b'. Plain bytes would order these the other way round, since 'B' is
    // 0x42 and 'a' is 0x61.
    EXPECT_TRUE(less("apple", "Banana"));
    EXPECT_FALSE(less("Banana", "apple"));
    EXPECT_FALSE(less("Apple", "apple"));
    EXPECT_FALSE(less("apple", "Apple"));
    // Once folded, "app" is a prefix of "apple", and the shorter text sorts first.
    EXPECT_TRUE(less("app", "Apple"));
    EXPECT_TRUE(less("z", "\xC3\xA4"));  // bytes compare unsigned: 0xC3 after 'z'
    // The two arguments may have different string types, so a lookup need not build a key of the
    // map's own type.
    EXPECT_TRUE(less(std::string("a"), std::string_view("B")));

    std::map<std::string, int, CaseInsensitiveComparator> map;
    // operator[] keeps the key inserted first and overwrites only the value. Three spellings
    // therefore leave one entry, "Apple" with the value 3.
    map["Apple"] = 1;
    map["apple"] = 2;
    map["APPLE"] = 3;
    map["Banana"] = 4;
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, "Apple");
    EXPECT_EQ(map.begin()->second, 3);
    EXPECT_EQ(map.count("aPPLE"), 1u);

    // View keys do not own their characters. The literal has static storage and so outlives the
    // map.
    std::map<std::string_view, int, CaseInsensitiveComparator> viewMap{{"Key", 1}};
    EXPECT_EQ(viewMap.count("KEY"), 1u);
}

TEST(StringAlgorithmsTest, StartsWithAndEndsWith)
{
    struct Row {
        std::string text;
        std::string part;
        bool starts;
        bool ends;
    };
    // Case is ignored. An empty part matches at both ends, even of an empty text, and a part
    // longer than the text matches at neither.
    const std::vector<Row> rows{
        {"Hello", "HE", true, false}, {"Hello", "LLO", false, true}, {"a", "ab", false, false},
        {"ab", "", true, true},       {"", "", true, true},          {"Hello", "hello", true, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(startsWith(row.text, row.part), row.starts) << row.text << " / " << row.part;
        EXPECT_EQ(endsWith(row.text, row.part), row.ends) << row.text << " / " << row.part;
    }
}

TEST(StringAlgorithmsTest, ContainsIsCaseSensitive)
{
    // Unlike the prefix and suffix checks above, this search distinguishes case. The empty text is
    // found in every row that asks for it.
    EXPECT_TRUE(contains("abc", "b"));
    EXPECT_FALSE(contains("abc", "B"));
    EXPECT_TRUE(contains("abc", ""));
    EXPECT_TRUE(contains("", ""));
}

TEST(StringAlgorithmsTest, ReplaceForms)
{
    struct Row {
        std::string name;
        // Edits its first argument in place and returns whether anything was replaced. The common
        // signature lets one table drive all three functions.
        bool (*operation)(std::string&, std::string_view, std::string_view);
        std::string text;
        std::string what;
        std::string with;
        std::string expected;
        bool replaced;
    };
    // An empty search text matches at the front for replace and at the end for replaceLast, but
    // replaceAll leaves the text alone. Replaced text is not searched again: "aaa" with "a" to
    // "aa" stops at six letters instead of growing forever, and "aaaa" with "aa" to "a" ends as
    // "aa", not "a".
    const std::vector<Row> rows{
        {"replace empty", replace, "abc", "", "x", "xabc", true},
        {"replaceLast empty", replaceLast, "abc", "", "x", "abcx", true},
        {"replaceAll empty", replaceAll, "abc", "", "x", "abc", false},
        {"replace first", replace, "a-b-c", "-", "+", "a+b-c", true},
        {"replaceLast last", replaceLast, "a-b-c", "-", "+", "a-b+c", true},
        {"replaceAll every", replaceAll, "a-b-c", "-", "+", "a+b+c", true},
        {"replaceAll growing", replaceAll, "aaa", "a", "aa", "aaaaaa", true},
        {"replaceAll shrinking", replaceAll, "aaaa", "aa", "a", "aa", true},
        {"replace missing", replace, "abc", "z", "y", "abc", false},
        {"replaceLast missing", replaceLast, "abc", "z", "y", "abc", false},
        {"replaceAll missing", replaceAll, "abc", "z", "y", "abc", false},
        {"replace case matters", replace, "abc", "B", "y", "abc", false},
    };
    for (const Row& row : rows) {
        // The operation changes its argument, so it works on a copy and the row stays constant.
        std::string text = row.text;
        EXPECT_EQ(row.operation(text, row.what, row.with), row.replaced) << row.name;
        EXPECT_EQ(text, row.expected) << row.name;
    }
}

TEST(StringAlgorithmsTest, Split)
{
    using Pieces = std::vector<std::string>;
    // Four separators delimit five pieces, three of them empty. The last argument decides whether
    // empty pieces are kept.
    EXPECT_EQ(split(",a,,b,", ',', true), (Pieces{"", "a", "", "b", ""}));
    EXPECT_EQ(split(",a,,b,", ',', false), (Pieces{"a", "b"}));
    EXPECT_EQ(split("", ',', true), (Pieces{""}));
    EXPECT_EQ(split("", ',', false), Pieces{});
    // Each character of the second argument is a separator by itself, not the sequence ";,". With
    // no separators at all, the whole text is one piece.
    EXPECT_EQ(split("a;b,c", ";,", false), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(split("a;b", "", false), (Pieces{"a;b"}));
    EXPECT_EQ(split("", "", false), Pieces{});
    EXPECT_EQ(split("", "", true), (Pieces{""}));
    EXPECT_EQ(split("abc", ',', false), (Pieces{"abc"}));
}

TEST(StringAlgorithmsTest, Trim)
{
    // The padding holds all six white-space characters of the "C" locale on each side, and the
    // blank between x and y must survive.
    const std::string padded = " \t\r\n\f\vx y \t\r\n\f\v";
    EXPECT_EQ(trim(padded), "x y");
    EXPECT_EQ(ltrim(padded), "x y \t\r\n\f\v");
    EXPECT_EQ(rtrim(padded), " \t\r\n\f\vx y");
    EXPECT_EQ(trim(" \t \n"), "");
    EXPECT_EQ(ltrim(" \t \n"), "");
    EXPECT_EQ(rtrim(" \t \n"), "");
    EXPECT_EQ(trim("\xA0x\xA0"), "\xA0x\xA0");  // bytes of 0x80 and above are never white space
    EXPECT_EQ(trim(""), "");
}

TEST(StringAlgorithmsTest, TruncateNeverExceedsTheMaximum)
{
    struct Row {
        std::string text;
        // The limit in bytes for the whole result, suffix included.
        std::uint64_t maxLength;
        std::string suffix;
        std::string expected;
    };
    // A limit of 8 with "..." leaves 5 bytes of text, hence "abcde...". In the row with "ä" the
    // fifth byte is only the first half of that letter, so the cut moves back to 4 and the result
    // has 7 bytes. A text that already fits gets no suffix.
    const std::vector<Row> rows{
        {"abcdefghij", 8, "...", "abcde..."},
        {"abcdefgh", 8, "...", "abcdefgh"},
        {"abc", 8, "...", "abc"},
        {"abcdefghij", 3, "...", "..."},
        {"abcdefghij", 2, "...", "ab"},  // the suffix does not fit: the text is only cut
        {"abcdefghij", 0, "...", ""},
        {"abcd\xC3\xA4xyz", 8, "...", "abcd..."},   // the cut would split "ä"
        {"abc\xE2\x82\xACxyzw", 7, "..", "abc.."},  // nor may it split "€"
        {"\xE2\x82\xAC\xE2\x82\xAC", 4, "", "\xE2\x82\xAC"},
    };
    for (const Row& row : rows) {
        const std::string result = truncate(row.text, row.maxLength, row.suffix);
        EXPECT_EQ(result, row.expected) << row.text << " to " << row.maxLength;
        EXPECT_LE(result.size(), row.maxLength);
    }
}

TEST(StringAlgorithmsTest, Obfuscate)
{
    struct Row {
        std::string text;
        std::string expected;
    };
    // The number of bytes shown at each end grows in steps with the length: none below 4, one from
    // 4, two from 8 and four from 16. The rows sit on both sides of each step, because a wrong
    // boundary would reveal too much of a short text.
    const std::vector<Row> rows{
        {"", "..."},
        {"abc", "..."},
        {"abcd", "a...d"},
        {"abcdefg", "a...g"},
        {"abcdefgh", "ab...gh"},
        {"abcdefghijklmno", "ab...no"},
        {"abcdefghijklmnop", "abcd...mnop"},
        {std::string(31, 'x') + "Z", "xxxx...xxxZ"},
        {"0123" + std::string(56, 'x') + "6789", "0123...6789"},   // 64 bytes: still four at each end
        {"0123" + std::string(200, 'x') + "6789", "0123...6789"},  // a long secret shows no more
    };
    for (const Row& row : rows) {
        EXPECT_EQ(obfuscate(row.text), row.expected) << row.text.size() << " bytes";
    }
}

TEST(StringAlgorithmsTest, Quoting)
{
    // Quotes inside the text are neither escaped nor doubled, so the result cannot be parsed back
    // reliably.
    EXPECT_EQ(doubleQuote("a\"b"), "\"a\"b\"");
    EXPECT_EQ(singleQuote("it's"), "'it's'");
    EXPECT_EQ(singleQuote(""), "''");
}

TEST(StringAlgorithmsTest, Hexadecimal)
{
    // A single value gets no prefix and no leading zero, and a char counts as unsigned: 0xFF gives
    // "ff" without sign extension.
    EXPECT_EQ(toHex('\x05'), "5");
    EXPECT_EQ(toHex('\x0F'), "f");
    EXPECT_EQ(toHex('\xAB'), "ab");
    EXPECT_EQ(toHex('\xFF'), "ff");
    EXPECT_EQ(toHex('\0'), "0");
    EXPECT_EQ(toHex(std::int16_t{0}), "0");
    // Negative numbers appear as two's complement in the width of their type, here 16 bits and so
    // four digits.
    EXPECT_EQ(toHex(std::int16_t{-1}), "ffff");
    EXPECT_EQ(toHex(std::int16_t{0x1A2}), "1a2");
    // The explicit length keeps the leading zero byte, at which a plain literal would end. In the
    // string form each byte has its own 0x and a blank separates the bytes.
    EXPECT_EQ(toHex(std::string("\x00\xFF", 2)), "0x0 0xff");
    EXPECT_EQ(toHex(std::string("AB")), "0x41 0x42");
    EXPECT_EQ(toHex(std::string()), "");
}

TEST(StringAlgorithmsTest, Base64)
{
    EXPECT_EQ(toBase64("ab"), "YWI=");
    EXPECT_EQ(toBase64(""), "");
    // 100 bytes encode to 136 characters, long enough for an encoder that wraps its lines to show
    // it.
    EXPECT_EQ(toBase64(std::string(100, 'x')).find('\n'), std::string::npos);
    // The bits 111110 111111 111100 are the digits 62, 63 and 60, which covers both
    // non-alphanumeric characters of the standard alphabet.
    EXPECT_EQ(toBase64("\xFB\xFF"), "+/8=");
    // Characters outside the alphabet are skipped, and so is padding in any place. '-' and '_'
    // count as such characters, so the URL-safe alphabet is not decoded.
    for (const std::string text : {"YWJj", "Y W J j", "=YW=Jj==", "YW\nJj\t", "Y-W_Jj"}) {
        EXPECT_EQ(fromBase64(text), "abc") << text;
    }
    const std::string binary("\0\x01\x00zz", 5);
    EXPECT_EQ(fromBase64(toBase64(binary)), binary);
    // Five digits carry 30 bits: three whole bytes and 6 bits that do not fill a fourth.
    EXPECT_EQ(fromBase64("YWJjZ"), "abc");  // left-over bits are dropped
    EXPECT_EQ(fromBase64("!!!"), "");
}

TEST(StringAlgorithmsTest, RandomCharacters)
{
    const std::string letters = randomCharacters(255);
    ASSERT_EQ(letters.size(), 255u);
    for (const char letter : letters) {
        EXPECT_TRUE(letter >= 'A' && letter <= 'Z') << letter;
    }
    EXPECT_EQ(randomCharacters(1).size(), 1u);
    // With 26 letters at 32 places, two equal results would in practice mean that the generator
    // repeats itself.
    EXPECT_NE(randomCharacters(32), randomCharacters(32));
    try {
        (void)randomCharacters(0);
        FAIL() << "no exception";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cannot generate zero random characters.");
    }
}

TEST(StringAlgorithmsTest, CString)
{
    const std::string text("ab\0cd", 5);
    const std::unique_ptr<char[]> copy = toCString(text);
    EXPECT_STREQ(copy.get(), "ab");
    // The buffer has size() + 1 = 6 bytes. Copying ends at the first zero byte, and the rest is
    // zero-filled, so "cd" must not appear behind it.
    EXPECT_EQ(std::memcmp(copy.get(), "ab\0\0\0\0", 6), 0);
    EXPECT_STREQ(toCString("").get(), "");
    EXPECT_STREQ(toCString("plain").get(), "plain");
}

TEST(StringAlgorithmsTest, WideAndQtStrings)
{
    EXPECT_EQ(toWString(std::string()), L"");
    EXPECT_EQ(toWString(std::string("a\xC3\xA4\xE2\x82\xAC")), L"a\u00E4\u20AC");
    EXPECT_EQ(toWString(std::string_view("x")), L"x");
    EXPECT_EQ(toWString(std::wstring_view(L"w")), L"w");
    EXPECT_EQ(toWString("lit"), L"lit");

    EXPECT_EQ(toQString(std::string("a\xC3\xA4")), QString::fromUtf8("a\xC3\xA4"));
    EXPECT_EQ(toQString(std::string_view("v")), QStringLiteral("v"));
    // This character lies beyond 16 bits, so QString needs a surrogate pair for it.
    EXPECT_EQ(toQString(std::wstring(L"\U0001F600")), QString::fromUtf8("\xF0\x9F\x98\x80"));
}

TEST(StringAlgorithmsTest, CaseMapping)
{
    EXPECT_EQ(toLower(std::string("MiXeD \xC3\x84")), "mixed \xC3\xA4");
    EXPECT_EQ(toUpper(std::string("mixed \xC3\xA4")), "MIXED \xC3\x84");
    // The literal is split because an "e" directly behind \x9F would be read as one more
    // hexadecimal digit.
    EXPECT_EQ(toUpper(std::string("stra\xC3\x9F"
                                  "e")),
              "STRASSE");  // the result may be longer
    EXPECT_EQ(toLower(QStringLiteral("ABC")), QStringLiteral("abc"));
    EXPECT_EQ(toUpper(QStringLiteral("abc")), QStringLiteral("ABC"));
}

TEST(StringAlgorithmsTest, FixDoubleEncodingKeepsValidTextOnAUtf8System)
{
    QString text = QString::fromUtf8("gr\xC3\xBC\xC3\x9F");
    // The function edits its argument in place, so the expected value has to be copied first.
    const QString original = text;
    fixDoubleEncoding(text);
    EXPECT_EQ(text, original);
    QStringList list{original, QStringLiteral("plain")};
    fixDoubleEncoding(list);
    EXPECT_EQ(list, (QStringList{original, QStringLiteral("plain")}));
}

TEST(StringErrorTest, MessageNamesTheString)
{
    const StringError error("bad text");
    EXPECT_EQ(error.message(), "Failed performing an operation upon the string: bad text");
    // The second argument becomes the root exception: its text is added to what(), and its type is
    // recorded in rootTypes().
    const StringError withRoot("bad", std::runtime_error("cause"));
    EXPECT_NE(std::string(withRoot.what()).find("\nRoot Exception: cause\n"), std::string::npos);
    ASSERT_EQ(withRoot.rootTypes().size(), 1u);
}

}  // namespace
}  // namespace tolvan::fundamentals::string_algorithms
