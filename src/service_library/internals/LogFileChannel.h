#pragma once

#include <Poco/Channel.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace tolvan::service_library::internals {

// Writes each message text as one line to a log file, rotating it by size into numbered archives
// ("<path>.0" newest) and keeping a fixed number of them.
//
// Several processes may write one log (a start that hands its arguments to the running client
// writes beside it). Each holds a shared lock on the file while it has it open, and a process
// rotates the file only when it alone has it open (the lock taken exclusively), so that the file
// at the path stays the one the running client writes: a start never archives it from under the
// client, and the client rotates it once the start has ended.
//
// The file is opened without following a symbolic link: a link found at the path (also a dangling
// one) is replaced by a new regular file, and anything else that is not a regular file is refused.
// Files are created 0644. Every line goes straight to the file (no buffer to lose at a crash); a
// line that was cut short (the file of a killed process, a write that a full disk ended) is ended
// before the next one is written, so that every line starts on a line of its own.
// Safe on any thread.
class LogFileChannel : public Poco::Channel {
public:
    // At least one archive is kept and the rotation size is at least one megabyte.
    LogFileChannel(std::string path, std::uint32_t maxArchives, std::uint32_t maxSizeMegabytes);

    // Opens the file unless it is open; throws Poco::OpenFileException when it cannot.
    void open() override;
    void close() override;
    // Throws a Poco::FileException when the file cannot be opened or written.
    void log(const Poco::Message& message) override;

    const std::string& path() const { return m_path; }
    // Whether the open file has the log file mode (0644), set at opening where needed.
    bool hasLogFileMode() const;

protected:
    ~LogFileChannel() override;

private:
    // Opens the path, again when another process rotated the file between opening and locking.
    void openLocked();
    void openPathLocked();
    bool pathNamesOpenFileLocked() const;
    // Takes the file's lock exclusively when no other process has the file open.
    bool mayRotateLocked();
    void rotateLocked();
    void removeArchivesFromLocked(std::uint32_t first);
    std::string archivePath(std::uint32_t number) const;

    const std::string m_path;
    const std::uint32_t m_maxArchives;
    const std::uint64_t m_maxSize;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    // The size at which the next rotation is tried.
    std::uint64_t m_rotateAt;
    bool m_hasLogFileMode = false;
    // Whether the file ends with a complete line (or is empty).
    bool m_atLineStart = true;
};

}  // namespace tolvan::service_library::internals
