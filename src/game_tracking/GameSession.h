#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan::game_tracking {

using SessionEnd = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;
// When a launch's play began, in milliseconds (two launches of a game never share one): with the
// release key it names one play session while it runs and until its finished session is stored.
using SessionStart = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

// One finished play session of a release: whole minutes played and when it ended. A plain value.
class GameSession {
public:
    fundamentals::GameReleaseKey releaseKey;
    std::chrono::minutes duration{0};
    SessionEnd sessionEnd;
    // The play's identity: 32 lowercase hex digits of 128 random bits, made once per play and carried
    // by each of its records (its running line, its ended line, its kept line, its row and the record
    // of its upload), so that two plays of the same end and minutes stay two. Empty for a record of a
    // client before the identity, which is told apart by its fields as that client did.
    std::string playId{};
};

// Every field alike (a plain value).
bool operator==(const GameSession& left, const GameSession& right);
// Whether the two records are of one play: the same identity when either has one (with the same
// release key), else, for two records of a client before the identity, the same fields.
bool isSamePlay(const GameSession& left, const GameSession& right);
// Whether a pending row of the main database and a record (a kept line, the record of an upload) are
// of one play: the same identity and release key when both carry an identity; when either has none
// (a record of a client before the identity, or a row a main database without its column took), the
// same release key, end and minutes, as such a client told them apart.
bool isRowOfPlay(const GameSession& row, const GameSession& record);
// A new identity of a play (GameSession::playId) from the operating system's random source; empty
// (logged) when the source cannot be read, a record then told apart by its fields.
std::string newPlayId();
// Whether the text is an identity as newPlayId writes it.
bool isPlayId(std::string_view text);

}  // namespace tolvan::game_tracking
