#include "game_tracking/internals/KeptGameSessions.h"

#include "file_system/ReplacementFile.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/PathAlgorithms.h"
#include "preferences/StoragePath.h"
#include "service_library/Logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>

namespace tolvan::game_tracking::internals {
namespace {

using tolvan::service_library::Logger;

// The marks of a running session's line: with its start, and of the earlier form without one.
constexpr std::string_view runningSincePrefix = "running-since\t";
constexpr std::string_view runningPrefix = "running\t";

std::mutex& keptGameSessionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The play sessions of this process whose end was taken (user, release key, start), read and
// written under the file's mutex: a refresh of one of them writes nothing.
using SessionId = std::tuple<std::uint64_t, std::string, SessionStart::rep>;
std::set<SessionId>& endedSessions()
{
    static std::set<SessionId> ended;
    return ended;
}

SessionId idOf(std::uint64_t userId, const fundamentals::GameReleaseKey& key, SessionStart start)
{
    return {userId, key.str(), start.time_since_epoch().count()};
}

// The running line's fields and, before them, its mark and start.
std::string runningLine(const KeptGameSession& running)
{
    std::string line =
        running.runningSince
            ? std::string(runningSincePrefix) + std::to_string(running.runningSince->time_since_epoch().count()) + '\t'
            : std::string(runningPrefix);
    return line + formatKeptGameSessions({running});
}

// One of the lines of this running session: its own, or one of the earlier form of its release.
bool isLineOfSession(const KeptGameSession& line, std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                     const std::optional<SessionStart>& start)
{
    return line.userId == userId && line.session.releaseKey == key &&
           (!line.runningSince || (start && line.runningSince == start));
}

std::atomic<int>& failingWrites()
{
    static std::atomic<int> count{0};
    return count;
}

template <typename Number>
bool readNumber(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A byte no line the client writes holds: every control byte but the three field separators, which
// are counted apart.
bool holdsControlByte(std::string_view line)
{
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

KeptGameSessionsText readAll()
{
    return parseKeptGameSessions(readText(keptGameSessionsPath()));
}

bool replaceFile(const std::string& path, const std::string& text)
{
    int expected = failingWrites().load();
    while (expected > 0 && !failingWrites().compare_exchange_weak(expected, expected - 1)) {
    }
    if (expected > 0) {
        Logger::Error("The kept game sessions' file '{}' could not be written: {}", path, std::strerror(ENOSPC));
        return false;
    }
    if (text.empty()) {
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            Logger::Error("The kept game sessions' file '{}' could not be removed: {}", path, std::strerror(errno));
            return false;
        }
        return true;
    }
    file_system::ReplacementFile file(path);
    if (!file.isOpen() || !file.write(text) || !file.commit(S_IRUSR | S_IWUSR)) {
        Logger::Error("The kept game sessions' file '{}' could not be written: {}", path, std::strerror(file.error()));
        return false;
    }
    return true;
}

// Adds the lines to the set-aside file, each once however often it is set aside (a rewrite that
// failed after it sets the same lines aside again).
bool setAside(const std::vector<std::string>& lines)
{
    if (lines.empty()) {
        return true;
    }
    const std::string path = setAsideGameSessionsPath();
    std::string text = readText(path);
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    bool added = false;
    for (const std::string& line : lines) {
        if (text.find(line + '\n') == 0 || text.find('\n' + line + '\n') != std::string::npos) {
            continue;
        }
        text += line + '\n';
        added = true;
    }
    return !added || replaceFile(path, text);
}

// Replaces the file with these sessions; the lines of it that did not read are set aside first, so
// that a failure leaves every line in one of the two files.
bool writeAll(const KeptGameSessionsText& all)
{
    if (!setAside(all.unread)) {
        return false;
    }
    if (!all.unread.empty()) {
        Logger::Warning("{} line(s) of the kept game sessions that did not read were set aside in '{}'.",
                        all.unread.size(), setAsideGameSessionsPath());
    }
    return replaceFile(keptGameSessionsPath(), formatKeptGameSessions(all));
}

}  // namespace

bool operator==(const KeptGameSession& left, const KeptGameSession& right)
{
    return left.userId == right.userId && left.session == right.session && left.runningSince == right.runningSince;
}

std::string keptGameSessionsPath()
{
    return fundamentals::path_algorithms::appendPath(preferences::StoragePath::storagePath(),
                                                     "pending-game-sessions.txt");
}

std::string setAsideGameSessionsPath()
{
    return fundamentals::path_algorithms::appendPath(preferences::StoragePath::storagePath(),
                                                     "pending-game-sessions-set-aside.txt");
}

KeptGameSessionsText parseKeptGameSessions(std::string_view text)
{
    KeptGameSessionsText all;
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        const std::string_view wholeLine = text.substr(0, lineEnd);
        std::string_view line = wholeLine;
        bool running = false;
        std::optional<SessionStart> since;
        bool sinceRead = true;
        if (line.substr(0, runningSincePrefix.size()) == runningSincePrefix) {
            running = true;
            line.remove_prefix(runningSincePrefix.size());
            const auto tab = line.find('\t');
            std::int64_t start = 0;
            sinceRead = tab != std::string_view::npos && readNumber(line.substr(0, tab), start) && start > 0;
            if (sinceRead) {
                since = SessionStart(std::chrono::milliseconds(start));
            }
            line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
        } else if (line.substr(0, runningPrefix.size()) == runningPrefix) {
            running = true;
            line.remove_prefix(runningPrefix.size());
        }
        // A last line without its end was cut while written: its last field may be a shorter number
        // or release key that still parses.
        const bool whole = lineEnd != std::string_view::npos;
        text.remove_prefix(whole ? lineEnd + 1 : text.size());
        std::string_view rest(line);
        std::string_view fields[3];
        bool complete = whole && !holdsControlByte(line);
        for (auto& field : fields) {
            const auto tab = rest.find('\t');
            if (!complete || tab == std::string_view::npos) {
                complete = false;
                break;
            }
            field = rest.substr(0, tab);
            rest.remove_prefix(tab + 1);
        }
        KeptGameSession kept;
        std::int64_t minutes = 0;
        std::int64_t end = 0;
        const auto releaseKey = complete && !rest.empty() && rest.find('\t') == std::string_view::npos
                                    ? fundamentals::tryToGameReleaseKey(std::string(rest))
                                    : fundamentals::Optional<fundamentals::GameReleaseKey>();
        const bool read = sinceRead && releaseKey && readNumber(fields[0], kept.userId) &&
                          readNumber(fields[1], minutes) && readNumber(fields[2], end) && minutes > 0 && end > 0;
        if (read) {
            kept.session.duration = std::chrono::minutes(minutes);
            kept.session.sessionEnd = SessionEnd(std::chrono::seconds(end));
            kept.session.releaseKey = *releaseKey;
            kept.runningSince = since;
        }
        // Only the form the client writes: a leading zero or a key spelled otherwise is not a line of it.
        const std::string written = running ? runningLine(kept) : formatKeptGameSessions({kept});
        if (!read || written != std::string(wholeLine) + '\n') {
            // Escaped: the line's bytes are the file's, any control byte among them.
            Logger::Warning("A line of the kept game sessions does not read whole and is set aside: '{}'",
                            fundamentals::string_algorithms::escapeControlCharacters(wholeLine));
            all.unread.emplace_back(wholeLine);
            continue;
        }
        (running ? all.running : all.sessions).push_back(std::move(kept));
    }
    return all;
}

std::string formatKeptGameSessions(const std::vector<KeptGameSession>& all)
{
    std::ostringstream text;
    for (const auto& kept : all) {
        text << kept.userId << '\t' << kept.session.duration.count() << '\t'
             << kept.session.sessionEnd.time_since_epoch().count() << '\t' << kept.session.releaseKey.str() << '\n';
    }
    return text.str();
}

std::string formatKeptGameSessions(const KeptGameSessionsText& all)
{
    std::string text = formatKeptGameSessions(all.sessions);
    for (const auto& running : all.running) {
        text += runningLine(running);
    }
    return text;
}

bool keepGameSession(const KeptGameSession& kept)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll();
    if (std::find(all.sessions.begin(), all.sessions.end(), kept) != all.sessions.end()) {
        return true;
    }
    all.sessions.push_back(kept);
    return writeAll(all);
}

