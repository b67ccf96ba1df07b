#include "game_tracking/internals/KeptGameSessions.h"

#include "fundamentals/EscapedText.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PathAlgorithms.h"
#include "game_tracking/internals/KeptGameSessionLines.h"
#include "game_tracking/internals/KeptGameSessionsFile.h"
#include "preferences/StoragePath.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace tolvan::game_tracking::internals {
namespace {

using tolvan::service_library::Logger;

// How many lines or releases a Warning names before it only counts the rest.
constexpr std::size_t namedInAWarning = 3;
// The last second of the year 9999: no clock the client reads gives a later end or start.
constexpr std::int64_t lastPlausibleSecond = 253402300799;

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

// The identities of this process's plays by their start, made at the first ask (under the file's
// mutex): the running line, the ended line and the finished session of one play carry the same.
std::map<SessionId, std::string>& playIds()
{
    static std::map<SessionId, std::string> ids;
    return ids;
}

std::string playIdUnderLock(std::uint64_t userId, const fundamentals::GameReleaseKey& key, SessionStart start)
{
    auto [found, added] = playIds().try_emplace(idOf(userId, key, start));
    if (added) {
        found->second = newPlayId();
    }
    return found->second;
}

// A running record's end that the file could not take yet (under the file's mutex): its running
// line still counts the play; every rewrite makes the replacement first.
struct PendingFinish {
    std::uint64_t userId = 0;
    fundamentals::GameReleaseKey key;
    std::optional<SessionStart> start;
    std::optional<GameSession> finished;
    // The play's identity (empty: an ended line of a client before the identity).
    std::string playId;
};
std::vector<PendingFinish>& pendingFinishes()
{
    static std::vector<PendingFinish> pending;
    return pending;
}

// One of the lines of this running session: of its identity; without one (its copy for older
// clients, an older client's line), or for an end without one, of its start; or of the earlier form
// of its release. A line of another identity is another play's, whatever its start.
bool isLineOfSession(const KeptGameSession& line, std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                     const std::optional<SessionStart>& start, const std::string& playId)
{
    if (line.userId != userId || line.session.releaseKey != key) {
        return false;
    }
    if (!line.runningSince) {
        return true;
    }
    if (!playId.empty() && !line.session.playId.empty()) {
        return line.session.playId == playId;
    }
    return start && line.runningSince == start;
}

// A running line without an identity beside one of the same running session with one is the
// latter's copy for clients before the identity (appendRunningLine): not a play of its own.
std::size_t dropCopiesOfRunningLines(std::vector<KeptGameSession>& running)
{
    std::set<SessionId> identified;
    for (const auto& line : running) {
        if (line.runningSince && !line.session.playId.empty()) {
            identified.insert(idOf(line.userId, line.session.releaseKey, *line.runningSince));
        }
    }
    if (identified.empty()) {
        return 0;
    }
    return std::erase_if(running, [&identified](const KeptGameSession& line) {
        return line.runningSince && line.session.playId.empty() &&
               identified.contains(idOf(line.userId, line.session.releaseKey, *line.runningSince));
    });
}

struct FailingWrites {
    std::atomic<int> count{0};
    std::atomic<int> error{ENOSPC};
};
FailingWrites& failingWrites()
{
    static FailingWrites failing;
    return failing;
}

// The error a write of the tests is to fail with, taking one of the failures asked for; 0 for none.
int takeFailingWrite()
{
    int expected = failingWrites().count.load();
    while (expected > 0 && !failingWrites().count.compare_exchange_weak(expected, expected - 1)) {
    }
    return expected > 0 ? failingWrites().error.load() : 0;
}

// "3 line(s): 'a', 'b', 'c' and 2 more": the first few of the texts, escaped and each quoted by
// at most its first few hundred bytes, and the count of the rest.
std::string firstFew(const std::vector<std::string>& texts)
{
    std::string named;
    for (std::size_t index = 0; index < texts.size() && index < namedInAWarning; ++index) {
        // A torn line of many MB is named by its beginning only.
        named += (index == 0 ? "'" : ", '") + fundamentals::string_algorithms::quoteOutsideText(texts[index]) + "'";
    }
    if (texts.size() > namedInAWarning) {
        named += " and " + std::to_string(texts.size() - namedInAWarning) + " more";
    }
    return named;
}

// Adds the lines to the set-aside file, each once however often it is set aside (a rewrite that
// failed after it sets the same lines aside again).
bool setAside(const std::vector<std::string>& lines)
{
    if (lines.empty()) {
        return true;
    }
    const std::string path = setAsideGameSessionsPath();
    const auto read = readKeptText(path);
    if (!read) {
        return false;
    }
    std::string text = *read;
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    // The lines there and those added, as views of the texts that hold them (the file's, kept
    // apart, and the callers'): no copy of a line per line.
    const std::string before = text;
    std::unordered_set<std::string_view> present;
    present.reserve(lines.size() + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')));
    for (std::string_view rest(before); !rest.empty();) {
        const auto end = rest.find('\n');
        present.insert(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    bool added = false;
    for (const std::string& line : lines) {
        if (present.insert(line).second) {
            text += line;
            text += '\n';
            added = true;
        }
    }
    return !added || replaceKeptText(path, text, takeFailingWrite);
}

// Makes these replacements of running records: every running line of such a session goes, its
// finished session is kept once.
void applyFinishes(KeptGameSessionsText& all, const std::vector<PendingFinish>& finishes)
{
    for (const PendingFinish& pending : finishes) {
        std::erase_if(all.running, [&pending](const KeptGameSession& other) {
            return isLineOfSession(other, pending.userId, pending.key, pending.start, pending.playId);
        });
        if (pending.finished) {
            const KeptGameSession kept{pending.userId, *pending.finished, std::nullopt};
            if (std::none_of(all.sessions.begin(), all.sessions.end(), [&kept](const KeptGameSession& other) {
                    return other.userId == kept.userId && isSamePlay(other.session, kept.session);
                })) {
                all.sessions.push_back(kept);
            }
        }
    }
}

// The replacements the file's ended lines hold, in the file's order: of two for one play (its
// identity, or without one its running session) only the first, as its end took the session (the
// client writes one; a second one must not count the play again).
std::vector<PendingFinish> finishesOfEndedLines(const std::vector<KeptGameSession>& ended)
{
    std::vector<PendingFinish> finishes;
    std::set<SessionId> seen;
    std::set<std::string> seenPlays;
    for (const KeptGameSession& line : ended) {
        if (!line.runningSince) {
            continue;
        }
        const bool first = line.session.playId.empty()
                               ? seen.insert(idOf(line.userId, line.session.releaseKey, *line.runningSince)).second
                               : seenPlays.insert(line.session.playId).second;
        if (first) {
            finishes.push_back(
                {line.userId, line.session.releaseKey, line.runningSince, line.session, line.session.playId});
        }
    }
    return finishes;
}

// None when the file cannot be read, or when the client stopped while it was read (logged); its
// ended lines made (foldEndedGameSessions) unless `foldEnded` is false.
std::optional<KeptGameSessionsText> readAll(const KeptGameSessionsStop& stopped = {}, bool foldEnded = true)
{
    const auto text = readKeptText(keptGameSessionsPath());
    if (!text) {
        return std::nullopt;
    }
    auto all = parseKeptGameSessions(*text, stopped);
    if (!all) {
        Logger::Info("The client stops: the kept game sessions' file '{}' is left as it is for the next start.",
                     keptGameSessionsPath());
    } else if (foldEnded) {
        foldEndedGameSessions(*all);
    }
    return all;
}

// Makes the replacements the file could not take before (under the file's mutex).
void applyPendingFinishes(KeptGameSessionsText& all)
{
    applyFinishes(all, pendingFinishes());
}

// Whether a settle rewrites the file: a replacement it could not take before, a line that did not
// read (set aside), or an ended line (made). Under the file's mutex.
bool hasSomethingToSettle(const KeptGameSessionsText& all)
{
    return !pendingFinishes().empty() || !all.unread.empty() || !all.ended.empty();
}

// Replaces the file with these sessions, their ended lines made, and with what earlier rewrites could
// not write; the lines of it that did not read are set aside first, so that a failure leaves every
// line in one of the two files.
bool writeAll(KeptGameSessionsText& all)
{
    foldEndedGameSessions(all);
    applyPendingFinishes(all);
    if (!setAside(all.unread)) {
        return false;
    }
    if (!all.unread.empty()) {
        Logger::Warning("{} line(s) of the kept game sessions did not read whole and were set aside in '{}': {}",
                        all.unread.size(), setAsideGameSessionsPath(), firstFew(all.unread));
    }
    if (!replaceKeptText(keptGameSessionsPath(), formatKeptGameSessions(all), takeFailingWrite)) {
        return false;
    }
    all.unread.clear();
    pendingFinishes().clear();
    return true;
}

// The session of this kind (running or ended) that one line of the file (without its end) holds,
// when it reads whole as one of that kind.
std::optional<KeptGameSession> sessionOfLine(std::string_view line,
                                             std::vector<KeptGameSession> KeptGameSessionsText::*kind)
{
    std::string whole(line);
    whole += '\n';
    auto read = parseKeptGameSessions(whole);
    if ((read.*kind).size() != 1) {
        return std::nullopt;
    }
    return std::move((read.*kind).front());
}

// The running session a line of the file holds, when it is a running line that reads whole.
std::optional<KeptGameSession> runningOfLine(std::string_view line)
{
    if (!line.starts_with(runningPrefix) && !line.starts_with(runningSincePrefix)) {
        return std::nullopt;
    }
    return sessionOfLine(line, &KeptGameSessionsText::running);
}

// The end a line of the file holds, when it is an ended line that reads whole.
std::optional<KeptGameSession> endedOfLine(std::string_view line)
{
    return line.starts_with(endedPrefix) ? sessionOfLine(line, &KeptGameSessionsText::ended) : std::nullopt;
}

// The ended lines of the whole lines of the text that read, in its order; no other line is read.
std::vector<KeptGameSession> endedLinesOf(std::string_view text)
{
    std::vector<KeptGameSession> ended;
    for (std::size_t from = 0; from < text.size();) {
        const auto end = text.find('\n', from);
        if (end == std::string_view::npos) {
            break;
        }
        if (auto read = endedOfLine(text.substr(from, end - from))) {
            ended.push_back(std::move(*read));
        }
        from = end + 1;
    }
    return ended;
}

bool isLineOfFinish(std::string_view line, const std::vector<PendingFinish>& finishes)
{
    if (finishes.empty()) {
        return false;
    }
    const auto running = runningOfLine(line);
    return running && std::any_of(finishes.begin(), finishes.end(), [&](const PendingFinish& pending) {
               return isLineOfSession(*running, pending.userId, pending.key, pending.start, pending.playId);
           });
}

// What a targeted rewrite of the file found.
enum class LinesRewrite { Unread, Unchanged, Written, Failed };
struct LinesRewriteOutcome {
    LinesRewrite outcome = LinesRewrite::Unread;
    std::size_t dropped = 0;
};

// Rewrites the file with the lines that `drops` names left out and `added` put at the end unless they
// stand there, together with the replacements of running records its ended lines hold and those
// earlier rewrites could not write (the pending ones), in one pass over its bytes; no line but a
// running or an ended one is read into a session. A
// last line cut while written is set aside first. With `onlyWhenDropping`, nothing is written when
// `drops` names no line. Under the file's mutex.
LinesRewriteOutcome rewriteLines(const std::function<bool(std::string_view line)>& drops,
                                 std::vector<std::string> added, bool onlyWhenDropping = false)
{
    const std::string path = keptGameSessionsPath();
    auto text = readKeptText(path);
    if (!text) {
        return {};
    }
    std::size_t ownDropped = 0;
    const auto dropsOwn = [&](std::string_view line) {
        if (drops && drops(line)) {
            ++ownDropped;
            return true;
        }
        return false;
    };
    if (onlyWhenDropping) {
        (void)editKeptGameSessionLines(*text, dropsOwn, {});
        if (ownDropped == 0) {
            return {LinesRewrite::Unchanged, 0};
        }
        ownDropped = 0;
    }
    bool torn = false;
    if (!text->empty() && text->back() != '\n') {
        const auto lastEnd = text->rfind('\n');
        const std::size_t from = lastEnd == std::string::npos ? 0 : lastEnd + 1;
        if (!setAside({text->substr(from)})) {
            return {LinesRewrite::Failed, 0};
        }
        Logger::Warning("1 line(s) of the kept game sessions did not read whole and were set aside in '{}': {}",
                        setAsideGameSessionsPath(), firstFew({text->substr(from)}));
        text->resize(from);
        torn = true;
    }
    // The replacements the file's ended lines hold, then those this process could not write yet: each
    // running line of them goes, each ended line too, and each finished session is kept once, unless
    // it is one that `drops` names (its row is stored).
    auto finishes = finishesOfEndedLines(endedLinesOf(*text));
    finishes.insert(finishes.end(), pendingFinishes().begin(), pendingFinishes().end());
    for (const PendingFinish& pending : finishes) {
        if (pending.finished) {
            std::string line = sessionFields(pending.userId, *pending.finished);
            if (!drops || !drops(std::string_view(line).substr(0, line.size() - 1))) {
                added.push_back(std::move(line));
            }
        }
    }
    const bool hadPending = !pendingFinishes().empty();
    const auto edit = editKeptGameSessionLines(
        *text,
        [&](std::string_view line) { return endedOfLine(line) || isLineOfFinish(line, finishes) || dropsOwn(line); },
        added);
    if (edit.dropped == 0 && edit.added == 0 && !torn) {
        pendingFinishes().clear();
        return {LinesRewrite::Unchanged, 0};
    }
    if (!replaceKeptText(path, edit.text, takeFailingWrite)) {
        return {LinesRewrite::Failed, ownDropped};
    }
    if (hadPending) {
        pendingFinishes().clear();
    }
    return {LinesRewrite::Written, ownDropped};
}

bool rewritten(const LinesRewriteOutcome& outcome)
{
    return outcome.outcome == LinesRewrite::Written || outcome.outcome == LinesRewrite::Unchanged;
}

}  // namespace

bool operator==(const KeptGameSession& left, const KeptGameSession& right)
{
    return left.userId == right.userId && left.session == right.session && left.runningSince == right.runningSince;
}

bool operator==(const UploadedGameSession& left, const UploadedGameSession& right)
{
    return left.userId == right.userId && left.session == right.session && left.total == right.total;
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
    return *parseKeptGameSessions(text, {});
}

std::optional<KeptGameSessionsText> parseKeptGameSessions(std::string_view text, const KeptGameSessionsStop& stopped)
{
    enum class Form { Kept, Running, Uploaded, Ended };
    // How many lines are read between two looks at the stop: a few milliseconds of a slow machine.
    constexpr std::size_t linesBetweenLooks = 4096;
    std::size_t lines = 0;
    KeptGameSessionsText all;
    // Room for every line at once: a large file is read without moving what was read.
    all.sessions.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    while (!text.empty()) {
        if (stopped && ++lines % linesBetweenLooks == 0 && stopped()) {
            return std::nullopt;
        }
        const auto lineEnd = text.find('\n');
        const std::string_view wholeLine = text.substr(0, lineEnd);
        std::string_view line = wholeLine;
        Form form = Form::Kept;
        // The number a mark carries before the session's fields: a running line's start, an accepted
        // session's total.
        std::int64_t marked = 0;
        bool markRead = true;
        const auto readMarkedNumber = [&](std::string_view prefix) {
            line.remove_prefix(prefix.size());
            const auto tab = line.find('\t');
            markRead = tab != std::string_view::npos && readNumber(line.substr(0, tab), marked) && marked >= 0;
            line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
        };
        if (line.starts_with(runningSincePrefix)) {
            form = Form::Running;
            readMarkedNumber(runningSincePrefix);
            markRead = markRead && marked > 0;
        } else if (line.starts_with(runningPrefix)) {
            form = Form::Running;
            line.remove_prefix(runningPrefix.size());
        } else if (line.starts_with(uploadedPrefix)) {
            form = Form::Uploaded;
            readMarkedNumber(uploadedPrefix);
        } else if (line.starts_with(endedPrefix)) {
            form = Form::Ended;
            readMarkedNumber(endedPrefix);
            markRead = markRead && marked > 0;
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
        // The play's identity after the release key, on a line of this client: only as it writes it.
        if (const auto tab = rest.find('\t'); complete && tab != std::string_view::npos) {
            complete = isPlayId(rest.substr(tab + 1));
            kept.session.playId = rest.substr(tab + 1);
            rest = rest.substr(0, tab);
        }
        const auto releaseKey =
            complete ? readReleaseKey(rest) : fundamentals::Optional<fundamentals::GameReleaseKey>();
        // Numbers no play gives (a hand-edited or damaged line) read not either: an end past the year
        // 9999, a start after it, or more minutes than from 1970 to the end; uploaded, the backend
        // would take them, and a total made of them would overflow.
        const bool read = markRead && releaseKey && readNumber(fields[0], kept.userId) &&
                          readNumber(fields[1], minutes) && readNumber(fields[2], end) && minutes > 0 && end > 0 &&
                          end <= lastPlausibleSecond && minutes <= end / 60 &&
                          ((form != Form::Running && form != Form::Ended) || marked / 1000 <= lastPlausibleSecond);
        if (read) {
            kept.session.duration = std::chrono::minutes(minutes);
            kept.session.sessionEnd = SessionEnd(std::chrono::seconds(end));
            kept.session.releaseKey = std::move(*releaseKey);
            if (form == Form::Uploaded) {
                all.uploaded.push_back({kept.userId, std::move(kept.session), marked});
            } else if (form == Form::Ended) {
                kept.runningSince = SessionStart(std::chrono::milliseconds(marked));
                all.ended.push_back(std::move(kept));
            } else if (form == Form::Running) {
                if (wholeLine.starts_with(runningSincePrefix)) {
                    kept.runningSince = SessionStart(std::chrono::milliseconds(marked));
                }
                all.running.push_back(std::move(kept));
            } else {
                all.sessions.push_back(std::move(kept));
            }
            continue;
        }
        all.unread.emplace_back(wholeLine);
    }
    all.runningCopies = dropCopiesOfRunningLines(all.running);
    return all;
}

std::string formatKeptGameSessions(const std::vector<KeptGameSession>& all)
{
    std::string text;
    text.reserve(all.size() * 32);
    for (const auto& kept : all) {
        appendSessionFields(text, kept.userId, kept.session);
    }
    return text;
}

std::string formatKeptGameSessions(const KeptGameSessionsText& all)
{
    std::string text = formatKeptGameSessions(all.sessions);
    for (const auto& running : all.running) {
        appendRunningLine(text, running);
    }
    for (const auto& uploaded : all.uploaded) {
        appendUploadedLine(text, uploaded);
    }
    for (const auto& ended : all.ended) {
        if (ended.runningSince) {
            appendEndedLine(text, ended.userId, ended.session, *ended.runningSince);
        }
    }
    return text;
}

void foldEndedGameSessions(KeptGameSessionsText& all)
{
    applyFinishes(all, finishesOfEndedLines(all.ended));
    all.ended.clear();
}

KeptGameSessionLinesEdit editKeptGameSessionLines(std::string_view text,
                                                  const std::function<bool(std::string_view line)>& drops,
                                                  const std::vector<std::string>& added)
{
    KeptGameSessionLinesEdit edit;
    edit.text.reserve(text.size());
    std::vector<bool> present(added.size(), false);
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const std::string_view withEnd = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(withEnd.size());
        if (end != std::string_view::npos && drops && drops(line)) {
            ++edit.dropped;
            continue;
        }
        for (std::size_t index = 0; index < added.size(); ++index) {
            if (!present[index] && withEnd == added[index]) {
                present[index] = true;
            }
        }
        edit.text += withEnd;
    }
    for (std::size_t index = 0; index < added.size(); ++index) {
        // Each once, also when the caller names one twice.
        if (!present[index] && std::find(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(index),
                                         added[index]) == added.begin() + static_cast<std::ptrdiff_t>(index)) {
            if (!edit.text.empty() && edit.text.back() != '\n') {
                // Never glued to a line cut while written.
                break;
            }
            edit.text += added[index];
            ++edit.added;
        }
    }
    return edit;
}

bool keepGameSession(const KeptGameSession& kept)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    return rewritten(rewriteLines({}, {sessionFields(kept.userId, kept.session)}));
}

std::optional<std::vector<KeptGameSession>> readKeptGameSessionsOf(std::uint64_t userId,
                                                                   const KeptGameSessionsStop& stopped)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll(stopped);
    if (!all) {
        return std::nullopt;
    }
    std::erase_if(all->sessions, [userId](const KeptGameSession& kept) { return kept.userId != userId; });
    return std::move(all->sessions);
}

std::vector<KeptGameSession> keptGameSessionsOf(std::uint64_t userId, const KeptGameSessionsStop& stopped)
{
    auto read = readKeptGameSessionsOf(userId, stopped);
    return read ? std::move(*read) : std::vector<KeptGameSession>();
}

namespace {

// Whether the line (without its end) is a line of these: one of an identity by its identity alone
// (its last field, on a line of the kind `prefix` marks: none for a kept line), one without by the
// whole line as it stands. Without a copy of each line of the file.
class LinesOfPlays {
public:
    explicit LinesOfPlays(std::string_view prefix) : m_prefix(prefix) {}
    void add(const std::string& lineWithEnd, const std::string& playId)
    {
        if (playId.empty()) {
            m_lines.insert(lineWithEnd.substr(0, lineWithEnd.size() - 1));
        } else {
            m_playIds.insert(playId);
        }
    }
    bool contains(std::string_view line) const
    {
        if (m_lines.contains(line)) {
            return true;
        }
        const auto tab = line.rfind('\t');
        if (m_playIds.empty() || tab == std::string_view::npos || !m_playIds.contains(line.substr(tab + 1))) {
            return false;
        }
        // A kept line begins with the user's number; every other kind with its mark.
        return m_prefix.empty() ? (!line.empty() && line.front() >= '0' && line.front() <= '9')
                                : line.starts_with(m_prefix);
    }

private:
    std::string_view m_prefix;
    std::set<std::string, std::less<>> m_lines;
    std::set<std::string, std::less<>> m_playIds;
};

}  // namespace

bool forgetKeptGameSessions(const std::vector<KeptGameSession>& stored)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    LinesOfPlays lines({});
    for (const auto& kept : stored) {
        lines.add(sessionFields(kept.userId, kept.session), kept.session.playId);
    }
    return rewritten(rewriteLines([&lines](std::string_view line) { return lines.contains(line); }, {}));
}

