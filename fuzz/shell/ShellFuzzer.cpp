// The readers of the application shell: the command line, the launch-argument message of the
// single-instance socket, the update state file "version.update.json" and the settings files.

#include "shell/ShellSettings.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

#include "client_application/CommandDecision.h"
#include "client_application/SingleInstance.h"
#include "commandline/CmdlineOptions.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "commandline_tolvan/CommandLineAnswers.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Version.h"
#include "game_tracking/GameSession.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "process_launching/internals/LaunchRecords.h"
#include "updater_metadata/StateFileManager.h"
#include "updater_metadata/UpdateVersion.h"
#include "updater_metadata/UpdaterEnumerations.h"

#include <Poco/Exception.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::fuzzing {
namespace {

// Arguments separated by NUL bytes.
std::vector<std::string> shellArguments(std::string_view payload)
{
    std::vector<std::string> arguments;
    while (!payload.empty() && arguments.size() < 64) {
        const auto end = payload.find('\0');
        arguments.emplace_back(payload.substr(0, end));
        payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
    }
    return arguments;
}

// The options of an argument list, or empty when the parser refused a value.
fundamentals::Optional<commandline::CmdlineOptions::ParsedOptions>
shellParsedOptions(std::string_view reader, const std::vector<std::string>& arguments)
{
    fundamentals::Optional<commandline::CmdlineOptions::ParsedOptions> parsed;
    OnlyErrors<Poco::SyntaxException>::run(reader, [&] {
        const commandline_tolvan::CmdlineOptionsTolvan options(arguments);
        parsed = options.parsedOptions();
        (void)options.createArgumentsStringForLogging();
        (void)options.createArgumentsStringForProblemReporter();
        (void)options.createArgumentsListQuoted(true);
    });
    return parsed;
}

std::string shellJoined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const auto& text : texts) {
        joined += (joined.empty() ? "[" : ", ") + ("'" + text + "'");
    }
    return joined + "]";
}

// The command line: its options, and the argument list the client writes from them for another
// process, which that process reads back as the same options.
void readCommandLine(std::string_view payload)
{
    static constexpr std::string_view reader = "command-line";
    const std::vector<std::string> arguments = shellArguments(payload);
    fundamentals::Optional<commandline::CmdlineOptions::ParsedOptions> parsed;
    std::vector<std::string> written;
    fundamentals::Optional<std::string> mistake;
    OnlyErrors<Poco::SyntaxException>::run(reader, [&] {
        const commandline_tolvan::CmdlineOptionsTolvan options(arguments);
        parsed = options.parsedOptions();
        written = options.createArgumentsList(false);
        mistake = commandline_tolvan::usageMistake(options);
    });
    // The answer of a start before it reads anything refuses no list with an exception.
    const auto answer = commandline_tolvan::answerBeforeStart(arguments, "TolvanClient.log", "1");
    if (!parsed) {
        return;
    }
    // The mistake is one line of the user's output, whatever the arguments held.
    if (mistake && std::any_of(mistake->begin(), mistake->end(),
                               [](char character) { return static_cast<unsigned char>(character) < 0x20; })) {
        failProperty("a mistake is told in one line", shellJoined(arguments) + " is told as '" + *mistake + "'");
    }
    const bool asksForHelp =
        std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), [](const std::string& argument) {
            return argument == "-h" || argument == "--help" || argument == "--version";
        });
    if (mistake && !asksForHelp && (!answer || answer->exitStatus != commandline_tolvan::exit_statuses::usage)) {
        failProperty("every mistake is a usage error of the start",
                     shellJoined(arguments) + " has the mistake '" + *mistake + "' but the start goes on");
    }
    const auto reread = shellParsedOptions(reader, written);
    if (!reread || *reread != *parsed) {
        failProperty("what the client writes reads back equal", shellJoined(arguments) + " is handed on as " +
                                                                    shellJoined(written) +
                                                                    ", which reads back otherwise");
    }
    OnlyErrors<std::out_of_range>::run(reader, [&] {
        for (const auto& argument : arguments) {
            (void)commandline::parseKeyValueArguments(argument, ",;&");
        }
    });
}

