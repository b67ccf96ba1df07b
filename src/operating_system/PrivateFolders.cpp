#include "operating_system/PrivateFolders.h"

#include "operating_system/SocketOwners.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tolvan::operating_system {

namespace {

std::string privateFolderOwner(uid_t uid)
{
    return "user " + describeUser(uid);
}

// The folder itself and each folder above it, from the folder up to "/".
fundamentals::Optional<std::string> replaceableFolderAlong(std::string folder)
{
    while (true) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0) {
            return fmt::format("the folder {} cannot be inspected: {}", folder, std::strerror(errno));
        }
        if (status.st_uid != ::getuid() && status.st_uid != 0) {
            return fmt::format("the folder {} is {}'s", folder, privateFolderOwner(status.st_uid));
        }
        if (!S_ISDIR(status.st_mode)) {
            return fmt::format("{} is not a folder", folder);
        }
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
            return fmt::format("the folder {} is open to others' writes", folder);
        }
        if (folder == "/") {
            return fundamentals::nullOpt;
        }
        const std::size_t slash = folder.find_last_of('/');
        folder = slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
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
    std::array<char, PATH_MAX> resolved{};
    if (::realpath(folder.c_str(), resolved.data()) == nullptr) {
        return fmt::format("{} cannot be resolved: {}", folder, std::strerror(errno));
    }
    if (auto problem = replaceableFolderAlong(folder)) {
        return problem;
    }
    return replaceableFolderAlong(resolved.data());
}

}  // namespace tolvan::operating_system
