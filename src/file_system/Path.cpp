/*
 * Text becomes a Path only through checkedText, which drops a trailing separator and throws
 * PathError for unusable input; the other text constructors convert and delegate to the
 * std::string one. Joins append to the stored text as it is, so a path reaches its canonical form
 * only when it is normalized, as comparisons do on each call. Normalization goes through Qt's QDir
 * and depends on the process's current directory for relative paths and on the answer of
 * isCaseSensitive. The last part turns normalization flags into text and back through one table of
 * names.
 */
#include "file_system/Path.h"

#include "file_system/FileSystemErrors.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/QtStringAlgorithms.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ostream>

namespace tolvan::file_system {
namespace {

// The platform's separator as one byte ("/" here).
char separator()
{
    return static_cast<char>(QDir::separator().toLatin1());
}

// The characters a path must not hold. The table keeps the shape other platforms need (nine
// entries); here every entry is NUL, the only character a POSIX path cannot contain.
constexpr std::array<char, 9> illegalCharacters{'\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0'};

QString toQt(const std::string& text)
{
    return fundamentals::string_algorithms::toQString(text);
}

// The first illegal character that occurs in the text, or the text's end when there is none.
std::string_view::size_type findIllegal(std::string_view text, char& found)
{
    // Candidates are tried in table order, so a hit is the first match of the earliest listed
    // character, not necessarily the leftmost illegal one. Without a hit the result is npos and
    // `found` keeps the caller's value.
    for (const char candidate : illegalCharacters) {
        const auto position = text.find(candidate);
        if (position != std::string_view::npos) {
            found = candidate;
            return position;
        }
    }
    return std::string_view::npos;
}

// Absolute, not the root, and without empty, "." or ".." components or a trailing separator.
bool isCleanAbsolutePath(std::string_view text)
{
    if (text.size() < 2 || text.front() != '/' || text.back() == '/') {
        return false;
    }
    // For "/a//b" the first component is "a"; the next starts at index 3, where another "/"
    // stands, so it is empty and the text is rejected. For the last component find gives npos,
    // which min turns into the size; the start then passes the end and the loop stops.
    std::size_t start = 1;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view component = text.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

[[noreturn]] void throwIllegal(std::string_view text, char character)
{
    throw PathError(std::string(text),
                    fmt::format("Cannot contain the file-system illegal character '{}'.", std::string(1, character)));
}

void confirmNoIllegal(std::string_view text)
{
    if (text.empty()) {
        return;
    }
    char found = '\0';
    if (findIllegal(text, found) != std::string_view::npos) {
        throwIllegal(text, found);
    }
}

// Meant for whole paths: a hit on a separator is skipped and the search goes on behind it. Each
// round removes at least one character, so the loop ends.
void confirmNoIllegalSansDirectory(std::string_view text)
{
    std::string_view rest = text;
    while (!rest.empty()) {
        char found = '\0';
        const auto position = findIllegal(rest, found);
        if (position == std::string_view::npos) {
            return;
        }
        if (found != '/' && found != '\\') {
            throwIllegal(rest, found);
        }
        rest.remove_prefix(position + 1);
    }
}

std::string checkedText(std::string text)
{
    // The size test protects the root: "/a/" becomes "/a", but "/" keeps its only character.
    if (text.size() >= 2 && text.back() == separator()) {
        text.pop_back();
    }
    confirmNoIllegalSansDirectory(text);
    // An empty text passes the character check, so it needs its own test.
    if (text.empty()) {
        throw PathError(text, "The path cannot be empty.");
    }
    return text;
}

int compareBytes(const std::string& a, const std::string& b)
{
    const auto length = std::min(a.size(), b.size());
    for (std::string::size_type i = 0; i < length; ++i) {
        // Compared as unsigned, so that bytes of 0x80 and above sort after ASCII whether or not
        // char is signed: 0xC3 (195) comes after "z" (122).
        const auto left = static_cast<unsigned char>(a[i]);
        const auto right = static_cast<unsigned char>(b[i]);
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

Path::Path(std::string text) : m_text(checkedText(std::move(text))) {}

Path::Path(const std::string_view& text) : Path(std::string(text)) {}

// A null pointer is read as an empty text and so ends in a PathError instead of undefined
// behaviour.
Path::Path(const char* text) : Path(std::string(text == nullptr ? "" : text)) {}

Path::Path(const QString& text) : Path(text.toStdString()) {}

Path::Path(Path&& other) noexcept : m_text(std::move(other.m_text))
{
    // A moved-from std::string has unspecified content; clearing it is what makes isEmpty reliable
    // for the source.
    other.m_text.clear();
}

Path& Path::operator=(Path&& other) noexcept
{
    // Without this test a self-move would clear the path's own text.
    if (this != &other) {
        m_text = std::move(other.m_text);
        other.m_text.clear();
    }
    return *this;
}

bool Path::isAbsolute() const
{
    // Qt also counts its resource paths (":/...") as absolute; they name nothing on disk, so a
    // leading ":" is ruled out here.
    return !QDir::isRelativePath(toQt(m_text)) && (m_text.empty() || m_text.front() != ':');
}

bool Path::doesExist() const
{
    // A clean absolute path on a case-sensitive file system normalizes to itself; building the Qt
    // objects of the normalization costs more than the status call (once per game at each start).
    if (isCleanAbsolutePath(m_text) && isCaseSensitive() && toQt(m_text).toStdString() == m_text) {
        // The status call gets the stored text unchanged, so this shortcut is valid only while the
        // conditions above guarantee that normalizing would not alter it. Any failure of lstat, a
        // denied folder included, counts as not existing.
        struct stat status {};
        return ::lstat(m_text.c_str(), &status) == 0;
    }
    const std::string text = normalized(NormalizationFlags::NormalizedCase | NormalizationFlags::NativeSeparators |
                                        NormalizationFlags::ExtendedLengthPrefix)
                                 .string();
    struct stat status {};
    return ::lstat(text.c_str(), &status) == 0;
}

Path Path::normalized(NormalizationFlags flags) const
{
    // Relative texts are completed with the current directory, then "." and ".." are resolved by
    // text alone: in /home, "a/../b" gives "/home/b". Symbolic links are not followed, so
    // "/x/link/.." is "/x" wherever the link leads.
    QString text = QDir::cleanPath(QDir(toQt(m_text)).absolutePath());
    if (hasFlag(flags, NormalizationFlags::NormalizedCase) && !isCaseSensitive()) {
        text = fundamentals::string_algorithms::toLower(text);
    }
    if (hasFlag(flags, NormalizationFlags::NativeSeparators)) {
        text = QDir::toNativeSeparators(text);
    }
    return Path(text.toStdString());
}

Path Path::localized() const
{
    return normalized(NormalizationFlags::NativeSeparators | NormalizationFlags::ExtendedLengthPrefix);
}

std::string Path::native() const
{
    return localized().string();
}

Path Path::parent() const
{
    // The result is absolute even for a relative path: a bare "b" gives the current directory.
    return Path(QFileInfo(toQt(m_text)).absolutePath());
}

// Links are not resolved, so two names of one file may differ. Both sides are normalized on each
// call, which is costly in long loops; the identity test avoids that for the same object.
bool Path::operator==(const Path& other) const
{
    if (this == &other) {
        return true;
    }
    return normalized(NormalizationFlags::NormalizedCase).m_text ==
           other.normalized(NormalizationFlags::NormalizedCase).m_text;
}

// Uses the same normalized form as ==, so neither path is less than the other exactly when they
// are equal. Relative paths in an ordered container rely on the current directory staying the
// same, since their order is computed anew each time.
bool Path::operator<(const Path& other) const
{
    if (this == &other) {
        return false;
    }
    return compareBytes(normalized(NormalizationFlags::NormalizedCase).m_text,
                        other.normalized(NormalizationFlags::NormalizedCase).m_text) < 0;
}

Path Path::operator/(const Path& other) const
{
    // Building from the stored text repeats the constructor's checks, so a moved-from left side
    // throws PathError here. The appended part is not checked: "/a" joined with "/b" is stored as
    // "/a//b".
    Path result(m_text);
    result.m_text += separator();
    result.m_text += other.m_text;
    return result;
}

Path Path::operator/(Path&& other) const
{
    Path result(m_text);
    result.m_text += separator();
    result.m_text += other.m_text;
    // The right side is left empty, like any moved-from Path, although its text was copied.
    other.m_text.clear();
    return result;
}

Path& Path::operator/=(const Path& other)
{
    m_text += separator();
    m_text += other.m_text;
    return *this;
}

Path& Path::operator/=(Path&& other)
{
    m_text += separator();
    m_text += other.m_text;
    other.m_text.clear();
    return *this;
}

// A member so that the operator+ template in the header can reach the check, which is local to
// this source. An empty suffix passes.
void Path::confirmNoIllegalCharacters(const std::string_view& text) const
{
    confirmNoIllegal(text);
}

void Path::confirmNoIllegalCharactersSansDirectory(const std::string_view& text) const
{
    confirmNoIllegalSansDirectory(text);
}

std::ostream& operator<<(std::ostream& stream, const Path& path)
{
    return stream << path.string();
}

std::string caseNormalizedText(const Path& path)
{
    return path.normalized(Path::NormalizationFlags::NormalizedCase).string();
}

std::ostream& operator<<(std::ostream& stream, const Path::NormalizationFlags& flags)
{
    return fundamentals::enum_traits::writeTo(stream, flags);
}

}  // namespace tolvan::file_system

namespace tolvan::fundamentals::enum_traits {
namespace {

using Flags = file_system::Path::NormalizationFlags;

constexpr ValueName<Flags> flagNames[] = {
    {Flags::NormalizedCase, "NormalizedCase"},
    {Flags::NativeSeparators, "NativeSeparators"},
    {Flags::ExtendedLengthPrefix, "ExtendedLengthPrefix"},
};

}  // namespace

// Names appear in table order: the value 5 (1 and 4) gives "NormalizedCase|ExtendedLengthPrefix".
// Bits that have no entry in the table are left out.
std::string EnumTraits<Flags>::toValueName(const Flags& value)
{
    std::string name;
    for (const auto& flag : flagNames) {
        if (file_system::hasFlag(value, flag.value)) {
            if (!name.empty()) {
                name += '|';
            }
            name += flag.name;
        }
    }
    return name.empty() ? std::string("None") : name;
}

// Accepts names in any order, and repeated ones set the same bit again. A single unknown part
// rejects the whole text, and so does "None" joined with other names, because it is not in the
// table. An empty text leaves no bits set and gives nullOpt.
Optional<Flags> EnumTraits<Flags>::tryFromValueName(const std::string_view& text)
{
    if (text == "None") {
        return Flags::None;
    }
    unsigned bits = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto bar = rest.find('|');
        const std::string_view part = rest.substr(0, bar);
        bool known = false;
        for (const auto& flag : flagNames) {
            if (flag.name == part) {
                bits |= static_cast<unsigned>(flag.value);
                known = true;
            }
        }
        if (!known) {
            return nullOpt;
        }
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    if (bits == 0) {
        return nullOpt;
    }
    return static_cast<Flags>(bits);
}

}  // namespace tolvan::fundamentals::enum_traits
