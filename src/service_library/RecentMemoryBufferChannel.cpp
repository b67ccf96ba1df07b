/*
 * Appends each message's text to a bounded deque and joins the deque into one string on request,
 * both under one lock.
 */
#include "service_library/RecentMemoryBufferChannel.h"

#include <Poco/Message.h>

#include <mutex>

namespace tolvan::service_library {
namespace {

std::mutex& recentMemoryBufferChannelGuard()
{
    // Function-local, so the first call constructs it, thread-safely, even during static
    // initialisation.
    static std::mutex guard;
    return guard;
}

}  // namespace

RecentMemoryBufferChannel::~RecentMemoryBufferChannel() = default;

void RecentMemoryBufferChannel::log(const Poco::Message& message)
{
    std::lock_guard lock(recentMemoryBufferChannelGuard());
    m_lines.push_back(message.getText());
    // With 49 lines held, a push makes 50 and one pop drops the oldest.
    while (m_lines.size() > capacity) {
        m_lines.pop_front();
    }
}

std::string RecentMemoryBufferChannel::getContents() const
{
    std::lock_guard lock(recentMemoryBufferChannelGuard());
    std::string contents;
    for (const auto& line : m_lines) {
        contents += line;
        contents += '\n';
    }
    return contents;
}

}  // namespace tolvan::service_library
