#include "fundamentals/internals/ProcessScan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <string_view>

namespace tolvan::fundamentals::internals {

namespace {

bool isProcessEntry(const char* name)
{
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name))) {
            return false;
        }
    }
    return true;
}

// The file name of the process's executable; the kernel appends " (deleted)" to a replaced one.
std::string executableFileName(const std::string& processFolder)
{
    char target[4096];
    const ssize_t length = ::readlink((processFolder + "/exe").c_str(), target, sizeof(target) - 1);
    if (length <= 0) {
        return {};
    }
    std::string_view path(target, static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted) {
        path.remove_suffix(deleted.size());
    }
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool isExecutableRunning(const std::string& executableName, uid_t user)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc) {
        return false;
    }
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!isProcessEntry(entry->d_name)) {
            continue;
        }
        const std::string folder = std::string("/proc/") + entry->d_name;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != user) {
            continue;
        }
        if (executableFileName(folder) == executableName) {
            return true;
        }
    }
    return false;
}

}  // namespace tolvan::fundamentals::internals
