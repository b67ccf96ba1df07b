#pragma once

#include "user_library/internals/TolvanLibraryApi.h"

#include <chrono>
#include <functional>
#include <thread>

namespace tolvan::user_library::internals::tests {

// Waits until the library lock is in the state asked for; the threads under test get there on
// their own, however slow the machine.
inline void waitForLibraryLock(const std::function<bool(const ReaderWriterGuard::State&)>& reached)
{
    while (!reached(TolvanLibraryApi::lockState())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline bool libraryLockIsFree(const ReaderWriterGuard::State& state)
{
    return state.readers == 0 && !state.writer && state.waitingReaders == 0 && state.waitingWriters == 0;
}

}  // namespace tolvan::user_library::internals::tests
