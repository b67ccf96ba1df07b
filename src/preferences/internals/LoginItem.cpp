/*
 * Turns the start-at-login choice into a desktop entry file: enabling builds the entry's text and
 * writes it through a temporary file, disabling unlinks it. The path is worked out once and shared
 * by both ways. Failures travel back as text made from errno, and an empty string means success.
 */
#include "preferences/internals/LoginItem.h"

#include "fundamentals/Constants.h"
#include "service_library/ApplicationEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tolvan::preferences::internals {
namespace {

// The client's option that marks an automatic start at login.
constexpr const char* autoStartOption = "--launchViaAutoStart";

std::string configurationHome()
{
    const char* value = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules accept only absolute paths here, so an unset, empty or relative value falls
    // back to ".config" in the home folder.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return ApplicationEnvironment::homePath() + "/.config";
}

std::string systemFailure(const std::string& what, const std::string& path)
{
    // Reads errno, so it must run before any further system call can overwrite the failure's code.
    return what + " '" + path + "': " + std::strerror(errno);
}

// Creates missing folders for the user alone.
bool createPrivateFolders(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
        return S_ISDIR(status.st_mode);
    }
    const auto slash = folder.find_last_of('/');
    // Parents are made first; a slash at position 0 ends the recursion, since the root folder
    // always exists.
    if (slash != std::string::npos && slash > 0 && !createPrivateFolders(folder.substr(0, slash))) {
        return false;
    }
    // EEXIST counts as success because another process may make the folder between the stat and
    // this call.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string writeEntry(const std::string& path, const std::string& content)
{
    const std::string folder = path.substr(0, path.find_last_of('/'));
    if (!createPrivateFolders(folder)) {
        return systemFailure("Could not create the autostart folder", folder);
    }
    // The temporary file lies beside the entry so that the rename stays within one folder and
    // swaps the content in one step. A leftover from an interrupted run is unlinked first, or
    // O_EXCL would refuse to create the file.
    const std::string temporary = path + ".temporary";
    ::unlink(temporary.c_str());
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return systemFailure("Could not write the autostart entry", temporary);
    }
    ::fchmod(descriptor, 0644);
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // The reason is built before close and unlink, which may change errno.
            const std::string reason = systemFailure("Could not write the autostart entry", temporary);
            ::close(descriptor);
            ::unlink(temporary.c_str());
            return reason;
        }
        // write may take fewer bytes than asked, so the loop goes on from the first unwritten one.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::fsync(descriptor);
    ::close(descriptor);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = systemFailure("Could not write the autostart entry", path);
        ::unlink(temporary.c_str());
        return reason;
    }
    return {};
}

}  // namespace

const std::string& autostartEntryPath()
{
    static const std::string path =
        configurationHome() + "/autostart/" + std::string(fundamentals::constants::autoLauncherIdentifier) + ".desktop";
    return path;
}

std::string desktopEntryExec(const std::string& program, const std::string& argument)
{
    // Inside double quotes " ` $ and \ are escaped with a backslash; the file's string escape then
    // doubles every backslash, and a literal percent sign is doubled so it is no field code.
    std::string quoted = "\"";
    // In the file, a$b becomes a\\$b (two backslashes) and a single backslash becomes four.
    for (const char character : program) {
        if (character == '"' || character == '`' || character == '$') {
            quoted += "\\\\";
            quoted += character;
        } else if (character == '\\') {
            quoted += "\\\\\\\\";
        } else if (character == '%') {
            quoted += "%%";
        } else {
            quoted += character;
        }
    }
    // The argument is appended as it is, so it must need no quoting or escaping.
    return quoted + "\" " + argument;
}

std::string setLoginItemEnabled(bool enabled)
{
    const std::string& path = autostartEntryPath();
    if (!enabled) {
        // An entry that is already gone is the wanted result, so ENOENT is no failure.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return systemFailure("Could not remove the autostart entry", path);
        }
        return {};
    }
    const std::string content = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=QOV Tolvan\n"
                                "Exec=" +
                                desktopEntryExec(ApplicationEnvironment::GetExecutablePath(), autoStartOption) +
                                "\n"
                                "Terminal=false\n"
                                "X-GNOME-Autostart-enabled=true\n";
    return writeEntry(path, content);
}

}  // namespace tolvan::preferences::internals