bool setAsideKeptGameSessionsOf(std::uint64_t userId, const std::unordered_set<std::string>& releaseKeys,
                                const KeptGameSessionsStop& stopped)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll(stopped);
    if (!all || (stopped && stopped())) {
        return false;
    }
    std::vector<std::string> lines;
    std::erase_if(all->sessions, [userId, &releaseKeys, &lines](const KeptGameSession& kept) {
        if (kept.userId != userId || !releaseKeys.contains(kept.session.releaseKey.str())) {
            return false;
        }
        std::string line = sessionFields(kept.userId, kept.session);
        line.pop_back();
        lines.push_back(std::move(line));
        return true;
    });
    // Set aside before they leave the file, so that a failure leaves each in one of the two.
    return setAside(lines) && writeAll(*all);
}

bool settleKeptGameSessions(const KeptGameSessionsStop& stopped)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll(stopped, false);
    if (!all || (stopped && stopped())) {
        return false;
    }
    return !hasSomethingToSettle(*all) || writeAll(*all);
}

std::optional<std::vector<KeptGameSession>> settleAndReadKeptGameSessionsOf(std::uint64_t userId,
                                                                            const KeptGameSessionsStop& stopped)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    auto all = readAll(stopped, false);
    if (!all || (stopped && stopped())) {
        return std::nullopt;
    }
    if (hasSomethingToSettle(*all)) {
        // A rewrite, rare: the file is read again as it now stands (or still stands, when the
        // rewrite failed), as a read of its own would.
        (void)writeAll(*all);  // logged
        all = readAll(stopped);
        if (!all) {
            return std::nullopt;
        }
    }
    // Otherwise the text as read is the file's, none of its lines ended or unread: the sessions of
    // that one read.
    std::erase_if(all->sessions, [userId](const KeptGameSession& kept) { return kept.userId != userId; });
    return std::move(all->sessions);
}

