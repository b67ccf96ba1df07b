/*
 * Compares play sessions and makes and checks the random identity that tells plays apart. The
 * comparisons differ in how they treat a missing identity. GameSessionStorer matches table rows to
 * kept lines and upload records through isRowOfPlay, and calls newPlayId for a session without a
 * start.
 */
#include "game_tracking/GameSession.h"

#include "fundamentals/RandomBytes.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvan::game_tracking {

namespace {

constexpr std::size_t playIdBytes = 16;
constexpr std::string_view playIdDigits = "0123456789abcdef";

}  // namespace

bool operator==(const GameSession& left, const GameSession& right)
{
    return left.releaseKey == right.releaseKey && left.duration == right.duration &&
           left.sessionEnd == right.sessionEnd && left.playId == right.playId;
}

bool isSamePlay(const GameSession& left, const GameSession& right)
{
    // One identity is enough to decide: a record with one and a record without never match here,
    // even with equal key, minutes and end.
    if (!left.playId.empty() || !right.playId.empty()) {
        return left.playId == right.playId && left.releaseKey == right.releaseKey;
    }
    return left.releaseKey == right.releaseKey && left.duration == right.duration &&
           left.sessionEnd == right.sessionEnd;
}

bool isRowOfPlay(const GameSession& row, const GameSession& record)
{
    // A missing identity on either side falls through to the fields, so one row without an
    // identity can match two plays of equal fields.
    if (!row.playId.empty() && !record.playId.empty()) {
        return row.playId == record.playId && row.releaseKey == record.releaseKey;
    }
    return row.releaseKey == record.releaseKey && row.duration == record.duration &&
           row.sessionEnd == record.sessionEnd;
}

std::string newPlayId()
{
    std::array<unsigned char, playIdBytes> bytes{};
    try {
        fundamentals::fillWithSystemRandomBytes(bytes.data(), bytes.size());
    } catch (const std::system_error& error) {
        // The play is kept all the same, told apart by its fields as a client before the identity did.
        service_library::Logger::Warning("A play gets no identity: the system's random source could not be read: {}",
                                         error.what());
        return {};
    }
    std::string text;
    text.reserve(2 * bytes.size());
    for (const unsigned char byte : bytes) {
        // High half first, leading zero kept: byte 0x05 gives "05", so 16 bytes fill 32
        // characters.
        text += playIdDigits[byte >> 4];
        text += playIdDigits[byte & 0x0f];
    }
    return text;
}

bool isPlayId(std::string_view text)
{
    // Empty text fails on length, and uppercase "A" is not among the digits.
    return text.size() == 2 * playIdBytes &&
           std::all_of(text.begin(), text.end(), [](char c) { return playIdDigits.find(c) != std::string_view::npos; });
}

}  // namespace tolvan::game_tracking
