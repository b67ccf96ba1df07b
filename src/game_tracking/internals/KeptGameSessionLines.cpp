#include "game_tracking/internals/KeptGameSessionLines.h"

#include <algorithm>
#include <exception>

namespace tolvan::game_tracking::internals {

// The session's fields of a line and its identity, when it has one, with its line end, appended to
// the text: no text of its own per line, so that a large file is written in time in proportion to
// its size.
void appendSessionFields(std::string& text, std::uint64_t userId, const GameSession& session, bool withPlayId)
{
    appendNumber(text, userId);
    text += '\t';
    appendNumber(text, session.duration.count());
    text += '\t';
    appendNumber(text, session.sessionEnd.time_since_epoch().count());
    text += '\t';
    text += session.releaseKey.platform().str();
    text += fundamentals::GameReleaseKey::separator;
    text += session.releaseKey.platformProductId();
    if (withPlayId && !session.playId.empty()) {
        text += '\t';
        text += session.playId;
    }
    text += '\n';
}

std::string sessionFields(std::uint64_t userId, const GameSession& session)
{
    std::string text;
    appendSessionFields(text, userId, session);
    return text;
}

// The running line's fields and, before them, its mark and start. A line with the play's identity
// is followed by its copy without one, the line a client before the identity reads (it sets the
// first aside): readers of this client take the copy for that line's.
void appendRunningLine(std::string& text, const KeptGameSession& running)
{
    const auto mark = [&] {
        if (running.runningSince) {
            text += runningSincePrefix;
            appendNumber(text, running.runningSince->time_since_epoch().count());
            text += '\t';
        } else {
            text += runningPrefix;
        }
    };
    mark();
    appendSessionFields(text, running.userId, running.session);
    if (!running.session.playId.empty() && running.runningSince) {
        mark();
        appendSessionFields(text, running.userId, running.session, false);
    }
}

void appendUploadedLine(std::string& text, const UploadedGameSession& uploaded)
{
    text += uploadedPrefix;
    appendNumber(text, uploaded.total);
    text += '\t';
    appendSessionFields(text, uploaded.userId, uploaded.session);
}

// An ended line: the start of the running session it ends, then the finished session's fields.
void appendEndedLine(std::string& text, std::uint64_t userId, const GameSession& finished, SessionStart start)
{
    text += endedPrefix;
    appendNumber(text, start.time_since_epoch().count());
    text += '\t';
    appendSessionFields(text, userId, finished);
}

// The release key of a field, only as the client writes it (nothing trimmed off either side).
fundamentals::Optional<fundamentals::GameReleaseKey> readReleaseKey(std::string_view text)
{
    if (text.empty() || text.find('\t') != std::string_view::npos) {
        return {};
    }
    try {
        auto key = fundamentals::GameReleaseKey::fromText(text);
        if (key.platform().str().size() + 1 + key.platformProductId().size() != text.size()) {
            return {};
        }
        return key;
    } catch (const std::exception&) {
        return {};
    }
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

}  // namespace tolvan::game_tracking::internals
