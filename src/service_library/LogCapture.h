#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::service_library {

// One line handed to the logger's back end: its priority, the logger or channel that wrote it,
// and the finished text (prefix included).
struct LogRecord {
    int priority = 0;
    std::string source;
    std::string text;
};

// Receives, while it exists, every line of at most `level` priority that any thread logs, also
// before the logger is started, and the lines of the channels it enables. Tests use it to assert
// what was logged. Thread-safe.
class LogCapture {
public:
    explicit LogCapture(int level = 8, std::vector<std::string> channels = {});
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;
    std::size_t count(std::string_view fragment) const;
    void clear();

    int level() const { return m_level; }
    bool enablesChannel(std::string_view channel) const;
    void add(LogRecord record);

private:
    const int m_level;
    const std::vector<std::string> m_channels;
    mutable std::mutex m_mutex;
    std::vector<LogRecord> m_records;
};

}  // namespace tolvan::service_library
