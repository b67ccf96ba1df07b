/*
 * Checks against a real database how one user's achievement is spread over shared and per-user
 * tables. The first test feeds in invalid records and expects a reason, a refusal and unchanged
 * tables. The second stores the same achievement for two users and two languages, then deletes it
 * user by user, following the row counts after each step. Its steps build on each other, so their
 * order matters.
 */
#include "test_support/MainDatabaseTest.h"

#include "error_handling/TracedError.h"
#include "fundamentals/BadOptionalAccess.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/internals/AchievementSerialization.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {

using client_base::Achievement;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::language::Language;
using sql_fundamentals::DatabaseOperationResult;

namespace {

class AchievementSerializationTest : public test_support::MainDatabaseTest {
protected:
    // The defaults make a valid record, and each argument lets a test spoil or vary one property.
    // The API key parameter comes last here although the constructor takes it first.
    static Achievement achievement(const std::string& language = "en-US", Optional<std::string> backendId = "b1",
                                   Optional<std::string> apiKey = "a")
    {
        return Achievement(std::move(apiKey), std::string("Name"), {}, Language(language), true,
                           Achievement::TimePoint(std::chrono::seconds(1700000000)), {}, std::string("locked.png"),
                           true, true, {}, {}, std::move(backendId));
    }

    // Gives one row in the fixed order achievements, localized texts, user links, release keys,
    // users. For example, "1|2|2|1|2" means one achievement in two languages, held by two users of
    // one release.
    std::vector<std::string> counts()
    {
        return rows("SELECT (SELECT COUNT(*) FROM Achievements), (SELECT COUNT(*) FROM LocalizedAchievements), "
                    "(SELECT COUNT(*) FROM UserAchievements), (SELECT COUNT(*) FROM ReleaseKeys), (SELECT COUNT(*) "
                    "FROM Users)");
    }
};

}  // namespace

TEST_F(AchievementSerializationTest, InvalidDataIsRefusedWithItsReasonAndNothingIsWritten)
{
    struct Refusal {
        GameReleaseKey key;
        unsigned long long userId;
        Achievement achievement;
        std::string message;
    };
    // Each entry breaks one property and leaves the others valid, so the expected message can come
    // from that property alone. A missing backend id and an empty one are refused alike, and a
    // user id of 0 counts as invalid.
    const std::vector<Refusal> refusals = {
        {GameReleaseKey("qov_1"), 5, achievement("en-US", {}),
         "Failed to store achievement 'a' due to invalid backend ID."},
        {GameReleaseKey("qov_1"), 5, achievement("en-US", std::string()),
         "Failed to store achievement 'a' due to invalid backend ID."},
        {GameReleaseKey("qov_1"), 5, achievement("en-US", "b1", std::string()),
         "Failed to store achievement '' due to invalid API key."},
        {GameReleaseKey("qov_1"), 0, achievement(), "Failed to store achievement 'a' due to invalid user ID."},
        {GameReleaseKey(), 5, achievement(), "Failed to store achievement 'a' due to invalid platform."},
    };
    // Compared again after the loop, so that a refusal which had already written a release key or
    // a user would show up.
    const std::vector<std::string> before = counts();
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        const AchievementSerialization entity(refusal.key, refusal.userId, refusal.achievement);
        EXPECT_EQ(entity.tryFindErrorInData(), Optional<std::string>(refusal.message));
        // The same refusal has two forms: storing directly returns a status, while the stream
        // operator throws an error that carries the message.
        EXPECT_EQ(storeLocked(entity), DatabaseOperationResult::InvalidData);
        try {
            session() << entity;
            ADD_FAILURE() << "stored";
        } catch (const sql_fundamentals::GeneralDatabaseError& error) {
            EXPECT_NE(std::string(error.what()).find(refusal.message), std::string::npos);
        }
    }
    EXPECT_EQ(counts(), before);

    // Reading a single achievement is refused even for valid data, so callers have to load a
    // release's achievements together.
    AchievementSerialization entity(GameReleaseKey("qov_1"), 5, achievement());
    try {
        (void)entity.retrieve(session());
        ADD_FAILURE() << "retrieved";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error_handling::shortErrorMessage(error),
                  "Do not retrieve achievements one by one. Use allAchievementsFor instead.");
    }
}

