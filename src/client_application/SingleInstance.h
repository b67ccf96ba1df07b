#pragma once

#include "client_application/CommandDecision.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Only one client runs per user. The running instance holds an advisory lock on a file in the
// user's own runtime folder and serves a local stream socket beside it; a later start that finds
// the lock taken hands its whole argument list over that socket and ends, or waits for the holder
// to go. Nothing of this is reachable by another user: the folder is 0700 and the socket takes
// only peers of our own uid.
namespace tolvan::client_application {

inline constexpr std::string_view instanceLockFileName = "com.qov.tolvan.lock";
inline constexpr std::string_view launchArgumentsSocketName = "com.qov.LaunchArguments";
// How long a hand-off may take to be answered.
inline constexpr std::chrono::seconds launchArgumentsRequestTimeout{20};
// How long the running instance's main thread may take to answer a hand-off it took; it then
// answers that it was too busy, and drops the arguments.
inline constexpr std::chrono::seconds launchArgumentsReplyTimeout{5};
// How much of its own time the running instance may take to decide a command its main thread took:
// an install asks the store for the product's details and stores its job first, and a store waits
// up to a minute for another program's lock on the job list. Its own time is the time its main loop
// turns in its rhythm: the time a busy machine keeps it from running is not counted. It then answers
// that the command is undecided (the sender ends with 1 and is told the command may still be
// carried out; the client's own output tells the rest).
inline constexpr std::chrono::seconds launchArgumentsDecisionTimeout{90};
// The longest the running instance waits for a decision however slowly it runs, from the hand-off's
// arrival: only a client that hangs (its main loop stopped, its core stuck) reaches it. The sender
// waits a little longer.
inline constexpr std::chrono::seconds launchArgumentsDecisionOuterBound{240};
inline constexpr std::chrono::seconds launchArgumentsDecisionWait =
    launchArgumentsDecisionOuterBound + std::chrono::seconds(10);
// How long a start waits for the other instance to close, and how often it looks.
inline constexpr std::chrono::seconds otherInstanceWaitTimeout{30};
inline constexpr std::chrono::milliseconds otherInstanceWaitInterval{100};

// Creates the folder (mode 0700) when it is missing and checks that it is a real folder of the
// current user that no one else can enter; throws TracedError otherwise, naming what is wrong (the
// user it belongs to, the link it is).
void ensurePrivateRuntimeFolder(const std::string& folder);

// The lock that makes a process the running instance: a lock file in the runtime folder and one
// in the user's data folder (shared by all login sessions of the user, whose runtime folders
// differ), both held. The runtime folder is the fixed one (RuntimeFolder.h) when it is a private
// folder of the user's; without one, or while another user holds its name, the holder makes a
// folder of its own (and removes it again on release). The data folder's lock names the folder
// either way: a later start finds the holder by it. The lock files' descriptors are never inherited
// by child processes; the lock ends with the object or the process. One thread.
class InstanceLock {
public:
    // The client's fixed runtime folder (`constants::singleInstanceRuntimeFolder`, empty without
    // XDG_RUNTIME_DIR) and the per-user data folder (`constants::userRootPath`) by default.
    explicit InstanceLock(std::string folder = {}, std::string dataFolder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // One attempt: true when this object holds both locks afterwards (it then writes the process
    // id into both files, and its runtime folder into the data folder's), false while another
    // process holds either. Throws TracedError when a folder or a file cannot be used.
    bool tryAcquire();
    bool held() const { return m_descriptor >= 0; }
    void release();

    // The process id the holder wrote into the lock file that the last attempt found held, when
    // there is one.
    fundamentals::Optional<int> holderProcessId() const;
    // The runtime folder in use: the one this object holds once it holds the lock.
    const std::string& folder() const { return m_runtimeFolder; }
    // Where the arguments go to the running instance: the runtime folder, or the holder's own
    // (a private folder of this user) when the data folder's lock was found held; empty when the
    // holder names none that is private to this user.
    std::string handOverFolder() const;
    // The same, waiting up to the bound while the holder of the data folder's lock has not named its
    // runtime folder yet (it took the lock a moment ago and is making the folder).
    std::string handOverFolderWithin(std::chrono::milliseconds bound) const;
    std::string path() const;
    std::string dataLockPath() const;

private:
    std::string m_folder;
    std::string m_dataFolder;
    std::string m_runtimeFolder;
    // The runtime folder is one this object made.
    bool m_madeFolder = false;
    int m_descriptor = -1;
    int m_dataDescriptor = -1;
    // The lock file the last attempt found held by another process.
    std::string m_heldByOther;
};

// Takes the lock when it is free; otherwise logs the holder as the second instance and returns
// true.
bool isOtherInstanceRunning(InstanceLock& lock);

// Waits until `otherInstanceRunning` returns false, looking every 100 ms (`pause` sleeps between
// looks) and throwing TimeoutError once 30 whole seconds have passed on the clock.
void waitUntilOtherInstanceCloses(const std::function<bool()>& otherInstanceRunning,
                                  const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                  const std::function<void(std::chrono::milliseconds)>& pause);

// The client's arguments joined by ", ", each value of a sensitive option in its masked form (also a
// value given as the argument after its option) and nothing of the value of an argument the parser
// refuses (`commandline::maskedClientArguments`), control characters escaped.
std::string maskedArgumentsText(const std::vector<std::string>& arguments);

// The running instance's answer to a hand-off: what it decided about the command, in a text for
// the person at the other start ("Harbour Lights is already installed"); a plain acceptance has no
// text (a hand-off without a command, or one whose command tells nothing more).
struct LaunchArgumentsReply {
    CommandDecision decision;

