#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Game files live below an install root (the install, update or download folder), and everything
// that writes, moves, copies, links or removes them goes through one walk below the root (the free
// functions and `FoldersBelowRoot` share it): a folder or file inside the root that is a link to
// somewhere else never carries a change out of it. The root itself is the caller's choice and is
// followed as it is; every step below it is opened relative to the one before, without following
// a link (where every link is refused, a folder that is there is opened by one walk of the kernel
// that keeps the same rule; see `FoldersBelowRoot`). Everything runs on the caller's thread; only a
// `FoldersBelowRoot` keeps state.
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
// unsafe path, which throws as openBelowRoot does, with errno holding the system's reason.
bool writeBelowRoot(const Path& root, const Path& file, std::string_view data, std::uint64_t offset);
// What a creation of a new file found at its place.
enum class NewFile {
    // A regular file of the size was there and is kept.
    Kept,
    // Made in a folder that was there already.
    Made,
    // Made in a folder that this object made (and still holds open): the folder held nothing when
    // it was made, so what is in it now came through this object's calls or was put there since.
    MadeInNewFolder,
};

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

// How a walk below the root treats a folder step that is a symbolic link. Refused: every such step
// is an unsafe path. FollowedInside: a link whose relative target, read below the root and resolved
// step by step, stays inside the root is followed (the way a game's own "Versions/Current" leads to
// "Versions/A"); an absolute target, one that climbs above the root and a chain of more than 40
// links stay unsafe paths. The last step of a path is never followed: a link there is acted on
// itself.
enum class LinksBelowRoot { Refused, FollowedInside };

// Whether a call that makes folders makes the root itself when it is missing. A root that is a
// game's folder already installed is kept: one the user moved or removed is not made again, and
// the call fails with DirectoryError instead.
enum class MissingRoot { Made, Kept };

// The folders below one root that one operation works in. Each folder is opened step by step from
// the root without following a link the mode refuses, and the most recently used ones are kept
// open for the later calls, so that placing many files of few folders costs one call per file. At
// most `keptFolders` stay open however many folders a build has (an install of thousands of
// folders stays far below the limit of open files); a folder put aside is opened again from the
// root, step by step, by the same rule. A folder kept open stays the folder that was inside the
// root when it was opened: a link planted at its place later is never followed, and a folder that
// someone moves away takes only its own files along. The operations forget the folders they
// remove or move. With links refused, a folder that is there is opened by one call (openat2 below
// the nearest kept folder, following no link at any step and leaving nothing); any other answer of
// that call goes to the walk step by step. Throw as openBelowRoot does. One thread at a time.
class FoldersBelowRoot {
public:
    static constexpr std::size_t defaultKeptFolders = 64;

    explicit FoldersBelowRoot(const Path& root, LinksBelowRoot links = LinksBelowRoot::Refused,
                              std::size_t keptFolders = defaultKeptFolders,
                              MissingRoot missingRoot = MissingRoot::Made);
    FoldersBelowRoot(const FoldersBelowRoot&) = delete;
    FoldersBelowRoot& operator=(const FoldersBelowRoot&) = delete;
    ~FoldersBelowRoot();

    const std::string& root() const { return m_root; }

