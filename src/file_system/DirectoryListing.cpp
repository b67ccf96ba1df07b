#include "file_system/DirectoryListing.h"

#include "file_system/Path.h"
#include "service_library/Logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <deque>

namespace tolvan::file_system {

namespace {

using service_library::Logger;

const std::vector<std::string> everything{"*"};

QStringList toQtPatterns(const std::vector<std::string>& patterns)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(patterns.size()));
    for (const auto& pattern : patterns) {
        list.append(QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size())));
    }
    return list;
}

template <typename Container>
Container listDirectoryContents(const Path& directory, const std::vector<std::string>& patterns, QDir::Filters filters,
                                QDirIterator::IteratorFlags flags)
{
    Container result;
    const Path normalized = directory.normalized(Path::NormalizationFlags::NativeSeparators |
                                                 Path::NormalizationFlags::ExtendedLengthPrefix);
    QDirIterator iterator(QString::fromStdString(normalized.string()), toQtPatterns(patterns), filters, flags);
    while (iterator.hasNext()) {
        result.emplace_back(iterator.next());
    }
    return result;
}

QDir::Filters contentFilters(const IncludeHidden& includeHidden)
{
    QDir::Filters filters = QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot;
    if (includeHidden) {
        filters |= QDir::Hidden;
    }
    return filters;
}

std::vector<Path> findFilesInOneWalk(const QString& directory, const QStringList& patterns, FindFilesPolicy policy,
                                     unsigned short maximumResults)
{
    std::vector<Path> result;
    const QDirIterator::IteratorFlags flags = policy == FindFilesPolicy::Recursive
                                                  ? QDirIterator::Subdirectories | QDirIterator::FollowSymlinks
                                                  : QDirIterator::NoIteratorFlags;
    QDirIterator iterator(directory, patterns, QDir::Files | QDir::Hidden, flags);
    while (iterator.hasNext()) {
        if (maximumResults > 0 && result.size() >= maximumResults) {
            break;
        }
        result.emplace_back(iterator.next());
    }
    return result;
}

bool maximumReached(const std::vector<Path>& result, unsigned short maximumResults)
{
    return maximumResults > 0 && result.size() >= maximumResults;
}

void findFilesLevelByLevel(const QString& directory, const QStringList& patterns, unsigned short maximumResults,
                           std::vector<Path>& result)
{
    std::deque<QString> queue{directory};
    QSet<QString> visited;
    while (!queue.empty()) {
        if (maximumReached(result, maximumResults)) {
            break;
        }
        const QString current = queue.front();
        queue.pop_front();
        const auto wanted = maximumResults == 0 ? 0 : static_cast<unsigned short>(maximumResults - result.size());
        auto found = findFilesInOneWalk(current, patterns, FindFilesPolicy::NonRecursive, wanted);
        if (!found.empty()) {
            result.insert(result.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
            continue;
        }
        QDirIterator subDirectories(current, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        while (subDirectories.hasNext()) {
            const QString entry = subDirectories.next();
            const QFileInfo info = subDirectories.fileInfo();
            const QString canonical = QDir(entry).canonicalPath();
            if (canonical.isEmpty()) {
                continue;
            }
            if (info.isSymLink() && QDir(canonical).isRoot()) {
                Logger::Warning("Choosing not follow a symlink because it pointed to root.");
                continue;
            }
            if (visited.contains(canonical)) {
                continue;
            }
            visited.insert(canonical);
            queue.push_back(entry);
        }
    }
}

}  // namespace

std::vector<Path> listSubDirectories(const Path& directory)
{
    return listSubDirectories(directory, everything);
}

std::vector<Path> listSubDirectories(const Path& directory, const std::vector<std::string>& patterns)
{
    return listDirectoryContents<std::vector<Path>>(directory, patterns, QDir::Dirs | QDir::NoDotAndDotDot,
                                                    QDirIterator::NoIteratorFlags);
}

std::vector<Path> listContents(const Path& directory, const IncludeHidden& includeHidden)
{
    return listContents(directory, everything, includeHidden);
}

std::vector<Path> listContents(const Path& directory, const std::vector<std::string>& patterns,
                               const IncludeHidden& includeHidden)
{
    return listDirectoryContents<std::vector<Path>>(directory, patterns, contentFilters(includeHidden),
                                                    QDirIterator::NoIteratorFlags);
}

std::vector<Path> listFilesRecursively(const Path& directory)
{
    return listDirectoryContents<std::vector<Path>>(directory, everything, QDir::Files | QDir::NoDotAndDotDot,
                                                    QDirIterator::Subdirectories);
}

std::vector<Path> findFiles(const Path& directory, const std::vector<std::string>& patterns, FindFilesPolicy policy,
                            unsigned short maximumResults)
{
    const QString root = QString::fromStdString(directory.string());
    const QStringList qtPatterns = toQtPatterns(patterns);
    std::vector<Path> result = findFilesInOneWalk(root, qtPatterns, policy, maximumResults);
    if (policy == FindFilesPolicy::BreadthFirst && result.empty()) {
        findFilesLevelByLevel(root, qtPatterns, maximumResults, result);
    }
    return result;
}

std::vector<Path> findFiles(const Path& directory, const std::string& pattern, FindFilesPolicy policy,
                            unsigned short maximumResults)
{
    return findFiles(directory, std::vector<std::string>{pattern}, policy, maximumResults);
}

fundamentals::Optional<Path> findFile(const Path& directory, const std::vector<std::string>& names, bool recursively)
{
    auto found =
        findFiles(directory, names, recursively ? FindFilesPolicy::Recursive : FindFilesPolicy::NonRecursive, 1);
    if (found.empty()) {
        return {};
    }
    return std::move(found.front());
}

fundamentals::Optional<Path> findFile(const Path& directory, const std::string& name, bool recursively)
{
    return findFile(directory, std::vector<std::string>{name}, recursively);
}

}  // namespace tolvan::file_system
