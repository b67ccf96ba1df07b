/*
 * Stores game pieces in a test database and compares the answers of the storage functions with the
 * rows that SQL then shows. A piece goes in through storeGamePieceInDb and comes back through
 * fillGamePieceFromDb one at a time, or through allCachedData in bulk;
 * GamePieceStringSerialisation is the row-level object that some tests drive directly. Which
 * overload runs depends on the static type of the argument: a concrete user piece works on that
 * user's row, a GamePiece reference on the row without a user. Checks on totalChanges prove that a
 * store reported as unchanged also wrote nothing.
 */
#include "test_support/MainDatabaseTest.h"

#include "data_pieces/DataPieceValue.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/WriteStatement.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {

using fundamentals::GameReleaseKey;
using fundamentals::language::Language;

namespace {

// The helpers return concrete piece types on purpose. Dereferencing their result selects the
// overload for that type, and a test that wants the row without a user has to cast to GamePiece
// first.
class GamePieceStorageTest : public test_support::MainDatabaseTest {
protected:
    static std::unique_ptr<TitleGamePiece> titlePiece(const std::string& key, std::uint64_t userId,
                                                      const std::string& title)
    {
        auto piece = std::make_unique<TitleGamePiece>(GameReleaseKey(key), userId);
        piece->setValue(title);
        return piece;
    }

    static std::unique_ptr<StoreTagsGamePiece> tagsPiece(const std::string& key, const Language& language,
                                                         const std::string& text)
    {
        auto piece = std::make_unique<StoreTagsGamePiece>(GameReleaseKey(key), language);
        // The text goes in as a universal value instead of parsed tags, so a test decides exactly
        // what is handed to the store, blank text included.
        piece->storeValue(std::make_unique<data_pieces::UniversalPieceValue>(text));
        return piece;
    }

    std::vector<std::string> pieceRows()
    {
        // Ordering by rowid lists rows in the order they were first stored, and a rewritten row
        // keeps its place. The expected lists depend on that. Columns are joined with '|' and a
        // null prints as <NULL>.
        return rows("SELECT gp.releaseKey, t.type, gp.userId, gp.languageId, gp.value FROM GamePieces gp JOIN "
                    "GamePieceTypes t ON t.id = gp.gamePieceTypeId ORDER BY gp.rowid");
    }
};

}  // namespace

TEST_F(GamePieceStorageTest, StoresEachPieceOnceAndRewritesOnlyAChangedValue)
{
    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "A")));
    EXPECT_EQ(pieceRows(), (std::vector<std::string>{R"(qov_1|title|5|<NULL>|{"title":"A"})"}));
    // The first store of a type also adds its row to GamePieceTypes. The same count further down
    // shows that later stores reuse that row.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM GamePieceTypes WHERE type = 'title'"), std::vector<std::string>{"1"});

    // The return value alone could hide a rewrite of the same text, so the connection's change
    // counter is compared as well.
    const long long before = totalChanges();
    EXPECT_FALSE(storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "A")));
    EXPECT_EQ(totalChanges(), before);
    // One level lower the same situation has its own result, AlreadyUpToDate, which
    // storeGamePieceInDb reports as false.
    EXPECT_EQ(storeLocked(GamePieceStringSerialisation(GameReleaseKey("qov_1"), "title", R"({"title":"A"})",
                                                       std::uint64_t{5}, {})),
              sql_fundamentals::DatabaseOperationResult::AlreadyUpToDate);

    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "B")));
    EXPECT_EQ(pieceRows(), (std::vector<std::string>{R"(qov_1|title|5|<NULL>|{"title":"B"})"}));

    // The shared overload stores a row without a user, which user 5's piece never reads.
    const auto shared = titlePiece("qov_1", 6, "S");
    // The cast picks the shared overload. The piece was built for user 6, but that id does not
    // reach the row.
    EXPECT_TRUE(storeGamePieceInDb(session(), static_cast<const GamePiece&>(*shared)));
    EXPECT_EQ(pieceRows().size(), 2u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM GamePieceTypes WHERE type = 'title'"), std::vector<std::string>{"1"});
    TitleGamePiece filled{GameReleaseKey("qov_1"), 5};
    fillGamePieceFromDb(session(), filled);
    ASSERT_NE(filled.value(), nullptr);
    EXPECT_EQ(filled.value()->title(), fundamentals::Optional<std::string>("B"));
    TitleGamePiece other{GameReleaseKey("qov_1"), 7};
    fillGamePieceFromDb(session(), other);
    // The typed read for user 7 finds no row of that user and does not fall back to the shared
    // one, so the piece stays without a value.
    EXPECT_EQ(other.value(), nullptr);
    TitleGamePiece sharedFill{GameReleaseKey("qov_1"), 7};
    // Through the base reference the same kind of piece reads the row without a user and gets "S".
    fillGamePieceFromDb(session(), static_cast<GamePiece&>(sharedFill));
    ASSERT_NE(sharedFill.value(), nullptr);
    EXPECT_EQ(sharedFill.value()->title(), fundamentals::Optional<std::string>("S"));

    // Unfilled pieces write nothing: no value, or a user piece without a user.
    const long long unchanged = totalChanges();
    // This piece has a value, but user 0 means no user, so it counts as unfilled and the store
    // answers false instead of throwing.
    EXPECT_FALSE(storeGamePieceInDb(session(), *titlePiece("qov_2", 0, "Z")));
    EXPECT_FALSE(storeGamePieceInDb(session(), TitleGamePiece(GameReleaseKey("qov_2"), 5)));
    EXPECT_EQ(totalChanges(), unchanged);
    EXPECT_EQ(pieceRows().size(), 2u);
}

