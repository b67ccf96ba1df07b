#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "game_tracking/GameSession.h"
#include "game_tracking/internals/KeptGameSessions.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

// The text of one line of the files of kept play sessions (KeptGameSessions.h), written and read
// back only in the spelling the client writes.
namespace tolvan::game_tracking::internals {

// The marks of a running session's line: with its start, and of the earlier form without one; and
// of an accepted session's line.
inline constexpr std::string_view runningSincePrefix = "running-since\t";
inline constexpr std::string_view runningPrefix = "running\t";
inline constexpr std::string_view uploadedPrefix = "uploaded\t";
// The mark of a running session's end appended to the file: its start, then the finished session.
inline constexpr std::string_view endedPrefix = "ended\t";

template <typename Number>
void appendNumber(std::string& text, Number value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, error == std::errc() ? end : digits);
}

// Only the spelling the client writes: no sign, no leading zero.
template <typename Number>
bool readNumber(std::string_view text, Number& value)
{
    if (text.empty() || text.front() == '-' || (text.front() == '0' && text.size() > 1)) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The session's fields of a line and its identity, when it has one, with its line end, appended to
// the text: no text of its own per line, so that a large file is written in time in proportion to
// its size.
void appendSessionFields(std::string& text, std::uint64_t userId, const GameSession& session, bool withPlayId = true);
std::string sessionFields(std::uint64_t userId, const GameSession& session);

// The running line's fields and, before them, its mark and start. A line with the play's identity
// is followed by its copy without one, the line a client before the identity reads (it sets the
// first aside): readers of this client take the copy for that line's.
void appendRunningLine(std::string& text, const KeptGameSession& running);
void appendUploadedLine(std::string& text, const UploadedGameSession& uploaded);
// An ended line: the start of the running session it ends, then the finished session's fields.
void appendEndedLine(std::string& text, std::uint64_t userId, const GameSession& finished, SessionStart start);

// The release key of a field, only as the client writes it (nothing trimmed off either side).
fundamentals::Optional<fundamentals::GameReleaseKey> readReleaseKey(std::string_view text);
// A byte no line the client writes holds: every control byte but the three field separators, which
// are counted apart.
bool holdsControlByte(std::string_view line);

}  // namespace tolvan::game_tracking::internals
