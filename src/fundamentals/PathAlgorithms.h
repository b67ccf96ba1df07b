#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Poco {
class Path;
}

// Text-level path operations: joining, relative paths, comparison, splitting and cleaning of file
// names. Joining and parsing follow Poco::Path in the Unix style. Free functions without state,
// callable from any thread.
namespace tolvan::fundamentals::path_algorithms {

// The base with the part appended as Poco::Path appends: the base becomes a directory, repeated
// separators collapse, "." directories vanish and a trailing separator on the part stays.
// Only for parts the client itself composes; names that come from outside go through
// appendUntrustedPath.
std::string appendPath(const std::string& base, const std::string& part);

// Several parts join from the right: base + (p1 + (p2 + ...)).
template <typename First, typename... Rest>
requires(sizeof...(Rest) > 0) std::string appendPath(const std::string& base, const First& first, const Rest&... rest)
{
    return appendPath(base, appendPath(std::string(first), rest...));
}

// Joins a name that came from outside the client (manifests, plug-ins, backend data) below the
// base. Refuses an empty part, an absolute part, a ".." component, a NUL byte, and any result that
// would not lie below the base; throws UnsafePathError then.
std::string appendUntrustedPath(const std::string& base, const std::string& part);

Poco::Path operator+(const Poco::Path& path, const std::string& part);

// The lexical path that leads from the base directory to the path: shared leading directories
// are dropped and every other directory of the base becomes "..".
Poco::Path relativePath(const std::string& baseDirectory, const std::string& path);

std::string toUnixSeperator(std::string path);
std::string normalizePath(std::string path);

// Equal when both name the same location after resolving against the current directory, blind
// to one trailing separator. Case counts, as it does on the file systems the client runs on.
bool operator==(const Poco::Path& left, const Poco::Path& right);
bool operator!=(const Poco::Path& left, const Poco::Path& right);

// Replaces each of < > | ? \ * / : and " with the replacement text (a regular-expression
// replacement format).
std::string replaceIllegalFilenameCharacters(const std::string& filename, const std::string& replacement);

// The directory part and the file-name part around the last separator; throws a TracedError when
// the path holds no separator.
std::pair<std::string, std::string> splitFilePathName(const std::string& path);

bool isAbsolute(const std::string& path);
std::string removeTrailingSeparators(std::string path);

// The file name without its last extension, and that extension.
std::pair<std::string, std::string> extractBaseFilenameExtension(const std::string& path);

// Walks the steps of a relative path as the kernel does, onto `steps`: any of the separators
// splits, empty and "." steps are dropped, ".." takes the last step back. False (the steps as far
// as they went) when ".." climbs above the start.
bool appendResolvedSteps(std::string_view path, std::string_view separators, std::vector<std::string>& steps);

}  // namespace tolvan::fundamentals::path_algorithms
