/*
 * Ends a test program that is about to run out of time, after printing what the case was waiting
 * for. A listener appended while the program's static objects are initialised starts a thread at
 * each case's start, given a long enough limit, and stops it at the case's end. Meanwhile
 * noteCaseWait records the current wait and its log, under the mutex that the thread also holds
 * when it reads them.
 */
#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace tolvan::test_support::run_acceptance {
namespace {

// Time left between the watchdog's words and CTest's end of the program.
constexpr std::chrono::seconds caseWatchdogMargin{20};

// One per test program: started and stopped with each case by the test runner's events.
class CaseWatchdog : public testing::EmptyTestEventListener {
public:
    static CaseWatchdog& instance()
    {
        // Made with new and not deleted here, because the test runner deletes the listeners it
        // owns; a plain static object would be destroyed twice.
        static CaseWatchdog* watchdog = new CaseWatchdog;
        return *watchdog;
    }

    void note(const std::string& what, const std::filesystem::path& log)
    {
        const std::lock_guard lock(m_mutex);
        m_waitingFor = what;
        // An empty path keeps the log noted earlier in the case, so a wait without a log of its
        // own still ends with that one's last lines.
        if (!log.empty()) {
            m_log = log;
        }
    }

    void OnTestStart(const testing::TestInfo& info) override
    {
        const char* seconds = std::getenv("TOLVAN_CASE_SECONDS");
        const long limit = seconds != nullptr ? std::strtol(seconds, nullptr, 10) : 0;
        // A variable that is unset or not a number gives 0 and so no watchdog. A limit of 20 s or
        // less leaves no time before the margin.
        if (limit <= caseWatchdogMargin.count()) {
            return;
        }
        // With a limit of 120 s the deadline lies 100 s after the start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit) - caseWatchdogMargin;
        {
            const std::lock_guard lock(m_mutex);
            // Set before the thread starts, or its wait would find the case already over and
            // return at once.
            m_running = true;
            m_waitingFor = "nothing of the run's (the case's own steps)";
            m_log.clear();
        }
        m_thread = std::thread([this, deadline, limit, name = std::string(info.test_suite_name()) + "." + info.name()] {
            std::unique_lock lock(m_mutex);
            // The condition covers false wakeups and a case that ended before this wait began.
            // Only a deadline reached with the case still running goes on below, with the mutex
            // held again, so a new note cannot change the texts while they are printed.
            if (m_ended.wait_until(lock, deadline, [this] { return !m_running; })) {
                return;
            }
            std::fprintf(stderr, "\n%s has run for %ld s of its %ld s: it gave up while waiting for %s.\n",
                         name.c_str(), static_cast<long>(limit - caseWatchdogMargin.count()), limit,
                         m_waitingFor.c_str());
            if (!m_log.empty()) {
                std::deque<std::string> tail;
                std::ifstream stream(m_log);
                for (std::string line; std::getline(stream, line);) {
                    tail.push_back(line);
                    // Keeps the last 30 lines while reading, however long the log is.
                    if (tail.size() > 30) {
                        tail.pop_front();
                    }
                }
                std::fprintf(stderr, "The end of %s:\n", m_log.c_str());
                for (const std::string& line : tail) {
                    std::fprintf(stderr, "%s\n", line.c_str());
                }
            }
            std::fflush(stderr);
            // Leaves without destructors or exit handlers, which could hang or crash while the
            // stuck case still runs in its own thread. It need not flush streams either, hence the
            // flush before it.
            std::_Exit(1);
        });
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_ended.notify_all();
        // The mutex is free again by now, as the thread needs it to wake up and return. A case
        // without a limit started no thread, so there is nothing to join.
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_running = false;
    std::string m_waitingFor;
    std::filesystem::path m_log;
    std::thread m_thread;
};

// The test runner owns its listeners once they are appended.
[[maybe_unused]] const bool caseWatchdogAppended = [] {
    testing::UnitTest::GetInstance()->listeners().Append(&CaseWatchdog::instance());
    return true;
}();

}  // namespace

void noteCaseWait(const std::string& what, const std::filesystem::path& log)
{
    CaseWatchdog::instance().note(what, log);
}

}  // namespace tolvan::test_support::run_acceptance
