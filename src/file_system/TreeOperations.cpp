/*
 * Applies one of two operations, a move or a delete, to a source tree and the matching places of a
 * target tree. The walk itself is done by internals::executePerFileOperation; the classes here
 * only supply its decisions, entersDirectory for a directory pair and handleFile for a file pair.
 * Neither operation object changes while it is used. A std::exception that leaves the walk becomes
 * a DirectoryError that names the source and carries the original.
 */
#include "file_system/TreeOperations.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/internals/PerFileOperation.h"

#include <fmt/format.h>

namespace tolvan::file_system {

namespace {

using service_library::Logger;

class MoveOperation {
public:
    explicit MoveOperation(bool replace) : m_replace(replace) {}

    bool entersDirectory(const Path& directory, const Path& target) const
    {
        // Only a file in the way blocks a directory. An existing target directory is entered, so
        // the two trees merge and conflicts are settled file by file in handleFile.
        if (!m_replace && fileExists(target)) {
            Logger::ChannelInfo(fileSystemChannel,
                                "Skipping moving contents of directory '{:n}', because a file already exists in the "
                                "target location ({:n}) and replacing is disallowed.",
                                directory, target);
            return false;
        }
        return true;
    }

    void handleFile(const Path& file, const Path& target) const
    {
        // Wider than the fileExists check for directories: a directory at the target place also
        // keeps the file in the source.
        if (!m_replace && pathExists(target)) {
            Logger::ChannelInfo(fileSystemChannel,
                                "Skipping moving file '{:n}', because it would replace '{:n}', which is disallowed.",
                                file, target);
            return;
        }
        moveFileOrDirectory(file, target);
    }

private:
    bool m_replace;
};

class DeleteOperation {
public:
    static bool entersDirectory(const Path&, const Path&) { return true; }

    static void handleFile(const Path&, const Path& target)
    {
        // False for a missing target and for a directory, so a source file without a counterpart
        // is passed over without an error.
        if (QFileInfo(QString::fromStdString(target.string())).isFile()) {
            deleteFile(target);
        }
    }
};

}  // namespace

void moveDirectoryContents(const Path& source, const Path& target, const ShouldReplace& replace)
{
    Logger::ChannelInfo(fileSystemChannel, "Moving directory contents from '{:n}' to '{:n}'. Files will{} be replaced.",
                        source, target, replace ? "" : " not");
    try {
        // StrongBool converts to bool only explicitly, hence the cast; the conditional in the log
        // call above converts by itself.
        MoveOperation operation(static_cast<bool>(replace));
        internals::executePerFileOperation(source, target, QString(), operation);
    } catch (const std::exception& e) {
        throw DirectoryError(
            source, fmt::format("Could not move directory contents from '{:n}' to '{:n}'.", source, target), e);
    }
}

void deleteCorrespondingDirectoryFiles(const Path& source, const Path& target)
{
    Logger::ChannelInfo(fileSystemChannel, "Deleting corresponding directory files found in '{:n}' from '{:n}'.",
                        source, target);
    try {
        DeleteOperation operation;
        internals::executePerFileOperation(source, target, QString(), operation);
    } catch (const std::exception& e) {
        throw DirectoryError(
            source,
            fmt::format("Could not delete corresponding directory files found in '{:n}' from '{:n}'.", source, target),
            e);
    }
}

}  // namespace tolvan::file_system
