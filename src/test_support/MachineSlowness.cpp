#include "test_support/MachineSlowness.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

// The kernel's ids in a folder of /proc (its processes, or a process's threads).
std::vector<pid_t> numberedEntries(const std::string& folder)
{
    std::vector<pid_t> ids;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
            ids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return ids;
}

// The parent of a process and the signal it sends that parent at its end (its stat's 4th and 38th
// fields, counted past the name in parentheses), or nothing.
std::optional<std::pair<pid_t, int>> parentAndEndSignalOf(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(line.substr(nameEnd + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    constexpr std::size_t parentField = 4 - 3;
    constexpr std::size_t endSignalField = 38 - 3;
    if (fields.size() <= endSignalField) {
        return std::nullopt;
    }
    try {
        return std::pair{static_cast<pid_t>(std::stol(fields[parentField])), std::stoi(fields[endSignalField])};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The children of the watched program that are tasks of its own rather than programs: made by a
// clone that tells its parent nothing at its end, as the sanitizer's leak check at the program's
// exit is (it reads the program's memory from a task of its own while the program waits for it).
// A child started as a program (a game, a plug-in, any fork) ends with a signal to its parent and
// is not among them.
bool isOwnTaskOutside(pid_t process, pid_t watched)
{
    const auto parentAndSignal = parentAndEndSignalOf(process);
    return parentAndSignal && parentAndSignal->first == watched && parentAndSignal->second == 0;
}

std::vector<pid_t> ownTasksOutsideOf(pid_t watched)
{
    std::vector<pid_t> tasks;
    for (const pid_t process : numberedEntries("/proc")) {
        if (process != watched && isOwnTaskOutside(process, watched)) {
            tasks.push_back(process);
        }
    }
    return tasks;
}

// The run-queue waits so far of the watched thread, or of every thread of the watched program and
// of its tasks outside it given.
std::map<pid_t, std::chrono::nanoseconds> runQueueWaits(pid_t watched, SlownessOf of, const std::vector<pid_t>& outside)
{
    std::map<pid_t, std::chrono::nanoseconds> waits;
    const std::string folder = "/proc/" + std::to_string(watched);
    if (of == SlownessOf::Thread) {
        if (const auto waited = threadRunQueueWait(folder + "/schedstat")) {
            waits.emplace(watched, *waited);
        }
        return waits;
    }
    std::vector<pid_t> processes{watched};
    processes.insert(processes.end(), outside.begin(), outside.end());
    for (const pid_t process : processes) {
        const std::string tasks = "/proc/" + std::to_string(process) + "/task";
        for (const pid_t thread : numberedEntries(tasks)) {
            if (const auto waited = threadRunQueueWait(tasks + "/" + std::to_string(thread) + "/schedstat")) {
                waits.emplace(thread, *waited);
            }
        }
    }
    return waits;
}

// The wall time less what was taken off it (at most the wall time), said on standard output where
// the machine took a fifth or more.
std::chrono::steady_clock::duration ownOfWall(std::chrono::steady_clock::duration wall, std::chrono::nanoseconds waited)
{
    const auto taken = std::min(std::chrono::duration_cast<std::chrono::steady_clock::duration>(waited),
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

}  // namespace

SlownessWatch::SlownessWatch(pid_t watched, SlownessOf of) : m_watched(watched), m_of(of)
{
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        m_reader = ::gettid();
        m_readerKnown.notify_all();
        while (!m_ending.wait_for(lock, slownessReadInterval, [this] { return m_ended; })) {
            lock.unlock();
            readCounts();
            lock.lock();
        }
    });
    // The watch begins once its own thread is known (so that it never counts as one of the
    // program's) and has begun: its making, its wait for a processor and the caller's wait
    // meanwhile lie before anything the caller measures from here on. A read its thread made
    // meanwhile is forgotten.
    {
        std::unique_lock lock(m_mutex);
        m_readerKnown.wait(lock, [this] { return m_reader != -1; });
    }
    {
        const std::lock_guard reading(m_readMutex);
        const std::lock_guard lock(m_mutex);
        m_begun = false;
        m_firstWait.reset();
        m_threadWait = std::chrono::nanoseconds::zero();
        m_taken = std::chrono::nanoseconds::zero();
        m_pieces.clear();
    }
    try {
        readCounts();
    } catch (...) {
        // No watch is made: its thread ends first, as at the watch's end.
        {
            const std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_ending.notify_all();
        m_thread.join();
        throw;
    }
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

std::chrono::steady_clock::time_point SlownessWatch::readCounts() const
{
    // One read at a time, from the counts to the piece recorded: a read that read earlier but
    // recorded later would set the counts back, and the next piece would take a wait off twice.
    const std::lock_guard reading(m_readMutex);
    if (m_of == SlownessOf::Process) {
        // Its tasks outside it are looked for at every tenth read only, with no lock of the
        // watch's state held: that reads every process's entry. Such a task lives long enough to
        // be seen (the leak check takes a second on a free machine); its wait before it was first
        // seen is of the piece it is first seen in. Each read checks again that each is still the
        // watched program's own task, so an id the system has given to another program meanwhile
        // counts nothing of that program.
        if (m_reads++ % 10 == 0) {
            m_outside = ownTasksOutsideOf(m_watched);
        } else {
            std::erase_if(m_outside, [this](pid_t task) { return !isOwnTaskOutside(task, m_watched); });
        }
    }
    auto waits = runQueueWaits(m_watched, m_of, m_outside);
    const auto now = std::chrono::steady_clock::now();
    if (waits.empty()) {
        return now;
    }
    const std::lock_guard lock(m_mutex);
    waits.erase(m_reader);
    if (m_begun) {
        const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_lastRead);
        // Each thread's wait since the last read; a thread first seen now began after that read,
        // and all its wait is of this piece. A count below the last one read is another thread
        // under an id the system gave again: it counts nothing.
        const auto waitSince = [this](pid_t thread, std::chrono::nanoseconds waited) {
            const auto before = m_waits.find(thread);
            return before == m_waits.end()
                       ? std::optional<std::chrono::nanoseconds>()
                       : std::optional(std::max(waited - before->second, std::chrono::nanoseconds::zero()));
        };
        // The longest wait of one thread since the last read, at most the time since it.
        std::chrono::nanoseconds longest{0};
        for (const auto& [thread, waited] : waits) {
            longest = std::max(longest, waitSince(thread, waited).value_or(waited));
        }
        const auto taken = std::min(longest, span);
        m_taken += taken;
        m_pieces.push_back({m_lastRead, now, taken});
        // The kernel adds a wait to a thread's count only once the thread has a processor again,
        // so a thread held off through several reads shows the whole wait at the first read after
        // it ran, often a short piece. What this piece cannot hold of one thread's wait is one wait
        // it was in without a break until the last read, from at least that much before it: the
        // pieces of that stretch take it, each as the longest wait of one thread (never added to
        // another thread's). A thread first seen now spills nothing.
        for (const auto& [thread, waited] : waits) {
            const auto since = waitSince(thread, waited);
            if (!since || *since <= span) {
                continue;
            }
            const auto heldFrom = m_lastRead - (*since - span);
            for (auto piece = m_pieces.rbegin() + 1; piece != m_pieces.rend() && piece->to > heldFrom; ++piece) {
                const auto overlap =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(piece->to - std::max(piece->from, heldFrom));
                if (overlap > piece->taken) {
                    m_taken += overlap - piece->taken;
                    piece->taken = overlap;
                }
            }
        }
    }
    if (m_of == SlownessOf::Thread) {
        // Of one thread the wait so far is its count less the first one read, whole: pieces
        // only place it in time.
        if (const auto count = waits.find(m_watched); count != waits.end()) {
            if (!m_firstWait) {
                m_firstWait = count->second;
            }
            m_threadWait = std::max(count->second - *m_firstWait, std::chrono::nanoseconds::zero());
        }
    }
    m_begun = true;
    m_lastRead = now;
    // Merged, not replaced: a thread whose counts one read could not open keeps its last ones, and
    // is not taken for a new thread with all its wait at the next.
    for (const auto& [thread, waited] : waits) {
        m_waits[thread] = waited;
    }
    return now;
}

std::chrono::steady_clock::time_point SlownessWatch::mark() const
{
    return readCounts();
}

std::chrono::nanoseconds SlownessWatch::starvation() const
{
    // Read now as well: the watch's own thread may itself be held off a processor on a starved
    // machine, and a wait it has not read yet would count whole.
    readCounts();
    const std::lock_guard lock(m_mutex);
    return m_of == SlownessOf::Thread ? m_threadWait : m_taken;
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
    return ownOfWall(wall, starvation());
}

std::chrono::steady_clock::duration SlownessWatch::inMachineTime(std::chrono::steady_clock::time_point from,
                                                                 std::chrono::steady_clock::time_point to) const
{
    return ownOfWall(to - from, starvationWithin(from, to));
}

std::chrono::steady_clock::duration machineTimeOf(const std::function<void()>& call, SlownessOf of)
{
    const SlownessWatch watch(of == SlownessOf::Process ? ::getpid() : ::gettid(), of);
    const auto began = watch.mark();
    call();
    return watch.inMachineTime(began, watch.mark());
}

}  // namespace tolvan::test_support
