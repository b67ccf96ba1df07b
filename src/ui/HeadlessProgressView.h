#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseState.h"
#include "fundamentals/SimpleClock.h"
#include "scheduling/JobActions.h"
#include "scheduling/JobRecords.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::ui {

// Where the windowless client writes the progress of its running jobs: a terminal, whose lines are
// rewritten in place, or anything else (a pipe, a file), which gets plain lines now and then.
enum class ProgressOutput { Terminal, Plain };

// One running job's line: "Harbour Lights  downloading  42%  215.0 of 512.0 MiB (download 102.4
// MiB)  48.2 MiB/s  0:06 left". A download counts the game's size (what its files come to
// unpacked), with the compressed download in brackets where it differs; patching and verifying
// count their own sizes; a phase without bytes of its own (moving files, finalizing, syncing saves)
// shows its percent alone. The rate and the time left read "--" while the rate is not known; a
// rate of 0 (a stalled download) reads "0.0 MiB/s" with the time left "--". While the download
// sends a failed request again, "  retrying" follows, and while it waits for the network (no CDN
// answers) "  waiting for the network: no CDN answered for 30 s" instead; while the job waits for
// what holds the game's folder, "  waits: a process has its working folder in …: bash, pid 12"
// follows; while the downloads are paused, the pause (pauseNote) follows last.
std::string progressLine(const std::string& game, const scheduling::JobProgress& progress,
                         fundamentals::Optional<double> bytesPerSecond, std::string_view pauseNote = {});

// Why the downloads are paused, as a progress line ends: "paused while Harbour Lights runs
// (setting pauseDownloadsWhenPlaying)" for a game that holds them, naming the games running (or "a
// game" when none is known), and "paused (RequestedByUser)" with the names of the other reasons;
// empty when nothing pauses them.
std::string pauseNote(const fundamentals::PauseState& pause, const std::vector<std::string>& gamesRunning);

// The line cut to the whole characters a terminal draws in its first `columns` columns (a wide
// character takes two, a combining mark none).
std::string cutToColumns(const std::string& line, std::size_t columns);
// The columns a terminal draws the whole line in.
std::size_t columnsOfLine(const std::string& line);

// The line that stays when a job has ended, from the sizes its progress last had: "Harbour Lights
// installed in 1.2 s (512.0 MiB)" (the game's size), "Harbour Lights updated in 0.5 s (fetched 1.2
// MiB, patched 3.4 MiB)", "Harbour Lights is up to date" (an update that had nothing to fetch or
// patch), or "Harbour Lights failed: <reason> (log: <file>)" (without ": <reason>" when none is
// known).
std::string finalJobLine(const std::string& game, scheduling::JobType type, scheduling::JobState state,
                         std::chrono::duration<double> took, const scheduling::JobProgress& sizes,
                         const std::string& logFile, const std::string& reason = {});

