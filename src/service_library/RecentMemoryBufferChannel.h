#pragma once

#include <Poco/Channel.h>

#include <cstddef>
#include <deque>
#include <string>

namespace tolvan::service_library {

// Keeps the most recent formatted log lines (at most `capacity`, oldest first) for problem reports.
// Sits behind a formatting channel, so every message text is already a whole line. All instances
// share one process-wide mutex; safe on any thread.
class RecentMemoryBufferChannel : public Poco::Channel {
public:
    static constexpr std::size_t capacity = 49;

    void log(const Poco::Message& message) override;
    // Every line followed by "\n", oldest first.
    std::string getContents() const;

protected:
    ~RecentMemoryBufferChannel() override;

private:
    std::deque<std::string> m_lines;
};

}  // namespace tolvan::service_library
