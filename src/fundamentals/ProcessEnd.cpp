/*
 * Keeps two one-way flags, the program's consent and the start of a stop, and reports the process
 * as ending once both are set, in whichever order they came.
 */
#include "fundamentals/ProcessEnd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tolvan::fundamentals {
namespace {

// Set from a signal handler too, so lock-free by necessity.
std::atomic<bool> stopEndsTheProcess{false};
std::atomic<bool> stopBegun{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void letTheStopEndTheProcess() noexcept
{
    stopEndsTheProcess.store(true);
}

void noteTheStopBegins() noexcept
{
    stopBegun.store(true);
}

bool theProcessEnds() noexcept
{
    return stopEndsTheProcess.load() && stopBegun.load();
}

void endTheProcessAtOnce(const char* line) noexcept
{
    std::fputs(line, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no atexit handlers or static destructors and need not flush streams, hence the
    // two flushes above.
    std::_Exit(EXIT_FAILURE);
}

}  // namespace tolvan::fundamentals
