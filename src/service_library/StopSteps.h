#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tolvan::service_library {

// What a step of the client's stop waits on, as its log line says. The stop promises to end within
// its bound whatever another program holds; its lines let that be checked in the client's own
// terms, on any machine: a step's time on the processor and off it counts whole, its wait for a
// processor (the machine's, not the client's) does not.
enum class StopWait {
    // Its own work: nothing it waits for may outlast the step.
    None,
    // The client's own threads or child processes, which keep bounds of their own (the core's
    // sub-systems ending their tasks, an executor's operations).
    OwnThreads,
    // Another program or a service (a database another program holds, the communication service, a
    // plug-in, a game, a CDN, a page): at most the step's bound.
    OtherProgram,
};

// The lines, each with the client's steady clock and the counts of the thread that logs it (its
// time on the processor, its wait for one, the pages it read in from the disk or swap), so that the
// time between two lines of one thread splits into those parts:
//   Stop: begins (the menu's quit) at 81234 ms; this thread ran 1520 ms, waited 31 ms for a processor, read 12 pages
//   in. Stop: step 'the core ends its tasks' begins, waiting on the client's threads for at most 30000 ms at ... Stop:
//   step 'the core ends its tasks' ends at ... Stop: ends at ...
// A step begun is ended on the thread that began it; steps nest.
void logStopBegins(std::string_view how);
void logStopStepBegins(std::string_view step, StopWait waits = StopWait::None,
                       std::chrono::milliseconds bound = std::chrono::milliseconds::zero());
void logStopStepEnds(std::string_view step);
void logStopEnds(std::string_view how = {});

// A step of the stop as long as the scope.
class StopStep {
public:
    explicit StopStep(std::string step, StopWait waits = StopWait::None,
                      std::chrono::milliseconds bound = std::chrono::milliseconds::zero());
    ~StopStep();
    StopStep(const StopStep&) = delete;
    StopStep& operator=(const StopStep&) = delete;

private:
    const std::string m_step;
};

}  // namespace tolvan::service_library
