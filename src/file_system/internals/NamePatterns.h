#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::file_system::internals {

// The wildcard patterns of a listing, matched against file names without regard to case: "*" any
// run of characters, "?" any one, "[abc]", "[a-z]" and "[!abc]" (or "[^abc]") one of a set or
// not of it; a "[" without its "]" is itself. A name matches when any pattern matches it whole.
// Matched by hand: a listing may run once per game at every start, and compiling one regular
// expression per pattern and listing costs far more than reading the folder.
class NamePatterns {
public:
    explicit NamePatterns(const std::vector<std::string>& patterns);

    // No pattern, or one that is "*": every name matches.
    bool matchesEverything() const { return m_matchesEverything; }
    bool matches(const QString& name) const;
    // The position of the first pattern the name matches; nothing when none does.
    std::optional<std::size_t> firstMatch(const QString& name) const;

private:
    QStringList m_folded;
    bool m_matchesEverything = false;
};

}  // namespace tolvan::file_system::internals
