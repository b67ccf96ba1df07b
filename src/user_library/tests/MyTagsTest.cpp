/*
 * Checks how a user's tag set for a release is stored, replaced, refused, removed and listed. The
 * tags are rows in UserReleaseTags, while hasTagsFetched in UserReleaseProperties marks that a set
 * was stored, which lets an empty set be told apart from none. The cases write through the objects
 * or plain SQL, then compare the objects' answers with the committed rows. The marker's row also
 * carries the isHidden flag, which storing tags must not change.
 */
#include "user_library/internals/MyTags.h"
#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/MyIsHidden.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gmock/gmock.h>

#include <map>
#include <set>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class MyTagsTest : public testing_support::UserDataDatabaseTest {
protected:
    // Starts from an object without tags, so what it returns was read from the database.
    std::set<std::string> storedTags(const std::string& key, unsigned long long userId)
    {
        MyTags tags(GameReleaseKey(key), userId);
        session() >> tags;
        return tags.tags();
    }

    // Gives "isHidden|hasTagsFetched" for the key, or an empty list when it has no row. The filter
    // ignores the user, so a key stored for two users would give two lines. The key is pasted into
    // the SQL and must hold no single quote.
    std::vector<std::string> committedMarker(const std::string& key)
    {
        return committedRows("SELECT isHidden, hasTagsFetched FROM UserReleaseProperties WHERE releaseKey = '" + key +
                             "'");
    }
};

TEST_F(MyTagsTest, AnEmptySetIsStoredAsTheMarkerAlone)
{
    const MyTags empty(GameReleaseKey("steam_4"), 31, {});
    EXPECT_EQ(storeOutcome(empty), (DatabaseOperationOutcome{DatabaseOperationResult::Inserted, ""}));
    EXPECT_THAT(committedMarker("steam_4"), ElementsAre("<NULL>|true"));
    EXPECT_TRUE(committedRows("SELECT * FROM UserReleaseTags").empty());
    EXPECT_THAT(committedRows("SELECT [key] FROM ReleaseKeys"), ElementsAre("steam_4"));
    EXPECT_TRUE(sql_fundamentals::hasEntry(session(), empty));
    // The set starts with a tag that was never stored, so an empty result proves that retrieve
    // replaces the contents instead of adding to them.
    MyTags read(GameReleaseKey("steam_4"), 31, {"stale"});
    EXPECT_EQ(read.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_TRUE(read.tags().empty());
    EXPECT_FALSE(sql_fundamentals::hasEntry(session(), MyIsHidden(GameReleaseKey("steam_4"), 31)));

    // Removal resets the marker from true to false and keeps the row. After that the set counts as
    // missing, not as empty.
    sql_fundamentals::deleteEntry(session(), empty);
    EXPECT_THAT(committedMarker("steam_4"), ElementsAre("<NULL>|false"));
    EXPECT_EQ(read.retrieve(session()), (DatabaseOperationOutcome{DatabaseOperationResult::MissingEntity,
                                                                  "Failed to find tags for 'steam_4' for user '31'."}));
    // A second removal is an error here, unlike for MyIsHidden, where clearing a cleared flag
    // passes.
    try {
        sql_fundamentals::deleteEntry(session(), empty);
        ADD_FAILURE() << "removed a set twice";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Failed to remove tags for game release 'steam_4'."));
    }
}

TEST_F(MyTagsTest, ANewSetReplacesTheOldOneWhole)
{
    session() << MyTags(GameReleaseKey("steam_4"), 31, {"a", "b"});
    // Going from {a, b} to {B, a} drops b and adds B, so tags that differ only in case are
    // different tags. The outcome is Inserted even though a set was stored before.
    EXPECT_EQ(storeOutcome(MyTags(GameReleaseKey("steam_4"), 31, {"B", "a"})).first, DatabaseOperationResult::Inserted);
    EXPECT_THAT(committedRows("SELECT tag FROM UserReleaseTags ORDER BY tag"), ElementsAre("B", "a"));
    EXPECT_EQ(storedTags("steam_4", 31), (std::set<std::string>{"B", "a"}));

    const long long before = totalChanges();
    // The same two tags named in another order are the same set, so nothing is written.
    EXPECT_EQ(storeOutcome(MyTags(GameReleaseKey("steam_4"), 31, {"a", "B"})).first,
              DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), before);
}

