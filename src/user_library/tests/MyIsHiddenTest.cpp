/*
 * Checks against a test database how an isHidden flag is stored, read back, listed, cleared and
 * wiped. storeOutcome gives the result code with its message, committedRows reads tables back as
 * text with the columns joined by a bar, and totalChanges shows whether a refused or repeated
 * store touched a row. The flag shares its UserReleaseProperties row with the marker that MyTags
 * sets, so some cases prepare that row through MyTags and check that work on the flag leaves the
 * marker alone.
 */
#include "user_library/MyIsHidden.h"
#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/internals/MyTags.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gmock/gmock.h>

#include <map>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using sql_fundamentals::DatabaseOperationResult;
using ::testing::ElementsAre;

class MyIsHiddenTest : public testing_support::UserDataDatabaseTest {};

TEST_F(MyIsHiddenTest, StoresANewFlagOnceAndUpdatesATagsOnlyRow)
{
    const MyIsHidden hidden(GameReleaseKey("steam_4"), 31, true);
    EXPECT_EQ(storeOutcome(hidden),
              (sql_fundamentals::DatabaseOperationOutcome{DatabaseOperationResult::Inserted, ""}));
    // One store must also add the rows it refers to: the release key 'steam_4' and the user 31.
    EXPECT_THAT(committedRows("SELECT [key] FROM ReleaseKeys"), ElementsAre("steam_4"));
    EXPECT_THAT(committedRows("SELECT id FROM Users"), ElementsAre("31"));
    EXPECT_THAT(committedRows("SELECT userId, releaseKey, isHidden, hasTagsFetched FROM UserReleaseProperties"),
                ElementsAre("31|steam_4|true|false"));

    // Taken after the first store, so an equal count below shows that the repeat wrote nothing,
    // not even the same values again.
    const long long before = totalChanges();
    EXPECT_EQ(storeOutcome(hidden).first, DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), before);

    // A row made by the tags marker alone holds no flag: the store updates it and keeps the marker.
    session() << internals::MyTags(GameReleaseKey("gog_7"), 31);
    const MyIsHidden shown(GameReleaseKey("gog_7"), 31, false);
    // The row for gog_7 already exists here, so hasEntry has to judge by the isHidden column and
    // not by the row. False must be kept apart from NULL for the same reason.
    EXPECT_FALSE(sql_fundamentals::hasEntry(session(), shown));
    EXPECT_EQ(storeOutcome(shown).first, DatabaseOperationResult::Updated);
    EXPECT_THAT(committedRows("SELECT isHidden, hasTagsFetched FROM UserReleaseProperties WHERE releaseKey = 'gog_7'"),
                ElementsAre("false|true"));

    MyIsHidden read(GameReleaseKey("steam_4"), 31);
    session() >> read;
    EXPECT_EQ(read, hidden);
}

TEST_F(MyIsHiddenTest, RefusesUnknownKeysAndUsersWithoutWriting)
{
    struct Case {
        std::string key;
        unsigned long long userId;
        std::string message;
    };
    // The second case breaks both rules and expects the message about the flag, so the key is
    // checked before the user ID.
    const std::vector<Case> cases{
        {"unknown_1", 31, "Cannot store an unknown isHidden flag."},
        {"unknown_1", 0, "Cannot store an unknown isHidden flag."},
        {"steam_4", 0, "Failed to store isHidden flag for 'steam_4' due to empty user ID."},
    };
    const long long before = totalChanges();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.key + " " + std::to_string(item.userId));
        EXPECT_EQ(storeOutcome(MyIsHidden(GameReleaseKey(item.key), item.userId, true)),
                  (sql_fundamentals::DatabaseOperationOutcome{DatabaseOperationResult::InvalidData, item.message}));
    }
    // A default-constructed key is refused in the same way as one of the unknown platform.
    EXPECT_EQ(storeOutcome(MyIsHidden(GameReleaseKey(), 31, true)).second, "Cannot store an unknown isHidden flag.");
    EXPECT_EQ(totalChanges(), before);

    MyIsHidden unknown(GameReleaseKey("unknown_1"), 31);
    EXPECT_EQ(unknown.retrieve(session()),
              (sql_fundamentals::DatabaseOperationOutcome{DatabaseOperationResult::InvalidData,
                                                          "Cannot retrieve an unknown game isHidden flag."}));
    // A valid key with nothing stored is MissingEntity, while the unknown key above is
    // InvalidData.
    MyIsHidden missing(GameReleaseKey("steam_4"), 31);
    EXPECT_EQ(missing.retrieve(session()), (sql_fundamentals::DatabaseOperationOutcome{
                                               DatabaseOperationResult::MissingEntity,
                                               "Failed to find isHidden flag for game 'steam_4' for user '31'."}));
}