std::vector<KeptGameSession> keptGameSessionsOf(std::uint64_t userId)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll().sessions;
    std::erase_if(all, [userId](const KeptGameSession& kept) { return kept.userId != userId; });
    return all;
}

bool forgetKeptGameSessions(const std::vector<KeptGameSession>& stored)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll();
    std::erase_if(all.sessions, [&stored](const KeptGameSession& kept) {
        return std::find(stored.begin(), stored.end(), kept) != stored.end();
    });
    return writeAll(all);
}

bool setAsideKeptGameSessions(const std::vector<KeptGameSession>& doubtful)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll();
    std::erase_if(all.sessions, [&doubtful, &all](const KeptGameSession& kept) {
        if (std::find(doubtful.begin(), doubtful.end(), kept) == doubtful.end()) {
            return false;
        }
        std::string line = formatKeptGameSessions({kept});
        line.pop_back();
        all.unread.push_back(std::move(line));
        return true;
    });
    return writeAll(all);
}

bool recordRunningGameSession(const KeptGameSession& running)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    if (!running.runningSince ||
        endedSessions().contains(idOf(running.userId, running.session.releaseKey, *running.runningSince))) {
        // Its end is taken: the finished session, stored or kept, counts this play.
        return true;
    }
    auto all = readAll();
    std::erase_if(all.running, [&running](const KeptGameSession& other) {
        return other.userId == running.userId && other.session.releaseKey == running.session.releaseKey &&
               other.runningSince == running.runningSince;
    });
    all.running.push_back(running);
    return writeAll(all);
}