TEST_F(MyTagsTest, RefusalsWriteNothing)
{
    // Stored first so that the refusals can be shown to leave an earlier set and its marker
    // untouched.
    session() << MyTags(GameReleaseKey("steam_4"), 31, {"a"});
    struct Case {
        MyTags tags;
        std::string message;
    };
    // A tag of spaces counts as empty, and one such tag refuses the whole set: x is not stored
    // from {x, " "}. The last case uses a key with no row yet, to show that a refusal leaves no
    // marker either.
    const std::vector<Case> cases{
        {MyTags(GameReleaseKey("unknown_1"), 31, {"a"}), "Cannot retrieve an unknown game tags."},
        {MyTags(GameReleaseKey(), 31, {"a"}), "Cannot retrieve an unknown game tags."},
        {MyTags(GameReleaseKey("steam_4"), 0, {"a"}), "Failed to store game tags for 'steam_4' due to empty user ID."},
        {MyTags(GameReleaseKey("steam_4"), 31, {"x", " "}), "Cannot store an empty tag for 'steam_4' for user '31'."},
        {MyTags(GameReleaseKey("steam_4"), 31, {""}), "Cannot store an empty tag for 'steam_4' for user '31'."},
        {MyTags(GameReleaseKey("steam_5"), 31, {"   "}), "Cannot store an empty tag for 'steam_5' for user '31'."},
    };
    const long long before = totalChanges();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.message);
        EXPECT_EQ(storeOutcome(item.tags),
                  (DatabaseOperationOutcome{DatabaseOperationResult::InvalidData, item.message}));
    }
    EXPECT_EQ(totalChanges(), before);
    EXPECT_EQ(storedTags("steam_4", 31), (std::set<std::string>{"a"}));
    EXPECT_THAT(committedMarker("steam_4"), ElementsAre("<NULL>|true"));
    EXPECT_TRUE(committedMarker("steam_5").empty());
}

TEST_F(MyTagsTest, AFailedInsertKeepsTheOldSetAndMarker)
{
    session() << MyTags(GameReleaseKey("steam_4"), 31, {"a"});
    session() << MyIsHidden(GameReleaseKey("steam_4"), 31, true);
    // Only the tag 'boom' is refused, so the removal of a and the insert of c are not blocked by
    // the trigger. The old set can survive only if the whole replacement is undone.
    execute("CREATE TRIGGER RefuseTag BEFORE INSERT ON UserReleaseTags WHEN NEW.tag = 'boom' BEGIN SELECT "
            "RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(session() << MyTags(GameReleaseKey("steam_4"), 31, {"boom", "c"}));
    // The write lock must be released on the failing path too, or later writes in the session
    // would be held up.
    EXPECT_FALSE(session().isWriteLocked());
    EXPECT_THAT(committedRows("SELECT tag FROM UserReleaseTags"), ElementsAre("a"));
    EXPECT_THAT(committedMarker("steam_4"), ElementsAre("true|true"));
}

TEST_F(MyTagsTest, AllTagsForReadsTagRowsAndStoredEmptySets)
{
    // Tag rows of a pair whose marker was never set count as a stored set.
    execute("INSERT INTO ReleaseKeys ([key]) VALUES ('steam_4'), ('gog_1')");
    execute("INSERT INTO Users (id) VALUES (31), (32)");
    // Written as SQL because storing through MyTags sets the marker, as the first test shows. For
    // user 31, steam_4 has tags without a marker and gog_1 has a marker without tags; the rows of
    // user 32 must not appear.
    execute("INSERT INTO UserReleaseProperties (userId, releaseKey, hasTagsFetched) VALUES (31, 'steam_4', 0), (31, "
            "'gog_1', 1), (32, 'gog_1', 1)");
    execute("INSERT INTO UserReleaseTags (userId, releaseKey, tag) VALUES (31, 'steam_4', 'rpg'), (31, 'steam_4', "
            "'Rpg'), (32, 'gog_1', 'theirs')");

    std::map<std::string, std::set<std::string>> read;
    for (const auto& [id, tags] : allTagsFor(session(), 31)) {
        EXPECT_EQ(id.userId, 31U);
        EXPECT_EQ(id.key, tags.grk());
        read.emplace(id.key.str(), tags.tags());
    }
    EXPECT_EQ(read, (std::map<std::string, std::set<std::string>>{{"gog_1", {}}, {"steam_4", {"Rpg", "rpg"}}}));
    // The single lookups must agree with the listing that tag rows count even when the marker is
    // 0.
    EXPECT_TRUE(sql_fundamentals::hasEntry(session(), MyTags(GameReleaseKey("steam_4"), 31)));
    EXPECT_EQ(storedTags("steam_4", 31), (std::set<std::string>{"Rpg", "rpg"}));
    EXPECT_TRUE(allTagsFor(session(), 33).empty());
}

}  // namespace
}  // namespace tolvan::user_library::internals
