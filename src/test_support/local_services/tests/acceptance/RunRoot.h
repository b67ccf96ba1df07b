#pragma once

#include "test_support/TemporaryDirectory.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace tolvan::test_support::run_acceptance {

// A program started as a child with its own environment, its standard output and errors in files.
class ChildProgram {
public:
    // The standard input is read from `input`.
    ChildProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& output, const std::filesystem::path& errors,
                 const std::filesystem::path& input = "/dev/null");
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0 && !m_status; }
    // Waits for the end; the exit status, or 128 + the signal that ended it.
    int wait();
    // Whether the child has ended (reaped) without waiting.
    bool ended();
    void kill(int signal);
    // Waits until the kernel has the child stopped by a signal (SIGSTOP taken by every thread), or
    // running again once continued; false when it ended, or was not so within the step's bound.
    bool waitUntilStopped(bool stopped);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// One served object request of the CDNs, as the services log it.
struct ServedRequest {
    int number = 0;
    std::string path;
    std::string range;
};

// A root like the run command's: its own HOME and XDG folders, the client from a prefix of its own
// that trusts only the local services' authority, the services on a small sample catalogue, and
// the client started, handed commands and killed as a person at a terminal would.
class RunRoot {
public:
    explicit RunRoot(std::uint64_t gameSizeMiB = 8);
    ~RunRoot();

    // Starts the services (their extra options, e.g. "--fault=reset:3") and waits for "ready";
    // false when they did not get there.
    bool startServices(const std::vector<std::string>& options = {});
    void stopServices();
    // Ends the services at once (SIGKILL), as a service that is lost: a stalled reply does not
    // hold them.
    void killServices();
    const std::string& refreshToken() const { return m_token; }
    // From now on every object request of the CDNs is answered 500 (`failing`; or as the services'
    // --fault-on-signal options say), or as asked again; false when the services did not say so.
    bool setCdnFailing(bool failing);

    // Runs a one-shot start of the client to its end; its exit status.
    int runClient(const std::vector<std::string>& arguments);
    // Stores the sample user's refresh token in the client (with --force), as the run command does:
    // on its standard input, never on a command line, where every local user reads it. The start's
    // exit status.
    int signIn();
    // Asks the running client to shut down from a second start with the command, as a person does.
    // `taken` is the moment the client's log said it took the command: a bound on the stop counts
    // from there, since the second start's own start-up (seconds in the sanitizer build on a busy
    // machine) is not the running client's. `status` is the second start's exit status; `taken`
    // is empty when the client never said so.
    struct ShutdownAsked {
        int status = -1;
        std::optional<std::chrono::steady_clock::time_point> taken;
    };
    ShutdownAsked shutdownByCommand();
    // What one start of the client printed and how it ended.
    struct ClientRun {
        int status = -1;
        std::string output;
        std::string errors;
    };
    // Runs a start of the client to its end, keeping its own output apart.
    ClientRun runClientCapturing(const std::vector<std::string>& arguments);
    // The same, run again where the running client refused the command because a check of the
    // game held the game (it logged `refusal` for the start): as a user does once that check has
    // ended (the one the client runs after a play, the periodic one), up to five times. `from`
    // becomes the log line the last start began at.
    ClientRun runClientPastAChecksHold(const std::vector<std::string>& arguments, const std::string& refusal,
                                       std::size_t& from);
    // What the running client logs where a check held the game it was told was changed by hand.
    static constexpr const char* changeRefusedForACheck = "made outside the client is not recorded: it is changing.";
    // An uninstall of the product (uninstallStart) and a change of its files told
    // (gamePatchedExternally), each through runClientPastAChecksHold.
    ClientRun uninstallStartPastAChecksHold(const std::string& productId, std::size_t& from);
    ClientRun tellPatchedExternallyPastAChecksHold(const std::string& productId, std::size_t& from);
    // Waits until the running client's first periodic product check, which its timer asks for 15 s
    // after the client's page has loaded, has looked at every game or was skipped: a command that
    // meets the check is refused as busy. Whether it came.
    bool waitPastTheFirstPeriodicCheck();
    // Starts the interactive client (with the options given) and waits until it is initialized (its
    // job queue started), or until it logs `readyLine`. Empty when it did; otherwise why not (the
    // client's own words when it ended before).
    std::string startInteractiveClient(const std::vector<std::string>& launcher = {}, const std::string& readyLine = {},
                                       const std::vector<std::string>& arguments = {});
    ChildProgram* interactiveClient() { return m_client.get(); }
    // The local services' process, while they run (a test may stop and continue it).
    ChildProgram* services() { return m_services.get(); }
    // Hands the sample game's install to the running client from a second start.
    int handInstall(const std::filesystem::path& installFolder);
    // Waits until the log after its first `fromLine` lines holds the line of the product's job
    // (the sample game's by default) reaching Completed or Failed; the line, or empty when the client ended first.
    std::string waitForJobEnd(std::size_t fromLine = 0, const std::string& productId = "1701");
    // Waits until the log after the current end holds a line with the text; false when the client
    // ended first.
    bool waitForLog(const std::string& text, std::size_t fromLine);
    // Waits until a line of the client's log from `fromLine` on holds one of the texts, while the
    // client runs: that line's index, or nothing where the wait gave up.
    std::optional<std::size_t> waitForLogLine(const std::vector<std::string>& texts, std::size_t fromLine);
    // Waits until the interactive client's standard output holds the text; false when the client
    // ended first.
    bool waitForOutput(const std::string& text);
    // The same, until the output holds the text `count` times (lines of the same kind that recur).
    bool waitForOutput(const std::string& text, std::size_t count);
    std::size_t logLineCount() const;
    std::string logText() const;

