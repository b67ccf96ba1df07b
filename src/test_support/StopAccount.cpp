#include "test_support/StopAccount.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::test_support {
namespace {

using std::chrono::milliseconds;
using SteadyPoint = std::chrono::steady_clock::time_point;

// A wait's bound is kept where the step lasted at most this much past it: the thread that waits
// wakes up and logs after its bound's end.
constexpr milliseconds stopBoundLeeway{250};
// The stop's own bound: no wait on another program may be allowed longer than it.
constexpr milliseconds stopPromisedBound{5000};

enum class StopSpanKind { OwnWork, OtherProgram, OwnThreads };

const char* stopSpanKindText(StopSpanKind kind)
{
    switch (kind) {
    case StopSpanKind::OtherProgram:
        return "a wait on another program";
    case StopSpanKind::OwnThreads:
        return "a wait on the client's threads";
    case StopSpanKind::OwnWork:
        break;
    }
    return "its own work";
}

// One line of the stop, as the client logged it.
struct StopLine {
    std::string thread;
    std::string event;
    std::int64_t at = 0;
    std::int64_t ran = 0;
    std::int64_t waited = 0;
    std::int64_t pagesReadIn = 0;
};

struct OpenStopStep {
    std::string name;
    StopSpanKind kind = StopSpanKind::OwnWork;
    milliseconds bound{0};
    StopLine began;
};

SteadyPoint stopSteadyPoint(std::int64_t at)
{
    return SteadyPoint(std::chrono::duration_cast<std::chrono::steady_clock::duration>(milliseconds(at)));
}

std::int64_t stopMs(std::chrono::nanoseconds duration)
{
    return std::chrono::duration_cast<milliseconds>(duration).count();
}

std::vector<StopLine> stopLinesOf(const std::string& logText, std::size_t fromLine, std::vector<std::string>& faults)
{
    static const std::regex pattern(R"(\[TID (0x[0-9a-fA-F]+)\].*?\]: Stop: (.*) at (\d+) ms; this thread ran (\d+) )"
                                    R"(ms, waited (\d+) ms for a processor, read (\d+) pages in\.\s*$)");
    std::vector<StopLine> lines;
    std::istringstream text(logText);
    std::string line;
    for (std::size_t index = 0; std::getline(text, line); ++index) {
        if (index < fromLine || line.find("]: Stop: ") == std::string::npos) {
            continue;
        }
        std::smatch match;
        if (!std::regex_search(line, match, pattern)) {
            faults.push_back("a line of the stop not understood: " + line);
            continue;
        }
        lines.push_back(StopLine{match[1].str(), match[2].str(), std::stoll(match[3].str()), std::stoll(match[4].str()),
                                 std::stoll(match[5].str()), std::stoll(match[6].str())});
    }
    return lines;
}

// The account of a client's stop, line by line.
class StopAccountant {
public:
    StopAccountant(const SlownessWatch& watch, StopAccount& account) : m_watch(watch), m_account(account) {}

    // A span of the chain's thread from `from` to `to`, as `kind` counts it.
    void countSpan(const StopLine& from, const StopLine& to, StopSpanKind kind, const std::string& step)
    {
        const std::int64_t wall = std::max<std::int64_t>(0, to.at - from.at);
        // A thread's counts compare with its own only: a span that ends on another thread (the
        // end at once of an executor's thread) is told in the watch's terms.
        const bool oneThread = from.thread == to.thread;
        const std::int64_t ran = oneThread ? std::max<std::int64_t>(0, to.ran - from.ran) : 0;
        const std::int64_t waited = oneThread ? std::clamp<std::int64_t>(to.waited - from.waited, 0, wall) : 0;
        const std::int64_t pages = oneThread ? std::max<std::int64_t>(0, to.pagesReadIn - from.pagesReadIn) : 0;
        const std::int64_t counted =
            kind == StopSpanKind::OwnThreads || !oneThread ? wall - starvedIn(from.at, to.at, wall) : wall - waited;
        m_account.counted += milliseconds(counted);
        std::ostringstream line;
        line << "  " << counted << " ms of " << wall << " ms, " << stopSpanKindText(kind)
             << (step.empty() ? std::string() : " '" + step + "'") << ": ran " << ran << " ms, waited " << waited
             << " ms for a processor, off it " << std::max<std::int64_t>(0, wall - ran - waited) << " ms, " << pages
             << " pages read in\n";
        m_account.text += line.str();
    }

    // A span outside the stop's lines (the ask to the first, the last to the exit), in the terms
    // of a wait on the client's own threads.
    void countOutside(SteadyPoint from, SteadyPoint to, const char* what)
    {
        if (to <= from) {
            return;
        }
        const std::int64_t wall = stopMs(to - from);
        const std::int64_t starved = std::min(wall, stopMs(m_watch.starvationWithin(from, to)));
        m_account.counted += milliseconds(wall - starved);
        m_account.text += "  " + std::to_string(wall - starved) + " ms of " + std::to_string(wall) + " ms, " + what +
                          " (less " + std::to_string(starved) +
                          " ms of the client's threads waiting for a processor)\n";
    }