bool recordUploadedGameSession(const UploadedGameSession& uploaded)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    std::string line;
    appendUploadedLine(line, uploaded);
    return rewritten(rewriteLines({}, {line}));
}

std::optional<std::vector<UploadedGameSession>> uploadedGameSessionsOf(std::uint64_t userId)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    const auto text = readKeptText(keptGameSessionsPath());
    if (!text) {
        return std::nullopt;
    }
    // Only the accepted sessions' lines are read into sessions.
    std::string lines;
    for (std::string_view rest(*text); !rest.empty();) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) {
            break;
        }
        if (rest.starts_with(uploadedPrefix)) {
            lines += rest.substr(0, end + 1);
        }
        rest.remove_prefix(end + 1);
    }
    auto uploaded = parseKeptGameSessions(lines).uploaded;
    std::erase_if(uploaded, [userId](const UploadedGameSession& kept) { return kept.userId != userId; });
    return uploaded;
}

bool forgetUploadedGameSessions(const std::vector<UploadedGameSession>& removed)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    LinesOfPlays lines(uploadedPrefix);
    for (const auto& uploaded : removed) {
        std::string line;
        appendUploadedLine(line, uploaded);
        lines.add(line, uploaded.session.playId);
    }
    return rewritten(rewriteLines([&lines](std::string_view line) { return lines.contains(line); }, {}));
}

