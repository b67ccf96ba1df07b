#include "client/app/internals/UrlSchemeRegistration.h"

#include "file_system/ReplacementFile.h"
#include "fundamentals/Constants.h"
#include "preferences/internals/LoginItem.h"
#include "service_library/ApplicationEnvironment.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace tolvan::client::app::internals {

const std::string urlSchemeDesktopEntryName = "com.qov.tolvan.desktop";
const std::string urlSchemeMimeType = "x-scheme-handler/qovtolvan";

namespace {

constexpr const char* urlSchemeDefaultGroup = "[Default Applications]";
constexpr mode_t urlSchemeFileMode = 0644;

std::string urlSchemeFolderFromEnvironment(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    // The XDG rules ignore a relative value.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return ApplicationEnvironment::homePath() + underHome;
}

std::string urlSchemeFailure(const std::string& what, const std::string& path, int error)
{
    return what + " '" + path + "': " + std::strerror(error);
}

// Missing folders are made for the user alone; an existing one is taken as it is.
bool urlSchemeCreateFolders(const std::string& folder, int& error)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
        error = ENOTDIR;
        return S_ISDIR(status.st_mode);
    }
    const auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !urlSchemeCreateFolders(folder.substr(0, slash), error)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        return true;
    }
    error = errno;
    return false;
}

// The file's text; empty when it does not exist, nothing when it cannot be read.
fundamentals::Optional<std::string> urlSchemeReadFile(const std::string& path, int& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = errno;
        if (error == ENOENT) {
            return std::string();
        }
        return fundamentals::nullOpt;
    }
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string urlSchemeReplace(const std::string& path, const std::string& text, const char* what)
{
    file_system::ReplacementFile replacement(path);
    if (!replacement.isOpen() || !replacement.write(text) || !replacement.commit(urlSchemeFileMode)) {
        return urlSchemeFailure(what, path, replacement.error());
    }
    return {};
}

// A path of letters, digits and the few signs that need no quoting in an Exec value is written as
// it is: some openers take the Exec value's first word as the program without unquoting it.
bool urlSchemeNeedsQuoting(const std::string& path)
{
    for (const char character : path) {
        const bool plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                           (character >= '0' && character <= '9') || character == '/' || character == '.' ||
                           character == '_' || character == '-' || character == '+' || character == ',' ||
                           character == ':' || character == '@';
        if (!plain) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> urlSchemeLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string urlSchemeTrimmed(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// Whether the line sets the default of our MIME type (any handler, spaces around "=" allowed).
bool urlSchemeIsOurDefault(const std::string& line)
{
    const std::string trimmed = urlSchemeTrimmed(line);
    const auto equals = trimmed.find('=');
    return equals != std::string::npos && urlSchemeTrimmed(trimmed.substr(0, equals)) == urlSchemeMimeType;
}

}  // namespace

UrlSchemeFolders UrlSchemeFolders::fromEnvironment()
{
    return {urlSchemeFolderFromEnvironment("XDG_DATA_HOME", "/.local/share") + "/applications",
            urlSchemeFolderFromEnvironment("XDG_CONFIG_HOME", "/.config")};
}

fundamentals::Optional<std::string> urlSchemeDesktopEntry(const std::string& executablePath)
{
    if (executablePath.empty() || executablePath.front() != '/') {
        return fundamentals::nullOpt;
    }
    for (const char character : executablePath) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
            return fundamentals::nullOpt;
        }
    }
    // The link is one argument of its own (%u), the option's value: the desktop hands it over
    // without a shell. A field code inside a longer argument ("--urlProtocol=%u") is not replaced
    // by every opener (xdg-open's own fallback appends the link instead), so it stands alone.
    const std::string argument = "--urlProtocol %u";
    const std::string exec = urlSchemeNeedsQuoting(executablePath)
                                 ? preferences::internals::desktopEntryExec(executablePath, argument)
                                 : executablePath + " " + argument;
    // The icon installed beside the executable (<prefix>/bin and <prefix>/share/tolvan/icons), and
    // the class of the client's windows (WM_CLASS "dummy", "QOV Tolvan"), by which the desktop
    // finds this entry's icon for them.
    const std::string prefix = executablePath.substr(0, executablePath.find_last_of('/'));
    const std::string icon = prefix.substr(0, prefix.find_last_of('/')) + "/share/tolvan/" +
                             std::string(fundamentals::constants::clientIconResource);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=QOV Tolvan\n"
           "Exec=" +
           exec +
           "\n"
           "Icon=" +
           icon +
           "\n"
           "StartupWMClass=QOV Tolvan\n"
           "MimeType=" +
           urlSchemeMimeType +
           ";\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

std::string withUrlSchemeDefault(const std::string& mimeApps)
{
    const std::string ours = urlSchemeMimeType + "=" + urlSchemeDesktopEntryName;
    std::vector<std::string> result;
    bool inDefaults = false;
    bool written = false;
    for (const auto& line : urlSchemeLines(mimeApps)) {
        const std::string trimmed = urlSchemeTrimmed(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            inDefaults = trimmed == urlSchemeDefaultGroup;
            result.push_back(line);
            // Ours goes first in the group: a later duplicate group or line cannot hide it.
            if (inDefaults && !written) {
                result.push_back(ours);
                written = true;
            }
            continue;
        }
        if (inDefaults && urlSchemeIsOurDefault(line)) {
            continue;
        }
        result.push_back(line);
    }
    if (!written) {
        if (!result.empty() && !urlSchemeTrimmed(result.back()).empty()) {
            result.emplace_back();
        }
        result.emplace_back(urlSchemeDefaultGroup);
        result.push_back(ours);
    }
    std::string text;
    for (const auto& line : result) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string writeUrlSchemeDesktopEntry(const std::string& applicationsFolder, const std::string& executablePath)
{
    const auto entry = urlSchemeDesktopEntry(executablePath);
    if (!entry) {
        return "The executable's path '" + executablePath + "' cannot be written into a desktop entry";
    }
    int error = 0;
    if (!urlSchemeCreateFolders(applicationsFolder, error)) {
        return urlSchemeFailure("Could not create the folder", applicationsFolder, error);
    }
    const std::string path = applicationsFolder + "/" + urlSchemeDesktopEntryName;
    const auto current = urlSchemeReadFile(path, error);
    if (current && *current == *entry) {
        return {};
    }
    return urlSchemeReplace(path, *entry, "Could not write the desktop entry");
}

std::string writeUrlSchemeDefault(const std::string& configurationFolder)
{
    int error = 0;
    if (!urlSchemeCreateFolders(configurationFolder, error)) {
        return urlSchemeFailure("Could not create the folder", configurationFolder, error);
    }
    std::string path = configurationFolder + "/mimeapps.list";
    // A list kept elsewhere and linked here stays linked: its target takes the change.
    char resolved[PATH_MAX];
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && ::realpath(path.c_str(), resolved)) {
        path = resolved;
    }
    const auto current = urlSchemeReadFile(path, error);
    if (!current) {
        return urlSchemeFailure("Could not read the list of default applications", path, error);
    }
    const std::string updated = withUrlSchemeDefault(*current);
    if (updated == *current) {
        return {};
    }
    return urlSchemeReplace(path, updated, "Could not write the list of default applications");
}

}  // namespace tolvan::client::app::internals