// The cacher stores under the session's write lock, where a row already stored is read and
// rewritten on compiled statements: every store gives the same answer and leaves the same rows as
// the same store made without the lock, row kinds and a padded text included.
TEST_F(GamePieceStorageTest, StoresUnderTheWriteLockAnswerAndWriteAsStoresWithoutIt)
{
    struct Store {
        std::string label;
        std::function<bool()> store;
    };
    // Returns the base pointer type, so that dereferencing it selects the shared overload. User 6
    // therefore does not show up in the rows expected at the end.
    const auto shared = [](const std::string& title) {
        auto piece = std::make_unique<TitleGamePiece>(GameReleaseKey("qov_1"), 6);
        piece->setValue(title);
        return std::unique_ptr<GamePiece>(std::move(piece));
    };
    // Keeps the concrete type, so these texts are stored for user 5, with the white space still
    // around them when they are handed over.
    const auto padded = [](const std::string& text) {
        auto piece = std::make_unique<TitleGamePiece>(GameReleaseKey("qov_2"), 5);
        piece->storeValue(std::make_unique<data_pieces::UniversalPieceValue>(text));
        return piece;
    };
    // The order is part of the test: each store acts on the rows the ones before it left, as "same
    // text" needs "new user piece" first. The lambdas build a new piece at every call, so the list
    // can be run twice.
    const std::vector<Store> stores = {
        {"new user piece", [this] { return storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "A")); }},
        {"same text", [this] { return storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "A")); }},
        {"changed text", [this] { return storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "B")); }},
        {"new shared piece", [&] { return storeGamePieceInDb(session(), *shared("S")); }},
        {"same shared text", [&] { return storeGamePieceInDb(session(), *shared("S")); }},
        {"changed shared text", [&] { return storeGamePieceInDb(session(), *shared("T")); }},
        {"another user", [this] { return storeGamePieceInDb(session(), *titlePiece("qov_1", 7, "B")); }},
        {"localised", [this] { return storeGamePieceInDb(session(), *tagsPiece("qov_1", Language("en-US"), "[1]")); }},
        {"same localised",
         [this] { return storeGamePieceInDb(session(), *tagsPiece("qov_1", Language("en-US"), "[1]")); }},
        {"changed localised",
         [this] { return storeGamePieceInDb(session(), *tagsPiece("qov_1", Language("en-US"), "[2]")); }},
        {"padded text", [&] { return storeGamePieceInDb(session(), *padded(" {\"title\":\"P\"} ")); }},
        {"padded text again", [&] { return storeGamePieceInDb(session(), *padded(" {\"title\":\"P\"} ")); }},
        {"trimmed text", [&] { return storeGamePieceInDb(session(), *padded("{\"title\":\"P\"}")); }},
    };
    // The answer and the write are recorded apart because they can differ, as the padded text
    // stored a second time shows.
    struct Outcome {
        bool changed;
        std::vector<std::string> rows;
        bool wrote;
    };
    const auto run = [&](bool locked) {
        std::vector<Outcome> outcomes;
        for (const Store& store : stores) {
            const long long before = totalChanges();
            // An optional guard lets one loop body serve both runs. It is created anew for each
            // store, so no lock spans two stores.
            fundamentals::Optional<sql_fundamentals::DatabaseSessionLockGuard> guard;
            if (locked) {
                guard.emplace("storage test", session());
            }
            const bool changed = store.store();
            if (guard) {
                // The lock is given up before the rows and the change counter are read, so the
                // outcome includes whatever is written while releasing it.
                guard->release();
            }
            outcomes.push_back({changed, pieceRows(), totalChanges() != before});
        }
        return outcomes;
    };
    const std::vector<Outcome> unlocked = run(false);
    {
        // Empties GamePieces so that the second run starts from no pieces like the first. Rows
        // that the first run added to other tables stay, which is why the later comparison of the
        // two runs leaves out the wrote flag.
        sql_fundamentals::WriteStatement clear(session());
        clear << "DELETE FROM GamePieces", sql_fundamentals::now;
    }
    const std::vector<Outcome> locked = run(true);
    ASSERT_EQ(locked.size(), unlocked.size());
    for (std::size_t index = 0; index < stores.size(); ++index) {
        SCOPED_TRACE(stores[index].label);
        EXPECT_EQ(locked[index].changed, unlocked[index].changed);
        EXPECT_EQ(locked[index].rows, unlocked[index].rows);
    }
    // What each store answers and whether it wrote, under the lock.
    const std::vector<std::pair<bool, bool>> expected = {
        {true, true}, {false, false}, {true, true}, {true, true}, {false, false}, {true, true},   {true, true},
        {true, true}, {false, false}, {true, true}, {true, true}, {true, false},  {false, false},
    };
    for (std::size_t index = 0; index < stores.size(); ++index) {
        SCOPED_TRACE(stores[index].label);
        EXPECT_EQ(std::make_pair(locked[index].changed, locked[index].wrote), expected[index]);
    }
    // Thirteen stores end in five rows. User 5's title stands first although it was changed to "B"
    // later, the shared title has no user, and the padded text has lost its spaces. The language
    // is kept as a number, 16 for en-US here.
    EXPECT_EQ(
        locked.back().rows,
        (std::vector<std::string>{R"(qov_1|title|5|<NULL>|{"title":"B"})", R"(qov_1|title|<NULL>|<NULL>|{"title":"T"})",
                                  R"(qov_1|title|7|<NULL>|{"title":"B"})", "qov_1|storeTags|<NULL>|16|[2]",
                                  R"(qov_2|title|5|<NULL>|{"title":"P"})"}));
}