bool recordRunningGameSession(const KeptGameSession& given)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    if (!given.runningSince ||
        endedSessions().contains(idOf(given.userId, given.session.releaseKey, *given.runningSince))) {
        // Its end is taken: the finished session, stored or kept, counts this play.
        return true;
    }
    KeptGameSession running = given;
    if (running.session.playId.empty()) {
        running.session.playId = playIdUnderLock(running.userId, running.session.releaseKey, *running.runningSince);
    }
    // The line and its copy for older clients, each once.
    std::string both;
    appendRunningLine(both, running);
    const auto firstEnd = both.find('\n') + 1;
    return rewritten(rewriteLines(
        [&running](std::string_view other) {
            const auto read = runningOfLine(other);
            return read && isLineOfSession(*read, running.userId, running.session.releaseKey, running.runningSince,
                                           running.session.playId);
        },
        {both.substr(0, firstEnd), both.substr(firstEnd)}));
}

bool withdrawRunningGameSession(std::uint64_t userId, const fundamentals::GameReleaseKey& key, SessionStart start)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    const std::string playId = playIdUnderLock(userId, key, start);
    return rewritten(rewriteLines(
        [userId, &key, start, &playId](std::string_view other) {
            const auto read = runningOfLine(other);
            return read && read->runningSince && isLineOfSession(*read, userId, key, start, playId);
        },
        {}, true));
}

