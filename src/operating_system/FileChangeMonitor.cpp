/*
 * Watches the folder that holds one file and filters the folder's events down to that file's path
 * before running the callback.
 */
#include "operating_system/FileChangeMonitor.h"

#include "operating_system/FileSystemNotifier.h"
#include "service_library/Logger.h"

#include <QFileInfo>

namespace tolvan::operating_system {

FileChangeMonitor::FileChangeMonitor(const std::string& filePath, std::function<void()> callback)
    : m_filePath(FileSystemNotifier::standardizedPath(filePath)), m_callback(std::move(callback))
{
    // An inotify watch follows an existing inode, so watching the folder also catches a file that
    // is created later or replaced by a rename.
    const std::string directory = QFileInfo(QString::fromStdString(m_filePath)).path().toStdString();
    m_notifier = std::make_unique<FileSystemNotifier>(
        std::vector<std::string>{directory}, true, [this](const std::string& path, const std::string& kind) {
            // Events of sibling files arrive here too; the comparison works because m_filePath was
            // standardised as the notifier standardises its paths.
            if (path == m_filePath &&
                (kind == "Renamed" || kind == "Modified" || kind == "Created" || kind == "Removed")) {
                service_library::Logger::Info("Monitored file at path {} was modified, running callback.", path);
                runCallback();
            }
        });
    m_notifier->startStream();
}

FileChangeMonitor::~FileChangeMonitor() = default;

void FileChangeMonitor::runCallback()
{
    if (m_callback) {
        m_callback();
    }
}

}  // namespace tolvan::operating_system