// One launch-argument server for the whole run, in a folder of the isolated root; every message
// it takes is kept for the reader that sent it.
class ShellLaunchServer {
public:
    ShellLaunchServer()
        : m_folder((std::filesystem::path(isolatedRoot()) / "runtime").string()),
          m_server(m_folder, [this](const std::vector<std::string>& arguments) { return take(arguments); })
    {
        client_application::ensurePrivateRuntimeFolder(m_folder);
        if (!m_server.start()) {
            failProperty("the harness works", "the launch-argument server did not start in " + m_folder);
        }
    }

    const std::string& folder() const { return m_folder; }
    std::string socketPath() const { return m_server.socketPath(); }

    // What the server handed to its handler since the last call.
    std::vector<std::vector<std::string>> taken()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_taken, {});
    }

private:
    client_application::LaunchArgumentsReply take(const std::vector<std::string>& arguments)
    {
        std::lock_guard lock(m_mutex);
        m_taken.push_back(arguments);
        // The running client reads the arguments after the executable as its command line.
        if (arguments.size() > 1) {
            (void)shellParsedOptions("launch-message",
                                     std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        }
        // A command nobody decides is a failure: this server takes every list it reads.
        return {client_application::CommandDecision::taken({})};
    }

    std::string m_folder;
    std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_taken;
    client_application::LaunchArgumentsServer m_server;
};

ShellLaunchServer& shellLaunchServer()
{
    static ShellLaunchServer server;
    return server;
}

// The bytes of one connection to the launch-argument socket, as any process of the user may send
// them; the peer shuts its sending side after writing, so the server never waits on it, and still
// reads, so it is a sender that waits for the decision. A message the server takes is carried out
// once, only while its sender waits, and is handed over again by the client's own sender unchanged.
void readLaunchMessage(std::string_view payload)
{
    ShellLaunchServer& server = shellLaunchServer();
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = server.socketPath();
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(address.sun_path) - 1));
    if (descriptor < 0 || ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        failProperty("the harness works", "cannot connect to " + path);
    }
    std::size_t sent = 0;
    while (sent < payload.size()) {
        const ssize_t written = ::send(descriptor, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(written);
    }
    ::shutdown(descriptor, SHUT_WR);
    // The server acknowledges a message it took with one byte, then answers once its handler
    // returned and closes the connection; a message it does not take is closed without a byte.
    char answer = 0;
    const bool acknowledged = ::recv(descriptor, &answer, 1, 0) == 1;
    char rest[256];
    while (acknowledged && ::recv(descriptor, rest, sizeof(rest), 0) > 0) {
    }
    ::close(descriptor);
    const auto taken = server.taken();
    if (acknowledged != (taken.size() == 1)) {
        failProperty("a message is taken once while its sender waits", "acknowledged " + std::to_string(acknowledged) +
                                                                           " with " + std::to_string(taken.size()) +
                                                                           " argument lists taken");
    }
    if (!acknowledged) {
        return;
    }
    const auto result = client_application::handArgumentsOver(server.folder(), taken[0], std::chrono::seconds(60));
    const auto again = server.taken();
    if (result.outcome != client_application::HandOffResult::Outcome::Accepted || again.size() != 1 ||
        again[0] != taken[0]) {
        failProperty("what the client writes reads back equal",
                     "the argument list " + shellJoined(taken[0]) + " did not arrive unchanged: " + result.reason);
    }
    (void)client_application::maskedArgumentsText(taken[0]);
}

