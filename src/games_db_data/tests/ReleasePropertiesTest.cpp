/*
 * Exercises the flags, the game link and the combined entity against a database that the fixture's
 * base class provides. Entities are stored through storeLocked, or through storedOutcome where the
 * message matters too, and raw rows are compared as text with columns joined by '|'. The tests
 * cover the shared row, the results and messages for missing values and refused keys, removal, and
 * reading the whole table. The helper retrieved calls an entity directly, since a read through the
 * session turns a failed result into an exception.
 */
#include "games_db_data/ReleaseProperties.h"
#include "games_db_data/IsGameDlc.h"
#include "games_db_data/IsVisibleInLibrary.h"
#include "games_db_data/OriginalGameLink.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"

#include "test_support/MainDatabaseTest.h"

#include <gmock/gmock.h>

#include <sstream>
#include <stdexcept>

namespace tolvan::games_db_data {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::Tribool;
using sql_fundamentals::DatabaseOperationResult;

// Its text form, steam_4, is what the raw row comparisons expect in releaseKey.
const GameReleaseKey releasePropertiesKey("steam_4");

class ReleasePropertiesTest : public test_support::MainDatabaseTest {
protected:
    // The entity's own result of a retrieve and its message.
    template <typename Entity>
    sql_fundamentals::DatabaseOperationOutcome retrieved(Entity& entity)
    {
        return entity.retrieve(session());
    }

    sql_fundamentals::DatabaseOperationOutcome storedOutcome(const sql_fundamentals::Entity& entity)
    {
        // Holds the session's lock for the length of the store, which is called directly on the
        // entity here.
        const sql_fundamentals::DatabaseSessionLockGuard guard("test store", session());
        return entity.store(session());
    }
};

// Follows one row from insert to full: isDlc 1 with the rest NULL, then isDlc 0, then visibility 1
// and game g1, with a single insert along the way.
TEST_F(ReleasePropertiesTest, FlagsShareOneRowPerReleaseAndWriteOnlyChanges)
{
    const IsGameDlc dlc(releasePropertiesKey, IsGameDlc::Value::create(Tribool::Yes));
    EXPECT_EQ(storeLocked(dlc), DatabaseOperationResult::Inserted);
    // The store also wrote the key itself, as storeReleaseFlag does before an insert.
    EXPECT_EQ(rows("SELECT key FROM ReleaseKeys;"), std::vector<std::string>{"steam_4"});
    EXPECT_EQ(rows("SELECT releaseKey, isDlc, isVisibleInLibrary, gameId FROM ReleaseProperties;"),
              std::vector<std::string>{"steam_4|1|<NULL>|<NULL>"});
    // The unchanged total shows that an equal flag causes no write at all, not just no visible
    // difference.
    const long long before = totalChanges();
    EXPECT_EQ(storeLocked(dlc), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), before);
    EXPECT_EQ(storeLocked(IsGameDlc(releasePropertiesKey, IsGameDlc::Value::create(Tribool::No))),
              DatabaseOperationResult::Updated);

    // This flag was not stored before, yet the result is Updated: the row from the DLC flag is
    // already there.
    EXPECT_EQ(storeLocked(IsVisibleInLibrary(releasePropertiesKey, IsVisibleInLibrary::Value::create(Tribool::Yes))),
              DatabaseOperationResult::Updated);
    EXPECT_EQ(storeLocked(OriginalGameLink(releasePropertiesKey, GameId("g1"))), DatabaseOperationResult::Updated);
    EXPECT_EQ(rows("SELECT releaseKey, isDlc, isVisibleInLibrary, gameId FROM ReleaseProperties;"),
              std::vector<std::string>{"steam_4|0|1|g1"});

    IsGameDlc readDlc(releasePropertiesKey);
    session() >> readDlc;
    EXPECT_EQ(readDlc.isDlc(), IsGameDlc::Value::create(Tribool::No));
    IsVisibleInLibrary readVisible(releasePropertiesKey);
    session() >> readVisible;
    EXPECT_EQ(readVisible.isVisibleInLibrary(), IsVisibleInLibrary::Value::create(Tribool::Yes));
    // The combined entity has to agree with what the single flags read one by one.
    ReleaseProperties all(releasePropertiesKey);
    session() >> all;
    EXPECT_EQ(all, ReleaseProperties(releasePropertiesKey, IsGameDlc::Value::create(Tribool::No),
                                     IsVisibleInLibrary::Value::create(Tribool::Yes), GameId("g1")));

    // A flag stored without a value is Unknown, and stored.
    const GameReleaseKey other("gog_5");
    EXPECT_EQ(storeLocked(IsGameDlc(other)), DatabaseOperationResult::Inserted);
    EXPECT_TRUE(IsGameDlc(other).exists(session()));
    // Unknown is kept as -1, which is how it differs from NULL.
    EXPECT_EQ(rows("SELECT isDlc FROM ReleaseProperties WHERE releaseKey = 'gog_5';"), std::vector<std::string>{"-1"});
}