TEST_F(MyIsHiddenTest, RemoveClearsTheFlagAndKeepsTheRow)
{
    const MyIsHidden hidden(GameReleaseKey("steam_4"), 31, true);
    // Caught by hand rather than with EXPECT_THROW, because the message text is checked too.
    // ADD_FAILURE covers the path where nothing is thrown.
    try {
        sql_fundamentals::deleteEntry(session(), hidden);
        ADD_FAILURE() << "removed a flag that was never stored";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        EXPECT_THAT(error.what(),
                    ::testing::HasSubstr("Failed to remove isHidden for game release 'steam_4' for user '31'."));
    }

    session() << hidden;
    sql_fundamentals::deleteEntry(session(), hidden);
    // The single check, the read and the listing must agree that a cleared flag is absent,
    // although its row is still there.
    EXPECT_FALSE(sql_fundamentals::hasEntry(session(), hidden));
    MyIsHidden read(GameReleaseKey("steam_4"), 31);
    EXPECT_EQ(read.retrieve(session()).first, DatabaseOperationResult::MissingEntity);
    EXPECT_TRUE(allIsHiddenFor(session(), 31).empty());
    // The row stays for the tags marker, and clearing a cleared flag still counts as a change.
    EXPECT_THAT(committedRows("SELECT isHidden FROM UserReleaseProperties"), ElementsAre("<NULL>"));
    // No row existed at the first delete of this test, which threw; here the row exists with a
    // NULL flag, so the delete passes.
    EXPECT_NO_THROW(sql_fundamentals::deleteEntry(session(), hidden));
}

TEST_F(MyIsHiddenTest, AFailedStoreLeavesNothingBehind)
{
    // The trigger refuses only the insert into UserReleaseProperties. Key and user rows are not
    // blocked by it, so the empty tables below show that the store succeeds or fails as a whole.
    execute("CREATE TRIGGER RefuseIsHidden BEFORE INSERT ON UserReleaseProperties BEGIN SELECT RAISE(ABORT, "
            "'refused'); END");
    EXPECT_ANY_THROW(session() << MyIsHidden(GameReleaseKey("steam_9"), 31, true));
    EXPECT_TRUE(committedRows("SELECT [key] FROM ReleaseKeys").empty());
    EXPECT_TRUE(committedRows("SELECT id FROM Users").empty());
}

TEST_F(MyIsHiddenTest, AllIsHiddenForReadsOneUsersFlags)
{
    session() << MyIsHidden(GameReleaseKey("steam_4"), 31, true);
    session() << MyIsHidden(GameReleaseKey("gog_1"), 31, false);
    // The same release with the opposite flag for another user would show up in the result if the
    // listing ignored the user ID. The tags-only row after it has no flag and must be left out.
    session() << MyIsHidden(GameReleaseKey("steam_4"), 32, false);
    session() << internals::MyTags(GameReleaseKey("xboxone_2"), 31);

    const auto flags = allIsHiddenFor(session(), 31);
    std::map<std::string, bool> read;
    for (const auto& [id, flag] : flags) {
        EXPECT_EQ(id.userId, 31U);
        EXPECT_EQ(id.key, flag.grk());
        EXPECT_EQ(flag.userId(), 31U);
        read.emplace(id.key.str(), flag.isHidden());
    }
    EXPECT_EQ(read, (std::map<std::string, bool>{{"gog_1", false}, {"steam_4", true}}));
    EXPECT_TRUE(allIsHiddenFor(session(), 33).empty());
}

TEST_F(MyIsHiddenTest, WipeDeletesOnlyThatPlatformOfThatUser)
{
    for (const char* key : {"steam_4", "steam_5", "steam2_1", "Steam_3"}) {
        session() << MyIsHidden(GameReleaseKey(key), 31, true);
        session() << internals::MyTags(GameReleaseKey(key), 31, {"mine"});
    }
    session() << MyIsHidden(GameReleaseKey("steam_4"), 32, true);
    session() << internals::MyTags(GameReleaseKey("steam_4"), 32, {"theirs"});

    // Wildcards in a platform name are taken literally.
    wipeUserReleasePropertiesFor(session(), 31, SupportedPlatform("st_am"));
    // As LIKE patterns, st_am would match steam_4 and steam_5, and the percent sign would match
    // every key. User 31 has four rows and user 32 has one, so all 5 must remain.
    wipeUserReleasePropertiesFor(session(), 31, SupportedPlatform("%"));
    EXPECT_EQ(committedRows("SELECT * FROM UserReleaseProperties").size(), 5U);

    {
        // While the caller holds the session lock the wipe throws and deletes nothing. The guard's
        // scope ends before the real wipe below, which needs the lock free.
        sql_fundamentals::DatabaseSessionLockGuard held("caller", session());
        EXPECT_THROW(wipeUserReleasePropertiesFor(session(), 31, SupportedPlatform("steam")),
                     sql_fundamentals::GeneralDatabaseError);
    }
    EXPECT_EQ(committedRows("SELECT * FROM UserReleaseProperties").size(), 5U);

    wipeUserReleasePropertiesFor(session(), 31, SupportedPlatform("steam"));
    EXPECT_FALSE(session().isWriteLocked());
    // Of the 5 rows, steam_4 and steam_5 of user 31 go. The platform has to match whole and with
    // its case, so steam2_1 and Steam_3 stay, and the tag rows follow the same rule.
    EXPECT_THAT(committedRows("SELECT userId, releaseKey FROM UserReleaseProperties ORDER BY userId, releaseKey"),
                ElementsAre("31|Steam_3", "31|steam2_1", "32|steam_4"));
    EXPECT_THAT(committedRows("SELECT userId, releaseKey, tag FROM UserReleaseTags ORDER BY userId, releaseKey"),
                ElementsAre("31|Steam_3|mine", "31|steam2_1|mine", "32|steam_4|theirs"));
}

}  // namespace
}  // namespace tolvan::user_library