    // Waits until the services have served at least `count` object requests; the requests so far.
    std::vector<ServedRequest> waitForServed(std::size_t count) const;
    // Waits until the object requests served so far satisfy `enough`, while the client runs: those
    // requests, or nothing where the wait gave up (told as `what`).
    std::optional<std::vector<ServedRequest>>
    waitForServedWhere(const std::function<bool(const std::vector<ServedRequest>&)>& enough,
                       const std::string& what) const;
    std::vector<ServedRequest> served() const;
    std::filesystem::path servedLog() const { return root() / "served.log"; }
    // The services' other records in the served log (events, play sessions, cloud saves): the
    // lines that start with the prefix ("event ", "session 1701 ", "cloud synced ").
    std::vector<std::string> servedRecords(const std::string& prefix) const;
    // Waits until there are at least `count` of them while the services run; those there are.
    std::vector<std::string> waitForServedRecords(const std::string& prefix, std::size_t count) const;

    // The services' own check of the installed sample game: exit status and output. The launcher
    // runs the check where the game is seen (another mount namespace).
    std::pair<int, std::string> checkInstall(const std::filesystem::path& gameFolder, std::uint64_t build,
                                             const std::vector<std::string>& launcher = {},
                                             const std::string& products = {});
    std::string clientExecutable() const;

    // The compressed MD5s (as the ends of CDN paths) of every chunk that the state files below the
    // folder record complete.
    std::set<std::string> chunksRecordedComplete(const std::filesystem::path& folder) const;

    std::filesystem::path root() const { return m_folder.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path clientRoot() const;
    std::filesystem::path mainDatabase() const;
    // Waits until `done` holds of the main database (looked at whenever its folder changes), while
    // the client runs; whether it came.
    bool waitForMainDatabase(const std::function<bool()>& done, const std::string& what) const;
    std::filesystem::path jobsDatabase() const;
    std::filesystem::path servicesData() const { return root() / "services"; }
    std::filesystem::path gamesFolder() const { return root() / "games"; }
    // The file that moves the play time of this root's client (TOLVAN_TEST_PLAY_CLOCK_FILE): its
    // play sessions count on a clock that runs ahead of the real one by the seconds it holds.
    std::filesystem::path playClockFile() const { return root() / "play-clock"; }
    // Moves this root's client's play time clock forward, as a minute of play would, at once.
    void movePlayClock(std::chrono::seconds by);
    std::map<std::string, std::string> environment() const;
    // The same for a start of the client that ends at once (a hand-over, a one-shot command).
    std::map<std::string, std::string> oneShotEnvironment() const;
    // Whether the client shows windows (drawn offscreen, in software); without, it runs windowless.
    void setWindowed(bool windowed) { m_windowed = windowed; }
    // The windows shown on this X display (":N") instead of offscreen, the engine drawing in software.
    void setDisplay(std::string display) { m_display = std::move(display); }
    // The client's windows drawn offscreen, for driving its pages; then the services start. False
    // when they do not.
    bool startServicesForPages();
    // Where this root's client listens for the driving of its pages (TOLVAN_PAGE_DRIVING_SOCKET): in
    // the root's own private runtime folder, so that roots side by side each drive their own client.
    std::filesystem::path pageDrivingSocket() const { return root() / "runtime" / "page-driving.sock"; }
    // Where this root's client opens the engine's debugger where a test turns "cefDebug" on: the
    // client's own port on a loopback address of this test program's own.
    std::string debugHost() const;
    static constexpr std::uint16_t debugPort = 12345;

    // The client's log.
    std::filesystem::path logFile() const;

private:
    // Where the case has failed: the end of the client's log, its output and the services' errors
    // on standard error, before the root is removed.
    void tellFilesOfAFailedCase() const;

    TemporaryDirectory m_folder;
    std::uint64_t m_gameSizeMiB;
    std::unique_ptr<ChildProgram> m_services;
    std::unique_ptr<ChildProgram> m_client;
    std::string m_token;
    int m_clientRuns = 0;
    bool m_windowed = false;
    std::string m_display;
    // The log line the running client's start began at.
    std::size_t m_clientStart = 0;
};

// The environment of the run command in a root below the test's own, run from this build.
std::map<std::string, std::string> runCommandEnvironment(const RunRoot& root, const std::filesystem::path& runRoot);

// Waits until the file exists (woken by changes in its folder); false after five minutes.
bool waitUntilExists(const std::filesystem::path& file);

// How often the part is in the text (occurrences that do not overlap).
std::size_t occurrencesIn(const std::string& text, const std::string& part);

// The object requests a served log of the services holds.
std::vector<ServedRequest> servedRequests(const std::filesystem::path& servedLog);

// The CDN path ends ("ab/cd/abcd...") of the chunks of these files in every build of the catalogue
// in the services' data folder.
std::set<std::string> chunkPathEnds(const std::filesystem::path& servicesData,
                                    const std::vector<std::string>& filePaths);

// Another program's exclusive hold of the job list (a SQLite file), as long as the object lives or
// until `release`: the client's stores wait for it. The file and its folder are made when missing;
// the hold waits while the client reads the file.
class JobListHold {
public:
    explicit JobListHold(const std::filesystem::path& database);
    ~JobListHold();
    JobListHold(const JobListHold&) = delete;
    JobListHold& operator=(const JobListHold&) = delete;

    bool held() const { return m_held; }
    void release();

private:
    sqlite3* m_database = nullptr;
    bool m_held = false;
};

// A query's single number from a SQLite file; empty when the file, the table or the row is missing.
std::optional<std::int64_t> queryNumber(const std::filesystem::path& database, const std::string& sql);

}  // namespace tolvan::test_support::run_acceptance