    static LaunchArgumentsReply refused(std::string why) { return {CommandDecision::refused(std::move(why))}; }
    bool accepted() const { return decision.willBeDone(); }
    const std::string& reason() const { return decision.text; }
};

// What became of a hand-off at the sending start.
struct HandOffResult {
    enum class Outcome {
        // The running instance took the arguments and the command will be done; the reason, when
        // there is one, says how.
        Accepted,
        // The same, joined to the same work already under way.
        Joined,
        // It took them and refused the command, with its reason.
        Refused,
        // It took them and the command failed while it was being taken, with its reason.
        CommandFailed,
        // It took them and did not decide within its bound or the sender's: the command may still
        // be carried out, which is no promise.
        Undecided,
        // Nothing was handed over (no answer came in time, and the running instance then drops the
        // arguments), or the instance ended before it decided: the reason says which.
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    std::string reason;

    bool failed() const { return outcome == Outcome::Failed; }
    // Whether the command will be done.
    bool taken() const { return outcome == Outcome::Accepted || outcome == Outcome::Joined; }
};

// Serves the launch-argument socket of the runtime folder on a thread of its own. Every connection
// of a process of the same user delivers one argument list to the handler (on a thread of the
// server's) and is answered with one acknowledgement byte as soon as the list is read, then, once
// the handler returns, with its reply (a status byte: accepted without a text, or accepted, joined,
// refused, failed or undecided, each followed by its text as a 32-bit length and the bytes). A
// connection whose sender has closed its end by the time its list is read (it gave up waiting
// while this process was stopped or busy) is dropped unhandled: that sender was told it failed.
// Connections of other users are refused and logged. Only the socket file this server created is
// ever removed.
class LaunchArgumentsServer {
public:
    using Handler = std::function<LaunchArgumentsReply(const std::vector<std::string>& arguments)>;

    LaunchArgumentsServer(std::string folder, Handler handler);
    // Stops serving and removes the socket file when it is still the one this server made.
    ~LaunchArgumentsServer();
    LaunchArgumentsServer(const LaunchArgumentsServer&) = delete;
    LaunchArgumentsServer& operator=(const LaunchArgumentsServer&) = delete;

    // Binds the socket and starts serving. Call only while holding the instance lock: a socket
    // file left behind by an earlier holder of ours is replaced. False, with an Error line, when
    // the socket cannot be bound.
    bool start();
    void stop();
    std::string socketPath() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Hands the argument list to the instance serving the runtime folder's socket and waits, each step
// at most `timeout` (the first one, the connection, also while the socket is not served yet: its
// holder took the lock a moment ago), until it has taken them, and then at most `decisionTimeout` (when longer) for
// its decision: accepted or joined, refused or failed with its reason, or the hand-off failed (no
// listener, refused connection, no answer in time, a listener of another user, which is sent
// nothing) with what went wrong.
HandOffResult handArgumentsOver(const std::string& folder, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout, std::chrono::milliseconds decisionTimeout = {});

// Reads the running instance's reply after its acknowledgement byte from the connection (whose
// time-outs are set); an end of the connection before the reply is a failure (the instance ended
// before it decided), no reply in time an undecided command. The reason of a refusal is shown
// escaped.
HandOffResult readLaunchArgumentsReply(int descriptor);

}  // namespace tolvan::client_application
