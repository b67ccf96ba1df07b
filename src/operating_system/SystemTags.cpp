#include "operating_system/SystemTags.h"

#include "error_handling/TracedError.h"
#include "service_library/ApplicationEnvironment.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <regex>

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
    static const std::regex tagged("^<\\?([A-Z_]+)\\?>(.*)$", std::regex::extended);
    std::smatch match;
    if (!std::regex_match(path, match, tagged)) {
        return path;
    }
    const std::string tag = match[1].str();
    if (std::find(qovTags.begin(), qovTags.end(), tag) == qovTags.end()) {
        return path;
    }
    const std::string rest = match[2].str();
    // Paths come from game data: they name something below the tag's folder, nothing else.
    if (!rest.empty() && rest.front() != '/') {
        throw error_handling::TracedError("The system tag of the path '" + path + "' is not followed by a separator.");
    }
    const std::string folder = tagFolder(tag, installPath);
    const std::string result = folder + rest;
    const std::string cleanFolder = cleaned(folder);
    const std::string cleanResult = cleaned(result);
    const bool inside =
        cleanResult == cleanFolder || cleanResult.starts_with(cleanFolder == "/" ? cleanFolder : cleanFolder + "/");
    if (!inside) {
        throw error_handling::TracedError("The path '" + path + "' leaves the folder of its system tag.");
    }
    return QDir::toNativeSeparators(QString::fromStdString(result)).toStdString();
}

}  // namespace tolvan::operating_system::system_tags
