#include "operating_system/SystemTags.h"

#include "error_handling/TracedError.h"
#include "service_library/ApplicationEnvironment.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <string_view>

namespace tolvan::operating_system::system_tags {

const std::vector<std::string> qovTags = {"APPLICATION_SUPPORT", "DOCUMENTS", "HOME", "INSTALL"};

namespace {

std::string tagFolder(const std::string& tag, const fundamentals::Optional<std::string>& installPath)
{
    if (tag == "HOME") {
        return ApplicationEnvironment::homePath();
    }
    if (tag == "DOCUMENTS") {
        return ApplicationEnvironment::documentsPath();
    }
    if (tag == "INSTALL") {
        return installPath.value();
    }
    return ApplicationEnvironment::libraryAppSupportPath();
}

std::string cleaned(const std::string& path)
{
    return QDir::cleanPath(QString::fromStdString(path)).toStdString();
}

}  // namespace

std::string expandSystemTagsInPath(const std::string& path, const fundamentals::Optional<std::string>& installPath)
{
    // A NUL would cut the path short for the system calls that later receive it.
    if (const auto nul = path.find('\0'); nul != std::string::npos) {
        throw error_handling::TracedError("The path '" + path.substr(0, nul) + "' is followed by a NUL character.");
    }
    // "<?", one or more capital letters or underscores, "?>": scanned in one pass, so that the
    // stack does not grow with the length of the path.
    constexpr std::string_view opening = "<?";
    constexpr std::string_view closing = "?>";
    if (!path.starts_with(opening)) {
        return path;
    }
    const auto isTagCharacter = [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto nameEnd = std::find_if_not(path.begin() + opening.size(), path.end(), isTagCharacter);
    const auto nameLength = static_cast<std::size_t>(nameEnd - path.begin()) - opening.size();
    if (nameLength == 0 || !std::string_view(path).substr(opening.size() + nameLength).starts_with(closing)) {
        return path;
    }
    const std::string tag = path.substr(opening.size(), nameLength);
    if (std::find(qovTags.begin(), qovTags.end(), tag) == qovTags.end()) {
        return path;
    }
    const std::string rest = path.substr(opening.size() + nameLength + closing.size());
    // Paths come from game data: they name something below the tag's folder, nothing else.
    if (!rest.empty() && rest.front() != '/') {
        throw error_handling::TracedError("The system tag of the path '" + path + "' is not followed by a separator.");
    }
    const std::string folder = tagFolder(tag, installPath);
    const std::string result = folder + rest;
    const std::string cleanFolder = cleaned(folder);
    const std::string cleanResult = cleaned(result);
    // A tag without a folder has nothing to contain the path in: the rest would stand for itself.
    const bool inside =
        !cleanFolder.empty() &&
        (cleanResult == cleanFolder || cleanResult.starts_with(cleanFolder == "/" ? cleanFolder : cleanFolder + "/"));
    if (!inside) {
        throw error_handling::TracedError("The path '" + path + "' leaves the folder of its system tag.");
    }
    return QDir::toNativeSeparators(QString::fromStdString(result)).toStdString();
}

}  // namespace tolvan::operating_system::system_tags
