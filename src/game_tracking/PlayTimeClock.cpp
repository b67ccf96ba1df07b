/*
 * Adds a lead read from a file to a base clock, and hands out one such clock per process when the
 * environment names the file. now() calls ahead() each time, so a changed file takes effect at the
 * next reading.
 */
#include "game_tracking/PlayTimeClock.h"

#include "fundamentals/StdChronoClock.h"
#include "service_library/Logger.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

namespace tolvan::game_tracking {

using service_library::Logger;

FileMovedSteadyClock::FileMovedSteadyClock(std::string file,
                                           const fundamentals::SimpleClock<std::chrono::steady_clock>& base)
    : m_file(std::move(file)), m_base(base)
{
}

std::chrono::steady_clock::time_point FileMovedSteadyClock::now() const
{
    return m_base.now() + ahead();
}

std::chrono::seconds FileMovedSteadyClock::ahead() const
{
    std::ifstream stream(m_file, std::ios::binary);
    if (!stream) {
        return std::chrono::seconds(0);
    }
    // A few digits and a line feed at most; anything longer is no count of seconds.
    char buffer[32] = {};
    // A file shorter than the buffer puts the stream in a failed state, yet gcount() still gives
    // the number of bytes read.
    stream.read(buffer, sizeof buffer);
    std::string_view text(buffer, static_cast<std::size_t>(stream.gcount()));
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number has to take up the whole text: '90' with one line feed gives 90 seconds, while
    // '90s', '-5' and '604801' each give 0.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > playTimeClockMaxAheadSeconds) {
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(seconds);
}

const fundamentals::SimpleClock<std::chrono::steady_clock>* playTimeClockFromEnvironment()
{
    // Built at the first call, a null result included, so later changes of the variable have no
    // effect; the static keeps ownership of the clock behind the returned pointer.
    static const std::unique_ptr<const FileMovedSteadyClock> clock =
        []() -> std::unique_ptr<const FileMovedSteadyClock> {
        const char* file = std::getenv(playTimeClockVariable);
        if (file == nullptr || *file == '\0') {
            return nullptr;
        }
        Logger::Info("Play time is counted on a clock that the file '{}' moves ({}).", file, playTimeClockVariable);
        return std::make_unique<const FileMovedSteadyClock>(file, fundamentals::stdChronoClock);
    }();
    return clock.get();
}

}  // namespace tolvan::game_tracking
