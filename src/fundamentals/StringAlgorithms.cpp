#include "fundamentals/StringAlgorithms.h"

#include "error_handling/TracedError.h"
#include "fundamentals/CaseInsensitiveComparator.h"
#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/RandomBytes.h"
#include "fundamentals/StringError.h"

#include <Poco/UTFString.h>
#include <Poco/UnicodeConverter.h>

#include <QByteArray>
#include <QLocale>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvan::fundamentals {
namespace {

// The locale of the case mapping, captured once: later changes of the application's default locale
// do not reach it. Built on first use so that other static objects may already map case.
const QLocale& defaultLocale()
{
    static const QLocale locale;
    return locale;
}

// Captures the locale while static objects are initialised, before main runs.
[[maybe_unused]] const QLocale& localeAtStart = defaultLocale();

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool replaceAt(std::string& text, std::size_t position, std::size_t length, std::string_view with)
{
    if (position == std::string::npos) {
        return false;
    }
    text.replace(position, length, with);
    return true;
}

}  // namespace

bool string_algorithms::isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool CaseInsensitiveComparator::operator()(std::string_view left, std::string_view right) const
{
    if (string_algorithms::isAscii(left) && string_algorithms::isAscii(right)) {
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            return static_cast<unsigned char>(asciiLower(a)) < static_cast<unsigned char>(asciiLower(b));
        });
    }
    // std::string compares through char_traits<char>, that is as unsigned bytes.
    return string_algorithms::foldCase(left) < string_algorithms::foldCase(right);
}

namespace string_algorithms {

std::string foldCase(std::string_view text)
{
    if (isAscii(text)) {
        std::string folded(text);
        std::transform(folded.begin(), folded.end(), folded.begin(), asciiLower);
        return folded;
    }
    return toUtf8(fromUtf8(text).toLower());
}

bool matchCaseInsensitive(std::string_view left, std::string_view right)
{
    if (left.size() != right.size()) {
        return false;
    }
    if (isAscii(left) && isAscii(right)) {
        return std::equal(left.begin(), left.end(), right.begin(),
                          [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    }
    return fromUtf8(left).toLower() == fromUtf8(right).toLower();
}

bool matchCaseInsensitive(std::wstring_view left, std::wstring_view right)
{
    if (left.size() != right.size()) {
        return false;
    }
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide strings hold one 32-bit unit per code point");
    const auto decode = [](std::wstring_view text) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.data()), static_cast<qsizetype>(text.size()));
    };
    return decode(left).toLower() == decode(right).toLower();
}

std::string toLower(std::string_view text)
{
    return toUtf8(defaultLocale().toLower(fromUtf8(text)));
}

std::string toUpper(std::string_view text)
{
    return toUtf8(defaultLocale().toUpper(fromUtf8(text)));
}

QString toLower(const QString& text)
{
    return defaultLocale().toLower(text);
}

QString toUpper(const QString& text)
{
    return defaultLocale().toUpper(text);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    return matchCaseInsensitive(text.substr(0, prefix.size()), prefix);
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size()) {
        return false;
    }
    return matchCaseInsensitive(text.substr(text.size() - suffix.size()), suffix);
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool replace(std::string& text, std::string_view what, std::string_view with)
{
    return replaceAt(text, text.find(what), what.size(), with);
}

bool replaceLast(std::string& text, std::string_view what, std::string_view with)
{
    return replaceAt(text, text.rfind(what), what.size(), with);
}

bool replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    if (what.empty()) {
        return false;
    }
    bool replaced = false;
    std::size_t position = 0;
    while ((position = text.find(what, position)) != std::string::npos) {
        text.replace(position, what.size(), with);
        position += with.size();
        replaced = true;
    }
    return replaced;
}

std::vector<std::string> split(std::string_view text, char separator, bool keepEmpty)
{
    return split(text, std::string_view(&separator, 1), keepEmpty);
}

std::vector<std::string> split(std::string_view text, std::string_view separators, bool keepEmpty)
{
    std::vector<std::string> pieces;
    if (separators.empty()) {
        if (keepEmpty || !text.empty()) {
            pieces.emplace_back(text);
        }
        return pieces;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::string_view piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty()) {
            pieces.emplace_back(piece);
        }
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

std::string ltrim(std::string_view text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isWhiteSpace);
    return std::string(first, text.end());
}

