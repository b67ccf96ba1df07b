/*
 * Runs tables of byte strings through repairUtf8, which replaces ill-formed bytes, and through the
 * string_algorithms functions, which show such bytes as escapes instead. Each parameterized suite
 * takes rows of input and exact expected output, and its test body only compares. The last test
 * covers quoting under a byte limit, where escaping and cutting meet. A changed escape form or a
 * changed number of replacement characters therefore fails here.
 */
#include "fundamentals/internals/Utf8Repair.h"

#include "fundamentals/EscapedText.h"

#include <gtest/gtest.h>

namespace {

using tolvan::fundamentals::internals::repairUtf8;

struct RepairCase {
    std::string input;
    std::string expected;
};

class Utf8RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Utf8RepairTest, ReplacesEachIllFormedSubpart)
{
    EXPECT_EQ(repairUtf8(GetParam().input), GetParam().expected);
}

// The UTF-8 bytes of U+FFFD, the replacement character.
const std::string fffd = "\xEF\xBF\xBD";

// One replacement stands for the longest start of a valid sequence, not for each byte: E2 82
// before x gives one. ED A0 80 gives three, because A0 may not follow ED and so the three bytes
// fail one by one. The literal ending in \x80 is split because the b after it is a hex digit and
// would join the escape. The row with a zero byte passes its length, as the text would otherwise
// end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8RepairTest,
    ::testing::Values(RepairCase{"plain", "plain"},
                      RepairCase{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      RepairCase{"a\x80"
                                 "b",
                                 "a" + fffd + "b"},  // stray continuation byte
                      RepairCase{"\xC3", fffd},      // truncated at the end
                      RepairCase{"\xE2\x82"
                                 "x",
                                 fffd + "x"},                                     // truncated inside
                      RepairCase{"\xC0\xAF", fffd + fffd},                        // overlong
                      RepairCase{"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
                      RepairCase{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
                      RepairCase{"\xFF", fffd}, RepairCase{std::string("a\0b", 3), std::string("a\0b", 3)}));

struct EscapeCase {
    std::string input;
    std::string escaped;
    // Only rows with ill-formed UTF-8 set this to false: a newline or a zero byte is escaped, yet
    // it is well formed.
    bool wellFormed = true;
};

class EscapedTextTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedTextTest, KeepsTheTextOnOneLineAndShowsEveryByteThatIsNoText)
{
    namespace strings = tolvan::fundamentals::string_algorithms;
    EXPECT_EQ(strings::escapeControlCharacters(GetParam().input), GetParam().escaped);
    EXPECT_EQ(strings::isWellFormedUtf8(GetParam().input), GetParam().wellFormed);
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapedTextTest,
                         ::testing::Values(EscapeCase{"", ""}, EscapeCase{"Harbour Lights", "Harbour Lights"},
                                           EscapeCase{"\xC3\xA9t\xC3\xA9 C:\\games", "\xC3\xA9t\xC3\xA9 C:\\games"},
                                           EscapeCase{"a\nb", "a\\nb"},
                                           EscapeCase{"a\r\n[Error] forged", "a\\r\\n[Error] forged"},
                                           EscapeCase{"tab\there", "tab\\there"}, EscapeCase{"bell\x07", "bell\\x07"},
                                           EscapeCase{"del\x7f", "del\\x7f"},
                                           EscapeCase{std::string("a\0b", 3), "a\\x00b"},
                                           EscapeCase{"\xD8", "\\xd8", false}, EscapeCase{"x\xC3", "x\\xc3", false},
                                           EscapeCase{"\xED\xA0\x80", "\\xed\\xa0\\x80", false},
                                           EscapeCase{"\xC0\xAF", "\\xc0\\xaf", false}));

}  // namespace

// A text from outside is quoted with at most its limit of bytes and its whole length; a short one
// whole; a character at the cut is kept whole or left out, never shown as bytes.
TEST(QuoteOutsideTextTest, QuotesABoundedPrefixAndTheLength)
{
    namespace strings = tolvan::fundamentals::string_algorithms;
    EXPECT_EQ(strings::quoteOutsideText("short\nline"), "short\\nline");
    const std::string huge(5U * 1024 * 1024, 'x');
    const std::string quoted = strings::quoteOutsideText(huge);
    EXPECT_EQ(quoted, std::string(strings::outsideTextQuoteLimit, 'x') + " ... (5242880 bytes in all)");
    // The limit of 3 falls between C3 and A9, so the whole character is dropped and only ab
    // remains.
    EXPECT_EQ(strings::quoteOutsideText("ab\xC3\xA9z", 3), "ab ... (5 bytes in all)");
    // The limit counts bytes of the input, not of the output: 2 bytes are printed as 8 characters.
    EXPECT_EQ(strings::quoteOutsideText("\x01\x02\x03\x04", 2), "\\x01\\x02 ... (4 bytes in all)");
}
