#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Changes of the file system: folders and pre-sized files are created, files and trees deleted,
// moved and copied. Each function runs on the caller's thread and either throws a file-system
// error (FileError, DirectoryError) or answers false after logging, as its comment says.
// Deleting what is already gone succeeds. Moves and copies never lose their source: an existing
// target is replaced only once the new item is complete, and a target that is the source itself
// (through a link or a bind mount) is left alone.
namespace tolvan::file_system {

class Path;

// Creates the folder with all missing parents (0755). Throws DirectoryError.
void createDirectory(const Path& directory);
// Makes sure the folder that holds the file exists; a non-folder in its place is removed.
bool createDirectoryForFile(const Path& file);
// Creates a file of exactly `size` bytes (all zero) without writing them. A regular file of that
// size is kept as it is; a link or anything else there is replaced. Throws DirectoryError or
// FileError.
void createNewFile(const Path& file, unsigned long long size);
// Removes a file or a link (never the link's target). Throws FileError.
void deleteFile(const Path& file);
// Removes a folder and, unless `onlyIfEmpty`, everything in it; links inside are removed, never
// followed. Throws DirectoryError.
void deleteDirectory(const Path& directory, bool onlyIfEmpty);
// Who hears of a long deletion: told the number of entries (files, links and folders) removed so
// far each time `interval` has passed since it was last told, on the deleting thread.
struct DeletionProgress {
    std::chrono::steady_clock::duration interval{};
    std::function<void(std::uint64_t removed)> report;
};
// The same, telling `progress` as it goes.
void deleteDirectory(const Path& directory, bool onlyIfEmpty, const DeletionProgress& progress);
// Counts the entries a deletion removed and tells `progress` (where given) the count once its
// interval has passed since it last told it (or since the start), on the deleting thread.
class DeletionCounter {
public:
    explicit DeletionCounter(const DeletionProgress* progress);
    void removed();

private:
    const DeletionProgress* m_progress;
    std::chrono::steady_clock::time_point m_lastTold;
    std::uint64_t m_removed = 0;
};
// A missing folder counts as empty.
bool isDirectoryEmpty(const Path& directory);
// True when nothing is left at the path. Never throws.
bool deleteFileOrDirectory(const Path& path, bool recursively);
// What a caller that deletes a path already found of it.
enum class KnownPresence { Unknown, Missing };
// The same, a path the caller found missing not being looked up again.
bool deleteFileOrDirectory(const Path& path, bool recursively, KnownPresence presence);
// Throw FileError or DirectoryError.
void moveFileOrDirectory(const Path& source, const Path& target);

// Renames `source` to `target` on its volume only while nothing is at `target`, in one step of the
// kernel's, so that nothing put there meanwhile is ever replaced. 0 when moved; EEXIST when
// something is at `target`; else the error (EXDEV for another volume, EINVAL or ENOSYS where the
// file system takes no such rename), nothing moved.
int renameWithoutReplacing(const Path& source, const Path& target);
void copyFile(const Path& source, const Path& target);
void copyFileOrDirectory(const Path& source, const Path& target);

}  // namespace tolvan::file_system
