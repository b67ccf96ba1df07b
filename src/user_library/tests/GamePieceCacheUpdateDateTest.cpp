/*
 * Checks how a user's last update date is stored, read and removed in a real main database.
 * Storing tells an insert, an update and an unchanged date apart, and a missing or unreadable row
 * is reported as such and never read as a date.
 */
#include "test_support/MainDatabaseTest.h"

#include "error_handling/TracedError.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "user_library/internals/GamePieceCacheUpdateDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {

using fundamentals::chrono_algorithms::EpochSeconds;
using sql_fundamentals::DatabaseOperationResult;

namespace {
using CacheUpdateDateTest = test_support::MainDatabaseTest;
}

TEST_F(CacheUpdateDateTest, AUsersDateIsInsertedWithTheUserThenKeptOrUpdatedToTheSecond)
{
    try {
        GamePieceCacheUpdateDate refused(0);
        // Reached only if the constructor did not throw, so a silently accepted user 0 fails the
        // test.
        ADD_FAILURE() << "user 0 taken";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error_handling::shortErrorMessage(error), "GamePieceCacheUpdateDate must have a non-empty user ID");
    }

    const EpochSeconds first(std::chrono::seconds(1700000000));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Users WHERE id = 9"), std::vector<std::string>{"0"});
    EXPECT_EQ(storeLocked(GamePieceCacheUpdateDate(9, first)), DatabaseOperationResult::Inserted);
    // Storing the date also created the row for user 9, which the count before showed to be
    // absent.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Users WHERE id = 9"), std::vector<std::string>{"1"});
    EXPECT_EQ(rows("SELECT userId, updateDate FROM GamePieceCacheUpdateDates"),
              std::vector<std::string>{"9|2023-11-14 22:13:20"});
    const long long before = totalChanges();
    EXPECT_EQ(storeLocked(GamePieceCacheUpdateDate(9, first)), DatabaseOperationResult::AlreadyUpToDate);
    // An unchanged date must write nothing at all, not just rewrite the same value.
    EXPECT_EQ(totalChanges(), before);
    // One second later is the smallest difference the stored text can show.
    const EpochSeconds second(std::chrono::seconds(1700000001));
    EXPECT_EQ(storeLocked(GamePieceCacheUpdateDate(9, second)), DatabaseOperationResult::Updated);
    GamePieceCacheUpdateDate read(9);
    session() >> read;
    EXPECT_EQ(read.updateDate(), second);

    GamePieceCacheUpdateDate missing(8);
    // The same missing row is a returned outcome from retrieve but an exception from the stream
    // operator.
    EXPECT_EQ(missing.retrieve(session()), (sql_fundamentals::DatabaseOperationOutcome{
                                               DatabaseOperationResult::MissingEntity,
                                               "Could not find game piece cache update date for user '8'."}));
    EXPECT_THROW(session() >> missing, sql_fundamentals::GeneralDatabaseError);
    // Removing a row that does not exist must not throw.
    missing.remove(session());
    GamePieceCacheUpdateDate(9).remove(session());
    EXPECT_FALSE(GamePieceCacheUpdateDate(9).exists(session()));
}

TEST_F(CacheUpdateDateTest, AStoredTextThatIsNoDateFailsTheReadInsteadOfGivingTheEpoch)
{
    // Plain SQL gets a text into the table that the class itself would not write.
    execute("INSERT INTO Users (id) VALUES (4); INSERT INTO GamePieceCacheUpdateDates VALUES (4, 'soon')");
    GamePieceCacheUpdateDate read(4);
    EXPECT_EQ(read.retrieve(session()).first, DatabaseOperationResult::InvalidData);
}

}  // namespace tolvan::user_library::internals
