#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tolvan::file_system {

// The new content of a file. It is written to a temporary file created exclusively (O_EXCL) under a
// short unique name in the target's folder (".tolvan-<pid>-XXXXXX"), so that any legal target name
// works and a stale file of an earlier attempt is never in the way; `commit` renames it over the
// target only once it is complete and on disk, so readers see the old or the new content, never a
// part. A temporary that is not committed is removed. A writer killed before its rename cannot
// remove its temporary, which holds a copy of the content (settings, tokens): so before creating its
// own, every replacement removes the folder's temporaries that no running process is writing
// (`removeStaleTemporaries`). Failures keep the errno of the failing call in `error()`.
// Used by one thread.
class ReplacementFile {
public:
    // Whether the folder's stale temporaries are removed first (a listing of the folder).
    enum class StaleTemporaries { Remove, Keep };
    explicit ReplacementFile(std::string target, StaleTemporaries stale = StaleTemporaries::Remove);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False when the temporary could not be created.
    bool isOpen() const { return m_descriptor >= 0; }
    // The temporary's descriptor, for writers that stream into it (-1 when not open).
    int descriptor() const { return m_descriptor; }
    // Appends all bytes, going on after interrupted and short writes.
    bool write(std::string_view bytes);
    enum class Flush { Yes, No };
    // Gives the file the permission bits `mode`, flushes it to disk, renames it over the target and
    // flushes the folder, so that the rename survives a crash too (without the two flushes for
    // `Flush::No`, where a crash may leave an empty or partial file but a full disk never does). False on
    // the first failure; the temporary is then gone and the target as it was (unless only the
    // folder flush failed).
    bool commit(mode_t mode, Flush flush = Flush::Yes);
    int error() const { return m_error; }

private:
    bool fail();

    std::string m_target;
    std::string m_temporary;
    int m_descriptor = -1;
    int m_error = 0;
};

// Removes the temporaries of replacement files in the folder that no running process can still be
// writing: those named after a process that has ended, or after a pid that now names a process
// started after the file was last written, and those of the earlier unnamed form (".tolvan-XXXXXX")
// last written before this process started. Links and folders are left alone; failures to remove
// are ignored (the next writer tries again).
void removeStaleTemporaries(const std::string& folder);
// The same for temporaries named "<prefix><pid>-..." by an earlier writer of one file.
void removeStaleTemporaries(const std::string& folder, std::string_view prefix);

// Flushes the folder that holds the path to disk, so that a rename or a removal in it survives a
// crash too; 0, or the errno of the failing call.
int syncFolderOf(const std::string& path);
// Removes the file at the path and flushes its folder, as a replacement's commit does, so that a
// file emptied by its removal does not come back after a power loss; 0 also when nothing was there
// (nothing is flushed then), else the errno of the failing call.
int removeFileDurably(const std::string& path);

// The permission bits of the file at the path (links are not followed), or `fallback` when nothing
// is there.
mode_t permissionsOr(const std::string& path, mode_t fallback);

}  // namespace tolvan::file_system
