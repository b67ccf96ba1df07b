/*
 * Decides which log lines are written and which are only counted, using a short list of recently
 * written lines. Each call first closes the windows that have run out, turning their repeats into
 * count lines, and only then looks the new line up. New entries go to the end of the list, so its
 * front is the line followed longest.
 */
#include "frontend_communication/RepeatedLineLimiter.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tolvan::frontend_communication {

namespace {

// Enough for the few kinds of line a flood repeats; a new one beyond them forgets the oldest.
constexpr std::size_t followedLines = 16;

}  // namespace

RepeatedLineLimiter::RepeatedLineLimiter(Clock clock, std::chrono::steady_clock::duration window)
    : m_clock(std::move(clock)), m_window(window)
{
}

std::string RepeatedLineLimiter::countLine(const std::string& line, std::size_t repeats)
{
    return fmt::format("{} (and {} identical line{} within a second)", line, repeats, repeats == 1 ? "" : "s");
}

// A window runs from the moment its line was written and repeats don't extend it, so a steady
// flood still shows up once per window. With one second, a line at 0.0, 0.3, 0.9 and 1.2 s is
// written at 0.0; at 1.2 come its count of 2 and the line again.
void RepeatedLineLimiter::collectEnded(std::chrono::steady_clock::time_point now, bool all,
                                       std::vector<std::string>& counts)
{
    for (auto followed = m_followed.begin(); followed != m_followed.end();) {
        if (all || now - followed->written >= m_window) {
            if (followed->repeats > 0) {
                counts.push_back(countLine(followed->line, followed->repeats));
            }
            followed = m_followed.erase(followed);
        } else {
            ++followed;
        }
    }
}

bool RepeatedLineLimiter::admit(const std::string& line, std::vector<std::string>& counts)
{
    const auto now = m_clock();
    // Must precede the search: an entry whose window is over would otherwise swallow the line as
    // one more repeat.
    collectEnded(now, false, counts);
    const auto known = std::find_if(m_followed.begin(), m_followed.end(),
                                    [&line](const Followed& followed) { return followed.line == line; });
    if (known != m_followed.end()) {
        ++known->repeats;
        return false;
    }
    if (m_followed.size() >= followedLines) {
        // The entry pushed out still gets its count reported, or its held-back repeats would
        // vanish from the log.
        if (m_followed.front().repeats > 0) {
            counts.push_back(countLine(m_followed.front().line, m_followed.front().repeats));
        }
        m_followed.erase(m_followed.begin());
    }
    m_followed.push_back(Followed{line, now, 0});
    return true;
}

std::vector<std::string> RepeatedLineLimiter::take(const std::string& line)
{
    std::vector<std::string> lines;
    if (admit(line, lines)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> RepeatedLineLimiter::flush(bool all)
{
    std::vector<std::string> counts;
    collectEnded(m_clock(), all, counts);
    return counts;
}

}  // namespace tolvan::frontend_communication