RunningFinish finishRunningGameSession(std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                                       const std::optional<SessionStart>& start,
                                       const std::optional<GameSession>& finished)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    if (start) {
        endedSessions().insert(idOf(userId, key, *start));
    }
    PendingFinish finish{userId, key, start, finished, {}};
    if (finished && !finished->playId.empty()) {
        finish.playId = finished->playId;
    } else if (start) {
        finish.playId = playIdUnderLock(userId, key, *start);
    }
    bool appendFailed = false;
    if (start && finished) {
        // An ended line appended says that the finished session replaces the running line: the end
        // takes time independent of the file's size, also in the stop, and every reader and rewrite
        // makes the replacement (the next rewrite writes it out).
        std::string line;
        appendEndedLine(line, userId, *finished, *start);
        switch (appendWholeLine(keptGameSessionsPath(), line, takeFailingWrite)) {
        case LineAppend::Written:
            return RunningFinish::Replaced;
        case LineAppend::NoLines:
            return RunningFinish::NoRecord;
        case LineAppend::Failed:
            // Logged: a file that takes no line takes no rewrite now either; the storer's next move
            // tries one.
            appendFailed = true;
            break;
        case LineAppend::NotAfterAWholeLine:
            // A last line cut while written: the rewrite sets it aside first.
            break;
        }
    }
    const auto text = readKeptText(keptGameSessionsPath());
    if (!text) {
        // Not read: the file may hold the running line, which then counts the play until the
        // replacement is written.
        pendingFinishes().push_back(finish);
        return RunningFinish::Pending;
    }
    bool hasLine = false;
    (void)editKeptGameSessionLines(*text,
                                   [&](std::string_view line) {
                                       if (!hasLine) {
                                           const auto running = runningOfLine(line);
                                           hasLine =
                                               running && isLineOfSession(*running, userId, key, start, finish.playId);
                                       }
                                       return false;
                                   },
                                   {});
    if (!hasLine) {
        return RunningFinish::NoRecord;
    }
    pendingFinishes().push_back(finish);
    if (appendFailed || !rewritten(rewriteLines({}, {}))) {
        Logger::Warning("The record of the running game {} of user {} could not be replaced in '{}': it counts the "
                        "play so far until the next write of the file replaces it{}.",
                        key.str(), userId, keptGameSessionsPath(),
                        finished
                            ? fmt::format(" by the finished session ({} minutes, ended at {})",
                                          finished->duration.count(), finished->sessionEnd.time_since_epoch().count())
                            : std::string(" (its play is not counted)"));
        return RunningFinish::Pending;
    }
    return RunningFinish::Replaced;
}

