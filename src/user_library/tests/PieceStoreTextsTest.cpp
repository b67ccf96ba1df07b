/*
 * Checks the text that piece identities and stored rows print to a stream, and the equality of
 * cache update dates. Values go through pieceStoreStreamed and are compared as whole strings, so a
 * change in quoting, spacing or field order fails a case.
 */
#include "user_library/internals/PieceStoreTexts.h"

#include "user_library/internals/GamePiece.h"
#include "user_library/internals/GamePieceCacheUpdateDate.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPieceStorage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

template <typename Value>
std::string pieceStoreStreamed(const Value& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

TEST(PieceStoreTexts, LogLinesPrintIdentitiesAndStoredRows)
{
    const fundamentals::GameReleaseKey key("steam_4");
    // Identities print all their fields, including the user. Stored rows print only what they hold
    // for the piece: the game row is built for user 31, yet its line shows just the key, type and
    // value.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {pieceStoreStreamed(GamePieceFullId{key, "title", 31ULL}),
         "GamePieceId: { key: 'steam_4', type: 'title', userId: '31' }"},
        {pieceStoreStreamed(
             GamePieceStringSerialisation(key, "title", R"({"title":"Q"})", 31ULL, fundamentals::nullOpt)),
         R"(steam_4: title={"title":"Q"})"},
        {pieceStoreStreamed(QueryPieceFullId{"scoreboards", 31ULL}),
         "QueryPieceId: { key: 'scoreboards', userId: '31' }"},
        {pieceStoreStreamed(QueryPieceStringSerialization("scoreboards", {}, "[1]",
                                                          fundamentals::chrono_algorithms::EpochSeconds{}, 31)),
         "scoreboards: [1]"},
    };
    for (const auto& [printed, expected] : cases) {
        EXPECT_EQ(printed, expected);
    }
}

TEST(PieceStoreTexts, CacheUpdateDatesCompareUserAndTime)
{
    const fundamentals::chrono_algorithms::EpochSeconds at{std::chrono::seconds(1700000000)};
    // One second after the first time, so the last check differs in the time alone, as the one
    // before it differs in the user alone.
    const fundamentals::chrono_algorithms::EpochSeconds later{std::chrono::seconds(1700000001)};
    EXPECT_TRUE(GamePieceCacheUpdateDate(31, at) == GamePieceCacheUpdateDate(31, at));
    EXPECT_FALSE(GamePieceCacheUpdateDate(31, at) == GamePieceCacheUpdateDate(32, at));
    EXPECT_FALSE(GamePieceCacheUpdateDate(31, at) == GamePieceCacheUpdateDate(31, later));
}

}  // namespace
}  // namespace tolvan::user_library::internals