// A new row the database refuses leaves nothing behind, neither the user nor the release it
// brought, and fails with the store's usual error, under the write lock as without it.
TEST_F(GamePieceStorageTest, ARefusedNewRowLeavesNeitherItsUserNorItsReleaseUnderTheWriteLockOrWithoutIt)
{
    {
        // RAISE(ABORT) undoes just the refused statement, not earlier ones of the same
        // transaction, so a user or release row already inserted needs its own undoing. A TEMP
        // trigger belongs to this connection and is not written to the database file.
        sql_fundamentals::WriteStatement trigger(session());
        trigger << "CREATE TEMP TRIGGER refuseGamePieces BEFORE INSERT ON main.GamePieces BEGIN SELECT RAISE(ABORT, "
                   "'refused'); END",
            sql_fundamentals::now;
    }
    // Both passes use the same release and user, so a row left behind by the unlocked pass would
    // also upset the locked one.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        fundamentals::Optional<sql_fundamentals::DatabaseSessionLockGuard> guard;
        if (locked) {
            guard.emplace("storage test", session());
        }
        try {
            storeGamePieceInDb(session(), *titlePiece("qov_9", 9, "A"));
            ADD_FAILURE() << "stored";
        } catch (const sql_fundamentals::GeneralDatabaseError& error) {
            EXPECT_EQ(
                error_handling::shortErrorMessage(error),
                "Unexpected DB error while storing tolvan::user_library::internals::GamePieceStringSerialisation.");
        }
        // Released after the error was caught and before the counts, so these see the state once
        // the lock is gone.
        if (guard) {
            guard->release();
        }
        EXPECT_TRUE(pieceRows().empty());
        EXPECT_EQ(rows("SELECT COUNT(*) FROM Users WHERE id = 9"), std::vector<std::string>{"0"});
        EXPECT_EQ(rows("SELECT COUNT(*) FROM ReleaseKeys WHERE [key] = 'qov_9'"), std::vector<std::string>{"0"});
    }
}

