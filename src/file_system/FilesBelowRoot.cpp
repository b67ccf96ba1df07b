#include "file_system/FilesBelowRoot.h"

#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/internals/PosixFileOperations.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/UnsafePathError.h"
#include "service_library/Logger.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace tolvan::file_system {
namespace {

std::string belowRootReason(int error)
{
    return std::strerror(error);
}

// A file that stands where a folder goes may be the user's: it is kept beside its place, never
// deleted, and named in a Warning.
// Another walk (a thread of the same operation) may have moved the non-folder aside and made the
// folder since this walk met it: a folder at the name is never moved aside. Between the look and
// the rename another walk could still do both, so what was moved aside is looked at again, and a
// folder goes back to its name; where that fails the walk fails rather than leave a folder of the
// operation aside.
void belowRootMoveAsideNonFolder(int folder, const std::string& where, const Path& path)
{
    const std::string name = where.substr(where.rfind('/') + 1);
    const auto isFolder = [folder](const std::string& entry) {
        struct stat status {};
        return ::fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    };
    if (isFolder(name)) {
        return;  // made meanwhile: the walk opens it
    }
    std::string aside;
    if (const int error = internals::moveAside(folder, name, aside); error == ENOENT) {
        return;  // gone meanwhile: the folder can be made
    } else if (error != 0) {
        throw DirectoryError(path.string(),
                             "Moving aside the non-folder '" + name + "' failed: " + belowRootReason(error));
    }
    if (isFolder(aside)) {
        if (::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
            throw DirectoryError(path.string(), "The folder '" + name + "' was made while it was moved aside to '" +
                                                    aside + "', and could not be put back: " + belowRootReason(errno));
        }
        return;
    }
    service_library::Logger::Warning("The file '{}' is not one the client wrote and stands where the game's folder "
                                     "goes: it is moved aside to '{}'.",
                                     where, where.substr(0, where.size() - name.size()) + aside);
}

// The steps of a path text: repeated and trailing separators and "." steps removed.
std::vector<std::string> belowRootSplit(const std::string& text)
{
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start && !(end - start == 1 && text[start] == '.')) {
            steps.emplace_back(text, start, end - start);
        }
        start = end + 1;
    }
    return steps;
}

// The steps of `path` below the root (given as its text and its steps), or an UnsafePathError.
// Both are compared as texts after removing repeated and trailing separators and "." steps.
std::vector<std::string> belowRootSteps(const std::string& root, const std::vector<std::string>& rootSteps,
                                        const Path& path)
{
    std::vector<std::string> pathSteps = belowRootSplit(path.string());
    const bool absolute = !path.string().empty() && path.string().front() == '/';
    if (absolute != (!root.empty() && root.front() == '/') || pathSteps.size() <= rootSteps.size() ||
        !std::equal(rootSteps.begin(), rootSteps.end(), pathSteps.begin())) {
        throw fundamentals::UnsafePathError(root, path.string(), "it does not lie below the root");
    }
    pathSteps.erase(pathSteps.begin(), pathSteps.begin() + static_cast<std::ptrdiff_t>(rootSteps.size()));
    for (const std::string& step : pathSteps) {
        if (step == "..") {
            throw fundamentals::UnsafePathError(root, path.string(), "it climbs out of the root");
        }
    }
    return pathSteps;
}

bool belowRootIsLink(int folder, const std::string& name)
{
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

[[noreturn]] void belowRootRefuseLink(const Path& root, const Path& path, const std::string& step)
{
    throw fundamentals::UnsafePathError(root.string(), path.string(),
                                        "its step '" + step + "' is a symbolic link; nothing is written through it");
}

[[noreturn]] void belowRootRefuseLinkOut(const Path& root, const Path& path, const std::string& step,
                                         const std::string& why)
{
    throw fundamentals::UnsafePathError(root.string(), path.string(),
                                        "its step '" + step + "' is a symbolic link " + why +
                                            "; nothing is written through it");
}

std::string belowRootJoined(const std::vector<std::string>& steps, std::size_t count)
{
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += (index == 0 ? "" : "/") + steps[index];
    }
    return text;
}

// The place below the root that a link's relative target names from the real folder holding the
// link, "." and ".." resolved; empty optional when it climbs above the root.
std::optional<std::string> belowRootLinkPlace(const std::string& realFolder, const std::string& target)
{
    std::vector<std::string> steps;
    if (!fundamentals::path_algorithms::appendResolvedSteps(realFolder, "/", steps) ||
        !fundamentals::path_algorithms::appendResolvedSteps(target, "/", steps)) {
        return std::nullopt;
    }
    return belowRootJoined(steps, steps.size());
}

