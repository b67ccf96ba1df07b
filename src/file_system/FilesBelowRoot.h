#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

// Game files live below an install root (the install, update or download folder), and everything
// that writes them goes through `openBelowRoot`: a folder or file inside the root that is a link
// to somewhere else never carries a write out of it. The root itself is the caller's choice and is
// followed as it is; every step below it is opened relative to the one before, without following
// a link. Functions run on the caller's thread and hold no state.
namespace tolvan::file_system {

class Path;

// An open file or folder, closed when the object goes.
class OpenedBelowRoot {
public:
    OpenedBelowRoot() = default;
    explicit OpenedBelowRoot(int descriptor) : m_descriptor(descriptor) {}
    OpenedBelowRoot(OpenedBelowRoot&& other) noexcept;
    OpenedBelowRoot& operator=(OpenedBelowRoot&& other) noexcept;
    OpenedBelowRoot(const OpenedBelowRoot&) = delete;
    OpenedBelowRoot& operator=(const OpenedBelowRoot&) = delete;
    ~OpenedBelowRoot();

    int descriptor() const { return m_descriptor; }
    // Closes now; false when the close reported a failure (a write that did not reach the file).
    bool close();

private:
    int m_descriptor = -1;
};

struct BelowRootOpening {
    // The flags of open(2) for the last step (O_NOFOLLOW and O_CLOEXEC are always added). With
    // O_DIRECTORY the last step is a folder, created when `createFolders` is set.
    int flags = 0;
    unsigned mode = 0644;
    // Missing folders between the root and the last step are created (0755); a non-folder that is
    // no link is removed in the place of one.
    bool createFolders = false;
};

// Opens `path`, which must lie below `root`. Throws fundamentals::UnsafePathError naming the path when a step
// below the root is a link, when the path climbs out of the root (".."), or when it does not lie
// below the root at all; nothing is created then. Other failures are FileError (or DirectoryError
// for a folder) with the system's reason; a missing step without `createFolders` is FileError too.
OpenedBelowRoot openBelowRoot(const Path& root, const Path& path, const BelowRootOpening& opening);

// Positional writes of `data` at `offset` into the existing file; false on any failure but an
// unsafe path, which throws as openBelowRoot does.
bool writeBelowRoot(const Path& root, const Path& file, std::string_view data, std::uint64_t offset);
// A file of exactly `size` bytes (all zero) without writing them: a regular file of that size is
// kept, anything else at the place (a link too, never its target) is replaced. Missing folders are
// created. Throws as openBelowRoot does.
void createNewFileBelowRoot(const Path& root, const Path& file, unsigned long long size);
// Renames `source` to `target`, both below the root, replacing a file at the target (a link there
// is replaced, never followed). Missing folders of the target are created. Throws as openBelowRoot
// does.
void moveBelowRoot(const Path& root, const Path& source, const Path& target);
// Removes the file (or link, never its target) below the root; a missing one counts as removed.
// Throws as openBelowRoot does; FileError when the removal fails.
void removeBelowRoot(const Path& root, const Path& file);

// Answers whether files below one root are regular files of a size, with no link at any step
// below the root. A folder once found real is remembered, so that checking many files of few
// folders costs about one status call per file; a link planted later is still refused by every
// writer. Used on one thread at a time.
class BelowRootChecker {
public:
    explicit BelowRootChecker(std::string root);

    // Never throws.
    bool isRegularFile(const std::string& path, std::uint64_t size) const;

private:
    struct FolderHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    std::string m_root;
    mutable std::unordered_set<std::string, FolderHash, std::equal_to<>> m_realFolders;
};

}  // namespace tolvan::file_system
