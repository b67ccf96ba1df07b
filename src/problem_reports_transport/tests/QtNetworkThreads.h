#pragma once

#include "test_support/PollPause.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tolvan::problem_reports_transport {

// The threads of Qt's network access managers in this process ("QNetworkAccessManager thread", as
// the system shows its first 15 characters).
inline std::size_t qtNetworkThreadCount()
{
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.starts_with("QNetworkAccessM") ? 1 : 0;
    }
    return count;
}

// Whether every such thread ends without this thread's event loop turning again, as at the
// program's exit: a thread still waiting on this one never does (false after a generous limit).
inline bool qtNetworkThreadsEnd()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (qtNetworkThreadCount() > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        tolvan::test_support::pauseBeforeNextPoll();
    }
    return true;
}

}  // namespace tolvan::problem_reports_transport
