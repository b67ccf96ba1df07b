/*
 * Stores, reads and looks up friends' recent play sessions in the main test database, with one row
 * per user. The first test runs a sequence of stores in which the expected result depends on the
 * row left by the step before. The second shows which problems come back as an outcome and which
 * throw.
 */
#include "website_data/FriendsRecentPlaySessions.h"

#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/LogicErrorOf.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::website_data {
namespace {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using FriendsTime = FriendsRecentPlaySessions::TimePoint;

class FriendsRecentPlaySessionsTest : public test_support::MainDatabaseTest {};

TEST_F(FriendsRecentPlaySessionsTest, StoresOnceAndUpdatesWhatChanged)
{
    const FriendsTime received(std::chrono::seconds(1700000000));
    struct Step {
        FriendsRecentPlaySessions sessions;
        DatabaseOperationResult result;
    };
    // The order matters. Repeating the same values is AlreadyUpToDate, new content is Updated, and
    // a change of only the time by 5 seconds is Updated too. User 32 then gets a row of its own.
    const std::vector<Step> steps = {
        {FriendsRecentPlaySessions(31, "[]", received), DatabaseOperationResult::Inserted},
        {FriendsRecentPlaySessions(31, "[]", received), DatabaseOperationResult::AlreadyUpToDate},
        {FriendsRecentPlaySessions(31, "[{\"game\":1}]", received), DatabaseOperationResult::Updated},
        {FriendsRecentPlaySessions(31, "[{\"game\":1}]", received + std::chrono::seconds(5)),
         DatabaseOperationResult::Updated},
        {FriendsRecentPlaySessions(32, "[]", received), DatabaseOperationResult::Inserted},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(storeLocked(step.sessions), step.result) << step.sessions.content();
    }
    // Columns are joined with '|'. The time 1700000000 is 22:13:20 UTC on that day, so user 31
    // shows the 5 seconds added by the fourth step.
    EXPECT_EQ(rows("SELECT userId, content, createdAt FROM FriendsRecentPlaySessions ORDER BY userId;"),
              (std::vector<std::string>{"31|[{\"game\":1}]|2023-11-14 22:13:25", "32|[]|2023-11-14 22:13:20"}));

    // Only the user id is set; reading fills in the content and the time.
    FriendsRecentPlaySessions read(31);
    ASSERT_TRUE(read.exists(session()));
    session() >> read;
    EXPECT_EQ(read, FriendsRecentPlaySessions(31, "[{\"game\":1}]", received + std::chrono::seconds(5)));

    // The row goes with its user.
    execute("DELETE FROM Users WHERE id = 31;");
    // The object still holds what it read earlier, so this answer has to come from the database.
    EXPECT_FALSE(read.exists(session()));
}

TEST_F(FriendsRecentPlaySessionsTest, NoUserOrNoRowIsAResultNotAnError)
{
    // User id 0 counts as empty, so storing and retrieving are refused with InvalidData and do not
    // throw.
    FriendsRecentPlaySessions nobody(0, "[]", FriendsTime{});
    EXPECT_EQ(nobody.store(session()),
              (DatabaseOperationOutcome{DatabaseOperationResult::InvalidData,
                                        "User ID cannot be empty when storing friends' recent play sessions."}));
    EXPECT_EQ(nobody.retrieve(session()),
              (DatabaseOperationOutcome{DatabaseOperationResult::InvalidData,
                                        "User ID cannot be empty when retrieving friends' recent play sessions."}));
    EXPECT_FALSE(nobody.exists(session()));
    // 77 is a usable id without a row, which gives MissingEntity instead of InvalidData.
    FriendsRecentPlaySessions missing(77);
    EXPECT_EQ(missing.retrieve(session()),
              (DatabaseOperationOutcome{DatabaseOperationResult::MissingEntity,
                                        "Could not find friends' recent play sessions for user '77'."}));
    // Neither the refused store nor the failed lookups may leave a user row behind.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Users;"), std::vector<std::string>{"0"});
    // Unlike the outcomes above, calling remove on this type throws a logic error, whatever the
    // database holds.
    EXPECT_EQ(test_support::logicErrorOf([&missing, this] { missing.remove(session()); }),
              "Entity '" + sql_fundamentals::entityTypeName(missing) + "' does not implement remove.");
    // Only a part of the type name is checked, so its full spelling is left open.
    EXPECT_NE(sql_fundamentals::entityTypeName(missing).find("FriendsRecentPlaySessions"), std::string::npos);
}

}  // namespace
}  // namespace tolvan::website_data
