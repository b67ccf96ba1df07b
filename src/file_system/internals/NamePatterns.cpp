/*
 * Matches file names against wildcard patterns by hand, ignoring case. The constructor folds the
 * patterns once and keeps their order; firstMatch folds the name and tries them in that order, so
 * the position it gives is a position in the caller's list. The comparison walks pattern and name
 * side by side and has each "[" it meets read by a helper.
 */
#include "file_system/internals/NamePatterns.h"

#include <QStringView>

namespace tolvan::file_system::internals {
namespace {

// The class "[...]" that starts at `open` in the pattern: whether the character is in it, and the
// position after its "]"; `end` stays -1 when the class is not closed (the "[" is then literal).
struct NamePatternClass {
    bool contains = false;
    qsizetype end = -1;
};

NamePatternClass namePatternClass(QStringView pattern, qsizetype open, QChar character)
{
    NamePatternClass result;
    qsizetype position = open + 1;
    const bool negated =
        position < pattern.size() && (pattern[position] == QLatin1Char('!') || pattern[position] == QLatin1Char('^'));
    if (negated) {
        ++position;
    }
    bool inside = false;
    // A "]" right after the opening is one of the set.
    bool first = true;
    // Running off the end without a closing "]" leaves `end` at -1.
    while (position < pattern.size()) {
        const QChar current = pattern[position];
        if (current == QLatin1Char(']') && !first) {
            result.contains = inside != negated;
            result.end = position + 1;
            return result;
        }
        first = false;
        // A "-" makes a range only with an end character other than "]" after it: "[a-z]" is a
        // range, while "[a-]" holds "a" and "-".
        if (position + 2 < pattern.size() && pattern[position + 1] == QLatin1Char('-') &&
            pattern[position + 2] != QLatin1Char(']')) {
            // A range written backwards, such as "[z-a]", contains nothing.
            inside = inside || (current <= character && character <= pattern[position + 2]);
            position += 3;
        } else {
            inside = inside || current == character;
            ++position;
        }
    }
    return result;
}

// Both texts are case-folded. Backtracks only to the last "*", which is enough for a pattern
// that must match the whole name.
bool namePatternMatches(QStringView pattern, QStringView name)
{
    qsizetype patternAt = 0;
    qsizetype nameAt = 0;
    qsizetype starAt = -1;
    qsizetype starName = 0;
    while (nameAt < name.size()) {
        if (patternAt < pattern.size()) {
            const QChar wanted = pattern[patternAt];
            if (wanted == QLatin1Char('*')) {
                // The star first stands for an empty run; where it began in the name is kept for a
                // later retry.
                starAt = patternAt++;
                starName = nameAt;
                continue;
            }
            if (wanted == QLatin1Char('?')) {
                ++patternAt;
                ++nameAt;
                continue;
            }
            if (wanted == QLatin1Char('[')) {
                const NamePatternClass set = namePatternClass(pattern, patternAt, name[nameAt]);
                // A closed class without the character falls through to the retry at the last
                // star.
                if (set.end >= 0) {
                    if (set.contains) {
                        patternAt = set.end;
                        ++nameAt;
                        continue;
                    }
                } else if (name[nameAt] == wanted) {
                    ++patternAt;
                    ++nameAt;
                    continue;
                }
            } else if (name[nameAt] == wanted) {
                ++patternAt;
                ++nameAt;
                continue;
            }
        }
        if (starAt < 0) {
            return false;
        }
        // The star takes one more character and the rest of the pattern starts over. For "*ab" and
        // "aab", "b" fails at position 1, so "a" is tried again from there and the name matches.
        patternAt = starAt + 1;
        nameAt = ++starName;
    }
    // With the name used up, leftover stars stand for empty runs; anything else left means no
    // match.
    while (patternAt < pattern.size() && pattern[patternAt] == QLatin1Char('*')) {
        ++patternAt;
    }
    return patternAt == pattern.size();
}

}  // namespace

NamePatterns::NamePatterns(const std::vector<std::string>& patterns)
{
    m_folded.reserve(static_cast<qsizetype>(patterns.size()));
    for (const std::string& pattern : patterns) {
        if (pattern == "*") {
            m_matchesEverything = true;
        }
        m_folded.append(QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size())).toCaseFolded());
    }
    m_matchesEverything = m_matchesEverything || patterns.empty();
}

bool NamePatterns::matches(const QString& name) const
{
    return m_matchesEverything || firstMatch(name).has_value();
}

// Does not look at the match-everything flag: for an empty pattern list matches() is true, yet
// there is no position to return.
std::optional<std::size_t> NamePatterns::firstMatch(const QString& name) const
{
    const QString folded = name.toCaseFolded();
    for (qsizetype index = 0; index < m_folded.size(); ++index) {
        if (namePatternMatches(m_folded[index], folded)) {
            return static_cast<std::size_t>(index);
        }
    }
    return std::nullopt;
}

}  // namespace tolvan::file_system::internals