std::string rtrim(std::string_view text)
{
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isWhiteSpace);
    return std::string(text.begin(), last.base());
}

std::string trim(std::string_view text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isWhiteSpace);
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), isWhiteSpace);
    return std::string(first, last.base());
}

std::string truncate(std::string_view text, std::uint64_t maxLength, std::string_view suffix)
{
    if (text.size() <= maxLength) {
        return std::string(text);
    }
    const bool suffixFits = suffix.size() <= maxLength;
    std::size_t keep = static_cast<std::size_t>(suffixFits ? maxLength - suffix.size() : maxLength);
    while (keep > 0 && isUtf8Continuation(text[keep])) {
        --keep;
    }
    std::string result(text.substr(0, keep));
    if (suffixFits) {
        result += suffix;
    }
    return result;
}

std::string obfuscate(std::string_view text)
{
    const std::size_t length = text.size();
    std::size_t kept = 0;
    if (length >= 16) {
        kept = 4;
    } else if (length >= 8) {
        kept = 2;
    } else if (length >= 4) {
        kept = 1;
    }
    std::string result(text.substr(0, kept));
    result += "...";
    result += text.substr(length - kept);
    return result;
}

std::string doubleQuote(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

std::string singleQuote(std::string_view text)
{
    return fmt::format("'{}'", text);
}

template <>
std::string toHex<char>(char value)
{
    return fmt::format("{:x}", static_cast<unsigned char>(value));
}

template <>
std::string toHex<std::int16_t>(std::int16_t value)
{
    return fmt::format("{:x}", static_cast<std::uint16_t>(value));
}

std::string toHex(std::string_view text)
{
    std::string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (index > 0) {
            result += ' ';
        }
        result += "0x";
        result += toHex(text[index]);
    }
    return result;
}

std::string toBase64(std::string_view bytes)
{
    const QByteArray encoded = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

std::string fromBase64(std::string_view text)
{
    const QByteArray decoded =
        QByteArray::fromBase64(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    return std::string(decoded.constData(), static_cast<std::size_t>(decoded.size()));
}

std::string randomCharacters(std::uint8_t count)
{
    if (count == 0) {
        throw error_handling::TracedError("Cannot generate zero random characters.");
    }
    // Bytes of 234 and above are dropped so that each of the 26 letters is equally likely.
    constexpr unsigned letters = 26;
    constexpr unsigned acceptedBelow = 256 - 256 % letters;
    std::string result;
    result.reserve(count);
    std::array<unsigned char, 64> buffer{};
    while (result.size() < count) {
        fillWithSystemRandomBytes(buffer.data(), buffer.size());
        for (const unsigned char byte : buffer) {
            if (byte < acceptedBelow && result.size() < count) {
                result += static_cast<char>('A' + byte % letters);
            }
        }
    }
    return result;
}

std::unique_ptr<char[]> toCString(std::string_view text)
{
    auto result = std::make_unique<char[]>(text.size() + 1);  // zero-filled
    const std::size_t end = std::min(text.find('\0'), text.size());
    std::memcpy(result.get(), text.data(), end);
    return result;
}

std::wstring toWString(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    try {
        Poco::UTF32String converted;
        Poco::UnicodeConverter::convert(text, converted);
        return std::wstring(converted.begin(), converted.end());
    } catch (const std::exception& error) {
        throw StringError(text, error);
    }
}

std::wstring toWString(std::string_view text)
{
    return toWString(std::string(text));
}

std::wstring toWString(std::wstring_view text)
{
    return std::wstring(text);
}

template <>
QString toQString<std::string>(const std::string& text)
{
    return fromUtf8(text);
}

template <>
QString toQString<std::string_view>(const std::string_view& text)
{
    return fromUtf8(text);
}

template <>
QString toQString<std::wstring>(const std::wstring& text)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.data()), static_cast<qsizetype>(text.size()));
}

void fixDoubleEncoding(QString& text)
{
    text = QString::fromUtf8(text.toLocal8Bit());
}

void fixDoubleEncoding(QStringList& texts)
{
    for (QString& text : texts) {
        fixDoubleEncoding(text);
    }
}

}  // namespace string_algorithms
}  // namespace tolvan::fundamentals
