#include "service_library/StopSteps.h"

#include "service_library/Logger.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace tolvan::service_library {
namespace {

struct StopThreadCounts {
    long long ranMs = 0;
    long long waitedMs = 0;
    long long pagesReadIn = 0;
};

// The calling thread's counts as the kernel keeps them (schedstat: time on a processor and time
// ready for one, in ns; stat: its major faults, the pages read in from the disk or swap). Left at
// zero where unreadable: a stop's time then counts whole.
StopThreadCounts stopThreadCounts()
{
    StopThreadCounts counts;
    long long ranNs = 0;
    long long waitedNs = 0;
    if (std::ifstream schedstat("/proc/thread-self/schedstat"); schedstat >> ranNs >> waitedNs) {
        counts.ranMs = ranNs / 1000000;
        counts.waitedMs = waitedNs / 1000000;
    }
    std::ifstream statFile("/proc/thread-self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The fields after the name, which may hold spaces and parentheses: the major faults are the
    // tenth of them (state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt).
    if (const auto nameEnd = stat.rfind(')'); nameEnd != std::string::npos) {
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string field;
        for (int index = 0; index < 10 && fields >> field; ++index) {
            if (index == 9) {
                counts.pagesReadIn = std::atoll(field.c_str());
            }
        }
    }
    return counts;
}

void logStopLine(const std::string& event)
{
    const auto counts = stopThreadCounts();
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    Logger::Info("Stop: {} at {} ms; this thread ran {} ms, waited {} ms for a processor, read {} pages in.", event,
                 now, counts.ranMs, counts.waitedMs, counts.pagesReadIn);
}

const char* stopWaitText(StopWait waits)
{
    switch (waits) {
    case StopWait::OwnThreads:
        return "waiting on the client's threads";
    case StopWait::OtherProgram:
        return "waiting on another program";
    case StopWait::None:
        break;
    }
    return "its own work";
}

}  // namespace

void logStopBegins(std::string_view how)
{
    logStopLine(fmt::format("begins ({})", how));
}

void logStopStepBegins(std::string_view step, StopWait waits, std::chrono::milliseconds bound)
{
    if (waits == StopWait::None) {
        logStopLine(fmt::format("step '{}' begins, its own work", step));
        return;
    }
    logStopLine(fmt::format("step '{}' begins, {} for at most {} ms", step, stopWaitText(waits), bound.count()));
}

void logStopStepEnds(std::string_view step)
{
    logStopLine(fmt::format("step '{}' ends", step));
}

void logStopEnds(std::string_view how)
{
    logStopLine(how.empty() ? std::string("ends") : fmt::format("ends ({})", how));
}

StopStep::StopStep(std::string step, StopWait waits, std::chrono::milliseconds bound) : m_step(std::move(step))
{
    logStopStepBegins(m_step, waits, bound);
}

StopStep::~StopStep()
{
    logStopStepEnds(m_step);
}

}  // namespace tolvan::service_library
