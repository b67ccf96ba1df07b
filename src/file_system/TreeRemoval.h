#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvan::file_system {

// Removes `path` with everything below it, where `path` must name a place strictly below the
// folder `root` (both absolute, `path` without "." or ".." steps). The root is followed as it is;
// every step below it is opened relative to the one before without following a link, and a link
// met anywhere is removed itself, never what it points to. A missing path counts as removed.
// False when `path` does not lie strictly below `root`, when a step on the way is a link or no
// folder, or when an entry could not be removed (the rest is still removed). Runs on the caller's
// thread and holds no state.
bool removeTreeBelowRoot(const std::string& root, const std::string& path);

// Whether `path` names a place strictly below `root` by their texts: both absolute, neither with
// "." or ".." steps, and `path` longer than `root` by at least one step.
bool isStrictlyBelowRoot(const std::string& path, const std::string& root);

// The names of the entries of the open folder (without "." and ".."), read through a descriptor of
// its own so that `folder` stays as it is; none when the folder cannot be read.
std::optional<std::vector<std::string>> entryNamesOf(int folder);

}  // namespace tolvan::file_system