// Walks through ways a retrieve or store can decline, and checks the result code together with the
// message.
TEST_F(ReleasePropertiesTest, MissingValuesAndRefusedKeysAreResultsWithTheirMessages)
{
    IsGameDlc noRow(releasePropertiesKey);
    EXPECT_EQ(retrieved(noRow),
              sql_fundamentals::DatabaseOperationOutcome(DatabaseOperationResult::MissingEntity,
                                                         "No DLC nor release property record found for 'steam_4'."));
    // Creates the row with isDlc still NULL, so the same retrieve now gives the message for a row
    // without the flag.
    ASSERT_EQ(storeLocked(IsVisibleInLibrary(releasePropertiesKey)), DatabaseOperationResult::Inserted);
    EXPECT_EQ(retrieved(noRow),
              sql_fundamentals::DatabaseOperationOutcome(DatabaseOperationResult::MissingEntity,
                                                         "No DLC release property record found for 'steam_4'."));
    IsVisibleInLibrary visibleElsewhere(GameReleaseKey("gog_1"));
    EXPECT_EQ(retrieved(visibleElsewhere),
              sql_fundamentals::DatabaseOperationOutcome(DatabaseOperationResult::MissingEntity,
                                                         "Entity for product 'gog_1' is missing."));
    ReleaseProperties propertiesElsewhere(GameReleaseKey("gog_1"));
    EXPECT_EQ(retrieved(propertiesElsewhere).first, DatabaseOperationResult::MissingEntity);
    // The row exists by now, but its gameId is NULL, which is not the same as a stored link to no
    // game.
    OriginalGameLink noLink(releasePropertiesKey, {});
    EXPECT_EQ(retrieved(noLink), sql_fundamentals::DatabaseOperationOutcome(DatabaseOperationResult::MissingEntity,
                                                                            "Failed to find game link for 'steam_4'."));
    // Through the session the failed result is thrown.
    EXPECT_THROW(session() >> noRow, sql_fundamentals::GeneralDatabaseError);

    // Has a product id, so the platform alone is what gets it refused.
    const GameReleaseKey unknown(fundamentals::known_platform::Unknown, "4");
    const auto yes = IsGameDlc::Value::create(Tribool::Yes);
    // The outcomes are computed while the table is built, so the stores have run before the loop
    // starts. The default-constructed key gets the platform message, as that check comes first.
    const struct {
        std::string name;
        sql_fundamentals::DatabaseOperationOutcome outcome;
        std::string message;
    } cases[] = {
        {"dlc store", storedOutcome(IsGameDlc(unknown, yes)), "Cannot store an unknown game DLC."},
        {"dlc store empty", storedOutcome(IsGameDlc(GameReleaseKey(), yes)), "Cannot store an unknown game DLC."},
        {"visible store", storedOutcome(IsVisibleInLibrary(unknown)),
         "Cannot store IsVisibleInLibrary for unknown platform."},
        {"link store", storedOutcome(OriginalGameLink(unknown, GameId("g"))),
         "Failed to store game link for 'unknown_4' due to invalid platform."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.outcome.first, DatabaseOperationResult::InvalidData) << testCase.name;
        EXPECT_EQ(testCase.outcome.second, testCase.message) << testCase.name;
    }
    IsGameDlc unknownDlc(unknown);
    EXPECT_EQ(retrieved(unknownDlc).second, "Cannot retrieve an unknown game DLC.");
    IsVisibleInLibrary unknownVisible(unknown);
    EXPECT_EQ(retrieved(unknownVisible).second, "Cannot retrieve IsVisibleInLibrary for unknown platform.");
    ReleaseProperties unknownProperties(unknown);
    EXPECT_EQ(retrieved(unknownProperties).second, "Cannot retrieve ReleaseProperties for unknown platform.");
    // A refused store must return before the key is written; otherwise unknown_4 would turn up
    // here.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ReleaseKeys WHERE key LIKE 'unknown%';"), std::vector<std::string>{"0"});
}

