#include "test_support/MainDatabaseTest.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "user_library/internals/QueryPieceFactory.h"
#include "user_library/internals/QueryPieceStorage.h"
#include "json/Object.h"

#include <Poco/Dynamic/Var.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {

using fundamentals::chrono_algorithms::EpochSeconds;

namespace {

class QueryPieceStorageTest : public test_support::MainDatabaseTest {
protected:
    static std::unique_ptr<ScoreboardQueryPiece> scoreboards(const std::string& text, long long seconds)
    {
        auto piece = std::make_unique<ScoreboardQueryPiece>(
            1, "week",
            std::unordered_set<fundamentals::ScoreboardType>{
                fundamentals::ScoreboardType::GamesAcquired, fundamentals::ScoreboardType::AchievementsTotal,
                fundamentals::ScoreboardType::Achievements100, fundamentals::ScoreboardType::AchievementsLegendary,
                fundamentals::ScoreboardType::GameTimeTotal, fundamentals::ScoreboardType::GameTime100H},
            5ULL);
        piece->setValue(text);
        piece->setResponseDate(EpochSeconds(std::chrono::seconds(seconds)));
        return piece;
    }
};

}  // namespace

TEST_F(QueryPieceStorageTest, AScoreboardIsFoundByItsParameterValuesInAnyOrderAndKeepsItsFirstDateWhenUnchanged)
{
    EXPECT_TRUE(storeQueryPieceInDb(session(), *scoreboards("[1]", 1700000000)));
    EXPECT_EQ(rows("SELECT userId, value, createdAt FROM QueryPieces"),
              std::vector<std::string>{"5|[1]|2023-11-14 22:13:20"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM QueryPieceParameters"), std::vector<std::string>{"7"});

    // The same values listed in another order under the same names find the row.
    QueryPieceStringSerialization::Parameters reordered{
        {"types", "gameTime100H"}, {"types", "gameTimeTotal"},   {"types", "achievementsLegendary"},
        {"period", "week"},        {"types", "achievements100"}, {"types", "achievementsTotal"},
        {"types", "gamesAcquired"}};
    QueryPieceStringSerialization lookup("scoreboards", reordered, 5);
    EXPECT_TRUE(lookup.exists(session()));
    EXPECT_EQ(lookup.retrieve(session()).first, sql_fundamentals::DatabaseOperationResult::Retrieved);
    EXPECT_EQ(lookup.value(), "[1]");
    reordered.erase(reordered.find("period"));
    EXPECT_FALSE(QueryPieceStringSerialization("scoreboards", reordered, 5).exists(session()));
    EXPECT_FALSE(QueryPieceStringSerialization("scoreboards", lookup.parameters(), 6).exists(session()));

    const long long before = totalChanges();
    EXPECT_FALSE(storeQueryPieceInDb(session(), *scoreboards("[1]", 1700000999)));
    EXPECT_EQ(totalChanges(), before);
    EXPECT_EQ(storeLocked(QueryPieceStringSerialization("scoreboards", lookup.parameters(), "[1]",
                                                        EpochSeconds(std::chrono::seconds(1)), 5)),
              sql_fundamentals::DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(rows("SELECT STRFTIME('%s', createdAt) FROM QueryPieces"), std::vector<std::string>{"1700000000"});

    EXPECT_TRUE(storeQueryPieceInDb(session(), *scoreboards("[2]", 1700000100)));
    EXPECT_EQ(rows("SELECT userId, value, STRFTIME('%s', createdAt) FROM QueryPieces"),
              std::vector<std::string>{"5|[2]|1700000100"});

    auto filled = scoreboards("[0]", 0);
    filled->storeValue(nullptr);
    fillQueryPieceFromDb(session(), *filled);
    ASSERT_NE(filled->value(), nullptr);
    EXPECT_EQ(filled->value()->serialized(), "[2]");
    EXPECT_EQ(filled->responseDate(), EpochSeconds(std::chrono::seconds(1700000100)));
    EXPECT_EQ(filled->responseStatus(), QueryPieceResponseStatus::NotImplemented);

    // A scoreboard that has no user yet is not stored.
    auto noUser = scoreboards("[3]", 1);
    noUser->setUserId(0);
    EXPECT_FALSE(storeQueryPieceInDb(session(), *noUser));

    QueryPieceStringSerialization(std::string("scoreboards"), lookup.parameters(), 5).remove(session());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM QueryPieces"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM QueryPieceParameters"), std::vector<std::string>{"0"});
    QueryPieceStringSerialization(std::string("scoreboards"), lookup.parameters(), 5).remove(session());
}

TEST_F(QueryPieceStorageTest, APieceWithoutParametersMatchesOnlyARowWithoutParameterRows)
{
    QueryPieceFactory factory;
    auto news = factory.createEmpty("news", 1, {{"limit", Poco::Dynamic::Var(3)}});
    auto& typedNews = dynamic_cast<NewsQueryPiece&>(*news);
    typedNews.setValue(json::Array<json::Object>());
    EXPECT_TRUE(storeQueryPieceInDb(session(), *news));
    EXPECT_EQ(rows("SELECT IFNULL(userId, 'none') FROM QueryPieces"), std::vector<std::string>{"none"});

    // A lookup without parameters never takes a row that has parameter rows.
    EXPECT_FALSE(QueryPieceStringSerialization("news", {}, 0).exists(session()));

    RecentlyPopularQueryPiece popular(2);
    fillQueryPieceFromDb(session(), popular);
    EXPECT_EQ(popular.value(), nullptr);
    QueryPieceStringSerialization missing("recentlyPopular", {}, 0);
    EXPECT_EQ(missing.retrieve(session()),
              (sql_fundamentals::DatabaseOperationOutcome{sql_fundamentals::DatabaseOperationResult::MissingEntity,
                                                          "Failed to locate query piece type 'recentlyPopular' for "
                                                          "user 0."}));
    popular.setValue(R"(["x'), ("y"])");
    EXPECT_TRUE(storeQueryPieceInDb(session(), popular));
    RecentlyPopularQueryPiece again(3);
    fillQueryPieceFromDb(session(), again);
    ASSERT_NE(again.value(), nullptr);
    EXPECT_EQ(again.value()->serialized(), R"(["x'), ("y"])");
    EXPECT_FALSE(QueryPieceStringSerialization("news", {{"itemLimit", "4"}}, 0).exists(session()));
    EXPECT_TRUE(QueryPieceStringSerialization("news", {{"other", "3"}}, 0).exists(session()));

    // Parameter texts with quotes, commas and brackets are values, never SQL.
    const QueryPieceStringSerialization odd("news", {{"itemLimit", "1'), ('2"}, {"x", "a,b]"}}, "v",
                                            EpochSeconds(std::chrono::seconds(5)), 0);
    EXPECT_EQ(storeLocked(odd), sql_fundamentals::DatabaseOperationResult::Inserted);
    EXPECT_TRUE(QueryPieceStringSerialization("news", {{"x", "1'), ('2"}, {"y", "a,b]"}}, 0).exists(session()));
    EXPECT_FALSE(QueryPieceStringSerialization("news", {{"x", "1"}, {"y", "2"}}, 0).exists(session()));

    EXPECT_THROW(QueryPieceStringSerialization(" ", {}, 0), error_handling::TracedError);
    try {
        QueryPieceStringSerialization("news", {}, "  ", EpochSeconds{}, 0);
        ADD_FAILURE() << "an empty value was taken";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error_handling::shortErrorMessage(error),
                  "The value of the query piece type 'news' cannot be empty.");
    }
}

TEST_F(QueryPieceStorageTest, AStoredDateThatIsNoDateFailsTheReadWithTheDatabaseLayersError)
{
    RecentlyPopularQueryPiece popular(1);
    popular.setValue("[1]");
    EXPECT_TRUE(storeQueryPieceInDb(session(), popular));
    execute("UPDATE QueryPieces SET createdAt = 'soon'");
    RecentlyPopularQueryPiece filled(2);
    EXPECT_THROW(fillQueryPieceFromDb(session(), filled), sql_fundamentals::GeneralDatabaseError);
    EXPECT_EQ(filled.value(), nullptr);
}

}  // namespace tolvan::user_library::internals