TEST_F(AchievementSerializationTest, SharedRowsServeEveryUserAndLanguageAndGoWithTheLastUser)
{
    EXPECT_EQ(storeLocked(AchievementSerialization(GameReleaseKey("qov_1"), 5, achievement())),
              DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT gameReleaseKey, apikey, backendId, imageUnlockedUrl, imageLockedUrl, isVisible, rarity, "
                   "raritySlug FROM Achievements"),
              std::vector<std::string>{"qov_1|a|b1|<NULL>|locked.png|true|<NULL>|<NULL>"});
    // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 in UTC, the form in which the
    // column is read back.
    EXPECT_EQ(rows("SELECT userId, unlockTime, isUnlocked FROM UserAchievements"),
              std::vector<std::string>{"5|2023-11-14 22:13:20|true"});
    // Storing the identical record again must not add a row to any of the five tables.
    EXPECT_EQ(storeLocked(AchievementSerialization(GameReleaseKey("qov_1"), 5, achievement())),
              DatabaseOperationResult::Updated);
    EXPECT_EQ(counts(), std::vector<std::string>{"1|1|1|1|1"});

    // A second user brings a different backend id for the same release and API key. The shared row
    // takes the new id instead of being doubled, and only the user link and the user are added.
    Achievement changed = achievement();
    changed.backendId = std::string("b2");
    EXPECT_EQ(storeLocked(AchievementSerialization(GameReleaseKey("qov_1"), 6, changed)),
              DatabaseOperationResult::Inserted);
    EXPECT_EQ(counts(), std::vector<std::string>{"1|1|2|1|2"});
    EXPECT_EQ(rows("SELECT backendId FROM Achievements"), std::vector<std::string>{"b2"});
    // The result follows the user's own link: user 6 already has one, so this counts as an update
    // although a German text row is new. Above, user 6 was an insertion although the achievement
    // row existed.
    EXPECT_EQ(storeLocked(AchievementSerialization(GameReleaseKey("qov_1"), 6, achievement("de-DE"))),
              DatabaseOperationResult::Updated);
    EXPECT_EQ(counts(), std::vector<std::string>{"1|2|2|1|2"});

    // An achievement without a name fails before its rows are written, and leaves nothing behind.
    Achievement nameless = achievement();
    nameless.apiKey = std::string("n");
    nameless.name = {};
    EXPECT_THROW((void)storeLocked(AchievementSerialization(GameReleaseKey("qov_2"), 5, nameless)),
                 fundamentals::BadOptionalAccess);
    // The release key count is still 1, so not even the row for qov_2 remains from the failed
    // attempt.
    EXPECT_EQ(counts(), std::vector<std::string>{"1|2|2|1|2"});

    // Release, user and API key are enough to name the entry to delete. User 6 still holds the
    // achievement, so just one link goes and both language rows stay.
    sql_fundamentals::deleteEntry(session(), AchievementSerialization(GameReleaseKey("qov_1"), 5, std::string("a")));
    EXPECT_EQ(counts(), std::vector<std::string>{"1|2|1|1|2"});
    EXPECT_FALSE(AchievementSerialization(GameReleaseKey("qov_1"), 5, std::string("a")).exists(session()));
    EXPECT_TRUE(AchievementSerialization(GameReleaseKey("qov_1"), 6, std::string("a")).exists(session()));
    // With the last link gone, the achievement and both its texts disappear, while the release key
    // and the two users remain.
    sql_fundamentals::deleteEntry(session(), AchievementSerialization(GameReleaseKey("qov_1"), 6, std::string("a")));
    EXPECT_EQ(counts(), std::vector<std::string>{"0|0|0|1|2"});
}

}  // namespace tolvan::user_library::internals
