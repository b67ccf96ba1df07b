#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tolvan::operating_system {

class FileSystemNotifier;

// Runs a callback whenever one file is created, modified, renamed or removed (once per such kind
// of an event), for as long as the monitor lives. Watching starts at construction, on the calling
// thread's Qt event loop.
class FileChangeMonitor {
public:
    FileChangeMonitor(const std::string& filePath, std::function<void()> callback);
    ~FileChangeMonitor();
    FileChangeMonitor(const FileChangeMonitor&) = delete;
    FileChangeMonitor& operator=(const FileChangeMonitor&) = delete;

    const std::string& filePath() const { return m_filePath; }
    void runCallback();

private:
    std::string m_filePath;
    std::function<void()> m_callback;
    std::unique_ptr<FileSystemNotifier> m_notifier;
};

}  // namespace tolvan::operating_system
