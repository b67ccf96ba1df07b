#include "fundamentals/PathAlgorithms.h"

#include "error_handling/TracedError.h"
#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/UnsafePathError.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <regex>
#include <string_view>
#include <vector>

namespace tolvan::fundamentals::path_algorithms {

namespace {

std::string fromQString(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The components of a lexical path: its directories followed by its file name, if any.
std::vector<std::string> components(const Poco::Path& path)
{
    std::vector<std::string> result;
    for (int i = 0; i < path.depth(); ++i) {
        result.push_back(path.directory(i));
    }
    // Poco keeps a last "." as a file name; it names the folder itself.
    if (!path.getFileName().empty() && path.getFileName() != ".") {
        result.push_back(path.getFileName());
    }
    return result;
}

// Whether the lexical parser keeps every component of the text as it stands: no empty component
// inside it (one leading or trailing separator aside), no "." or "..", no "~" in front (the home
// folder) and no component ending with ":" (a device when it comes first).
bool keepsItsComponents(std::string_view text)
{
    if (text.empty() || text.front() == '~') {
        return false;
    }
    std::size_t start = text.front() == '/' ? 1 : 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view component = text.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." || component.back() == ':') {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string appendPath(const std::string& base, const std::string& part)
{
    // The common case, folders the client composes, joins as text: the parser would give the same.
    if (keepsItsComponents(base) && keepsItsComponents(part) && part.front() != '/') {
        const bool separated = base.back() == '/';
        std::string joined;
        joined.reserve(base.size() + 1 + part.size());
        joined.append(base);
        if (!separated) {
            joined.push_back('/');
        }
        joined.append(part);
        return joined;
    }
    Poco::Path joined(base);
    joined.append(Poco::Path(part));
    return joined.toString();
}

std::string appendUntrustedPath(const std::string& base, const std::string& part)
{
    // The common case, a relative name whose every component stands as it is (no "..", "." or
    // empty step, no "~" in front, no device, no backslash that could hide a "..") below a base of
    // the same kind, joins as text and lies below the base: only the others are parsed to compare.
    if (!part.empty() && part.front() != '/' && part.find_first_of(std::string_view("\\\0", 2)) == std::string::npos &&
        keepsItsComponents(part) && keepsItsComponents(base)) {
        return appendPath(base, part);
    }
    if (part.empty()) {
        throw UnsafePathError(base, part, "the name is empty.");
    }
    if (part.find('\0') != std::string::npos) {
        throw UnsafePathError(base, part, "the name holds a NUL character.");
    }
    // A leading "~" would be expanded to the home folder when the path is parsed.
    const bool namesHome = part == "~" || part.rfind("~/", 0) == 0 || part.rfind("~\\", 0) == 0;
    if (part.front() == '/' || part.front() == '\\' || namesHome) {
        throw UnsafePathError(base, part, "the name is not relative.");
    }
    // Names written on Windows separate with backslashes; treat them as separators here so that a
    // later conversion to slashes cannot reveal a hidden "..".
    for (const std::string& component : string_algorithms::split(part, std::string_view("/\\"), false)) {
        if (component == "..") {
            throw UnsafePathError(base, part, "the name leads to a parent folder.");
        }
    }
    const std::string joined = appendPath(base, part);
    Poco::Path baseDirectory;
    baseDirectory.parseDirectory(base);
    const auto baseComponents = components(baseDirectory);
    const auto joinedComponents = components(Poco::Path(joined));
    if (joinedComponents.size() <= baseComponents.size() ||
        !std::equal(baseComponents.begin(), baseComponents.end(), joinedComponents.begin())) {
        throw UnsafePathError(base, part, "the result does not lie below the base.");
    }
    return joined;
}

Poco::Path operator+(const Poco::Path& path, const std::string& part)
{
    Poco::Path joined(path);
    joined.append(Poco::Path(part));
    return joined;
}

Poco::Path relativePath(const std::string& baseDirectory, const std::string& path)
{
    Poco::Path base;
    base.parseDirectory(baseDirectory);
    const Poco::Path target(path);
    int shared = 0;
    while (shared < base.depth() && shared < target.depth() && base.directory(shared) == target.directory(shared)) {
        ++shared;
    }
    Poco::Path result(false);
    for (int i = shared; i < base.depth(); ++i) {
        result.pushDirectory("..");
    }
    for (int i = shared; i < target.depth(); ++i) {
        result.pushDirectory(target.directory(i));
    }
    result.setFileName(target.getFileName());
    return result;
}

std::string toUnixSeperator(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string normalizePath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', Poco::Path::separator());
    return path;
}

bool operator==(const Poco::Path& left, const Poco::Path& right)
{
    const auto comparable = [](const Poco::Path& path) {
        return Poco::File(normalizePath(Poco::Path(path).absolute().toString())).path();
    };
    return comparable(left) == comparable(right);
}

bool operator!=(const Poco::Path& left, const Poco::Path& right)
{
    return !(left == right);
}

std::string replaceIllegalFilenameCharacters(const std::string& filename, const std::string& replacement)
{
    static const std::regex illegalCharacters(R"([<>|?\\*/:"])", std::regex::ECMAScript);
    return std::regex_replace(filename, illegalCharacters, replacement);
}

std::pair<std::string, std::string> splitFilePathName(const std::string& path)
{
    const std::string normalized = normalizePath(path);
    const auto separator = normalized.rfind(Poco::Path::separator());
    if (separator == std::string::npos) {
        throw error_handling::TracedError("Cannot strip file-name path, " + path + ", without directory separators.");
    }
    return {path.substr(0, separator), path.substr(separator + 1)};
}

bool isAbsolute(const std::string& path)
{
    return !QDir::isRelativePath(string_algorithms::toQString(path));
}

std::string removeTrailingSeparators(std::string path)
{
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::pair<std::string, std::string> extractBaseFilenameExtension(const std::string& path)
{
    const QFileInfo info(string_algorithms::toQString(path));
    return {fromQString(info.completeBaseName()), fromQString(info.suffix())};
}

bool appendResolvedSteps(std::string_view path, std::string_view separators, std::vector<std::string>& steps)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
        const std::string_view step = path.substr(start, end - start);
        if (step == "..") {
            if (steps.empty()) {
                return false;
            }
            steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.emplace_back(step);
        }
        start = end + 1;
    }
    return true;
}

}  // namespace tolvan::fundamentals::path_algorithms
