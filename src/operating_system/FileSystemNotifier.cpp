/*
 * Turns inotify records into callback calls. Starting a stream opens one inotify descriptor, adds
 * a watch per path and lets a Qt socket notifier trigger delivery; delivery first drains the
 * descriptor into a list and then calls the callback for each kind of each event. Changing the
 * observed paths stops the stream and builds a new one. A callback may itself stop or restart the
 * stream, which is why delivery works on its own list and m_delivering guards the teardown.
 */
#include "operating_system/FileSystemNotifier.h"

#include "error_handling/TracedError.h"
#include "operating_system/internals/FileSystemEventKinds.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <QDir>
#include <QSocketNotifier>
#include <QString>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace tolvan::operating_system {

using service_library::Logger;

namespace {

struct Event {
    std::string path;
    std::uint32_t kinds;
};

// Uses lstat so that the link itself is examined, not its target. A path that no longer exists, as
// after a removal, counts as no symlink.
bool isSymlink(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

// One inotify instance watching the notifier's paths, read when the thread's event loop sees it
// readable.
class FileSystemNotifier::Stream {
public:
    explicit Stream(int descriptor) : descriptor(descriptor) {}
    // The socket notifier must go before the descriptor is closed, or Qt would go on polling a
    // closed or reused number.
    ~Stream()
    {
        if (notifier) {
            notifier->setEnabled(false);
        }
        notifier.reset();
        ::close(descriptor);
    }

    std::vector<Event> readEvents()
    {
        std::vector<Event> events;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(descriptor, buffer, sizeof(buffer));
            // The descriptor is non-blocking, so an empty queue makes read fail at once, which
            // ends the loop instead of stalling the event loop.
            if (length <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset < length;) {
                inotify_event header{};
                std::memcpy(&header, buffer + offset, sizeof(header));
                const char* name = buffer + offset + sizeof(inotify_event);
                // Records vary in length: the fixed header is followed by header.len bytes of
                // padded name. With a 16-byte header and len 16, the next record starts 32 bytes
                // on.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + header.len);
                const auto watched = watches.find(header.wd);
                // The kernel has dropped this watch, for instance because the watched path was
                // deleted, so its entry goes and nothing is reported.
                if ((header.mask & IN_IGNORED) != 0) {
                    if (watched != watches.end()) {
                        watches.erase(watched);
                    }
                    continue;
                }
                // A queue overflow belongs to no watch, so it is let through with an empty path;
                // other records without a known watch are dropped.
                if (watched == watches.end() && (header.mask & IN_Q_OVERFLOW) == 0) {
                    continue;
                }
                const std::string root = watched != watches.end() ? watched->second : std::string();
                const bool aboutWatchedPath = header.len == 0 || name[0] == '\0';
                // Root "/srv" and name "a" give "/srv/a"; root "/" gives "/a", without a doubled
                // slash.
                const std::string path = aboutWatchedPath ? root : (root == "/" ? "/" : root + "/") + name;
                const std::uint32_t kinds = internals::eventKindsOf(header.mask, aboutWatchedPath, isSymlink(path));
                if (kinds != 0) {
                    events.push_back({path, kinds});
                }
            }
        }
        return events;
    }

    const int descriptor;
    // Maps each watch descriptor to its path, since inotify records carry only the number and the
    // entry's name.
    std::map<int, std::string> watches;
    std::unique_ptr<QSocketNotifier> notifier;
};

FileSystemNotifier::FileSystemNotifier(const std::vector<std::string>& paths, bool captureFileEvents, Callback block)
    : m_fileEvents(captureFileEvents), m_block(std::move(block))
{
    for (const std::string& path : paths) {
        m_paths.push_back(standardizedPath(path));
    }
}

// Unlike destroyStream(), this drops events still pending, so no callback runs during destruction.
FileSystemNotifier::~FileSystemNotifier()
{
    m_stream.reset();
}

std::string FileSystemNotifier::standardizedPath(const std::string& path)
{
    std::string expanded = path;
    // With the home folder "/home/u", "~/logs/" becomes "/home/u/logs". A form such as "~other" is
    // not expanded.
    if (expanded == "~" || expanded.starts_with("~/")) {
        expanded = ApplicationEnvironment::homePath() + expanded.substr(1);
    }
    return QDir::cleanPath(QString::fromStdString(expanded)).toStdString();
}

bool FileSystemNotifier::createStream()
{
    if (m_paths.empty()) {
        return false;
    }
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        Logger::Warning("Cannot create a file system event stream. Error Code: {}", errno);
        return false;
    }
    auto stream = std::make_unique<Stream>(descriptor);
    const std::uint32_t mask =
        IN_DELETE_SELF | IN_MOVE_SELF |
        (m_fileEvents ? IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO : 0U);
    for (const std::string& path : m_paths) {
        const int watch = ::inotify_add_watch(descriptor, path.c_str(), mask);
        // A path that cannot be watched is skipped and the others go on, so a true result does not
        // mean that every path is watched.
        if (watch < 0) {
            Logger::Warning("Cannot watch the path '{}'. Error Code: {}", path, errno);
            continue;
        }
        // Two paths that lead to the same inode share one watch number, and events then carry the
        // later path.
        stream->watches[watch] = path;
    }
    stream->notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    // The socket notifier is also the context object, so the connection ends with it.
    QObject::connect(stream->notifier.get(), &QSocketNotifier::activated, stream->notifier.get(),
                     [this] { deliverPendingEvents(); });
    m_stream = std::move(stream);
    return true;
}