TEST_F(GamePieceStorageTest, RefusesRowsThatBreakTheirRules)
{
    struct Refusal {
        std::string label;
        std::function<void()> store;
        std::string message;
    };
    // The cases without a captured this need no session: the constructor of
    // GamePieceStringSerialisation refuses the arguments itself. The others are refused on the way
    // through storeGamePieceInDb. White space alone counts as empty, for the type as for the
    // value.
    const std::vector<Refusal> refusals = {
        {"neutral language",
         [this] { storeGamePieceInDb(session(), *tagsPiece("qov_1", Language::NeutralLanguage, "[]")); },
         "Game piece language is 'neutral', which is invalid (GRK 'qov_1', type 'storeTags')."},
        {"unknown language",
         [] {
             GamePieceStringSerialisation(GameReleaseKey("qov_1"), "storeTags", "[]", {},
                                          Language(fundamentals::language::UnknownQovLanguage));
         },
         "Game piece language is 'unknown', which is invalid (GRK 'qov_1', type 'storeTags')."},
        {"user 0", [] { GamePieceStringSerialisation(GameReleaseKey("qov_1"), "title", "x", std::uint64_t{0}, {}); },
         "Game piece user ID be empty (GRK 'qov_1', type 'title')."},
        {"blank type", [] { GamePieceStringSerialisation(GameReleaseKey("qov_1"), " ", {}, {}); },
         "Game piece type cannot be empty (GRK 'qov_1')."},
        {"blank value", [this] { storeGamePieceInDb(session(), *tagsPiece("qov_1", Language("en-US"), " \n ")); },
         "The value of the game piece type 'storeTags' cannot be empty for the release key 'qov_1'."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.label);
        try {
            refusal.store();
            // Reached when nothing was thrown. It records the failure and lets the loop go on to
            // the remaining cases.
            ADD_FAILURE() << "not refused";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error_handling::shortErrorMessage(error), refusal.message);
        }
    }
    EXPECT_TRUE(pieceRows().empty());

    // A missing row is an outcome, not an exception. The serialisation may be built without a
    // value for reading, although a blank value is refused on storing, and an absent user prints
    // as <NULL>.
    GamePieceStringSerialisation missing(GameReleaseKey("qov_1"), "title", {}, {});
    EXPECT_EQ(missing.retrieve(session()),
              (sql_fundamentals::DatabaseOperationOutcome{
                  sql_fundamentals::DatabaseOperationResult::MissingEntity,
                  "Failed to locate game piece type 'title' under the release key 'qov_1' for user <NULL>."}));
}

TEST_F(GamePieceStorageTest, BulkReadsTakeTheLanguagesRowsAndTheLanguageFreeOnesAndRemovalSparesOtherUsers)
{
    // An empty table gives empty results, not an error.
    EXPECT_TRUE(allCachedGrks(session(), Language("en-US")).empty());
    EXPECT_TRUE(allCachedData(session(), Language("en-US")).empty());
    EXPECT_TRUE(storeGamePieceInDb(session(), *tagsPiece("qov_1", Language("en-US"), R"([{"name":"en"}])")));
    EXPECT_TRUE(storeGamePieceInDb(session(), *tagsPiece("qov_1", Language("de-DE"), R"([{"name":"de"}])")));
    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_2", 5, "T")));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM GamePieceTypes WHERE type = 'storeTags'"), std::vector<std::string>{"1"});

    const auto english = allCachedData(session(), Language("en-US"));
    // Three rows are stored, but the German tags are left out. What remains is the English tags
    // and the title, which has no language and so belongs to every language's read.
    ASSERT_EQ(english.size(), 2u);
    // The id consists of release, type and user, without the language. That is unambiguous here
    // because one read takes the rows of a single language.
    const auto tags = english.find(GamePieceFullId{GameReleaseKey("qov_1"), "storeTags", {}});
    ASSERT_NE(tags, english.end());
    EXPECT_EQ(tags->second.value(), R"([{"name":"en"}])");
    EXPECT_EQ(tags->second.language(), fundamentals::Optional<Language>(Language("en-US")));
    const auto title = english.find(GamePieceFullId{GameReleaseKey("qov_2"), "title", std::uint64_t{5}});
    ASSERT_NE(title, english.end());
    EXPECT_FALSE(title->second.language());
    // qov_1 is found through its German tags and qov_2 through its title without a language.
    EXPECT_EQ(allCachedGrks(session(), Language("de-DE")),
              (std::set<GameReleaseKey>{GameReleaseKey("qov_1"), GameReleaseKey("qov_2")}));
    execute("DELETE FROM GamePieces WHERE releaseKey = 'qov_2'");
    // The row was deleted by plain SQL, and the next call already reflects it, so the keys come
    // from the table and not from an earlier result.
    EXPECT_EQ(allCachedGrks(session(), Language("de-DE")), (std::set<GameReleaseKey>{GameReleaseKey("qov_1")}));

    const auto shared = titlePiece("qov_1", 9, "S");
    EXPECT_TRUE(storeGamePieceInDb(session(), static_cast<const GamePiece&>(*shared)));
    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "five")));
    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_1", 6, "six")));
    // Removal for user 5 takes that user's title and the shared one as well, while user 6's row
    // stays. IFNULL in the query below would show a surviving shared row as 'none'.
    removePieceIfExists(session(), 5, GameReleaseKey("qov_1"), "title");
    EXPECT_EQ(rows("SELECT IFNULL(userId, 'none') FROM GamePieces gp JOIN GamePieceTypes t ON t.id = "
                   "gp.gamePieceTypeId WHERE t.type = 'title'"),
              std::vector<std::string>{"6"});
    // Store tags have no user, so this call removes both language rows. Of the three rows left
    // before it, just user 6's title remains.
    removePieceIfExists(session(), 5, GameReleaseKey("qov_1"), "storeTags");
    EXPECT_EQ(pieceRows().size(), 1u);
    // Neither the release nor the type has a row, and the call must simply return.
    removePieceIfExists(session(), 5, GameReleaseKey("qov_3"), "nothing");

    // What was stored reaches the disk for a second connection.
    reopenDatabase();
    EXPECT_EQ(pieceRows(), (std::vector<std::string>{R"(qov_1|title|6|<NULL>|{"title":"six"})"}));
}

