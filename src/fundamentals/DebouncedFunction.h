#pragma once

#include "fundamentals/SimpleClock.h"
#include "fundamentals/TypeSafe.h"

#include <chrono>
#include <functional>
#include <string>

namespace tolvan::fundamentals {

template <typename R>
class DebouncedFunction;

// Runs the main function at most once per window and the fallback for calls inside the window.
// Nothing is deferred: each call runs exactly one of the two, synchronously, on the calling thread.
// The first call after construction always runs the main function. Belongs to one thread at a time.
template <>
class DebouncedFunction<void> {
public:
    using Clock = SimpleClock<std::chrono::steady_clock>;
    using Function = NonNullCallable<std::function<void()>>;

    // Throws TracedError when the window is shorter than one second. The clock must outlive
    // the function.
    DebouncedFunction(std::string token, const std::chrono::seconds& window, const Clock& clock, Function function,
                      Function fallback);

    void operator()();

private:
    std::string m_token;
    bool m_firstCallPending = true;
    std::chrono::steady_clock::time_point m_lastRun;
    const Clock& m_clock;
    std::chrono::seconds m_window;
    Function m_function;
    Function m_fallback;
};

}  // namespace tolvan::fundamentals