TEST_F(ReleasePropertiesTest, ALinkToNoGameIsStoredAsTheEmptyTextAndRemovalsClearTheirColumn)
{
    EXPECT_EQ(storeLocked(OriginalGameLink(releasePropertiesKey, {})), DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT quote(gameId) FROM ReleaseProperties;"), std::vector<std::string>{"''"});
    // Starts with a target, so that the empty one afterwards can only come from the read.
    OriginalGameLink link(releasePropertiesKey, GameId("stale"));
    EXPECT_EQ(retrieved(link).first, DatabaseOperationResult::Retrieved);
    EXPECT_FALSE(link.target().hasValue());
    EXPECT_TRUE(link.exists(session()));
    // The stored link to no game compares equal, so it is not taken for a missing one.
    EXPECT_EQ(storeLocked(OriginalGameLink(releasePropertiesKey, {})), DatabaseOperationResult::AlreadyUpToDate);
    ReleaseProperties all(releasePropertiesKey);
    session() >> all;
    EXPECT_FALSE(all.gameId().hasValue());

    // The entity base's operations: nothing of ReleaseProperties is written through it.
    try {
        (void)storedOutcome(all);
        ADD_FAILURE() << "store did not throw";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Entity 'tolvan::games_db_data::ReleaseProperties' does not implement store.");
    }

    // The row exists, but isDlc is NULL, and that is enough for the removal to throw.
    EXPECT_THROW(IsGameDlc(releasePropertiesKey).remove(session()), sql_fundamentals::GeneralDatabaseError);
    // No is written over NULL in the existing row, hence Updated; the removal then has a value to
    // clear.
    ASSERT_EQ(storeLocked(IsGameDlc(releasePropertiesKey, IsGameDlc::Value::create(Tribool::No))),
              DatabaseOperationResult::Updated);
    IsGameDlc(releasePropertiesKey).remove(session());
    OriginalGameLink(releasePropertiesKey, {}).remove(session());
    EXPECT_EQ(rows("SELECT releaseKey, isDlc, gameId FROM ReleaseProperties;"),
              std::vector<std::string>{"steam_4|<NULL>|<NULL>"});
    // A link cleared just above cannot be removed again.
    try {
        OriginalGameLink(releasePropertiesKey, {}).remove(session());
        ADD_FAILURE() << "remove did not throw";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Failed to delete original game ID of 'steam_4' release because itsrelease "
                                   "properties don't exist.");
    }
    // The row outlives its values: both flags and the game id are NULL here.
    EXPECT_TRUE(ReleaseProperties(releasePropertiesKey).exists(session()));
}

TEST_F(ReleasePropertiesTest, EveryRowIsReadAndANumberThatIsNoTriboolFailsTheRead)
{
    // Plain SQL gives combinations of NULL, -1 and empty text without going through the entities'
    // own stores.
    execute("INSERT INTO ReleaseKeys (key) VALUES ('steam_4'), ('gog_5');");
    execute("INSERT INTO ReleaseProperties (releaseKey, isDlc, isVisibleInLibrary, gameId) VALUES "
            "('steam_4', 0, NULL, NULL), ('gog_5', -1, 1, '');");
    const std::vector<ReleaseProperties> expected{
        ReleaseProperties(releasePropertiesKey, IsGameDlc::Value::create(Tribool::No), {}, {}),
        ReleaseProperties(GameReleaseKey("gog_5"), IsGameDlc::Value::create(Tribool::Unknown),
                          IsVisibleInLibrary::Value::create(Tribool::Yes), {}),
    };
    // The select has no ORDER BY, so the order is left open.
    EXPECT_THAT(sql_fundamentals::allEntries<ReleaseProperties>(session()),
                testing::UnorderedElementsAreArray(expected));

    std::ostringstream text;
    text << expected[0];
    EXPECT_EQ(text.str(), "(GRK=steam_4, isDlc=False, isVisibleInLibrary=<NULL>, gameId=<NULL>)");
    // The stored -1 prints as Unknown, while the empty gameId text prints as <NULL>, like a real
    // NULL.
    EXPECT_EQ(fmt::format("{}", expected[1]), "(GRK=gog_5, isDlc=Unknown, isVisibleInLibrary=True, gameId=<NULL>)");
    EXPECT_EQ(fmt::format("{}", IsVisibleInLibrary(releasePropertiesKey)), "(GRK=steam_4, isVisibleInLibrary=Unknown)");
    std::ostringstream dlcText;
    dlcText << IsGameDlc(releasePropertiesKey, IsGameDlc::Value::create(Tribool::Yes));
    EXPECT_EQ(dlcText.str(), "(GRK=steam_4, isDlc=True)");

    // 2 fits in a signed char and is refused by toTribool; 300 is stopped by the range check in
    // storedTribool. Both must give the same text with the number as stored.
    for (const char* stored : {"2", "300"}) {
        execute(std::string("UPDATE ReleaseProperties SET isDlc = ") + stored + " WHERE releaseKey = 'steam_4';");
        IsGameDlc dlc(releasePropertiesKey);
        try {
            (void)retrieved(dlc);
            ADD_FAILURE() << "no error for " << stored;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("Unrecognised Tribool, ") + stored + ", to enumeration mapping.");
        }
    }
    EXPECT_EQ(internals::gameIdFromDatabaseFormat(unknownGameId), Optional<GameId>());
    EXPECT_EQ(internals::gameIdFromDatabaseFormat("g"), Optional<GameId>(GameId("g")));
}

}  // namespace
}  // namespace tolvan::games_db_data
