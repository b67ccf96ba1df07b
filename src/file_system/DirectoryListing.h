#pragma once

#include "file_system/Path.h"
#include "file_system/StrongBool.h"
#include "fundamentals/Optional.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Reading directory trees without changing them: the entries of one directory, every file below
// one, and searches for files by name patterns. Patterns are wildcards ("*", "?", "[abc]")
// matched against file names without regard to case; a list matches when any pattern does.
// Results are in the order the directory delivers them (not sorted). A missing or unreadable
// directory gives an empty result; nothing throws. Any thread.
namespace tolvan::file_system {

// Adds hidden entries (names beginning with ".") to a listing.
using IncludeHidden = StrongBool<struct IncludeHiddenTag>;

// How far findFiles searches.
enum class FindFilesPolicy {
    // Only the given directory.
    NonRecursive = 0,
    // The whole tree, following links to directories.
    Recursive = 1,
    // The given directory; when it holds no match, its tree level by level, not below a
    // directory that holds matches.
    BreadthFirst = 2,
};

std::vector<Path> listSubDirectories(const Path& directory);
std::vector<Path> listSubDirectories(const Path& directory, const std::vector<std::string>& patterns);
// One folder listSubDirectories finds, as forEachSubDirectory hands it over: its path, its name
// and the descriptor of the listed folder, so that files below it can be opened relative to that
// (a shorter lookup than the whole path). Valid during the call only.
struct SubDirectoryEntry {
    const std::string& path;
    const char* name;
    int listedFolder;
};
// The same folders as listSubDirectories(directory), in the same order, one call each.
void forEachSubDirectory(const Path& directory, const std::function<void(const SubDirectoryEntry&)>& found);
// Files and directories, without "." and "..".
std::vector<Path> listContents(const Path& directory, const IncludeHidden& includeHidden);
std::vector<Path> listContents(const Path& directory, const std::vector<std::string>& patterns,
                               const IncludeHidden& includeHidden);
// Every regular file of the tree; hidden files and directories are left out.
std::vector<Path> listFilesRecursively(const Path& directory);

// Regular files (hidden ones included) whose names match; `maximumResults` 0 means no limit.
std::vector<Path> findFiles(const Path& directory, const std::vector<std::string>& patterns, FindFilesPolicy policy,
                            unsigned short maximumResults);
std::vector<Path> findFiles(const Path& directory, const std::string& pattern, FindFilesPolicy policy,
                            unsigned short maximumResults);
// A file found by findFilesByPattern and the position of the first pattern its name matches.
struct PatternMatch {
    Path path;
    std::size_t pattern = 0;
    // The folder named it a regular file itself, not a link (fileContents then needs no status call).
    bool regularEntry = false;
};
// The regular files (hidden ones included) of the directory alone whose names match one of the
// patterns, found in one reading of it: callers looking for files of several kinds read the
// directory once.
std::vector<PatternMatch> findFilesByPattern(const Path& directory, const std::vector<std::string>& patterns);

// The first match, searched recursively or in the directory alone.
fundamentals::Optional<Path> findFile(const Path& directory, const std::vector<std::string>& names, bool recursively);
fundamentals::Optional<Path> findFile(const Path& directory, const std::string& name, bool recursively);

}  // namespace tolvan::file_system