// The running instance's reply after its acknowledgement, as the sending start reads it: whatever
// the bytes, an outcome with a reason that stays on one line.
void readLaunchReply(std::string_view payload)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        failProperty("the harness works", "no socket pair");
    }
    const timeval wait{1, 0};
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    // The reply is far smaller than the socket's buffer: written whole before it is read.
    const auto bounded = payload.substr(0, 16384);
    if (::send(ends[1], bounded.data(), bounded.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bounded.size())) {
        failProperty("the harness works", "the reply was not written whole");
    }
    ::close(ends[1]);
    const auto result = client_application::readLaunchArgumentsReply(ends[0]);
    ::close(ends[0]);
    if (result.reason.find('\n') != std::string::npos || result.reason.size() > 4 * 4096) {
        failProperty("a reason stays on its line", "the reason '" + result.reason + "' is not one bounded line");
    }
    // The sending start ends with 0 only for a command the running instance will carry out.
    using Outcome = client_application::HandOffResult::Outcome;
    const bool willBeDone = result.outcome == Outcome::Accepted || result.outcome == Outcome::Joined;
    if (result.taken() != willBeDone || (result.failed() && result.reason.empty())) {
        failProperty("an answer is one outcome", "outcome " + std::to_string(static_cast<int>(result.outcome)) +
                                                     " with the reason '" + result.reason + "'");
    }
}

// The update folder's state file (or, with the legacy reader, the legacy version file); a state the
// client writes reads back as written.
void readVersionUpdate(std::string_view payload, const char* fileName)
{
    static constexpr std::string_view reader = "version-update";
    const std::filesystem::path folder = std::filesystem::path(isolatedRoot()) / "update";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / fileName, std::ios::binary)
        .write(payload.data(), static_cast<std::streamsize>(payload.size()));
    const updater_metadata::StateFileManager manager(folder.string());
    updater_metadata::UpdateVersion version{fundamentals::Version(2, 0, 80, 33), 7};
    updater_metadata::UpdateState state = updater_metadata::UpdateState::Downloaded;
    OnlyErrors<error_handling::TracedError>::run(reader, [&] {
        (void)manager.exists();
        version = manager.readVersion();
    });
    // An unknown state text is the state parser's logic error.
    OnlyErrors<error_handling::TracedError, std::logic_error>::run(reader, [&] { state = manager.state(); });
    (void)manager.inProgressExistsLegacy();
    manager.remove();
    manager.create(version.version, state);
    const updater_metadata::UpdateVersion reread = manager.readVersion();
    if (reread.version != version.version || reread.generation != 7 || manager.state() != state) {
        failProperty("what the client writes reads back equal",
                     updater_metadata::toText(version) + " reads back as " + updater_metadata::toText(reread));
    }
    std::filesystem::remove_all(folder);
}

// No end past the year 9999 and no more minutes than from 1970 to the end: numbers no play gives.
bool isPlausiblePlay(const tolvan::game_tracking::GameSession& session)
{
    const auto end = session.sessionEnd.time_since_epoch().count();
    return end <= 253402300799 && session.duration.count() <= end / 60;
}