TEST_F(GamePieceStorageTest, TheBulkReadTakesOddlyStoredRowsAsTheRecordSetDoes)
{
    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "A")));
    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_2", 5, "B")));
    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_3", 5, "C")));
    // Rows an older client or a hand edit may leave: a value kept as bytes, one with white space
    // around it, and a second row of one identity (rows of no language are never equal), of which
    // the first read stays.
    execute("UPDATE GamePieces SET value = CAST(value AS BLOB) WHERE releaseKey = 'qov_2'");
    execute("UPDATE GamePieces SET value = ' ' || value || ' ' WHERE releaseKey = 'qov_3'");
    // The column list leaves out languageId, so it stays null. SQLite treats nulls as distinct in
    // a unique index, which lets this second row of the same identity in.
    execute("INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value) SELECT releaseKey, gamePieceTypeId, "
            "userId, '{\"title\":\"second\"}' FROM GamePieces WHERE releaseKey = 'qov_1'");
    const auto read = allCachedData(session(), Language("en-US"));
    // Four rows, but three identities: the duplicate of qov_1 adds no entry.
    ASSERT_EQ(read.size(), 3u);
    // A missing entry comes back as a marker text, so the check fails with a readable difference
    // instead of dereferencing the end iterator.
    const auto valueOf = [&read](const std::string& key) {
        const auto found = read.find(GamePieceFullId{GameReleaseKey(key), "title", std::uint64_t{5}});
        return found == read.end() ? std::string("<missing>") : found->second.value();
    };
    EXPECT_EQ(valueOf("qov_1"), R"({"title":"A"})");
    EXPECT_EQ(valueOf("qov_2"), R"({"title":"B"})");
    EXPECT_EQ(valueOf("qov_3"), R"({"title":"C"})");
}

TEST_F(GamePieceStorageTest, AStoredTextThatDoesNotReadFailsWithTheProjectsOwnErrorAndLeavesThePieceUnfilled)
{
    EXPECT_TRUE(storeGamePieceInDb(session(), *titlePiece("qov_1", 5, "A")));
    // The new text breaks off inside an array, so it cannot be parsed. Writing it by SQL puts it
    // into the row without going through the store.
    execute("UPDATE GamePieces SET value = '{\"title\": [1, 2'");
    TitleGamePiece filled{GameReleaseKey("qov_1"), 5};
    EXPECT_THROW(fillGamePieceFromDb(session(), filled), error_handling::TracedError);
    // The failed read must not leave a half-read value behind: the piece looks as if nothing had
    // been loaded.
    EXPECT_EQ(filled.value(), nullptr);
}

}  // namespace tolvan::user_library::internals