// Shows the running jobs of a client without windows, from the job list the core publishes for the
// downloads page (nothing else: the rate and the time left are worked out here from how the bytes
// done move). On a terminal each running job has one line, rewritten in place whenever the list
// changes; elsewhere one plain line per running job is written at most every `plainInterval`, so a
// log of the output stays readable. A job seen waiting or running that completes or fails leaves
// its final line above the progress lines, at once; a job of a game whose last final line told of
// a failure that fails again without having run (the client resuming the install by itself while
// the service is still gone) adds no second line. Main thread (it is an action monitor).
class HeadlessProgressView : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    using SteadyClock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    // Takes each piece of output whole, so that a rewrite reaches a terminal in one write.
    using Writer = std::function<void(std::string_view)>;
    // The name of a running game that no job of the list names; empty when it has none.
    using GameNamer = std::function<std::string(const fundamentals::GameReleaseKey&)>;
    // The terminal's width in columns, asked at every rewrite (the user may resize it); 0 when it
    // is not known. A running job's line is cut to one column less, so that it never wraps and
    // the rewrite goes back over exactly the lines it wrote.
    using TerminalWidth = std::function<std::size_t()>;

    static constexpr std::chrono::seconds plainInterval{5};
    // How far back the rate looks: long enough to smooth the bursts of a download, short enough
    // to follow a change of speed within a few seconds.
    static constexpr std::chrono::seconds rateWindow{5};
    // How long a job's bytes may stand still (no new list) before the view samples the standstill
    // itself (and rewrites a terminal's lines), at most this often.
    static constexpr std::chrono::seconds stallSampleInterval{5};

    // `logFile` is named in the line of a job that failed.
    HeadlessProgressView(ProgressOutput output, Writer writer, const SteadyClock& clock, std::string logFile = {},
                         GameNamer gameNamer = {}, TerminalWidth width = {});
    ~HeadlessProgressView() override;

    // A view on this process's standard output: Terminal when it is one, else Plain.
    static std::unique_ptr<HeadlessProgressView> onStandardOutput(const SteadyClock& clock, std::string logFile = {},
                                                                  GameNamer gameNamer = {});

    void showJobs(const scheduling::JobPresentationList& jobs);
    // Called on every step of the main loop: samples a job whose bytes stand still (a terminal's
    // lines are rewritten with its rate going to 0) and writes the plain lines when they are due.
    void refresh();

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const scheduling::JobQueueStateChanged& action) override;
    // A job that could not be made ends as a failed one does, with its final line.
    void visit(const scheduling::JobSchedulingFailedAction& action) override;
    // The pause of the downloads and the games running, which may hold it: the lines say at once
    // why the jobs stand still.
    void visit(const scheduling::JobPauseStateChangedAction& action) override;
    void visit(const communication::SendGameSessionAction& action) override;

private:
    struct Sample {
        std::chrono::steady_clock::time_point time;
        double bytesDone;
    };
    // What the view remembers of one running job between two lists.
    struct Tracked {
        std::string game;
        fundamentals::Optional<fundamentals::ProductId> productId;
        scheduling::JobType type = scheduling::JobType::ProductInstall;
        scheduling::JobProgress progress;
        std::deque<Sample> samples;
        std::chrono::steady_clock::time_point started;
        // A job still waiting for its turn has no progress line.
        bool running = false;
        // Whether it ran at any time.
        bool ran = false;
    };
    // The final line of a job of the game, unless it repeats the game's failure without the job
    // having run; remembers the outcome.
    void addFinalLine(std::vector<std::string>& ended, const std::string& game, scheduling::JobState state, bool ran,
                      std::string line);

    static void addSample(Tracked& job, std::chrono::steady_clock::time_point now, double done);
    fundamentals::Optional<double> rateOf(const Tracked& job) const;
    std::vector<std::string> currentLines() const;
    std::string gameName(const fundamentals::GameReleaseKey& key) const;
    // Shows a change of the pause: a terminal's lines rewritten, the plain lines written now.
    void showPause();
    void rewriteTerminal(const std::vector<std::string>& ended);
    // Writes the final lines of ended jobs above the progress lines.
    void writeEnded(const std::vector<std::string>& ended);
    // Whether there was a line to write.
    bool writePlainLines();

    ProgressOutput m_output;
    Writer m_writer;
    const SteadyClock& m_clock;
    std::string m_logFile;
    GameNamer m_gameNamer;
    TerminalWidth m_width;
    fundamentals::PauseState m_pause;
    std::set<fundamentals::GameReleaseKey> m_gamesRunning;
    // The running jobs by job id, in the order of the job list.
    std::vector<std::pair<std::uint32_t, Tracked>> m_jobs;
    // The columns of each running job's line written last time, to go back over its rows.
    std::vector<std::size_t> m_columnsOnTerminal;
    // Whether a list was shown already, and the ended jobs whose final line is written (or that
    // ended before this view).
    bool m_listSeen = false;
    std::set<std::uint32_t> m_reported;
    // The games whose last final line told of a failure.
    std::set<std::string> m_gamesFailed;
    fundamentals::Optional<std::chrono::steady_clock::time_point> m_lastPlainWrite;
};

}  // namespace tolvan::ui