// What the ended lines of the file make of it: no ended line left, no running line of an ended
// session (nor of the earlier form of its release), every kept session as it was, each finished
// session counted once (a session that stood there counts no second time), and no other running
// line gone.
void checkEndedLinesFold(const tolvan::game_tracking::internals::KeptGameSessionsText& all)
{
    namespace kept_sessions = tolvan::game_tracking::internals;
    auto folded = all;
    kept_sessions::foldEndedGameSessions(folded);
    const auto ends = [&all](const kept_sessions::KeptGameSession& running) {
        return std::any_of(all.ended.begin(), all.ended.end(), [&running](const kept_sessions::KeptGameSession& ended) {
            // A play of an identity is ended by its identity; without one on either side, by its start.
            const bool byIdentity = !ended.session.playId.empty() && !running.session.playId.empty();
            return ended.userId == running.userId && ended.session.releaseKey == running.session.releaseKey &&
                   (!running.runningSince || (byIdentity ? ended.session.playId == running.session.playId
                                                         : running.runningSince == ended.runningSince));
        });
    };
    auto running = all.running;
    std::erase_if(running, ends);
    // The kept sessions as they were, then the first finished session of each ended running session
    // that does not stand there yet.
    auto sessions = all.sessions;
    for (auto ended = all.ended.begin(); ended != all.ended.end(); ++ended) {
        const bool first =
            std::none_of(all.ended.begin(), ended, [&ended](const kept_sessions::KeptGameSession& other) {
                if (!ended->session.playId.empty()) {
                    return other.session.playId == ended->session.playId;
                }
                return other.session.playId.empty() && other.userId == ended->userId &&
                       other.session.releaseKey == ended->session.releaseKey &&
                       other.runningSince == ended->runningSince;
            });
        const kept_sessions::KeptGameSession finished{ended->userId, ended->session, std::nullopt};
        if (first &&
            std::none_of(sessions.begin(), sessions.end(), [&finished](const kept_sessions::KeptGameSession& kept) {
                return kept.userId == finished.userId &&
                       tolvan::game_tracking::isSamePlay(kept.session, finished.session);
            })) {
            sessions.push_back(finished);
        }
    }
    const bool counted = folded.sessions == sessions;
    if (!folded.ended.empty() || folded.running != running || !counted) {
        failProperty("the ended lines replace their running lines and count each finished session once",
                     kept_sessions::formatKeptGameSessions(all) + " became " +
                         kept_sessions::formatKeptGameSessions(folded));
    }
}

// The play sessions the client kept in a file of their own while the database could not take them:
// no line escapes as an error, every line is read whole or set aside as it stands (none lost, none
// guessed at), every session read has whole minutes, a release key and numbers some play gives, holds
// no control byte, and what the client writes of them reads back as they are.
void readKeptGameSessions(std::string_view payload)
{
    namespace kept_sessions = tolvan::game_tracking::internals;
    const auto all = kept_sessions::parseKeptGameSessions(payload);
    const std::size_t lines = static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\n')) +
                              (payload.empty() || payload.back() == '\n' ? 0 : 1);
    if (all.sessions.size() + all.running.size() + all.uploaded.size() + all.ended.size() + all.unread.size() +
            all.runningCopies !=
        lines) {
        failProperty("every line is read or set aside", std::string(payload));
    }
    if (!payload.empty() && payload.back() != '\n' &&
        (all.unread.empty() || payload.substr(payload.rfind('\n') + 1) != all.unread.back())) {
        failProperty("a last line without its end is set aside", std::string(payload));
    }
    std::vector<kept_sessions::KeptGameSession> read = all.sessions;
    read.insert(read.end(), all.running.begin(), all.running.end());
    read.insert(read.end(), all.ended.begin(), all.ended.end());
    for (const auto& kept : read) {
        const std::string line = kept_sessions::formatKeptGameSessions({kept});
        if (kept.session.duration.count() <= 0 || kept.session.releaseKey.str().empty() ||
            !isPlausiblePlay(kept.session) || payload.find(line) == std::string_view::npos) {
            failProperty("every kept session has minutes and a release key and stands in the file as read", line);
        }
    }
    const std::string written = kept_sessions::formatKeptGameSessions(all);
    const auto reread = kept_sessions::parseKeptGameSessions(written);
    for (const auto& uploaded : all.uploaded) {
        if (uploaded.session.duration.count() <= 0 || uploaded.total < 0 || uploaded.session.releaseKey.str().empty() ||
            !isPlausiblePlay(uploaded.session)) {
            failProperty(
                "every uploaded session has minutes, a total and a release key",
                kept_sessions::formatKeptGameSessions(kept_sessions::KeptGameSessionsText{{}, {}, {uploaded}, {}, {}}));
        }
    }
    if (reread.sessions != all.sessions || reread.running != all.running || reread.uploaded != all.uploaded ||
        reread.ended != all.ended || !reread.unread.empty()) {
        failProperty("what the client writes reads back equal",
                     written + " reads back as " + kept_sessions::formatKeptGameSessions(reread));
    }
    // A rewrite of a few lines: the lines it drops and adds change, every other line stands as it was.
    const std::string_view whole =
        payload.substr(0, payload.rfind('\n') == std::string_view::npos ? 0 : payload.rfind('\n') + 1);
    const auto before = kept_sessions::parseKeptGameSessions(whole);
    std::string dropped;
    if (!before.sessions.empty()) {
        dropped = kept_sessions::formatKeptGameSessions({before.sessions.front()});
        dropped.pop_back();
    }
    const std::string added = "1\t1\t60\tqov_1\n";
    const auto edit = kept_sessions::editKeptGameSessionLines(
        whole, [&dropped](std::string_view line) { return !dropped.empty() && line == dropped; }, {added});
    auto expected = before;
    std::erase_if(expected.sessions, [&dropped](const kept_sessions::KeptGameSession& kept) {
        return !dropped.empty() && kept_sessions::formatKeptGameSessions({kept}) == dropped + "\n";
    });
    const auto addedSession = kept_sessions::parseKeptGameSessions(added).sessions.front();
    if (std::find(expected.sessions.begin(), expected.sessions.end(), addedSession) == expected.sessions.end()) {
        expected.sessions.push_back(addedSession);
    }
    const auto edited = kept_sessions::parseKeptGameSessions(edit.text);
    if (edited.sessions != expected.sessions || edited.running != before.running ||
        edited.uploaded != before.uploaded || edited.ended != before.ended || edited.unread != before.unread ||
        edit.dropped != before.sessions.size() - (expected.sessions.size() - edit.added)) {
        failProperty("a rewrite of a few lines changes those lines only", std::string(whole) + " became " + edit.text);
    }
    checkEndedLinesFold(all);
}