    // A step that ended at `ended`: whether it kept its bound.
    void checkBound(const OpenStopStep& step, const StopLine& ended)
    {
        if (step.kind == StopSpanKind::OwnWork) {
            return;
        }
        const std::int64_t wall = std::max<std::int64_t>(0, ended.at - step.began.at);
        const std::int64_t lasted = step.kind == StopSpanKind::OwnThreads || ended.thread != step.began.thread
                                        ? wall - starvedIn(step.began.at, ended.at, wall)
                                        : wall - std::clamp<std::int64_t>(ended.waited - step.began.waited, 0, wall);
        if (lasted > (step.bound + stopBoundLeeway).count()) {
            m_account.faults.push_back("the step '" + step.name + "' (" + stopSpanKindText(step.kind) + ") lasted " +
                                       std::to_string(lasted) + " ms, past its bound of " +
                                       std::to_string(step.bound.count()) + " ms");
        }
        if (step.kind == StopSpanKind::OtherProgram && step.bound > stopPromisedBound) {
            m_account.faults.push_back("the step '" + step.name + "' may wait on another program for " +
                                       std::to_string(step.bound.count()) + " ms, past the stop's bound");
        }
    }

private:
    std::int64_t starvedIn(std::int64_t from, std::int64_t to, std::int64_t wall) const
    {
        return std::min(wall, stopMs(m_watch.starvationWithin(stopSteadyPoint(from), stopSteadyPoint(to))));
    }

    const SlownessWatch& m_watch;
    StopAccount& m_account;
};

// The step a line begins, where it begins one.
std::optional<OpenStopStep> stopStepBegun(const StopLine& line)
{
    static const std::regex begins(
        R"(step '(.*)' begins, (its own work|waiting on another program|waiting on the client's threads)(?: for at most (\d+) ms)?)");
    std::smatch match;
    if (!std::regex_match(line.event, match, begins)) {
        return std::nullopt;
    }
    OpenStopStep step;
    step.name = match[1].str();
    const std::string kind = match[2].str();
    step.kind = kind == "its own work"                 ? StopSpanKind::OwnWork
                : kind == "waiting on another program" ? StopSpanKind::OtherProgram
                                                       : StopSpanKind::OwnThreads;
    step.bound = milliseconds(match[3].matched ? std::stoll(match[3].str()) : 0);
    step.began = line;
    return step;
}

std::optional<std::string> stopStepEnded(const StopLine& line)
{
    static const std::regex ends(R"(step '(.*)' ends)");
    std::smatch match;
    if (!std::regex_match(line.event, match, ends)) {
        return std::nullopt;
    }
    return match[1].str();
}

}  // namespace

StopAccount accountForTheStop(const std::string& logText, std::size_t fromLine, const SlownessWatch& watch,
                              std::chrono::steady_clock::time_point asked, std::chrono::steady_clock::time_point ended)
{
    StopAccount account;
    const std::vector<StopLine> lines = stopLinesOf(logText, fromLine, account.faults);
    const auto begins = std::find_if(lines.begin(), lines.end(),
                                     [](const StopLine& line) { return line.event.rfind("begins (", 0) == 0; });
    if (begins == lines.end()) {
        account.faults.push_back("the client logged no beginning of its stop");
        return account;
    }
    const std::string chain = begins->thread;
    StopAccountant accountant(watch, account);
    accountant.countOutside(asked, stopSteadyPoint(begins->at), "the ask to the stop's first line");

    std::map<std::string, std::vector<OpenStopStep>> open;
    std::map<std::string, StopLine> lastOf;
    std::optional<StopLine> end;
    for (auto line = begins; line != lines.end(); ++line) {
        if (line != begins && line->event.rfind("begins (", 0) == 0) {
            account.faults.push_back("a second beginning of the stop: " + line->event);
            continue;
        }
        std::vector<OpenStopStep>& steps = open[line->thread];
        if (line->thread == chain && lastOf.count(chain) != 0) {
            const OpenStopStep* innermost = steps.empty() ? nullptr : &steps.back();
            accountant.countSpan(lastOf.at(chain), *line, innermost ? innermost->kind : StopSpanKind::OwnWork,
                                 innermost ? innermost->name : std::string());
        }
        lastOf[line->thread] = *line;
        if (auto step = stopStepBegun(*line)) {
            steps.push_back(std::move(*step));
        } else if (const auto name = stopStepEnded(*line)) {
            if (steps.empty() || steps.back().name != *name) {
                account.faults.push_back("the end of the step '" + *name + "', which did not begin there");
                continue;
            }
            accountant.checkBound(steps.back(), *line);
            steps.pop_back();
        } else if (line->event == "ends" || line->event == "ends (at once)") {
            end = *line;
            if (line->thread != chain) {
                // The chain's thread from its last line to the stop's end, of which its own counts
                // tell nothing: counted whole less the client's longest wait for a processor.
                accountant.countSpan(lastOf.at(chain), *line, StopSpanKind::OwnThreads,
                                     "up to the end on another thread");
            }
            break;
        } else if (line != begins) {
            account.faults.push_back("a line of the stop not understood: " + line->event);
        }
    }
    if (!end) {
        account.faults.push_back("the client logged no end of its stop");
        return account;
    }
    // A stop that ends the process at once (an operation outlasted the executor's bound) ends in
    // the steps it was in; any other end leaves none open.
    const bool atOnce = end->event == "ends (at once)";
    // An end at once keeps the bound of every step it cut, on any thread: a step of another thread
    // than the end's is told in the watch's terms.
    for (const auto& [thread, steps] : open) {
        for (const OpenStopStep& step : steps) {
            if (!atOnce) {
                account.faults.push_back("the step '" + step.name + "' began and did not end");
            } else {
                accountant.checkBound(step, *end);
            }
        }
    }
    accountant.countOutside(stopSteadyPoint(end->at), ended, "the stop's last line to the exit");
    return account;
}

}  // namespace tolvan::test_support
