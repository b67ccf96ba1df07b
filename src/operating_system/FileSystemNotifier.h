#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::operating_system {

// Watches a changing list of paths and hands every event to its callback as the changed path and
// the name of the event kind ("Created", "Removed", "Root", ...), one call per kind, on the thread
// that started the stream (it needs that thread's Qt event loop). Only this notifier's own paths
// reach its callback. Without file events only changes of the watched paths themselves ("Root")
// and of the volume are reported. Not synchronised: start, change and stop it on one thread.
class FileSystemNotifier {
public:
    using Callback = std::function<void(const std::string& path, const std::string& kind)>;

    // Stores the paths (expanded and standardised), the flag and the callback; starts nothing.
    FileSystemNotifier(const std::vector<std::string>& paths, bool captureFileEvents, Callback block);
    ~FileSystemNotifier();
    FileSystemNotifier(const FileSystemNotifier&) = delete;
    FileSystemNotifier& operator=(const FileSystemNotifier&) = delete;

    // False when there is nothing to watch.
    bool startStream();
    // Delivers the pending events, then stops watching.
    void destroyStream();
    bool createStream();
    bool hasStream() const { return m_stream != nullptr; }

    // Adds a path and restarts; false (and a warning) when it is already watched.
    bool addPathToObserving(const std::string& path);
    // Removes a path and restarts; false (and a warning) when it is not watched. Throws TracedError
    // when no stream exists.
    bool removePathFromObserving(const std::string& path);

    const std::vector<std::string>& paths() const { return m_paths; }
    void setPaths(std::vector<std::string> paths) { m_paths = std::move(paths); }
    bool fileEvents() const { return m_fileEvents; }
    void setFileEvents(bool fileEvents) { m_fileEvents = fileEvents; }
    const Callback& block() const { return m_block; }
    void setBlock(Callback block) { m_block = std::move(block); }

    // A leading "~" becomes the home folder; ".", ".." and redundant or trailing separators go.
    static std::string standardizedPath(const std::string& path);

private:
    class Stream;
    void deliverPendingEvents();

    std::unique_ptr<Stream> m_stream;
    bool m_fileEvents;
    std::vector<std::string> m_paths;
    Callback m_block;
    bool m_delivering = false;
};

}  // namespace tolvan::operating_system
