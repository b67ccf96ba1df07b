#include "operating_system/PrivateFolders.h"

#include "operating_system/SocketOwners.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tolvan::operating_system {

namespace {

std::string privateFolderOwner(uid_t uid)
{
    return "user " + describeUser(uid);
}

// How many links one walk follows before it is taken for a loop, as the kernel counts.
constexpr int privateFolderLinksAtMost = 40;

// The path walked from "/" one step at a time as the kernel resolves it, each step judged by lstat,
// so that a link is judged by its own owner, wherever it points (its owner can turn it):
//   a link of this user's or root's              its target is walked in its place
//   a folder of this user's or root's that       the next step
//     others may not write in, or sticky (they
//     cannot rename or remove what is not theirs)
//   anything else: a step of another user (a     the problem
//     folder or a link), a folder open to
//     others' writes without the sticky bit, no
//     folder, a step that cannot be inspected,
//     more links than the kernel follows
fundamentals::Optional<std::string> replaceableFolderAlong(const std::string& folder)
{
    std::string resolved;
    // The steps still to walk, the next one first.
    std::string rest = folder;
    int links = 0;
    while (true) {
        const std::size_t start = rest.find_first_not_of('/');
        if (start == std::string::npos) {
            return fundamentals::nullOpt;
        }
        rest.erase(0, start);
        const std::size_t end = rest.find('/');
        const std::string step = rest.substr(0, end);
        rest.erase(0, end == std::string::npos ? rest.size() : end);
        if (step == ".") {
            continue;
        }
        if (step == "..") {
            resolved.erase(std::min(resolved.size(), resolved.find_last_of('/')));
            continue;
        }
        const std::string next = resolved + "/" + step;
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) {
            return fmt::format("the folder {} cannot be inspected: {}", next, std::strerror(errno));
        }
        if (status.st_uid != ::getuid() && status.st_uid != 0) {
            return fmt::format("the {} {} is {}'s", S_ISLNK(status.st_mode) ? "link" : "folder", next,
                               privateFolderOwner(status.st_uid));
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > privateFolderLinksAtMost) {
                return fmt::format("the links to {} go on past {} (a loop)", folder, privateFolderLinksAtMost);
            }
            std::array<char, PATH_MAX> target{};
            const ssize_t length = ::readlink(next.c_str(), target.data(), target.size() - 1);
            if (length <= 0) {
                return fmt::format("the link {} cannot be read: {}", next, std::strerror(errno));
            }
            const std::string pointed(target.data(), static_cast<std::size_t>(length));
            if (pointed.front() == '/') {
                resolved.clear();
            }
            rest = pointed + "/" + rest;
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            return fmt::format("{} is not a folder", next);
        }
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
            return fmt::format("the folder {} is open to others' writes", next);
        }
        resolved = next;
    }
}

}  // namespace

fundamentals::Optional<std::string> privateFolderProblem(const std::string& folder)
{
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return std::string(std::strerror(errno));
    }
    const std::string owner = privateFolderOwner(status.st_uid);
    if (S_ISLNK(status.st_mode)) {
        std::array<char, 4096> target{};
        const ssize_t length = ::readlink(folder.c_str(), target.data(), target.size() - 1);
        return fmt::format("is a link to {}, made by {}",
                           length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "?", owner);
    }
    if (!S_ISDIR(status.st_mode)) {
        return fmt::format("is not a folder; it belongs to {}", owner);
    }
    if (status.st_uid != ::getuid()) {
        return fmt::format("belongs to {}", owner);
    }
    if ((status.st_mode & 0077) != 0) {
        return fmt::format("can be entered by other users (mode {:04o})", status.st_mode & 07777);
    }
    return fundamentals::nullOpt;
}

fundamentals::Optional<std::string> replaceableFolderProblem(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/') {
        return fmt::format("{} is not an absolute path", folder);
    }
    // "/" itself is the first step's folder.
    struct stat top {};
    if (::lstat("/", &top) != 0 || (top.st_uid != ::getuid() && top.st_uid != 0) ||
        ((top.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (top.st_mode & S_ISVTX) == 0)) {
        return std::string("the folder / is open to another user");
    }
    return replaceableFolderAlong(folder);
}

}  // namespace tolvan::operating_system
