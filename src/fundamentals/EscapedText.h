#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from outside (arguments, server answers, file names) shown in one line: in a log line, on
// a terminal, in an error message. Any thread.
namespace tolvan::fundamentals::string_algorithms {

// Whether the bytes are well-formed UTF-8 (no stray, truncated or overlong sequences, no
// surrogates, nothing above U+10FFFF).
bool isWellFormedUtf8(std::string_view text);

// The text with every control character (below U+0020, and U+007F) written as an escape ("\n",
// "\r", "\t", else "\xNN") and every byte of an ill-formed UTF-8 sequence as "\xNN", so that the
// text stays on its line and cannot pose as another line. Well-formed text without control
// characters comes back as it is (a backslash too).
std::string escapeControlCharacters(std::string_view text);

// How many bytes of a text from outside a log line or an error message quotes.
inline constexpr std::size_t outsideTextQuoteLimit = 300;

// At most `limit` bytes of a text from outside (an answer, a file, a line read), escaped as above,
// and when the text is longer " ... (N bytes in all)": an answer of many MB never becomes a log
// line or a message of many MB. Never cut inside a well-formed UTF-8 sequence.
std::string quoteOutsideText(std::string_view text, std::size_t limit = outsideTextQuoteLimit);

}  // namespace tolvan::fundamentals::string_algorithms
