#include "file_system/DirectoryListing.h"

#include "file_system/OwnedDescriptor.h"
#include "file_system/Path.h"
#include "file_system/internals/NamePatterns.h"
#include "service_library/Logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace tolvan::file_system {

namespace {

using internals::NamePatterns;
using service_library::Logger;

const std::vector<std::string> everything{"*"};

template <typename Container>
Container listDirectoryContents(const Path& directory, const std::vector<std::string>& patterns, QDir::Filters filters,
                                QDirIterator::IteratorFlags flags)
{
    Container result;
    const Path normalized = directory.normalized(Path::NormalizationFlags::NativeSeparators |
                                                 Path::NormalizationFlags::ExtendedLengthPrefix);
    // The iterator's own name filters would compile a regular expression per pattern and listing.
    const NamePatterns wanted(patterns);
    QDirIterator iterator(QString::fromStdString(normalized.string()), filters, flags);
    while (iterator.hasNext()) {
        QString entry = iterator.next();
        if (wanted.matches(iterator.fileName())) {
            result.emplace_back(std::move(entry));
        }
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

// Whether the entry is of the kind (the directory's type and the status's format of it) or a link
// to one: the kind the directory tells, else (links, file systems that tell none) the status of
// what the name leads to.
bool isEntryOfKind(int directory, const char* name, unsigned char type, unsigned char kind, mode_t format)
{
    if (type == kind) {
        return true;
    }
    if (type != DT_LNK && type != DT_UNKNOWN) {
        return false;
    }
    struct stat status {};
    return ::fstatat(directory, name, &status, 0) == 0 && (status.st_mode & S_IFMT) == format;
}

bool isRegularFileEntry(int directory, const char* name, unsigned char type)
{
    return isEntryOfKind(directory, name, type, DT_REG, S_IFREG);
}

// A folder or a link to one, and not hidden (no leading dot): what the Qt listing of folders
// without hidden ones gives.
bool isVisibleDirectoryEntry(int directory, const char* name, unsigned char type)
{
    return name[0] != '.' && isEntryOfKind(directory, name, type, DT_DIR, S_IFDIR);
}

// Calls `found` with each entry of one directory that `wanted` takes (given the listed folder's
// descriptor, the name and the kind the folder tells), as the directory's path joined with the
// name, its name, that kind and the listed folder's descriptor, until it answers false. Read with the system's own
// calls: games' folders are searched this way for every installed game at each start, and a Qt iterator, or the
// standard library's (which adds a status and two descriptor calls per folder), costs a multiple of the reading itself.
// A folder that cannot be read gives nothing; a read that fails half way ends the listing there.
template <typename Wanted, typename Found>
void forEachEntryInDirectory(const std::string& folder, const Wanted& wanted, const Found& found)
{
    if (folder.empty()) {
        return;
    }
    const OwnedDescriptor listed(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed.get() < 0) {
        return;
    }
    const std::string prefix = folder.back() == '/' ? folder : folder + '/';
    alignas(struct dirent64) char buffer[16384];
    for (;;) {
        const ssize_t filled = ::getdents64(listed.get(), buffer, sizeof buffer);
        if (filled <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < filled;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
                !wanted(listed.get(), name, entry->d_type)) {
                continue;
            }
            if (!found(prefix + name, name, entry->d_type, listed.get())) {
                return;
            }
        }
    }
}

// Each regular file of one directory (links to them included), with whether the directory named
// it a regular file itself.
template <typename Found>
void forEachFileInDirectory(const QString& directory, const Found& found)
{
    forEachEntryInDirectory(directory.toStdString(), isRegularFileEntry,
                            [&found](const std::string& path, const char* name, unsigned char type, int) {
                                return found(path, QString::fromUtf8(name), type == DT_REG);
                            });
}

std::vector<Path> findFilesInDirectory(const QString& directory, const NamePatterns& patterns,
                                       unsigned short maximumResults)
{
    std::vector<Path> result;
    forEachFileInDirectory(directory, [&](const std::string& path, const QString& name, bool) {
        if (maximumResults > 0 && result.size() >= maximumResults) {
            return false;
        }
        if (patterns.matches(name)) {
            result.emplace_back(path);
        }
        return true;
    });
    return result;
}

std::vector<Path> findFilesInOneWalk(const QString& directory, const NamePatterns& patterns, FindFilesPolicy policy,
                                     unsigned short maximumResults)
{
    if (policy != FindFilesPolicy::Recursive) {
        return findFilesInDirectory(directory, patterns, maximumResults);
    }
    std::vector<Path> result;
    QDirIterator iterator(directory, QDir::Files | QDir::Hidden,
                          QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (iterator.hasNext()) {
        if (maximumResults > 0 && result.size() >= maximumResults) {
            break;
        }
        QString entry = iterator.next();
        if (patterns.matches(iterator.fileName())) {
            result.emplace_back(std::move(entry));
        }
    }
    return result;
}

bool maximumReached(const std::vector<Path>& result, unsigned short maximumResults)
{
    return maximumResults > 0 && result.size() >= maximumResults;
}

void findFilesLevelByLevel(const QString& directory, const NamePatterns& patterns, unsigned short maximumResults,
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
    // Read with the system's own calls, as the files are: the plug-in scans list their folders on
    // every look-up.
    const Path normalized = directory.normalized(Path::NormalizationFlags::NativeSeparators |
                                                 Path::NormalizationFlags::ExtendedLengthPrefix);
    const NamePatterns wanted(patterns);
    std::vector<Path> result;
    forEachEntryInDirectory(normalized.string(), isVisibleDirectoryEntry,
                            [&](const std::string& path, const char* name, unsigned char, int) {
                                if (wanted.matchesEverything() || wanted.matches(QString::fromUtf8(name))) {
                                    result.emplace_back(path);
                                }
                                return true;
                            });
    return result;
}

void forEachSubDirectory(const Path& directory, const std::function<void(const SubDirectoryEntry&)>& found)
{
    const Path normalized = directory.normalized(Path::NormalizationFlags::NativeSeparators |
                                                 Path::NormalizationFlags::ExtendedLengthPrefix);
    forEachEntryInDirectory(normalized.string(), isVisibleDirectoryEntry,
                            [&found](const std::string& path, const char* name, unsigned char, int listed) {
                                found(SubDirectoryEntry{path, name, listed});
                                return true;
                            });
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
    const NamePatterns wanted(patterns);
    std::vector<Path> result = findFilesInOneWalk(root, wanted, policy, maximumResults);
    if (policy == FindFilesPolicy::BreadthFirst && result.empty()) {
        findFilesLevelByLevel(root, wanted, maximumResults, result);
    }
    return result;
}

std::vector<Path> findFiles(const Path& directory, const std::string& pattern, FindFilesPolicy policy,
                            unsigned short maximumResults)
{
    return findFiles(directory, std::vector<std::string>{pattern}, policy, maximumResults);
}

std::vector<PatternMatch> findFilesByPattern(const Path& directory, const std::vector<std::string>& patterns)
{
    const NamePatterns wanted(patterns);
    std::vector<PatternMatch> result;
    forEachFileInDirectory(QString::fromStdString(directory.string()),
                           [&](const std::string& path, const QString& name, bool regularEntry) {
                               if (const auto pattern = wanted.firstMatch(name)) {
                                   result.push_back({Path(path), *pattern, regularEntry});
                               }
                               return true;
                           });
    return result;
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
