#pragma once

#include "file_system/StrongBool.h"

// Operations applied to every regular file of a source tree at the matching place of a target
// tree. Hidden entries, dangling links and special files are not visited; directories are never
// moved, created or deleted as such. The first failure ends the operation with DirectoryError;
// what was done before stays done. Runs on the caller's thread; nobody else may change the two
// trees meanwhile.
namespace tolvan::file_system {

class Path;

// Lets moveDirectoryContents replace what is already in the target tree.
using ShouldReplace = StrongBool<struct ShouldReplaceTag>;

// Moves each file of the source tree to its place in the target tree, creating parent
// directories there. Without replacing, a file whose target place is taken stays in the source,
// and a directory whose target place is a file is skipped whole.
void moveDirectoryContents(const Path& source, const Path& target, const ShouldReplace& replace);
// Deletes from the target tree every regular file whose relative path names a regular file of
// the source tree. The source is not changed.
void deleteCorrespondingDirectoryFiles(const Path& source, const Path& target);

}  // namespace tolvan::file_system
