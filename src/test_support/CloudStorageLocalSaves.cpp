#include "test_support/CloudStorageLocalSaves.h"

#include "file_system/TreeRemoval.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::test_support::cloud_storage_records {
namespace {

namespace fs = std::filesystem;

// Every step a synchronisation takes on this computer's side is opened below the data root's own
// descriptor by the kernel, which follows no link on the way (nor at the end) and lets no ".." climb
// out of it: a folder between the root and a save that someone turns into a link after the location
// was resolved, even between two steps of one synchronisation, fails the step instead of leading it
// elsewhere. `below` is a path relative to the root, "." for the root itself.
int openBelowDataRoot(int root, const fs::path& below, int flags, mode_t mode = 0)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string text = below.empty() ? std::string(".") : below.string();
    return static_cast<int>(::syscall(SYS_openat2, root, text.c_str(), &how, sizeof how));
}

// The whole content of the open file, when it is a regular one; none otherwise.
std::optional<std::string> readOpenedSave(int file, std::uint32_t* modified = nullptr)
{
    struct stat facts {};
    if (file < 0 || ::fstat(file, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    if (modified != nullptr) {
        *modified = static_cast<std::uint32_t>(facts.st_mtime);
    }
    return bytes;
}

// The regular files of the open folder and of its folders, by their names relative to `prefix`;
// every entry is opened relative to its folder without following a link, and links are not listed.
void collectSaves(int folder, const std::string& prefix, std::map<std::string, LocalSave>& saves)
{
    const auto names = file_system::entryNamesOf(folder);
    if (!names) {
        return;
    }
    for (const std::string& name : *names) {
        const int opened = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (opened < 0) {
            continue;
        }
        struct stat facts {};
        if (::fstat(opened, &facts) == 0 && S_ISDIR(facts.st_mode)) {
            collectSaves(opened, prefix + name + "/", saves);
        } else {
            std::uint32_t modified = 0;
            if (auto bytes = readOpenedSave(opened, &modified)) {
                saves[prefix + name] = LocalSave{std::move(*bytes), modified};
            }
        }
        ::close(opened);
    }
}

}  // namespace

// The regular files below the folder by their relative names; links are not followed or listed.
std::map<std::string, LocalSave> localSaves(int root, const fs::path& below)
{
    std::map<std::string, LocalSave> saves;
    const int folder = openBelowDataRoot(root, below, O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        collectSaves(folder, "", saves);
        ::close(folder);
    }
    return saves;
}

// The bytes of one regular file below the folder, reached without following links; none when it is
// missing, refused or no regular file.
std::optional<std::string> readLocalSave(int root, const fs::path& below, const std::string& name)
{
    const int file = openBelowDataRoot(root, below / name, O_RDONLY | O_NONBLOCK);
    auto bytes = readOpenedSave(file);
    if (file >= 0) {
        ::close(file);
    }
    return bytes;
}

// Writes the whole file below the folder, making the missing folders on the way one at a time in
// the one before, without following links; false when refused.
bool writeLocalSave(int root, const fs::path& below, const std::string& name, const std::string& bytes)
{
    const fs::path file = below / name;
    fs::path made;
    for (const auto& step : file.parent_path()) {
        const int parent = openBelowDataRoot(root, made, O_PATH | O_DIRECTORY);
        if (parent < 0) {
            return false;
        }
        const bool there = ::mkdirat(parent, step.c_str(), 0755) == 0 || errno == EEXIST;
        ::close(parent);
        if (!there) {
            return false;
        }
        made /= step;
    }
    const int descriptor = openBelowDataRoot(root, file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count <= 0) {
            ::close(descriptor);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return ::close(descriptor) == 0;
}

// Removes the file from its folder, opened below the root without following links.
void removeLocalSave(int root, const fs::path& below, const std::string& name)
{
    const fs::path file = below / name;
    const int parent = openBelowDataRoot(root, file.parent_path(), O_PATH | O_DIRECTORY);
    if (parent >= 0) {
        ::unlinkat(parent, file.filename().c_str(), 0);
        ::close(parent);
    }
}

}  // namespace tolvan::test_support::cloud_storage_records
