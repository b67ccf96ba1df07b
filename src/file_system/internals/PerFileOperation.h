#pragma once

#include "file_system/FileSystemChannel.h"
#include "file_system/Path.h"
#include "service_library/Logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>

namespace tolvan::file_system::internals {

// Walks the source tree one directory at a time and hands each regular file, with its place in
// the target tree, to `operation.handleFile(file, target)`. Before a directory is entered,
// `operation.entersDirectory(directory, target)` may refuse it. `relative` names the directory
// being walked below both roots (empty at the top).
template <typename Operation>
void executePerFileOperation(const Path& sourceRoot, const Path& targetRoot, const QString& relative,
                             Operation& operation)
{
    const QString separator = QDir::separator();
    const QString sourceRootText = QString::fromStdString(sourceRoot.string());
    const QString targetRootText = QString::fromStdString(targetRoot.string());
    const QString sourceDirectory = relative.isEmpty() ? sourceRootText : sourceRootText + separator + relative;
    const QString targetDirectory = relative.isEmpty() ? targetRootText : targetRootText + separator + relative;

    QDirIterator iterator(sourceDirectory, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    while (iterator.hasNext()) {
        const Path entry(iterator.next());
        const QFileInfo info = iterator.fileInfo();
        const Path target(targetDirectory + separator + info.fileName());
        if (info.isFile()) {
            operation.handleFile(entry, target);
        } else if (info.isDir()) {
            if (operation.entersDirectory(entry, target)) {
                executePerFileOperation(sourceRoot, targetRoot,
                                        relative.isEmpty() ? info.fileName() : relative + separator + info.fileName(),
                                        operation);
            }
        } else {
            service_library::Logger::ChannelWarning(fileSystemChannel, "Skipping unhandled item '{:n}'.", entry);
        }
    }
}

}  // namespace tolvan::file_system::internals
