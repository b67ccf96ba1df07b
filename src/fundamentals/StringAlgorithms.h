#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The client's text toolbox. Standard strings hold UTF-8; lengths and positions are byte counts.
// Only the case operations interpret the text; everything else works on bytes. Every function may
// be called from any thread. The forms that take or give QString are in QtStringAlgorithms.h.
namespace tolvan::fundamentals::string_algorithms {

// Equal regardless of case. Texts of different byte (or, for wide strings, code-point) lengths never
// match. Case is folded by Unicode's rules alone, never by the user's locale, so that identifiers,
// codes and protocol names match the same way everywhere.
bool matchCaseInsensitive(std::string_view left, std::string_view right);
bool matchCaseInsensitive(std::wstring_view left, std::wstring_view right);

// Whether every byte of the text is ASCII (below 0x80).
bool isAscii(std::string_view text);

// The text in lower case by Unicode's default rules alone, never by a locale: the form in which
// names and keys are compared.
std::string foldCase(std::string_view text);

// The text in lower or upper case by the rules of the locale the process started with. The result
// may differ in length from the argument.
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// Whether the text begins or ends with the prefix or suffix, regardless of case. An empty prefix
// or suffix always matches.
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// Whether the part occurs in the text, byte for byte; an empty part always does.
bool contains(std::string_view text, std::string_view part);

// Replace the first, the last or every occurrence of `what` (case matters) in place; true when
// something was replaced. An empty `what` is found at the start (replace) or the end (replaceLast);
// replaceAll ignores it. replaceAll never searches text it has inserted.
bool replace(std::string& text, std::string_view what, std::string_view with);
bool replaceLast(std::string& text, std::string_view what, std::string_view with);
bool replaceAll(std::string& text, std::string_view what, std::string_view with);

// The pieces between separators (one character, or any byte of a set). With keepEmpty, a text of n
// separators gives n + 1 pieces (an empty text gives one empty piece); without it empty pieces are
// dropped. An empty set splits nothing.
std::vector<std::string> split(std::string_view text, char separator, bool keepEmpty);
std::vector<std::string> split(std::string_view text, std::string_view separators, bool keepEmpty);

// Without leading, trailing, or both kinds of ASCII white space (space, \t, \n, \v, \f, \r).
std::string ltrim(std::string_view text);
std::string rtrim(std::string_view text);
std::string trim(std::string_view text);

// A text longer than maxLength shortened to end in the suffix, never longer than maxLength and never
// cut inside a UTF-8 sequence. When the suffix itself does not fit, the text is only cut.
std::string truncate(std::string_view text, std::uint64_t maxLength, std::string_view suffix);

// The masked form of a secret for logs: a few bytes at each end around "..." (none for texts of fewer
// than 4 bytes, at most 4 at each end).
std::string obfuscate(std::string_view text);

std::string doubleQuote(std::string_view text);
std::string singleQuote(std::string_view text);

// Lower-case hexadecimal without leading zeros: of a byte (0xab gives "ab"), of a 16-bit number taken
// as unsigned (-1 gives "ffff"), and of a text byte by byte ("AB" gives "0x41 0x42").
template <typename T>
requires std::same_as<T, char> || std::same_as<T, std::int16_t> std::string toHex(T value);
template <>
std::string toHex<char>(char value);
template <>
std::string toHex<std::int16_t>(std::int16_t value);
std::string toHex(std::string_view text);

// Standard Base64 (RFC 4648) with padding and no line breaks. Decoding never fails: characters
// outside the alphabet are skipped and left-over bits dropped.
std::string toBase64(std::string_view bytes);
std::string fromBase64(std::string_view text);

// `count` letters from A to Z, each drawn from the operating system's random source. A count of
// zero throws TracedError "Cannot generate zero random characters.".
std::string randomCharacters(std::uint8_t count);

// A new zero-terminated copy of the text, ending at its first zero byte.
std::unique_ptr<char[]> toCString(std::string_view text);

// UTF-32 forms; a UTF-8 text that cannot be converted throws StringError with the text.
std::wstring toWString(const std::string& text);
std::wstring toWString(std::string_view text);
std::wstring toWString(std::wstring_view text);
inline std::wstring toWString(const char* text)
{
    return toWString(std::string_view(text));
}

}  // namespace tolvan::fundamentals::string_algorithms
