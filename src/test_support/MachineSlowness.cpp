#include "test_support/MachineSlowness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace tolvan::test_support {
namespace {

constexpr std::chrono::milliseconds slownessReadInterval{20};

// The run-queue wait of the thread so far (the second count of its schedstat), or nothing where
// the thread is gone or the kernel keeps no such counts.
std::optional<std::chrono::nanoseconds> threadRunQueueWait(const std::string& schedstat)
{
    std::ifstream counts(schedstat);
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (!(counts >> running >> waiting)) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(waiting));
}

// The run-queue waits so far of the watched thread, or of every thread of the watched program.
std::map<pid_t, std::chrono::nanoseconds> runQueueWaits(pid_t watched, SlownessOf of)
{
    std::map<pid_t, std::chrono::nanoseconds> waits;
    const std::string folder = "/proc/" + std::to_string(watched);
    if (of == SlownessOf::Thread) {
        if (const auto waited = threadRunQueueWait(folder + "/schedstat")) {
            waits.emplace(watched, *waited);
        }
        return waits;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator task(folder + "/task", error), end; !error && task != end;
         task.increment(error)) {
        const std::string name = task->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (const auto waited = threadRunQueueWait(task->path().string() + "/schedstat")) {
            waits.emplace(static_cast<pid_t>(std::stol(name)), *waited);
        }
    }
    return waits;
}

}  // namespace

SlownessWatch::SlownessWatch(pid_t watched, SlownessOf of) : m_watched(watched), m_of(of)
{
    readCounts();
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        m_reader = ::gettid();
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

void SlownessWatch::readCounts() const
{
    auto waits = runQueueWaits(m_watched, m_of);
    const auto now = std::chrono::steady_clock::now();
    if (waits.empty()) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (m_begun && now <= m_lastRead) {
        // Read before the last one recorded (the watch's thread and a caller read side by side):
        // that one says more.
        return;
    }
    waits.erase(m_reader);
    if (m_begun) {
        // The longest wait of one thread since the last read, at most the time since it: a thread
        // first seen now began after that read, and all its wait is of this piece.
        std::chrono::nanoseconds longest{0};
        for (const auto& [thread, waited] : waits) {
            const auto before = m_waits.find(thread);
            const auto since = before != m_waits.end() ? waited - before->second : waited;
            longest = std::max(longest, since);
        }
        const auto taken = std::min(longest, std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_lastRead));
        m_taken += taken;
        m_pieces.push_back({m_lastRead, now, taken});
    }
    m_begun = true;
    m_lastRead = now;
    m_waits = std::move(waits);
}

std::chrono::nanoseconds SlownessWatch::starvation() const
{
    // Read now as well: the watch's own thread may itself be held off a processor on a starved
    // machine, and a wait it has not read yet would count whole.
    readCounts();
    const std::lock_guard lock(m_mutex);
    return m_taken;
}

std::chrono::nanoseconds SlownessWatch::starvationWithin(std::chrono::steady_clock::time_point from,
                                                         std::chrono::steady_clock::time_point to) const
{
    readCounts();
    const std::lock_guard lock(m_mutex);
    std::chrono::nanoseconds taken{0};
    for (const Piece& piece : m_pieces) {
        const auto begins = std::max(piece.from, from);
        const auto ends = std::min(piece.to, to);
        if (begins < ends) {
            // A piece that lies partly in the span gives at most the part of it that does.
            taken += std::min(piece.taken, std::chrono::duration_cast<std::chrono::nanoseconds>(ends - begins));
        }
    }
    return taken;
}

std::chrono::steady_clock::duration SlownessWatch::inMachineTime(std::chrono::steady_clock::duration wall) const
{
    const auto taken = std::min(std::chrono::duration_cast<std::chrono::steady_clock::duration>(starvation()),
                                std::max(wall, std::chrono::steady_clock::duration::zero()));
    const auto own = wall - taken;
    if (taken * 5 >= wall && taken > std::chrono::steady_clock::duration::zero()) {
        std::printf("[ MACHINE  ] the watched threads waited %lld ms for a processor: %lld ms of wall time count as "
                    "%lld ms of the machine's own\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(taken).count()),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(own).count()));
        std::fflush(stdout);
    }
    return own;
}

}  // namespace tolvan::test_support
