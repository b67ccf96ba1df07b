/*
 * Turns dotted text into four 16-bit numbers, writes them back, and steps a version to its
 * neighbours. The text constructors all end in the std::string one, where parse splits the text
 * and toNumber checks each piece before any member is assigned, so bad text leaves no half-filled
 * version. Stepping works like borrowing and carrying between digits: a number at its limit hands
 * the step to the next higher one, and only the major number can run out, which throws.
 */
#include "fundamentals/Version.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"

#include <QString>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace tolvan::fundamentals {

namespace {

// strtol rules in base 10 (leading blanks, one sign, stops at the first non-digit); a piece without
// digits, or a number outside 0..65535, is refused rather than cut to 16 bits.
std::uint16_t toNumber(const std::string& piece)
{
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(piece.c_str(), &end, 10);
    if (end == piece.c_str()) {
        throw std::invalid_argument("No digits in the version number '" + piece + "'.");
    }
    if (errno == ERANGE || value < 0 || value > Version::maximum) {
        throw std::out_of_range("The version number '" + piece + "' lies outside 0 to 65535.");
    }
    // The range check above makes this cast lossless.
    return static_cast<std::uint16_t>(value);
}

struct Numbers {
    // Zeros stand in for the pieces a text leaves out: "2.5" becomes 2, 5, 0, 0.
    std::uint16_t values[4] = {0, 0, 0, 0};
};

Numbers parse(const std::string& text)
{
    const std::vector<std::string> pieces = string_algorithms::split(text, '.', false);
    // The upper bound also keeps the index of the loop below inside the four values.
    if (pieces.size() < 2 || pieces.size() > 4) {
        throw error_handling::TracedError("The version '" + text +
                                          "' does not conform to the format Major.Minor.[Patch.Build].");
    }
    Numbers numbers;
    try {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            numbers.values[i] = toNumber(pieces[i]);
        }
    } catch (const std::exception& error) {
        // Wraps the refusals of toNumber, so that callers meet one error type, with the whole text
        // in its message.
        throw error_handling::TracedError("Failed to convert the version '" + text + "' to integers.", error);
    }
    return numbers;
}

}  // namespace

Version::Version(const std::string& text)
{
    const Numbers numbers = parse(text);
    m_major = numbers.values[0];
    m_minor = numbers.values[1];
    m_patch = numbers.values[2];
    m_build = numbers.values[3];
}

Version::Version(const QString& text) : Version(text.toStdString()) {}

// The pointer must not be null, since std::string is built from it.
Version::Version(const char* text) : Version(std::string(text)) {}

std::string Version::str(bool full) const
{
    return full ? fmt::format("{:f}", *this) : fmt::format("{:s}", *this);
}

Version Version::previousMajor() const
{
    if (m_major == 0) {
        throw error_handling::TracedError("There cannot be a major version before zero!");
    }
    return {static_cast<std::uint16_t>(m_major - 1), maximum, maximum, maximum};
}

Version Version::previousMinor() const
{
    if (m_minor == 0) {
        return previousMajor();
    }
    return {m_major, static_cast<std::uint16_t>(m_minor - 1), maximum, maximum};
}

Version Version::previousPatch() const
{
    if (m_patch == 0) {
        return previousMinor();
    }
    return {m_major, m_minor, static_cast<std::uint16_t>(m_patch - 1), maximum};
}

Version Version::previousBuild() const
{
    if (m_build == 0) {
        return previousPatch();
    }
    return {m_major, m_minor, m_patch, static_cast<std::uint16_t>(m_build - 1)};
}

Version Version::nextMajor() const
{
    if (m_major == maximum) {
        throw error_handling::TracedError("There cannot be a major version after the maximum integer value!");
    }
    return {static_cast<std::uint16_t>(m_major + 1), 0, 0, 0};
}

Version Version::nextMinor() const
{
    if (m_minor == maximum) {
        return nextMajor();
    }
    return {m_major, static_cast<std::uint16_t>(m_minor + 1), 0, 0};
}

Version Version::nextPatch() const
{
    if (m_patch == maximum) {
        return nextMinor();
    }
    return {m_major, m_minor, static_cast<std::uint16_t>(m_patch + 1), 0};
}

Version Version::nextBuild() const
{
    // Carries upwards: 1.2.65535.65535 gives 1.3.0.0. Only the version with all four numbers at
    // maximum throws, from nextMajor.
    if (m_build == maximum) {
        return nextPatch();
    }
    return {m_major, m_minor, m_patch, static_cast<std::uint16_t>(m_build + 1)};
}

std::ostream& operator<<(std::ostream& stream, const Version& version)
{
    return stream << version.str(true);
}

}  // namespace tolvan::fundamentals
