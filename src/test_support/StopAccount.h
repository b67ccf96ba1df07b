#pragma once

#include "test_support/MachineSlowness.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tolvan::test_support {

// How long a client's stop took in its own terms, told from the lines the stop logs of each step
// (service_library/StopSteps.h: the client's steady clock, and the logging thread's time on a
// processor, waiting for one and the pages it read in). The thread that logs the stop's beginning
// runs its chain; the time between two of its lines counts as the innermost step open there says:
//
// clang-format off
// | the span (of the chain's thread unless said)          | counts toward the bound                      | fails the case where
// |-------------------------------------------------------|----------------------------------------------|------------------------------------------
// | its own work (no step open, or a step of its own)     | its time on and off the processor; only its  | -
// |                                                       | wait for a processor is taken off            |
// | a wait on another program (a lock, a service, a       | the same                                     | the step lasted past its bound (+0.25 s),
// | plug-in, a game, a CDN, a page)                       |                                              | or the bound is past the stop's
// | a wait on the client's own threads (the core ending   | the span less the longest wait for a         | the step lasted past its bound (+0.25 s)
// | its tasks, the engine's pages closing)                | processor of any client thread in it         | in the same terms
// |                                                       | (the SlownessWatch's reads)                  |
// | the ask to the first line, the last line to the exit, | as a wait on the client's own threads (one   | a step it cut, on any thread, past its
// | the chain's last line to an end on another thread     | thread's counts never meet another's)        | bound, in the same terms
// | a step of another thread                              | nothing (it runs beside the chain)           | past its bound, as above
// | no beginning or no end of the stop logged, a step     | -                                            | always
// | begun and not ended (the process ended in it), an     |                                              |
// | end of a step not begun, a stop line not understood   |                                              |
// clang-format on
struct StopAccount {
    std::chrono::milliseconds counted{0};
    // Every row above that fails the case, one line each; none where the stop's lines hold.
    std::vector<std::string> faults;
    // The account of each span, for a failure's message.
    std::string text;
};

// The account of the stop that the client's log `logText` holds from its line `fromLine` on (the
// lines the log had before the stop was asked), asked at `asked` and seen ended at `ended`, with
// `watch` watching the client's threads meanwhile.
StopAccount accountForTheStop(const std::string& logText, std::size_t fromLine, const SlownessWatch& watch,
                              std::chrono::steady_clock::time_point asked, std::chrono::steady_clock::time_point ended);

}  // namespace tolvan::test_support