bool FileSystemNotifier::startStream()
{
    return createStream();
}

void FileSystemNotifier::destroyStream()
{
    if (!m_stream) {
        return;
    }
    // During a delivery the events already read are still being handed out by the outer call, so
    // no second delivery is started from here.
    if (!m_delivering) {
        deliverPendingEvents();
    }
    std::unique_ptr<Stream> stream = std::move(m_stream);
    // The flag is tested first because a callback run by the delivery above may already have
    // stopped the stream, leaving this pointer null.
    if (m_delivering && stream->notifier) {
        // The notifier is the sender of the signal being handled: it goes once the handler returns.
        stream->notifier->setEnabled(false);
        stream->notifier.release()->deleteLater();
    }
}

void FileSystemNotifier::deliverPendingEvents()
{
    if (!m_stream) {
        return;
    }
    const std::vector<Event> events = m_stream->readEvents();
    // Only the outermost delivery clears the flag; a nested one, as from an event loop run inside
    // a callback, leaves it set.
    const bool outer = !m_delivering;
    m_delivering = true;
    for (const Event& event : events) {
        for (const internals::EventKind& kind : internals::eventKinds) {
            if ((event.kinds & kind.bit) == 0) {
                continue;
            }
            Logger::Debug("File system event triggered with type {} for path {}.", kind.name, event.path);
            if (m_block) {
                m_block(event.path, std::string(kind.name));
            }
        }
    }
    if (outer) {
        m_delivering = false;
    }
}

bool FileSystemNotifier::addPathToObserving(const std::string& path)
{
    const std::string standardized = standardizedPath(path);
    if (m_stream && std::find(m_paths.begin(), m_paths.end(), standardized) != m_paths.end()) {
        Logger::Warning("Path '{}' already observed and cannot be added.", standardized);
        return false;
    }
    // Stopping first delivers what is pending under the old list. The restart then starts a stream
    // even if none was running.
    destroyStream();
    m_paths.push_back(standardized);
    startStream();
    return true;
}

bool FileSystemNotifier::removePathFromObserving(const std::string& path)
{
    if (!m_stream) {
        throw error_handling::TracedError(
            "FileSystemNotifier stream not created: Stream needs to be created first before a path can be removed.");
    }
    const std::string standardized = standardizedPath(path);
    const auto position = std::find(m_paths.begin(), m_paths.end(), standardized);
    if (position == m_paths.end()) {
        Logger::Warning("Path '{}' was not observed and cannot be remove.", standardized);
        return false;
    }
    // Erasing comes before the stop, whose callbacks could change m_paths and invalidate the
    // position. Pending events of the removed path are still delivered.
    m_paths.erase(position);
    destroyStream();
    // After the last path is removed nothing starts, so hasStream() is false and a further removal
    // throws.
    startStream();
    return true;
}

}  // namespace tolvan::operating_system