bool withdrawRunningGameSession(std::uint64_t userId, const fundamentals::GameReleaseKey& key, SessionStart start)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll();
    const auto removed = std::erase_if(all.running, [userId, &key, start](const KeptGameSession& other) {
        return other.userId == userId && other.session.releaseKey == key && other.runningSince == start;
    });
    return removed == 0 || writeAll(all);
}

bool finishRunningGameSession(std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                              const std::optional<SessionStart>& start, const std::optional<GameSession>& finished)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    if (start) {
        endedSessions().insert(idOf(userId, key, *start));
    }
    auto all = readAll();
    const auto removed = std::erase_if(all.running, [userId, &key, &start](const KeptGameSession& other) {
        return isLineOfSession(other, userId, key, start);
    });
    if (removed == 0) {
        return !finished;
    }
    if (finished) {
        const KeptGameSession kept{userId, *finished, std::nullopt};
        if (std::find(all.sessions.begin(), all.sessions.end(), kept) == all.sessions.end()) {
            all.sessions.push_back(kept);
        }
    }
    return writeAll(all);
}

std::size_t keepLeftoverRunningGameSessions()
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll();
    if (all.running.empty()) {
        return 0;
    }
    std::size_t kept = 0;
    for (const auto& running : all.running) {
        Logger::Warning("The game '{}' of user {} ran when the client ended: its {} minute(s) until {} are kept.",
                        running.session.releaseKey.str(), running.userId, running.session.duration.count(),
                        running.session.sessionEnd.time_since_epoch().count());
        const KeptGameSession session{running.userId, running.session, std::nullopt};
        if (std::find(all.sessions.begin(), all.sessions.end(), session) == all.sessions.end()) {
            all.sessions.push_back(session);
            ++kept;
        }
    }
    all.running.clear();
    return writeAll(all) ? kept : 0;
}

void failKeptGameSessionsWritesForTesting(int count)
{
    failingWrites().store(count);
}

}  // namespace tolvan::game_tracking::internals