    // As openBelowRoot.
    OpenedBelowRoot open(const Path& path, const BelowRootOpening& opening);
    // The folder holding the last step of the path (created with its parents when asked) and the
    // last step's name. The descriptor stays owned by this object and open until its next call.
    std::pair<int, std::string> parentOf(const Path& path, bool create);
    // Where the path lands below the root, relative to it, once the links of its folders are
    // followed as this object follows them (the last step as named: it is never followed); a link
    // to a place not there yet is followed as it names it, as a creation through it would go; a
    // folder that does not exist yet and what lies below it stand as named. Creates nothing; throws
    // as openBelowRoot does for a link the mode refuses or one leading out of the root. Each folder
    // of the path is opened and kept, so that a write through this object that follows at once
    // goes through the folders judged (LastFolder::Opened); a judgement of many paths that no
    // write follows at once may look at the last folder instead (LastFolder::LookedAt): one status
    // call, no folder put aside for it.
    enum class LastFolder { Opened, LookedAt };
    std::string placeOfPath(const Path& path, LastFolder lastFolder = LastFolder::Opened);
    // Renames `source` (below this root) to `target` below the root of `targets` (this object or
    // another), replacing a file or link at the target; missing folders of the target are made.
    // Between file systems the item is copied and then removed. FileError when it fails.
    void move(const Path& source, FoldersBelowRoot& targets, const Path& target);
    // Copies a file (its bytes, permission bits and times) or a link (as a link) to `target`,
    // replacing what is there only once the copy is complete. FileError when it fails.
    void copy(const Path& source, const Path& target);
    // As createNewFileBelowRoot, with the folders kept by this object. A place where nothing is
    // costs one creation relative to the folder; only something already there is looked at.
    NewFile createNewFile(const Path& file, unsigned long long size);
    // As removeBelowRoot, with the folders kept by this object.
    void removeFile(const Path& file);
    // Makes the folder and its missing parents; a non-folder in the way is removed. DirectoryError.
    void createFolder(const Path& folder);
    // Makes the folders that the file's path needs, as createNewFile makes them (a non-folder in
    // the way moved aside); true when the file's own folder was made by this object. Throws as
    // createNewFile does.
    bool makeFolderOf(const Path& file);
    // Makes a link holding `target` at `link`, replacing a link there; SymbolicLinkError when
    // something else is in the way or the link cannot be made.
    void createSymbolicLink(const Path& link, const std::string& target);
    // Removes the file, link or empty folder; true when nothing is left at the path (a missing one
    // counts as removed), false when the removal failed (a folder that is not empty among them).
    bool remove(const Path& path);
    // Removes the folder when it is empty; true when it was removed, false when it is missing, is
    // no folder or is not empty. FileError for other failures.
    bool removeEmptyFolder(const Path& folder);
    // Adds execute for user, group and other to the file (never through a link); false on failure.
    bool addExecutable(const Path& file);

    // How many folders are open now (never more than `keptFolders` between calls).
    std::size_t openFolders() const { return m_opened.size(); }
    // How many steps of this object's walks so far were no plain folder: a link followed, or
    // something in the way where a folder goes (a non-folder, a folder that cannot be opened).
    // None means every path walked went through real folders or steps not there yet.
    std::size_t stepsNotPlain() const { return m_stepsNotPlain; }

private:
    // An open folder is shared by the cache and the walks that use it, so that putting it aside
    // never closes a descriptor still in use.
    using SharedFolder = std::shared_ptr<const OpenedBelowRoot>;

    struct Folder {
        SharedFolder opened;
        std::string real;
        // Made by this object's walk rather than found.
        bool made = false;
        int descriptor() const { return opened->descriptor(); }
    };

    // The folder holding a path's last step, the step and its place with the folder's links resolved.
    struct Place {
        SharedFolder opened;
        int folder = -1;
        std::string name;
        std::string real;
        bool madeFolder = false;
    };

    struct Kept {
        SharedFolder opened;
        std::list<std::string>::iterator use;
        bool made = false;
    };

    Place placeOf(const Path& path, bool create);
    Folder folderAt(const std::string& steps, bool create, const Path& path, int links);
    std::optional<Folder> kernelWalkTo(const std::string& steps, bool create, const Path& path);
    std::string placeOfSteps(const Path& path, const std::vector<std::string>& steps, int links, LastFolder lastFolder);
    void copyEntry(const Place& from, const Path& source, const Place& to, const Path& target);
    Folder openStep(const Folder& parent, const std::string& name, bool create, const Path& path, int links);
    std::optional<Folder> probeStep(const Folder& parent, const std::string& name, const Path& path, int links);
    bool isRealFolder(const Folder& parent, const std::string& name);
    Folder keep(const std::string& real, OpenedBelowRoot folder, bool made = false);
    const Kept* kept(const std::string& real);
    void forgetBelow(const std::string& real);

    std::string m_root;
    // The root's steps, as every path is compared with them.
    std::vector<std::string> m_rootSteps;
    LinksBelowRoot m_links;
    std::size_t m_keptFolders;
    MissingRoot m_missingRoot;
    // Whether folders may be opened by one walk of the kernel (see kernelWalkTo); false once the
    // system has no such call or a filter refuses it.
    bool m_kernelWalks = true;
    std::size_t m_stepsNotPlain = 0;
    // Opened folders by their place below the root with every link resolved ("" is the root), the
    // order of their use (the most recent first), and the places asked for (links not resolved)
    // with the place each resolved to; both bounded.
    std::unordered_map<std::string, Kept> m_opened;
    std::list<std::string> m_uses;
    std::unordered_map<std::string, std::string> m_asked;
};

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