std::size_t keepLeftoverRunningGameSessions()
{
    const std::lock_guard lock(keptGameSessionsMutex());
    {
        // Most starts find no record of a running game: no session of the file is read then.
        const auto text = readKeptText(keptGameSessionsPath());
        if (!text || (pendingFinishes().empty() && text->find(runningPrefix) == std::string::npos &&
                      text->find(runningSincePrefix) == std::string::npos)) {
            return 0;
        }
    }
    auto all = readAll();
    if (!all || (all->running.empty() && pendingFinishes().empty())) {
        return 0;
    }
    // What this process could not write first: a session it ended is not kept from its record.
    applyPendingFinishes(*all);
    std::unordered_set<std::string> present;
    for (const auto& kept : all->sessions) {
        present.insert(sessionFields(kept.userId, kept.session));
    }
    std::size_t kept = 0;
    for (const auto& running : all->running) {
        Logger::Warning("The game '{}' of user {} ran when the client ended: its {} minute(s) until {} are kept.",
                        running.session.releaseKey.str(), running.userId, running.session.duration.count(),
                        running.session.sessionEnd.time_since_epoch().count());
        if (present.insert(sessionFields(running.userId, running.session)).second) {
            all->sessions.push_back({running.userId, running.session, std::nullopt});
            ++kept;
        }
    }
    all->running.clear();
    return writeAll(*all) ? kept : 0;
}

void failKeptGameSessionsWritesForTesting(int count, int error)
{
    failingWrites().error.store(error);
    failingWrites().count.store(count);
}

bool hasPendingKeptGameSessionWritesForTesting()
{
    const std::lock_guard lock(keptGameSessionsMutex());
    return !pendingFinishes().empty();
}

void forgetProcessStateForTesting()
{
    const std::lock_guard lock(keptGameSessionsMutex());
    pendingFinishes().clear();
    endedSessions().clear();
    playIds().clear();
}

std::string playIdOf(std::uint64_t userId, const fundamentals::GameReleaseKey& key, SessionStart start)
{
    const std::lock_guard lock(keptGameSessionsMutex());
    return playIdUnderLock(userId, key, start);
}

}  // namespace tolvan::game_tracking::internals
