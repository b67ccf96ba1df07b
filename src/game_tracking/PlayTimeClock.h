#pragma once

#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <string>

namespace tolvan::game_tracking {

// A steady clock that runs ahead of another by the whole seconds a file holds, so that a program
// outside the client can move the time the client's play sessions count (the acceptance tests play
// a minute so without waiting one). A missing or unreadable file, or one that holds anything but a
// whole number of seconds from 0 to playTimeClockMaxAheadSeconds, puts it at the other clock's
// time. The file is read at each reading of the clock (a session reads it at its start and end).
// Any thread.
class FileMovedSteadyClock : public fundamentals::SimpleClock<std::chrono::steady_clock> {
public:
    FileMovedSteadyClock(std::string file, const fundamentals::SimpleClock<std::chrono::steady_clock>& base);

    std::chrono::steady_clock::time_point now() const override;
    // The seconds the file puts the clock ahead now.
    std::chrono::seconds ahead() const;
    const std::string& file() const { return m_file; }

private:
    const std::string m_file;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_base;
};

// The largest lead the file may give: a week.
inline constexpr long long playTimeClockMaxAheadSeconds = 7LL * 24 * 60 * 60;

// The variable that names the file of the play time clock.
inline constexpr const char* playTimeClockVariable = "TOLVAN_TEST_PLAY_CLOCK_FILE";

// The clock the client's play sessions count on when the environment names a file in
// TOLVAN_TEST_PLAY_CLOCK_FILE (said once in the log), else none: the steady clock then. Made once
// per process.
const fundamentals::SimpleClock<std::chrono::steady_clock>* playTimeClockFromEnvironment();

}  // namespace tolvan::game_tracking
