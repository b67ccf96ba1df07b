#include "test_support/MachineSlowness.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace tolvan::test_support {
namespace {

constexpr std::chrono::milliseconds slownessReadInterval{20};

// The run-queue wait of the thread so far (the second count of its schedstat), or nothing where
// the thread is gone or the kernel keeps no such counts.
std::optional<std::chrono::nanoseconds> threadRunQueueWait(pid_t thread)
{
    std::ifstream counts("/proc/" + std::to_string(thread) + "/schedstat");
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (!(counts >> running >> waiting)) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(waiting));
}

}  // namespace

SlownessWatch::SlownessWatch(pid_t thread) : m_watched(thread)
{
    readCounts();
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_ending.wait_for(lock, slownessReadInterval, [this] { return m_ended; })) {
            lock.unlock();
            readCounts();
            lock.lock();
        }
    });
}

SlownessWatch::~SlownessWatch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_ending.notify_all();
    m_thread.join();
}

void SlownessWatch::readCounts()
{
    const auto waited = threadRunQueueWait(m_watched);
    if (!waited) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (!m_begun) {
        m_begun = true;
        m_first = *waited;
    }
    m_last = *waited;
}

std::chrono::nanoseconds SlownessWatch::starvation() const
{
    const std::lock_guard lock(m_mutex);
    return m_last > m_first ? m_last - m_first : std::chrono::nanoseconds(0);
}

std::chrono::steady_clock::duration SlownessWatch::inMachineTime(std::chrono::steady_clock::duration wall) const
{
    const auto taken = std::min(std::chrono::duration_cast<std::chrono::steady_clock::duration>(starvation()),
                                std::max(wall, std::chrono::steady_clock::duration::zero()));
    const auto own = wall - taken;
    if (taken * 5 >= wall && taken > std::chrono::steady_clock::duration::zero()) {
        std::printf("[ MACHINE  ] the watched thread waited %lld ms for a processor: %lld ms of wall time count as "
                    "%lld ms of the machine's own\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(taken).count()),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(own).count()));
        std::fflush(stdout);
    }
    return own;
}

}  // namespace tolvan::test_support