std::string belowRootLinkTarget(int folder, const std::string& name)
{
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size() - 1);
    return length < 0 ? std::string() : std::string(text.data(), static_cast<std::size_t>(length));
}

// Opens the folder at `steps` (relative, no "..", not empty) below `folder` by one walk of the
// kernel that follows no link at any step and does not leave the folder; -1 with errno otherwise.
int belowRootOpenBeneath(int folder, const std::string& steps)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, steps.c_str(), &how, sizeof how));
}

bool belowRootLiesBelow(const std::string& path, const std::string& folder)
{
    return folder.empty() || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

constexpr int belowRootLinkLimit = 40;

}  // namespace

OpenedBelowRoot::OpenedBelowRoot(OpenedBelowRoot&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

OpenedBelowRoot& OpenedBelowRoot::operator=(OpenedBelowRoot&& other) noexcept
{
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

OpenedBelowRoot::~OpenedBelowRoot()
{
    close();
}

bool OpenedBelowRoot::close()
{
    if (m_descriptor < 0) {
        return true;
    }
    return ::close(std::exchange(m_descriptor, -1)) == 0;
}

FoldersBelowRoot::FoldersBelowRoot(const Path& root, LinksBelowRoot links, std::size_t keptFolders,
                                   MissingRoot missingRoot)
    : m_root(root.string()), m_rootSteps(belowRootSplit(m_root)), m_links(links),
      m_keptFolders(std::max<std::size_t>(keptFolders, 1)), m_missingRoot(missingRoot)
{
}

FoldersBelowRoot::~FoldersBelowRoot() = default;

const FoldersBelowRoot::Kept* FoldersBelowRoot::kept(const std::string& real)
{
    const auto found = m_opened.find(real);
    if (found == m_opened.end()) {
        return nullptr;
    }
    m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    return &found->second;
}

FoldersBelowRoot::Folder FoldersBelowRoot::keep(const std::string& real, OpenedBelowRoot folder, bool made)
{
    auto opened = std::make_shared<const OpenedBelowRoot>(std::move(folder));
    if (const auto earlier = m_opened.find(real); earlier != m_opened.end()) {
        m_uses.erase(earlier->second.use);
    }
    m_uses.push_front(real);
    m_opened[real] = Kept{opened, m_uses.begin(), made};
    // The least recently used folders are closed (once no walk holds them); a later call opens
    // them again from the root.
    while (m_opened.size() > m_keptFolders) {
        m_opened.erase(m_uses.back());
        m_uses.pop_back();
    }
    return {std::move(opened), real, made};
}

FoldersBelowRoot::Folder FoldersBelowRoot::folderAt(const std::string& steps, bool create, const Path& path, int links)
{
    if (const auto asked = m_asked.find(steps); asked != m_asked.end()) {
        if (const Kept* opened = kept(asked->second)) {
            return {opened->opened, asked->second, opened->made};
        }
    }
    if (steps.empty()) {
        if (create && m_missingRoot == MissingRoot::Made) {
            internals::createDirectories(m_root);
        }
        OpenedBelowRoot root(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.descriptor() < 0) {
            throw DirectoryError(m_root, "Opening the root folder failed: " + belowRootReason(errno));
        }
        m_asked[""] = "";
        return keep("", std::move(root));
    }
    if (m_links == LinksBelowRoot::Refused && m_kernelWalks) {
        if (auto found = kernelWalkTo(steps, create, path)) {
            return std::move(*found);
        }
    }
    const std::size_t separator = steps.rfind('/');
    const Folder parent =
        folderAt(separator == std::string::npos ? std::string() : steps.substr(0, separator), create, path, links);
    Folder folder =
        openStep(parent, separator == std::string::npos ? steps : steps.substr(separator + 1), create, path, links);
    if (m_asked.size() >= 4 * m_keptFolders) {
        m_asked.clear();  // only a shortcut: a place not found is walked again
    }
    m_asked[steps] = folder.real;
    return folder;
}

// Where every link is refused, a folder that is there is opened by one walk of the kernel from its
// nearest kept folder (the root at the farthest) instead of one call per step: the kernel follows
// no link at any step and lets nothing climb out, the rule the step walk keeps. What it answers:
//   the folder held open already               -> that one, made by this object or not as it was
//   the folder opened                          -> kept, as found (not made by this object)
//   a link at a step (ELOOP)                   -> the step walk, which refuses it and names the step
//   a missing step, a non-folder in the way    -> the step walk, which makes or moves aside as asked
//   a climb out or a rename meanwhile (EXDEV, EAGAIN) -> the step walk
//   no such call, or refused by a filter (ENOSYS, EPERM, EINVAL, E2BIG) -> the step walk, and this
//     object walks step by step from now on
//   anything else                              -> the step walk
// So the walk of the kernel only ever shortens a walk that would have found the same folder.
std::optional<FoldersBelowRoot::Folder> FoldersBelowRoot::kernelWalkTo(const std::string& steps, bool create,
                                                                       const Path& path)
{
    // Without links the place of a folder is its steps, so the folder itself or a kept folder on the
    // way is found by them. The folder held is taken as it is kept, with whether this object made it:
    // opened again it would be told as found, and a file made in it as made in a folder that was there.
    if (const Kept* held = kept(steps)) {
        return Folder{held->opened, steps, held->made};
    }
    std::size_t separator = steps.rfind('/');
    const Kept* near = nullptr;
    while (separator != std::string::npos && (near = kept(steps.substr(0, separator))) == nullptr) {
        separator = separator == 0 ? std::string::npos : steps.rfind('/', separator - 1);
    }
    // The root is opened (or made) as the step walk would open it first.
    const Folder from = near != nullptr ? Folder{near->opened, steps.substr(0, separator), near->made}
                                        : folderAt(std::string(), create, path, 0);
    const std::string rest = near != nullptr ? steps.substr(separator + 1) : steps;
    OpenedBelowRoot opened(belowRootOpenBeneath(from.descriptor(), rest));
    if (opened.descriptor() < 0) {
        const int error = errno;
        if (error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG) {
            m_kernelWalks = false;
        }
        return std::nullopt;
    }
    if (m_asked.size() >= 4 * m_keptFolders) {
        m_asked.clear();
    }
    m_asked[steps] = steps;
    return keep(steps, std::move(opened));
}

// As openStep without creating, for a walk that only looks: a step that is not there at all
// (ENOENT: no folder, no link, nothing) answers none instead of an error. Judging where an
// update's entries land meets a missing folder for each entry of a folder the update brings, and
// an exception and a second look for each cost more than the rest of the walk. Every other answer
// is openStep's.
std::optional<FoldersBelowRoot::Folder> FoldersBelowRoot::probeStep(const Folder& parent, const std::string& name,
                                                                    const Path& path, int links)
{
    const std::string real = parent.real.empty() ? name : parent.real + "/" + name;
    if (const Kept* opened = kept(real)) {
        return Folder{opened->opened, real, opened->made};
    }
    OpenedBelowRoot folder(
        ::openat(parent.descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int error = errno;
    if (folder.descriptor() >= 0) {
        return keep(real, std::move(folder));
    }
    if (error == ENOENT) {
        return std::nullopt;
    }
    return openStep(parent, name, false, path, links);
}

// Whether the step is a folder itself, no link: kept open already, or found one by a status call
// that does not follow a link. Anything else (a link, nothing, a failed call) is for the walk.
bool FoldersBelowRoot::isRealFolder(const Folder& parent, const std::string& name)
{
    if (kept(parent.real.empty() ? name : parent.real + "/" + name) != nullptr) {
        return true;
    }
    struct stat status {};
    return ::fstatat(parent.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// One folder step, opened without following a link, created when asked; a link the mode follows
// continues the walk at the place it names.
FoldersBelowRoot::Folder FoldersBelowRoot::openStep(const Folder& parent, const std::string& name, bool create,
                                                    const Path& path, int links)
{
    const std::string real = parent.real.empty() ? name : parent.real + "/" + name;
    if (const Kept* opened = kept(real)) {
        return {opened->opened, real, opened->made};
    }
    bool made = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        OpenedBelowRoot folder(
            ::openat(parent.descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.descriptor() >= 0) {
            return keep(real, std::move(folder), made);
        }
        const int error = errno;
        if (belowRootIsLink(parent.descriptor(), name)) {
            if (m_links == LinksBelowRoot::Refused) {
                belowRootRefuseLink(Path(m_root), path, name);
            }
            const std::string target = belowRootLinkTarget(parent.descriptor(), name);
            if (target.empty() || target.front() == '/') {
                belowRootRefuseLinkOut(Path(m_root), path, name, "leading out of the root");
            }
            const auto place = belowRootLinkPlace(parent.real, target);
            if (!place) {
                belowRootRefuseLinkOut(Path(m_root), path, name, "leading out of the root");
            }
            if (links >= belowRootLinkLimit) {
                belowRootRefuseLinkOut(Path(m_root), path, name, "in a chain of too many links");
            }
            ++m_stepsNotPlain;
            return folderAt(*place, create, path, links + 1);
        }
        if (!create || (error != ENOENT && error != ENOTDIR)) {
            throw DirectoryError(path.string(), "Opening its folder '" + name + "' failed: " + belowRootReason(error));
        }
        if (error == ENOTDIR) {
            belowRootMoveAsideNonFolder(parent.descriptor(), m_root + "/" + real, path);
        }
        if (::mkdirat(parent.descriptor(), name.c_str(), 0755) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            throw DirectoryError(path.string(), "Creating its folder '" + name + "' failed: " + belowRootReason(errno));
        } else {
            made = false;  // someone else's, made meanwhile
        }
    }
    throw DirectoryError(path.string(), "Its folder '" + name + "' kept changing while it was opened.");
}

void FoldersBelowRoot::forgetBelow(const std::string& real)
{
    // A folder put aside may have open folders below it, so every kept one is looked at (a few).
    for (auto opened = m_opened.begin(); opened != m_opened.end();) {
        if (belowRootLiesBelow(opened->first, real)) {
            m_uses.erase(opened->second.use);
            opened = m_opened.erase(opened);
        } else {
            opened = std::next(opened);
        }
    }
    for (auto asked = m_asked.begin(); asked != m_asked.end();) {
        asked = belowRootLiesBelow(asked->second, real) ? m_asked.erase(asked) : std::next(asked);
    }
}

FoldersBelowRoot::Place FoldersBelowRoot::placeOf(const Path& path, bool create)
{
    const std::vector<std::string> steps = belowRootSteps(m_root, m_rootSteps, path);
    Folder folder = folderAt(belowRootJoined(steps, steps.size() - 1), create, path, 0);
    const int descriptor = folder.descriptor();
    std::string real = folder.real.empty() ? steps.back() : folder.real + "/" + steps.back();
    return {std::move(folder.opened), descriptor, steps.back(), std::move(real), folder.made};
}

std::string FoldersBelowRoot::placeOfPath(const Path& path, LastFolder lastFolder)
{
    return placeOfSteps(path, belowRootSteps(m_root, m_rootSteps, path), 0, lastFolder);
}

// Each folder step of the path, as the walk meets it:
//   a folder                                   -> opened, the walk goes on in it
//   the last folder, a folder, when only looked at (LastFolder::LookedAt)
//                                              -> looked at, not opened: only the path's last
//                                                 step lies below it, which is never followed
//   a link to a folder                         -> followed, as the walk follows it
//   a link to a place not there yet            -> followed as it names it (the kernel creates
//                                                 through it), within the root and the link limit
//   a link the mode refuses, one leading out   -> refused
//   nothing there yet                          -> it and what lies below it stand as named
//   anything else (a folder that cannot be opened) -> stands as named, as nothing there yet
std::string FoldersBelowRoot::placeOfSteps(const Path& path, const std::vector<std::string>& steps, int links,
                                           LastFolder lastFolder)
{
    std::string place;
    std::size_t index = 0;
    std::optional<Folder> folder;
    try {
        folder = folderAt(std::string(), false, path, 0);
        for (; index + 1 < steps.size(); ++index) {
            // Opening and keeping each folder of a build of many folders only to read a name in it
            // cost an open and a close for every folder, and put aside the folders kept above it.
            if (lastFolder == LastFolder::LookedAt && index + 2 == steps.size() &&
                isRealFolder(*folder, steps[index])) {
                place = folder->real.empty() ? steps[index] : folder->real + "/" + steps[index];
                ++index;
                break;
            }
            std::optional<Folder> next = probeStep(*folder, steps[index], path, links);
            if (!next) {
                break;
            }
            folder = std::move(next);
            place = folder->real;
        }
    } catch (const DirectoryError&) {
        // A root that is not there holds nothing in the way; below it, a step not there answers
        // none without throwing, so what threw is in the way.
        if (folder) {
            ++m_stepsNotPlain;
        }
        if (folder && index + 1 < steps.size() && belowRootIsLink(folder->descriptor(), steps[index])) {
            if (m_links == LinksBelowRoot::Refused) {
                belowRootRefuseLink(Path(m_root), path, steps[index]);
            }
            const std::string target = belowRootLinkTarget(folder->descriptor(), steps[index]);
            const auto linked =
                target.empty() || target.front() == '/' ? std::nullopt : belowRootLinkPlace(folder->real, target);
            if (!linked) {
                belowRootRefuseLinkOut(Path(m_root), path, steps[index], "leading out of the root");
            }
            if (links >= belowRootLinkLimit) {
                belowRootRefuseLinkOut(Path(m_root), path, steps[index], "in a chain of too many links");
            }
            std::vector<std::string> rest = belowRootSplit(*linked);
            rest.insert(rest.end(), steps.begin() + static_cast<std::ptrdiff_t>(index) + 1, steps.end());
            return placeOfSteps(path, rest, links + 1, lastFolder);
        }
        // A folder that is not there yet holds no link: the rest of the path stands as named.
    }
    for (; index < steps.size(); ++index) {
        place += (place.empty() ? "" : "/") + steps[index];
    }
    return place;
}

std::pair<int, std::string> FoldersBelowRoot::parentOf(const Path& path, bool create)
{
    Place place = placeOf(path, create);
    return {place.folder, std::move(place.name)};
}

OpenedBelowRoot FoldersBelowRoot::open(const Path& path, const BelowRootOpening& opening)
{
    if ((opening.flags & O_DIRECTORY) != 0) {
        const std::vector<std::string> steps = belowRootSteps(m_root, m_rootSteps, path);
        const Folder folder = folderAt(belowRootJoined(steps, steps.size()), opening.createFolders, path, 0);
        return OpenedBelowRoot(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0));
    }
    const Place place = placeOf(path, opening.createFolders);
    const int descriptor =
        ::openat(place.folder, place.name.c_str(), opening.flags | O_NOFOLLOW | O_CLOEXEC, opening.mode);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP || belowRootIsLink(place.folder, place.name)) {
            belowRootRefuseLink(Path(m_root), path, place.name);
        }
        throw FileError(path.string(), "Opening the file failed: " + belowRootReason(error));
    }
    return OpenedBelowRoot(descriptor);
}

void FoldersBelowRoot::move(const Path& source, FoldersBelowRoot& targets, const Path& target)
{
    const Place from = placeOf(source, false);
    const Place to = targets.placeOf(target, true);
    if (m_links == LinksBelowRoot::Refused && belowRootIsLink(from.folder, from.name)) {
        belowRootRefuseLink(Path(m_root), source, from.name);
    }
    if (::renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str()) == 0) {
        forgetBelow(from.real);
        targets.forgetBelow(to.real);
        return;
    }
    const int error = errno;
    if (error != EXDEV) {
        throw FileError(source.string(), "Moving it to '" + target.string() + "' failed: " + belowRootReason(error));
    }
    // Another file system: the copy takes the target's place before the source goes.
    copyEntry(from, source, to, target);
    targets.forgetBelow(to.real);
    if (::unlinkat(from.folder, from.name.c_str(), 0) != 0) {
        service_library::Logger::Error("Moved '{}' to '{}' by copying, but the source could not be removed: {}",
                                       source.string(), target.string(), belowRootReason(errno));
    }
}

void FoldersBelowRoot::copy(const Path& source, const Path& target)
{
    const Place from = placeOf(source, false);
    const Place to = placeOf(target, true);
    copyEntry(from, source, to, target);
    forgetBelow(to.real);
}

// Copies a file or link into a staged name beside the target and renames it into the target's place.
void FoldersBelowRoot::copyEntry(const Place& from, const Path& source, const Place& to, const Path& target)
{
    const auto failed = [&](int error, const std::string& step) {
        throw FileError(source.string(), "Could not copy to " + target.string() + "; because of error " +
                                             belowRootReason(error) + " and reason " + step);
    };
    struct stat status {};
    if (::fstatat(from.folder, from.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        failed(errno, "Reading the attributes of '" + source.string() + "' failed.");
    }
    std::string staged;
    for (int attempt = 0; attempt < 16 && staged.empty(); ++attempt) {
        const std::string candidate = ".tolvan-" + fundamentals::string_algorithms::randomCharacters(8) + ".tmp";
        struct stat existing {};
        if (::fstatat(to.folder, candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            staged = candidate;
        }
    }
    if (S_ISLNK(status.st_mode)) {
        const std::string linkTarget = belowRootLinkTarget(from.folder, from.name);
        if (linkTarget.empty() || ::symlinkat(linkTarget.c_str(), to.folder, staged.c_str()) != 0) {
            failed(errno, "Creating the link '" + target.string() + "' failed.");
        }
    } else if (S_ISREG(status.st_mode)) {
        const OpenedBelowRoot input(::openat(from.folder, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (input.descriptor() < 0) {
            failed(errno, "Opening '" + source.string() + "' failed.");
        }
        OpenedBelowRoot output(
            ::openat(to.folder, staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (output.descriptor() < 0) {
            failed(errno, "Creating '" + target.string() + "' failed.");
        }
        auto failure = internals::copyOpenedFile(input.descriptor(), output.descriptor(), source.string(),
                                                 target.string(), status);
        if (!output.close() && !failure) {
            failure = internals::CopyFailure{errno, "Writing '" + target.string() + "' failed."};
        }
        if (failure) {
            ::unlinkat(to.folder, staged.c_str(), 0);
            failed(failure->error, failure->step);
        }
    } else {
        failed(EINVAL, "'" + source.string() + "' is neither a file nor a symbolic link.");
    }
    if (::renameat(to.folder, staged.c_str(), to.folder, to.name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(to.folder, staged.c_str(), 0);
        failed(error, "");
    }
}

void FoldersBelowRoot::createFolder(const Path& folder)
{
    const std::vector<std::string> steps = belowRootSteps(m_root, m_rootSteps, folder);
    folderAt(belowRootJoined(steps, steps.size()), true, folder, 0);
}

void FoldersBelowRoot::createSymbolicLink(const Path& link, const std::string& target)
{
    Place place;
    try {
        place = placeOf(link, true);
    } catch (const DirectoryError& error) {
        throw SymbolicLinkError(link.string(), target, error.message());
    }
    struct stat status {};
    if (::fstatat(place.folder, place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            throw SymbolicLinkError(link.string(), target, "Something that is not a symbolic link is in the way.");
        }
        if (::unlinkat(place.folder, place.name.c_str(), 0) != 0 && errno != ENOENT) {
            throw SymbolicLinkError(link.string(), target, belowRootReason(errno));
        }
    }
    service_library::Logger::Info("Creating Symbolic Link: {} -> {}.", link.string(), target);
    if (::symlinkat(target.c_str(), place.folder, place.name.c_str()) != 0) {
        throw SymbolicLinkError(link.string(), target, belowRootReason(errno));
    }
}

bool FoldersBelowRoot::remove(const Path& path)
{
    Place place;
    try {
        place = placeOf(path, false);
    } catch (const DirectoryError&) {
        // A folder that cannot be opened, a missing one among them, is checked once more below.
        struct stat status {};
        return ::lstat(path.string().c_str(), &status) != 0 && errno == ENOENT;
    }
    if (::unlinkat(place.folder, place.name.c_str(), 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        return false;
    }
    if (::unlinkat(place.folder, place.name.c_str(), AT_REMOVEDIR) != 0) {
        return errno == ENOENT;
    }
    forgetBelow(place.real);
    return true;
}

bool FoldersBelowRoot::removeEmptyFolder(const Path& folder)
{
    const Place place = placeOf(folder, false);
    if (::unlinkat(place.folder, place.name.c_str(), AT_REMOVEDIR) == 0) {
        forgetBelow(place.real);
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR || errno == ENOTEMPTY || errno == EEXIST) {
        return false;
    }
    throw FileError(folder.string(), "Removing the empty folder failed: " + belowRootReason(errno));
}

bool FoldersBelowRoot::addExecutable(const Path& file)
{
    const OpenedBelowRoot opened = open(file, {O_RDONLY, 0, false});
    struct stat status {};
    return ::fstat(opened.descriptor(), &status) == 0 &&
           ::fchmod(opened.descriptor(), (status.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}

OpenedBelowRoot openBelowRoot(const Path& root, const Path& path, const BelowRootOpening& opening)
{
    return FoldersBelowRoot(root).open(path, opening);
}

bool writeBelowRoot(const Path& root, const Path& file, std::string_view data, std::uint64_t offset)
{
    OpenedBelowRoot opened;
    try {
        opened = openBelowRoot(root, file, {O_WRONLY | O_CREAT, 0644, false});
    } catch (const fundamentals::UnsafePathError&) {
        throw;
    } catch (const std::exception&) {
        if (errno == 0) {
            errno = EIO;
        }
        return false;
    }
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::pwrite(opened.descriptor(), data.data() + written, data.size() - written,
                                       static_cast<off_t>(offset + written));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The caller tells the system's reason: closing must not change it.
            const int error = errno;
            static_cast<void>(opened.close());
            errno = error;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return opened.close();
}

void createNewFileBelowRoot(const Path& root, const Path& file, unsigned long long size)
{
    FoldersBelowRoot(root).createNewFile(file, size);
}

// What stands at the place of a new file, tried by the creation itself:
//   nothing                                  -> made by that one call, no other lookup
//   a regular file of the size               -> kept
//   a link, a folder, a file of another size -> removed (never followed), then made
//   anything that cannot be removed          -> FileError
bool FoldersBelowRoot::makeFolderOf(const Path& file)
{
    return placeOf(file, true).madeFolder;
}

NewFile FoldersBelowRoot::createNewFile(const Path& file, unsigned long long size)
{
    const Place place = placeOf(file, true);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    OpenedBelowRoot opened(::openat(place.folder, place.name.c_str(), flags, 0644));
    for (int attempt = 0; opened.descriptor() < 0 && errno == EEXIST && attempt < 3; ++attempt) {
        struct stat status {};
        if (::fstatat(place.folder, place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) == size) {
                return NewFile::Kept;
            }
            const int removed =
                ::unlinkat(place.folder, place.name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0);
            if (removed != 0 && errno != ENOENT) {
                throw FileError(file.string(),
                                "Removing what was at the file's place failed: " + belowRootReason(errno));
            }
        }
        opened = OpenedBelowRoot(::openat(place.folder, place.name.c_str(), flags, 0644));
    }
    if (opened.descriptor() < 0) {
        const int error = errno;
        if (error == ELOOP) {
            belowRootRefuseLink(Path(m_root), file, place.name);
        }
        throw FileError(file.string(), "Opening the file failed: " + belowRootReason(error));
    }
    bool failed = false;
    if (size > 0) {
        const char zero = 0;
        failed = ::pwrite(opened.descriptor(), &zero, 1, static_cast<off_t>(size - 1)) != 1;
    }
    if (!opened.close() || failed) {
        throw FileError(file.string(), "Failed to resize the file. Possibly, out of disk space.");
    }
    return place.madeFolder ? NewFile::MadeInNewFolder : NewFile::Made;
}

void moveBelowRoot(const Path& root, const Path& source, const Path& target)
{
    FoldersBelowRoot folders(root);
    folders.move(source, folders, target);
}

void removeBelowRoot(const Path& root, const Path& file)
{
    FoldersBelowRoot(root).removeFile(file);
}

void FoldersBelowRoot::removeFile(const Path& file)
{
    std::pair<int, std::string> parent;
    try {
        parent = parentOf(file, false);
    } catch (const DirectoryError&) {
        // A folder that is missing holds no file to remove.
        return;
    }
    if (::unlinkat(parent.first, parent.second.c_str(), 0) != 0 && errno != ENOENT) {
        throw FileError(file.string(), "Removing the file failed: " + belowRootReason(errno));
    }
}

BelowRootChecker::BelowRootChecker(std::string root) : m_root(std::move(root)) {}

bool BelowRootChecker::isRegularFile(const std::string& path, std::uint64_t size) const
{
    const std::size_t separator = path.rfind('/');
    if (separator == std::string::npos) {
        return false;
    }
    const std::string_view folderText(path.data(), separator);
    struct stat status {};
    // Nothing at the path as the kernel resolves it is no regular file below the root either: the
    // files of a new install are answered so without walking their folders.
    if (::lstat(path.c_str(), &status) != 0) {
        return false;
    }
    if (m_realFolders.find(folderText) != m_realFolders.end()) {
        return S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) == size;
    }
    try {
        FoldersBelowRoot folders{Path(m_root)};
        const auto [folder, name] = folders.parentOf(Path(path), false);
        m_realFolders.emplace(folderText);
        return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
               static_cast<std::uint64_t>(status.st_size) == size;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tolvan::file_system
