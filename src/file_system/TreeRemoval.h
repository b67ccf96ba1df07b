#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::file_system {

struct DeletionProgress;

// Removes `path` with everything below it, where `path` must name a place strictly below the
// folder `root` (both absolute, `path` without "." or ".." steps). The root is followed as it is;
// every step below it is opened relative to the one before without following a link, and a link
// met anywhere is removed itself, never what it points to, and a folder of another volume (a disk
// or a bind mount put inside the tree) is never entered. A missing path counts as removed.
// False when `path` does not lie strictly below `root`, when a step on the way is a link or no
// folder, or when an entry could not be removed (the rest is still removed). Runs on the caller's
// thread and holds no state.
bool removeTreeBelowRoot(const std::string& root, const std::string& path);

// Removes the entry `name` (one step, neither "." nor "..") of the open folder `folder` with
// everything below it, by the rules of removeTreeBelowRoot. A missing entry counts as removed.
bool removeEntryOfOpenFolder(int folder, const std::string& name);

// Whether `path` names a place strictly below `root` by their texts: both absolute, neither with
// "." or ".." steps, and `path` longer than `root` by at least one step.
bool isStrictlyBelowRoot(const std::string& path, const std::string& root);

// What became of a folder asked to be removed only once it is proven the caller's.
enum class ProvenFolderRemoval {
    Removed,     // it was the folder proven, and it is gone with everything in it
    Missing,     // nothing is at the path: nothing was removed
    NoFolder,    // a link, a file or anything but a folder is at the path: nothing was removed
    Unproven,    // the proof refused the folder: nothing was removed
    Incomplete,  // it was proven, and entries of it could not be removed (the rest is gone)
};

// Removes the folder `path` (absolute, without "." or ".." steps, not "/") with everything in it,
// but only once `proof` has accepted it. The folder is opened without following a link, and the
// proof is given that open folder (to compare what the kernel says of it, and to read files
// inside it by names relative to it), so that what is proven is what is removed, whatever the path
// names by then. Below it, links are removed themselves and a folder of another volume than the
// one proven stays with what it holds (the removal is then Incomplete). With `onlyIfEmptyBut`,
// the folder goes only when it holds nothing but entries of those names (which go with it); else
// it stays, counted as Unproven. With `keptMark`, a folder below the one proven that holds an
// entry of that name (the mark of an install of its own) stays with what it holds, and the
// removal is Incomplete. Runs on the caller's thread and holds no state.
// `progress`, where given, is told how many entries are gone as the removal goes.
ProvenFolderRemoval removeFolderOnceProven(const std::string& path, const std::function<bool(int folder)>& proof,
                                           const std::vector<std::string>* onlyIfEmptyBut = nullptr,
                                           const DeletionProgress* progress = nullptr,
                                           const std::string* keptMark = nullptr);

// The names of the entries of the open folder (without "." and ".."), read from its start through
// a descriptor of its own so that `folder` stays as it is; none when the folder cannot be read.
std::optional<std::vector<std::string>> entryNamesOf(int folder);

}  // namespace tolvan::file_system
