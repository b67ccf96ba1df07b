#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::frontend_communication {

// Keeps a flood of one line out of the log: a line is written when it comes first, and again when
// it comes after its window (a second) has passed; the repeats within the window are counted and
// their number is written once the window is over, on the next line that comes or at flush(). A few
// lines are followed at a time, the oldest forgotten first. Not thread-safe: one per owner.
class RepeatedLineLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RepeatedLineLimiter(Clock clock = std::chrono::steady_clock::now,
                                 std::chrono::steady_clock::duration window = std::chrono::seconds(1));

    // The lines to write for this one, in order: the counts of ended windows, then the line itself
    // unless it repeats one written less than a window ago.
    std::vector<std::string> take(const std::string& line);
    // Whether take() would have written the line now (the first of its window); counts a repeat.
    bool admit(const std::string& line, std::vector<std::string>& counts);
    // The counts of the windows that ended; with `all`, of every window with repeats.
    std::vector<std::string> flush(bool all = false);

    // The line that tells how often a line was held back.
    static std::string countLine(const std::string& line, std::size_t repeats);

private:
    struct Followed {
        std::string line;
        std::chrono::steady_clock::time_point written;
        std::size_t repeats = 0;
    };
    void collectEnded(std::chrono::steady_clock::time_point now, bool all, std::vector<std::string>& counts);

    Clock m_clock;
    std::chrono::steady_clock::duration m_window;
    std::vector<Followed> m_followed;
};

}  // namespace tolvan::frontend_communication
