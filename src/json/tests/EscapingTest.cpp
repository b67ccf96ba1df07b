#include "json/Escaping.h"
#include "json/internals/Utf8Escape.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::json {
namespace {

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
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(internals::utf8Escape(testCase.input), testCase.expected) << testCase.input;
    }
}

}  // namespace
}  // namespace tolvan::json
