#pragma once

#include <string>

namespace tolvan::file_system {

class Path;

// Whether the root file system tells letter cases apart; asked once per process, on whichever
// thread needs it first.
bool isCaseSensitive();

// Byte-equal on a case-sensitive file system, equal ignoring case otherwise. No normalisation.
bool pathsMatch(const std::string& a, const std::string& b);

// The text lower-cased on a case-insensitive file system, otherwise unchanged.
std::string normalizeCase(const std::string& text);

// The text with $NAME and ${NAME} replaced by the environment's values, in one left-to-right pass
// over the text as given; unset and empty variables stay as written, each with a warning.
std::string expandPath(const std::string& text);

// The file-name part of a path text; empty (after an error line) when the text cannot be parsed.
std::string filenameFromPath(const std::string& text);

// The parent directory of a path text with a trailing separator (/a/b/c gives /a/b/); empty (after
// an error line) when the text cannot be parsed.
std::string parentDirectoryFromPath(const std::string& text);

// The part of the file name after its last "."; empty when there is none.
std::string fileExtension(const Path& path);

}  // namespace tolvan::file_system
