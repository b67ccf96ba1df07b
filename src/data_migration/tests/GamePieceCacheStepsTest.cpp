#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/internals/GenericPieceCache.h"
#include "data_migration/tests/MigrationTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvan::data_migration::internals {
namespace {

using fundamentals::GameReleaseKey;
using testing::ElementsAre;

class GamePieceCacheStepsTest : public testing_support::MigrationStorageTest {
protected:
    void cachePiece(const std::string& type, const std::string& key, const std::string& value,
                    const std::string& userId = "NULL")
    {
        execute("INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES ('" + key + "')");
        execute("INSERT OR IGNORE INTO GamePieceTypes (type) VALUES ('" + type + "')");
        execute("INSERT OR IGNORE INTO Users (id) SELECT " + userId + " WHERE " + userId + " IS NOT NULL");
        execute("INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value) SELECT '" + key + "', id, " +
                userId + ", '" + value + "' FROM GamePieceTypes WHERE type = '" + type + "'");
    }

    // type|key|value of every cached piece.
    std::vector<std::string> cachedPieces()
    {
        reopenDatabase();
        return rows("SELECT t.type || '|' || gp.releaseKey || '|' || gp.value FROM GamePieces AS gp INNER JOIN "
                    "GamePieceTypes AS t ON gp.gamePieceTypeId = t.id ORDER BY t.type, gp.releaseKey, gp.value");
    }

    std::vector<std::string> pieceTypes() { return rows("SELECT type FROM GamePieceTypes ORDER BY type"); }
};

TEST_F(GamePieceCacheStepsTest, PreorderAndEarlyAccessFlagsBecomeStoreProductStates)
{
    cachePiece("isPreorder", "qov_1", R"({"isPreorder":true})");
    cachePiece("isPreorder", "qov_2", R"({"isPreorder":false})");
    cachePiece("isPreorder", "qov_3", "x");
    cachePiece("isPreorder", "qov_5", R"({"other":true})");
    cachePiece("isEarlyAccess", "qov_1", R"({"isEarlyAccess":true})");
    cachePiece("isEarlyAccess", "qov_4", R"({"isEarlyAccess":true})");
    cachePiece("title", "qov_1", R"({"title":"One"})");
    commitRows();

    migrateToStoreProductState();

    EXPECT_THAT(cachedPieces(),
                ElementsAre(R"(storeProductState|qov_1|{"state":"preorder"})",
                            R"(storeProductState|qov_4|{"state":"earlyAccess"})", R"(title|qov_1|{"title":"One"})"));
    EXPECT_THAT(pieceTypes(), ElementsAre("storeProductState", "title"));
    EXPECT_FALSE(m_log.contains("Error while migrating"));
}

TEST_F(GamePieceCacheStepsTest, AFlagOfAnotherTypeLeavesTheCacheAsItWas)
{
    cachePiece("isPreorder", "qov_1", R"({"isPreorder":true})");
    cachePiece("isPreorder", "qov_2", R"({"isPreorder":"yes"})");
    cachePiece("isEarlyAccess", "qov_4", R"({"isEarlyAccess":true})");
    commitRows();
    const auto before = cachedPieces();

    migrateToStoreProductState();

    EXPECT_EQ(cachedPieces(), before);
    EXPECT_THAT(pieceTypes(), ElementsAre("isEarlyAccess", "isPreorder"));
    EXPECT_EQ(m_log.count("Error while migrating 'isEarlyAccess' and 'isPreorder' game pieces to "
                          "'storeProductState': The value of the field 'isPreorder'"),
              1u);
}

TEST_F(GamePieceCacheStepsTest, ProductLinksLeaveTheCacheForEveryUser)
{
    cachePiece("productLinks", "qov_1", "[1]");
    cachePiece("productLinks", "qov_2", "[2]", "5");
    cachePiece("title", "qov_1", R"({"title":"One"})");
    commitRows();

    removeProductLinksFromCache();

    EXPECT_THAT(cachedPieces(), ElementsAre(R"(title|qov_1|{"title":"One"})"));
    EXPECT_EQ(m_log.count("Removing 'productLinks' game pieces from the generic cache."), 1u);
}

TEST_F(GamePieceCacheStepsTest, TheGenericCacheReadsAndAddsOnlyPiecesWithoutUserAndLanguage)
{
    cachePiece("storeProductState", "qov_1", R"({"state":"default"})");
    cachePiece("storeProductState", "qov_2", R"({"state":"comingSoon"})", "5");
    commitRows();
    auto& cacheSession = session();

    EXPECT_EQ(allGenericallyCachedPiecesOfType(cacheSession, "storeProductState"),
              (std::unordered_map<GameReleaseKey, std::string>{{GameReleaseKey("qov_1"), R"({"state":"default"})"}}));
    EXPECT_TRUE(allGenericallyCachedPiecesOfType(cacheSession, "unknownType").empty());

    addGamePieceToGenericCache(cacheSession, "storeProductState", GameReleaseKey("qov_1"), R"({"state":"x"})");
    EXPECT_EQ(m_log.count("Did not add 'storeProductState' game piece to generic cache for release 'qov_1'."), 1u)
        << "the generic row already there stays";
    addGamePieceToGenericCache(cacheSession, "storeProductState", GameReleaseKey("qov_2"), R"({"state":"x"})");
    addGamePieceToGenericCache(cacheSession, "newType", GameReleaseKey("qov_9"), "1");
    EXPECT_EQ(m_log.count("Failed to add 'newType' game piece for release 'qov_9' to the generic cache: "), 1u)
        << "a release without its key row is refused";
    EXPECT_THAT(cachedPieces(), ElementsAre(R"(storeProductState|qov_1|{"state":"default"})",
                                            R"(storeProductState|qov_2|{"state":"comingSoon"})",
                                            R"(storeProductState|qov_2|{"state":"x"})"));
}

}  // namespace
}  // namespace tolvan::data_migration::internals
