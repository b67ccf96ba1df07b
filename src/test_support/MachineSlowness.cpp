#include "test_support/MachineSlowness.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace tolvan::test_support {
namespace {

// Longer than a scheduler's slice and the head start it gives a thread that slept: the piece
// measures the share of a core a busy thread gets, not how soon a waking one runs.
constexpr std::chrono::milliseconds slownessPiece{20};
constexpr std::chrono::milliseconds slownessInterval{200};
constexpr double slownessMost = 10.0;

std::chrono::nanoseconds slownessThreadProcessorTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

SlownessWatch::SlownessWatch()
{
    workAPiece();
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_ending.wait_for(lock, slownessInterval, [this] { return m_ended; })) {
            lock.unlock();
            workAPiece();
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

void SlownessWatch::workAPiece()
{
    const auto wallBegun = std::chrono::steady_clock::now();
    const auto processorBegun = slownessThreadProcessorTime();
    auto processor = processorBegun;
    // Work that only the processor ends: no wait for anything but the scheduler.
    volatile unsigned long long sum = 0;
    while (processor - processorBegun < slownessPiece) {
        for (int step = 0; step < 1000; ++step) {
            sum = sum + static_cast<unsigned long long>(step);
        }
        processor = slownessThreadProcessorTime();
    }
    const auto wall = std::chrono::steady_clock::now() - wallBegun;
    const std::lock_guard lock(m_mutex);
    m_wall += std::chrono::duration_cast<std::chrono::nanoseconds>(wall);
    m_processor += processor - processorBegun;
}

double SlownessWatch::slowness() const
{
    const std::lock_guard lock(m_mutex);
    if (m_processor.count() <= 0) {
        return 1.0;
    }
    const double ratio = static_cast<double>(m_wall.count()) / static_cast<double>(m_processor.count());
    return std::clamp(ratio, 1.0, slownessMost);
}

std::chrono::steady_clock::duration SlownessWatch::inMachineTime(std::chrono::steady_clock::duration wall) const
{
    const double factor = slowness();
    const auto own = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::chrono::steady_clock::period>(static_cast<double>(wall.count()) / factor));
    if (factor >= 1.2) {
        std::printf("[ MACHINE  ] a fixed piece of work took %.1f times its processor time meanwhile: %lld ms of wall "
                    "time count as %lld ms of the machine's own\n",
                    factor, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(own).count()));
        std::fflush(stdout);
    }
    return own;
}

}  // namespace tolvan::test_support