// The client's record of the games it launched, as a damaged or foreign file may hold it: no line
// escapes as an error, every record read stands in the file as written, and what the client writes
// of them reads back as they are.
void readLaunchRecords(std::string_view payload)
{
    namespace launches = tolvan::process_launching::internals;
    const auto records = launches::parseLaunchRecords(payload);
    const std::size_t lines = static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\n'));
    if (records.size() > lines) {
        failProperty("no more records than whole lines", std::string(payload));
    }
    for (const auto& record : records) {
        const std::string line = launches::formatLaunchRecords({record});
        if (line.empty() || record.pid.value() <= 0 || record.startTime == 0 || !record.folder.starts_with('/') ||
            !record.folder.ends_with('/') ||
            (payload.find(line) != 0 && payload.find("\n" + line) == std::string_view::npos)) {
            failProperty("every record has a process, a start and an absolute folder, and stands in the file as read",
                         line);
        }
    }
    const std::string written = launches::formatLaunchRecords(records);
    if (launches::parseLaunchRecords(written) != records) {
        failProperty("what the client writes reads back equal", written);
    }
}

const std::vector<FuzzReader>& shellReaders()
{
    static const std::vector<FuzzReader> readers = {
        {"command-line", readCommandLine},
        {"launch-message", readLaunchMessage},
        {"launch-reply", readLaunchReply},
        {"version-update", [](std::string_view payload) { readVersionUpdate(payload, "version.update.json"); }},
        {"version-update-legacy", [](std::string_view payload) { readVersionUpdate(payload, "version.update"); }},
        {"settings-user", readUserSettings},
        {"settings-machine", readMachineSettings},
        {"settings-environment", readEnvironmentSettings},
        {"settings-self-update", readSelfUpdateSettings},
        {"settings-products", readProductsSettings},
        {"kept-game-sessions", readKeptGameSessions},
        {"launch-records", readLaunchRecords},
    };
    return readers;
}

}  // namespace
}  // namespace tolvan::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::shellReaders(), data, size);
    return 0;
}
