#pragma once

#include "fundamentals/EnumTraits.h"

#include <fmt/core.h>

#include <algorithm>
#include <concepts>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

class QString;

namespace tolvan::file_system {

// A file-system path: one UTF-8 text, checked when it is made (not empty, no character the
// platform forbids, no trailing separator except for the root "/"). Paths compare by their
// normalised form (absolute, cleaned, and lower-cased where the file system ignores case).
// A plain value: copy it freely; do not change one Path while another thread reads it.
class Path {
public:
    enum class NormalizationFlags : unsigned {
        None = 0,
        NormalizedCase = 1,
        NativeSeparators = 2,
        ExtendedLengthPrefix = 4,
    };

    // Each throws PathError for an empty text or one holding an illegal character.
    Path(std::string text);              // NOLINT: paths are made from texts everywhere
    Path(const std::string_view& text);  // NOLINT
    Path(const char* text);              // NOLINT
    Path(const QString& text);           // NOLINT

    Path(const Path& other) = default;
    Path(Path&& other) noexcept;
    Path& operator=(const Path& other) = default;
    Path& operator=(Path&& other) noexcept;
    ~Path() = default;

    // The text as stored; this is what functions taking a text path are given.
    const std::string& string() const noexcept { return m_text; }
    operator const std::string&() const noexcept { return m_text; }  // NOLINT

    // Only a Path that has been moved from is empty.
    bool isEmpty() const noexcept { return m_text.empty(); }
    bool isAbsolute() const;
    // Something exists at the path; a final symbolic link is not followed.
    bool doesExist() const;

    Path normalized(NormalizationFlags flags) const;
    Path localized() const;
    std::string native() const;
    // The absolute path of the directory that holds the last component.
    Path parent() const;

    bool operator==(const Path& other) const;
    bool operator<(const Path& other) const;

    // Joins with the separator; the result is not checked again ("/" / "x" is "//x").
    Path operator/(const Path& other) const;
    Path operator/(Path&& other) const;
    Path& operator/=(const Path& other);
    Path& operator/=(Path&& other);

    // Appends a suffix (no separator) after checking it for illegal characters.
    template <typename T>
    Path operator+(const T& text) const
    {
        const std::string_view suffix(text);
        confirmNoIllegalCharacters(suffix);
        Path result(*this);
        result.m_text.append(suffix);
        return result;
    }

    void confirmNoIllegalCharacters(const std::string_view& text) const;
    void confirmNoIllegalCharactersSansDirectory(const std::string_view& text) const;

private:
    struct Unchecked {};
    Path(Unchecked, std::string text) : m_text(std::move(text)) {}

    std::string m_text;
};

constexpr Path::NormalizationFlags operator|(Path::NormalizationFlags a, Path::NormalizationFlags b)
{
    return static_cast<Path::NormalizationFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr Path::NormalizationFlags operator&(Path::NormalizationFlags a, Path::NormalizationFlags b)
{
    return static_cast<Path::NormalizationFlags>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}

constexpr bool hasFlag(Path::NormalizationFlags set, Path::NormalizationFlags flag)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

template <typename T>
concept PathText = std::same_as<std::remove_cvref_t<T>, std::string>;

// A text joined with a Path: the text becomes a Path first, with all its checks.
template <PathText T>
Path operator/(T&& text, const Path& path)
{
    return Path(std::string(std::forward<T>(text))) / path;
}

template <PathText T>
Path operator/(const Path& path, T&& text)
{
    return path / Path(std::string(std::forward<T>(text)));
}

// Writes what "{}" gives: the text as stored.
std::ostream& operator<<(std::ostream& stream, const Path& path);

// The text of normalized(NormalizedCase): what "{:n}" writes.
std::string caseNormalizedText(const Path& path);

}  // namespace tolvan::file_system

// The name of a flag set is the names of its bits joined by "|" ("None" for none of them).
template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::file_system::Path::NormalizationFlags> {
    static constexpr std::string_view typeName = "NormalizationFlags";
    static std::string toValueName(const tolvan::file_system::Path::NormalizationFlags& value);
    static Optional<tolvan::file_system::Path::NormalizationFlags> tryFromValueName(const std::string_view& text);
};

namespace tolvan::file_system {

std::ostream& operator<<(std::ostream& stream, const Path::NormalizationFlags& flags);

}  // namespace tolvan::file_system

// "{}" writes the text as stored, "{:n}" the case-normalised form.
template <>
struct fmt::formatter<tolvan::file_system::Path> {
    bool normalizedCase = false;

    constexpr auto parse(format_parse_context& context)
    {
        auto it = context.begin();
        if (it != context.end() && *it == 'n') {
            normalizedCase = true;
            ++it;
        }
        if (it != context.end() && *it != '}') {
            context.on_error("Unknown path format specifier.");
        }
        return it;
    }

    template <typename FormatContext>
    auto format(const tolvan::file_system::Path& path, FormatContext& context) const
    {
        if (normalizedCase) {
            const std::string text = tolvan::file_system::caseNormalizedText(path);
            return std::copy(text.begin(), text.end(), context.out());
        }
        const std::string& text = path.string();
        return std::copy(text.begin(), text.end(), context.out());
    }
};
