/*
 * Decides once whether letter case matters and bases path matching and case folding on that
 * answer; the remaining functions expand variables in path texts and take the texts apart with
 * Poco. The answer describes the root file system and is applied to all paths, wherever they are
 * mounted.
 */
#include "file_system/PathFunctions.h"

#include "file_system/Path.h"
#include "file_system/internals/CaseSensitivity.h"
#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <mutex>

namespace tolvan::file_system {
namespace {

using service_library::Logger;

bool determineCaseSensitivity()
{
    const int result = internals::queryRootCaseSensitivity();
    bool sensitive = false;
    if (result == -1) {
        // errno still has to be the query's own, so no other call may come between the query and
        // this line.
        Logger::Error("Failed to determine if the file system is case sensitive, error {}. Falling back to false.",
                      errno);
    } else {
        sensitive = result == 1;
    }
    Logger::Info("The root file system is{} case sensitive.", sensitive ? "" : " not");
    return sensitive;
}

}  // namespace

bool isCaseSensitive()
{
    // Asked on each call and before the cached value, so a forced answer works even after the real
    // one has been determined.
    if (const auto forced = internals::caseSensitivityForTesting()) {
        return *forced;
    }
    static std::once_flag hasCheckedSensitivity;
    static bool isSensitive = false;
    // Threads arriving during the first query wait for it, so none reads isSensitive before it is
    // set.
    std::call_once(hasCheckedSensitivity, [] { isSensitive = determineCaseSensitivity(); });
    return isSensitive;
}

bool pathsMatch(const std::string& a, const std::string& b)
{
    if (isCaseSensitive()) {
        return a == b;
    }
    return fundamentals::string_algorithms::matchCaseInsensitive(a, b);
}

std::string normalizeCase(const std::string& text)
{
    if (isCaseSensitive()) {
        return text;
    }
    return fundamentals::string_algorithms::toLower(text);
}

std::string expandPath(const std::string& text)
{
    static const QRegularExpression variable(QStringLiteral("\\$([A-Z0-9_a-z]+)|\\$\\{([A-Z0-9_a-z]+)\\}"));
    const QString original = fundamentals::string_algorithms::toQString(text);
    QString result;
    qsizetype copiedUpTo = 0;
    auto matches = variable.globalMatch(original);
    while (matches.hasNext()) {
        // Each round copies the text since the last match, then the replacement. With B set to
        // "x", "a$B/c" gives "a", then "x", and the tail "/c" is added after the loop. Inserted
        // values are not searched for further variables.
        const QRegularExpressionMatch match = matches.next();
        result += original.mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        copiedUpTo = match.capturedEnd();
        const QString whole = match.captured(0);
        // Group 2 takes part only in the ${NAME} form; for $NAME the last captured group is 1.
        const QString name = match.lastCapturedIndex() == 2 ? match.captured(2) : match.captured(1);
        const std::string value = Poco::Environment::get(name.toStdString(), "");
        if (value.empty()) {
            Logger::Warning("The supplied path pattern, {} ({}), did not expand to an environment variable.",
                            name.toStdString(), whole.toStdString());
            result += whole;
        } else {
            result += fundamentals::string_algorithms::toQString(value);
        }
    }
    result += original.mid(copiedUpTo);
    return result.toStdString();
}

std::string filenameFromPath(const std::string& text)
{
    try {
        // Poco takes a text ending in "/" as a directory, so "/a/b/" has an empty file name.
        return Poco::Path(text).getFileName();
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "Could not get filename from path: '{}.", text);
        return {};
    }
}

std::string parentDirectoryFromPath(const std::string& text)
{
    try {
        // For "/a/b/", which has no file name, the last directory is dropped instead, giving
        // "/a/".
        return Poco::Path(text).parent().toString();
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "Could not get directory from path: '{}.", text);
        return {};
    }
}

std::string fileExtension(const Path& path)
{
    // Only the last dot of the file name counts: "a.tar.gz" gives "gz" and ".profile" gives
    // "profile". Poco exceptions are not caught here and reach the caller.
    return Poco::Path(path.string()).getExtension();
}

}  // namespace tolvan::file_system
