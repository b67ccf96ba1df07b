/*
 * Checks the two escapers and the character helpers of the JSON code against tables of bytes.
 * escapeJson handles the content of one string and leaves other bytes alone, while utf8Escape
 * takes serialised text and must leave pure ASCII; the shared inputs show the difference, such as
 * 0x7F, which only the second one escapes.
 */
#include "json/Escaping.h"
#include "json/internals/Utf8Escape.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::json {
namespace {

// Strings rather than char pointers, so that a case can hold a NUL byte; such inputs are built
// with an explicit length, or they would end up empty.
struct EscapeCase {
    std::string input;
    std::string expected;
};

TEST(EscapingTest, EscapeJsonEscapesControlBytesQuotesAndBackslashOnly)
{
    const EscapeCase cases[] = {
        {"a\tb", "a\\tb"},
        {"\"quoted\"", "\\\"quoted\\\""},
        {"back\\slash", "back\\\\slash"},
        {std::string("\x01", 1), "\\u0001"},
        {std::string("\x1f", 1), "\\u001f"},
        {std::string("\0", 1), "\\u0000"},
        {"\b\f\n\r", "\\b\\f\\n\\r"},
        {"a/b", "a/b"},
        {"\x7f", "\x7f"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"", ""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(escapeJson(testCase.input), testCase.expected) << testCase.input;
    }
}

TEST(EscapingTest, Utf8EscapeWritesAsciiWithUppercaseEscapes)
{
    // The pair for U+1F600 comes from 0x1F600 - 0x10000 = 0xF600: its upper bits 0x3D give D83D,
    // its lower ten bits 0x200 give DE00. Among the malformed inputs, C0 80 is an overlong NUL, ED
    // A0 80 a surrogate and F4 90 80 80 lies above U+10FFFF; each byte of them is escaped
    // separately.
    const EscapeCase cases[] = {
        {"plain ascii {}", "plain ascii {}"},
        {"\n\t", "\n\t"},
        {"\r", "\\u000D"},
        {"\x7f", "\\u007F"},
        {"\xC3\xA9", "\\u00E9"},
        {"\xE2\x82\xAC", "\\u20AC"},
        {"\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},
        {"\xE9", "\\u00E9"},  // a stray Latin-1 byte decodes to its own value
        {std::string("\0", 1), "\\u0000"},
        // Bytes that begin no well-formed sequence stand for themselves and take nothing along.
        {"\"\xA9\"", "\"\\u00A9\""},
        {"a\xA9\xA9z", "a\\u00A9\\u00A9z"},
        {"\xC3(", "\\u00C3("},
        {"\xE2\x82", "\\u00E2\\u0082"},
        {"\xE2\x82\"", "\\u00E2\\u0082\""},
        {"\xC0\x80", "\\u00C0\\u0080"},
        {"\xED\xA0\x80", "\\u00ED\\u00A0\\u0080"},
        {"\xF4\x90\x80\x80", "\\u00F4\\u0090\\u0080\\u0080"},
        {"\xF8\x88\x80\x80\x80", "\\u00F8\\u0088\\u0080\\u0080\\u0080"},
        {"\xC3\xA9\xA9", "\\u00E9\\u00A9"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(internals::utf8Escape(testCase.input), testCase.expected) << testCase.input;
    }
}

TEST(EscapingTest, BlanksAndHexDigitsAreJsonsOwn)
{
    for (const char blank : {' ', '\t', '\n', '\r'}) {
        EXPECT_TRUE(isJsonBlank(blank)) << int{blank};
    }
    // Vertical tab and form feed are blanks to C's isspace, but not in JSON.
    for (const char other : {'\v', '\f', '\0', 'a', '\xA0'}) {
        EXPECT_FALSE(isJsonBlank(other)) << int{other};
    }
    const std::string digits = "0123456789abcdefABCDEF";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t index = 0; index < digits.size(); ++index) {
        EXPECT_EQ(hexDigitValue(digits[index]), values[index]) << digits[index];
    }
    // Mostly the direct neighbours of the three digit ranges, where a comparison off by one would
    // show: '/' and ':' around 0-9, '@' and 'G' around A-F, '`' and 'g' around a-f.
    for (const char other : {'g', 'G', '/', ':', '@', '`', ' ', '\xC3'}) {
        EXPECT_EQ(hexDigitValue(other), -1) << int{other};
    }
}

}  // namespace
}  // namespace tolvan::json
