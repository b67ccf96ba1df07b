/*
 * Checks the functions that read and delete achievements in the user database. Test rows are
 * written with plain SQL into three tables: the achievement itself, its text per language and its
 * state per user. The read functions must join all three, and the delete functions must clear them
 * together without touching rows another platform or user still needs. Results of deletions are
 * read back with committedRows, and the session's write lock is checked as well, because a caller
 * may or may not already hold it.
 */
#include "user_library/internals/AchievementsStore.h"
#include "client_base/Achievement.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gmock/gmock.h>

#include <map>

namespace tolvan::user_library::internals {
namespace {

using client_base::Achievement;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using fundamentals::language::Language;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class AchievementsStoreTest : public testing_support::UserDataDatabaseTest {
protected:
    // Languages already holds its rows, and the SELECT copies the ids of the two codes. Users 31
    // and 32 are the two owners that the tests below tell apart.
    AchievementsStoreTest()
    {
        execute("INSERT INTO RecentClientLanguages (languageId) SELECT id FROM Languages WHERE code IN ('en-US', "
                "'de-DE')");
        execute("INSERT INTO Users (id) VALUES (31), (32)");
    }

    // One achievement of the release with a text in each language and a state of each user; the
    // optional columns NULL unless `complete`.
    void addAchievement(const std::string& key, const std::string& apikey, const std::vector<std::string>& languages,
                        const std::vector<int>& users, bool complete)
    {
        // Several achievements can belong to one release, so the release key may already be there;
        // OR IGNORE makes the second insert do nothing.
        execute("INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES ('" + key + "')");
        // With complete set, apikey "full" gets the backend id "b-full", both images, visibility 1
        // and rarity 0.25. Without it, these columns are NULL and the achievement is hidden.
        execute("INSERT INTO Achievements (gameReleaseKey, apikey, backendId, imageUnlockedUrl, imageLockedUrl, "
                "isVisible, rarity, raritySlug) VALUES ('" +
                key + "', '" + apikey + "', " +
                (complete ? "'b-" + apikey + "', 'https://img/u.png', 'https://img/l.png', 1, 0.25, 'rare'"
                          : "NULL, NULL, NULL, 0, NULL, NULL") +
                ")");
        // The name joins the key and the language, such as "full en-US", so a text read in the
        // wrong language shows in the comparison. A code that Languages lacks would insert no row.
        for (const std::string& language : languages) {
            execute("INSERT INTO LocalizedAchievements (gameReleaseKey, apikey, name, description, languageId, "
                    "isLocalized) SELECT '" +
                    key + "', '" + apikey + "', '" + apikey + " " + language + "', " +
                    (complete ? "'described'" : "NULL") + ", id, 1 FROM Languages WHERE code = '" + language + "'");
        }
        // An empty user list leaves an achievement that no user has a state for. The flag also
        // decides the state: unlocked at 1700000000, or locked with no time.
        for (const int user : users) {
            execute("INSERT INTO UserAchievements (gameReleaseKey, userId, apikey, unlockTime, isUnlocked) VALUES ('" +
                    key + "', " + std::to_string(user) + ", '" + apikey + "', " +
                    (complete ? "DATETIME(1700000000, 'unixepoch'), 1" : "NULL, 0") + ")");
        }
    }

    // Works for all three tables, as each has both columns. Rows come as "key|apikey" in byte
    // order, which explains the expected lists: "Amazon_2" sorts before "amazonLuna_1", and
    // "steam2_1" before "steam_4". A table with one row per user or language would repeat a pair.
    std::vector<std::string> achievementRows(const std::string& table)
    {
        return committedRows("SELECT gameReleaseKey, apikey FROM " + table + " ORDER BY gameReleaseKey, apikey");
    }
};

TEST_F(AchievementsStoreTest, ReadsTheReleasesAchievementsOfTheUserInTheLanguage)
{
    const Language english("en-US");
    // An achievement is returned when it has a text in the asked language and a state of the asked
    // user. For user 31 in English, "german" fails the first condition, while "theirs" and
    // "nobodys" fail the second. That leaves "full" and "bare" for steam_4 and nothing for
    // steam_5.
    addAchievement("steam_4", "full", {"en-US", "de-DE"}, {31, 32}, true);
    addAchievement("steam_4", "bare", {"en-US"}, {31}, false);
    addAchievement("steam_4", "german", {"de-DE"}, {31}, true);
    addAchievement("steam_4", "theirs", {"en-US"}, {32}, true);
    addAchievement("steam_4", "nobodys", {"en-US"}, {}, true);
    addAchievement("steam_5", "only-german", {"de-DE"}, {31}, true);

    const Achievement full("full", "full en-US", "described", english, true,
                           Achievement::TimePoint(std::chrono::seconds(1700000000)), "https://img/u.png",
                           "https://img/l.png", true, true, 0.25, "rare", "b-full");
    // The seven columns written as NULL must come back as nullOpt, not as empty strings or zeros.
    const Achievement bare("bare", "bare en-US", fundamentals::nullOpt, english, true, fundamentals::nullOpt,
                           fundamentals::nullOpt, fundamentals::nullOpt, false, false, fundamentals::nullOpt,
                           fundamentals::nullOpt, fundamentals::nullOpt);
    EXPECT_THAT(allAchievementsFor(session(), GameReleaseKey("steam_4"), 31, english),
                UnorderedElementsAre(full, bare));
    EXPECT_TRUE(allAchievementsFor(session(), GameReleaseKey("steam_5"), 31, english).empty());
    EXPECT_EQ(allAchievementsFor(session(), GameReleaseKey("steam_5"), 31, Language("de-DE")).size(), 1U);

    // This overload groups by release. steam_5 has no English text, so it gets no entry in the map
    // rather than an entry with an empty list.
    const auto all = allAchievementsFor(session(), 31, english);
    ASSERT_EQ(all.size(), 1U);
    EXPECT_THAT(all.at(GameReleaseKey("steam_4")), UnorderedElementsAre(full, bare));
    // In German, user 32 has "full" of steam_4 and nothing else, hence one release.
    EXPECT_EQ(allAchievementsFor(session(), 32, Language("de-DE")).size(), 1U);
}

TEST_F(AchievementsStoreTest, AnEmptyDatabaseHasNoAchievements)
{
    // No match is an ordinary result: an empty map or an empty list, without an exception.
    EXPECT_TRUE(allAchievementsFor(session(), 31, Language("en-US")).empty());
    EXPECT_TRUE(allAchievementsFor(session(), GameReleaseKey("steam_4"), 31, Language("en-US")).empty());
}

TEST_F(AchievementsStoreTest, RemovingAPlatformKeepsOtherPlatformsAndWhatOtherUsersNeed)
{
    // The keys are near misses on purpose: amazonLuna_1 and steam2_1 begin with a platform's name,
    // and Amazon_2 differs from amazon_1 in case. Removing "amazon" may take amazon_1 alone.
    for (const char* key : {"amazon_1", "amazonLuna_1", "Amazon_2", "steam_4", "steam2_1"}) {
        addAchievement(key, "first", {"en-US"}, {31}, true);
    }
    addAchievement("steam_5", "shared", {"en-US"}, {31, 32}, true);

    // Wildcards in a platform name are taken literally.
    removeAllAchievementsFor(session(), 31, SupportedPlatform("am_zon"));
    // As LIKE patterns, "am_zon" would match amazon and "%" would match every platform. Taken
    // literally they match no release here.
    removeAllAchievementsFor(session(), 31, SupportedPlatform("%"));
    removeAllAchievementsFor(session(), 31, SupportedPlatform("amazon"));
    EXPECT_THAT(achievementRows("Achievements"), ElementsAre("Amazon_2|first", "amazonLuna_1|first", "steam2_1|first",
                                                             "steam_4|first", "steam_5|shared"));

    // User 32 still has a state of steam: only 31's states go.
    removeAllAchievementsFor(session(), 31, SupportedPlatform("steam"));
    // steam_4 stays although user 31 alone had a state of it. One state of another user anywhere
    // on the platform keeps the shared rows of all its releases.
    EXPECT_THAT(achievementRows("Achievements"), ElementsAre("Amazon_2|first", "amazonLuna_1|first", "steam2_1|first",
                                                             "steam_4|first", "steam_5|shared"));
    // An underscore is a wildcard in LIKE, so it is escaped; otherwise steam2_1 would match as
    // well.
    EXPECT_THAT(committedRows("SELECT gameReleaseKey, userId FROM UserAchievements WHERE gameReleaseKey LIKE "
                              "'steam\\_%' ESCAPE '\\' ORDER BY gameReleaseKey"),
                ElementsAre("steam_5|32"));

    {
        // The caller already holds the write lock here. The removal must leave it held, since the
        // caller may have more to write; it ends with the guard, and the rows are read after that.
        sql_fundamentals::DatabaseSessionLockGuard held("caller", session());
        removeAllAchievementsFor(session(), 32, SupportedPlatform("steam"));
        EXPECT_TRUE(session().isWriteLocked());
    }
    EXPECT_FALSE(session().isWriteLocked());
    // User 32 was the last one with a state on steam, so this time the achievements and their
    // texts go too.
    EXPECT_THAT(achievementRows("Achievements"), ElementsAre("Amazon_2|first", "amazonLuna_1|first", "steam2_1|first"));
    EXPECT_THAT(achievementRows("LocalizedAchievements"),
                ElementsAre("Amazon_2|first", "amazonLuna_1|first", "steam2_1|first"));
    EXPECT_THAT(achievementRows("UserAchievements"),
                ElementsAre("Amazon_2|first", "amazonLuna_1|first", "steam2_1|first"));
}

TEST_F(AchievementsStoreTest, RemovingAReleaseRemovesItForEveryUser)
{
    addAchievement("steam_4", "first", {"en-US", "de-DE"}, {31, 32}, true);
    addAchievement("steam_5", "first", {"en-US"}, {31}, true);

    // Removing a release that has no rows must change no row, which the unchanged counter shows.
    const long long before = totalChanges();
    removeAllAchievementsForKey(session(), GameReleaseKey("gog_1"));
    EXPECT_EQ(totalChanges(), before);

    // No user is passed, so the states of both users go, unlike in the removal by platform. The
    // caller held no lock before, so none may remain afterwards.
    removeAllAchievementsForKey(session(), GameReleaseKey("steam_4"));
    EXPECT_FALSE(session().isWriteLocked());
    // steam_4 had two texts and two states. One row left per table shows that they all went and
    // that steam_5 kept its own.
    for (const char* table : {"Achievements", "LocalizedAchievements", "UserAchievements"}) {
        SCOPED_TRACE(table);
        EXPECT_THAT(achievementRows(table), ElementsAre("steam_5|first"));
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
