/*
 * Checks single upgrade steps by the rows they move, merge, rewrite or drop. Rows needed in an
 * early form go in at version 1 and travel through the steps in between; others are inserted right
 * before the step. The step runs on a connection of its own, which is closed before the resulting
 * rows are read. Queries join the columns of a row into one text, with ifnull where NULL is
 * expected, since a single NULL would turn the whole text into NULL.
 */
#include "product_storage/tests/TolvanDbUpgradeTestSupport.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <Poco/Exception.h>
#include <gmock/gmock.h>

namespace tolvan::product_storage::tolvan_db::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Rows = std::vector<std::string>;

// Each test brings the version-1 file to the version of one step, inserts the step's rows, runs
// the step and reads the rows it left.
class TolvanDbUpgradeStepTest : public TolvanDbUpgradeTest {
protected:
    // Fails before the step runs if the file is at another version, so a step is not tried on a
    // schema it was not written for. The assertion ends this helper only; the test goes on to its
    // own checks.
    void runStep(unsigned step)
    {
        ASSERT_EQ(storedVersion(), step);
        TolvanDb db("step under test");
        runTolvanDbStep(db.session(), step);
    }
};

TEST_F(TolvanDbUpgradeStepTest, Step2SharesGlobalDependenciesAndKeepsTheOthers)
{
    // Dependencies 1 and 2 have the same name and lie below __redist with different paths. The two
    // 'Tool' rows also share a name but lie elsewhere, and the last row has no path at all.
    upgradeEmptyFileTo(2);
    executeAll({
        "INSERT INTO Products (id) VALUES (1), (2), (3)",
        "INSERT INTO Dependencies (id, productId, dependencyName, path, argument) VALUES (1, 1, 'DirectX', "
        "'__redist/dx', '/q'), (2, 2, 'DirectX', '__redist/dx2', NULL), (3, 1, 'Tool', 'tools/x', 'a'), (4, 2, "
        "'Tool', 'tools/y', NULL), (5, 3, 'NoPath', NULL, NULL)",
        "INSERT INTO DependencyFiles (id, installPath, dependencyId, hash, fileAttribute) VALUES (1, 'a.dll', 1, 'h', "
        "0), (2, 'b.dll', 2, 'h', 0)",
        "INSERT INTO DependencyDirectories (installPath, dependencyId) VALUES ('one', 1), ('two', 2)",
        "INSERT INTO DependencyFileChunkHashes VALUES (1, 'c', 1, 'm', 1, 0, 0), (2, 'c', 1, 'm', 1, 0, 0)",
    });
    runStep(2);
    // Row 2 is merged into row 1, which is marked global and keeps its own path and argument.
    // Where path or argument was NULL the step stores an empty text, otherwise the joined text of
    // rows 4 and 5 would be NULL.
    EXPECT_THAT(rowsOf("SELECT id || '|' || dependencyName || '|' || path || '|' || argument || '|' || global FROM "
                       "Dependencies ORDER BY id"),
                ElementsAre("1|DirectX|__redist/dx|/q|1", "3|Tool|tools/x|a|0", "4|Tool|tools/y||0", "5|NoPath|||0"));
    // Product 2 now points to dependency 1 instead of 2, so sharing the row costs no product its
    // dependency.
    EXPECT_THAT(rowsOf("SELECT productId || '-' || dependencyId FROM ProductDependencies ORDER BY productId, "
                       "dependencyId"),
                ElementsAre("1-1", "1-3", "2-1", "2-4", "3-5"));
    // The files, directories and chunk hashes of the merged dependency 2 go with it; those of
    // dependency 1 stay.
    EXPECT_THAT(rowsOf("SELECT id FROM DependencyFiles"), ElementsAre("1"));
    EXPECT_THAT(rowsOf("SELECT installPath FROM DependencyDirectories"), ElementsAre("one"));
    EXPECT_THAT(rowsOf("SELECT productFileId FROM DependencyFileChunkHashes"), ElementsAre("1"));
}

TEST_F(TolvanDbUpgradeStepTest, Step6MakesAMissingManifestsTableFirstAndDropsBlankManifests)
{
    upgradeEmptyFileTo(6);
    // Puts the file at version 6 without a table that step 6 reads, which makes the step run step
    // 3 first.
    executeAll({"DROP TABLE Manifests"});
    service_library::LogCapture log(6);
    runStep(6);
    EXPECT_TRUE(log.contains("TolvanDb v3->v4 upgrade needed (since Manifests table does not exist)."));
    EXPECT_TRUE(log.contains("Upgrading from version 3."));
    EXPECT_TRUE(log.contains("Upgraded to version 4."));
    // The nested step logs version 4, but the file ends at 7, where step 6 is to leave it.
    EXPECT_EQ(storedVersion(), 7);
    EXPECT_THAT(rowsOf("SELECT sql FROM sqlite_master WHERE name = 'Manifests'"),
                ElementsAre(HasSubstr("CONSTRAINT CK_Manifests_manifest CHECK")));
}

// A step 6 that failed after its nested step 3 leaves version 4 with the tables of steps 4 to 6 in
// place; the next start runs those steps again without failing on them.
TEST_F(TolvanDbUpgradeStepTest, Steps4To6RunAgainOverTheirOwnTables)
{
    upgradeEmptyFileTo(7);
    // Sets only the number back; the tables that steps 4 to 6 made remain. Each runStep() below
    // also confirms that the step before it moved the version by one.
    executeAll({"PRAGMA user_version = 4"});
    runStep(4);
    runStep(5);
    runStep(6);
    EXPECT_EQ(storedVersion(), 7);
}

TEST_F(TolvanDbUpgradeStepTest, Step6KeepsOnlyManifestsWithHashAndText)
{
    upgradeEmptyFileTo(6);
    // One complete row, one with a blank hash and one with a blank manifest: spaces count as
    // empty.
    executeAll({"INSERT INTO Products (id) VALUES (1), (2), (3)",
                "INSERT INTO Manifests (productId, hash, manifest, createdAt) VALUES (1, 'h1', '{}', 5), (2, ' ', "
                "'{}', 5), (3, 'h3', '  ', 5)"});
    runStep(6);
    EXPECT_THAT(rowsOf("SELECT productId || '|' || hash || '|' || createdAt FROM Manifests"), ElementsAre("1|h1|5"));
    // Product 2 exists and its old manifest is gone, so the empty hash is what the new table
    // refuses.
    EXPECT_THROW(executeAll({"INSERT INTO Manifests (productId, hash, manifest, createdAt) VALUES (2, '', 'x', 1)"}),
                 Poco::Exception);
}

TEST_F(TolvanDbUpgradeStepTest, Steps7And9KeepLanguageIdsAndTakeTheListsCodes)
{
    // Old codes in several spellings: 2 and 3 both mean Chinese, 'de-DE' is already in the list's
    // form and 'xx' is unknown. The installed products use 2 and 4, one id that will disappear and
    // one that will stay.
    executeAll({"INSERT INTO Languages (id, name, code) VALUES (1, 'English', 'en'), (2, 'Chinese', 'cn'), (3, "
                "'Chinese Simplified', 'zh_Hans'), (4, 'Spanish (Mexico)', 'es_mx'), (6, 'German', 'de-DE'), (7, "
                "'Unknown', 'xx')",
                "INSERT INTO Products (id) VALUES (10), (11)",
                "INSERT INTO InstalledProducts (productId, generation, buildId, languageId, installationPath) VALUES "
                "(10, 2, 1, 2, 'p'), (11, 2, 1, 4, 'q')"});
    upgradeTo(7);
    executeAll({"INSERT INTO LimitedDetails (productId, languageId, is_production, stored_at) VALUES (10, 2, 1, 0)"});
    // Step 7 only rewrites the code, from 'es_mx' to 'es_MX', and keeps the id; the form with a
    // hyphen comes with step 9.
    runStep(7);
    EXPECT_THAT(rowsOf("SELECT id FROM Languages WHERE code = 'es_MX'"), ElementsAre("4"));
    runStep(8);
    runStep(9);
    // Ids 1, 3, 4 and 6 survive with the code and name of the client's list, so 'Spanish (Mexico)'
    // gets another name. Id 2 is merged into 3, and the unknown 7 is dropped.
    EXPECT_THAT(rowsOf("SELECT id || '|' || code || '|' || name FROM Languages ORDER BY id"),
                ElementsAre("1|en-US|English", "3|zh-Hans|Chinese (Simplified)", "4|es-MX|Latin American Spanish",
                            "6|de-DE|German"));
    // Rows that pointed to language 2 must follow it to 3, or they would lose their parent.
    // Product 10 does so here and the cached details do so below, while product 11 keeps 4.
    EXPECT_THAT(rowsOf("SELECT productId || '-' || languageId FROM InstalledBaseProducts ORDER BY productId"),
                ElementsAre("10-3", "11-4"));
    EXPECT_THAT(rowsOf("SELECT languageId FROM LimitedDetails"), ElementsAre("3"));
}

TEST_F(TolvanDbUpgradeStepTest, Step11RemovesTheDataOfProductsThatAreNotInstalled)
{
    // Two families: 10 is installed and has the child 11; 12 is not installed and has the child
    // 13.
    executeAll({"INSERT INTO Languages (id, name, code) VALUES (1, 'English', 'en')",
                "INSERT INTO Products (id, parentId) VALUES (10, NULL), (11, 10), (12, NULL), (13, 12)",
                "INSERT INTO InstalledProducts (productId, generation, buildId, languageId, installationPath) VALUES "
                "(10, 2, 1, 1, 'p')"});
    upgradeTo(11);
    executeAll({"INSERT INTO ProductSettings (productId, autoUpdate, desktopShortcut) VALUES (10, 1, 0), (12, 1, 0)",
                "INSERT INTO Manifests (productId, hash, manifest, createdAt) VALUES (10, 'h', 'm', 1), (12, 'h', 'm', "
                "1)",
                "INSERT INTO LimitedDetails (productId, languageId, is_production, stored_at) VALUES (12, 1, 1, 0)"});
    runStep(11);
    EXPECT_EQ(storedVersion(), 12);
    // A product stays if it or its parent is installed, so 11 is kept without an installation of
    // its own, and 13 goes with 12.
    EXPECT_THAT(rowsOf("SELECT id FROM Products ORDER BY id"), ElementsAre("10", "11"));
    EXPECT_THAT(rowsOf("SELECT productId FROM ProductSettings"), ElementsAre("10"));
    EXPECT_THAT(rowsOf("SELECT productId FROM Manifests"), ElementsAre("10"));
    EXPECT_TRUE(rowsOf("SELECT productId FROM LimitedDetails").empty());
}

TEST_F(TolvanDbUpgradeStepTest, Step11ReportsBrokenForeignKeysAndKeepsItsVersion)
{
    executeAll({"INSERT INTO Languages (id, name, code) VALUES (1, 'English', 'en')",
                "INSERT INTO Products (id, parentId) VALUES (10, NULL), (12, NULL)",
                "INSERT INTO InstalledProducts (productId, generation, buildId, languageId, installationPath) VALUES "
                "(10, 2, 1, 1, 'p')"});
    upgradeTo(11);
    // Product 12 is not installed, so the step deletes it, but this file row still names it. The
    // row is thus left without a parent and breaks the foreign key.
    executeAll({"INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) VALUES ('left', 12, 'h', 0)"});
    {
        TolvanDb db("failing step 11");
        try {
            runTolvanDbStep(db.session(), 11);
            ADD_FAILURE() << "the step passed";
        } catch (const sql_fundamentals::GeneralDatabaseError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Constraints violation during upgrade from version 11. Foreign key "
                                                "status ForeignKeyConstraintError. Errors: 'Table: GameFiles"));
        }
        // The failure must leave foreign keys switched on for this connection, as the caller may
        // go on using it.
        EXPECT_EQ(number(db.session(), "PRAGMA foreign_keys"), 1);
    }
    EXPECT_EQ(storedVersion(), 11);
    // What the step deleted before its check stays deleted.
    EXPECT_THAT(rowsOf("SELECT id FROM Products"), ElementsAre("10"));
}

TEST_F(TolvanDbUpgradeStepTest, Step13MovesOnlyCompleteCredentials)
{
    upgradeEmptyFileTo(13);
    // Both configurations have a client id, but the secret of the second is a single space and
    // counts as missing.
    executeAll({"INSERT INTO Products (id) VALUES (10), (11)",
                "INSERT INTO ProductConfiguration (id, productId, isProduction, createdAt) VALUES (1, 10, 1, 'c'), (2, "
                "11, 1, 'c')",
                "INSERT INTO CloudSavesConfiguration (productConfigurationId, enabled, clientId, clientSecret) VALUES "
                "(1, 1, 'id', 'secret'), (2, 0, 'id', ' ')"});
    runStep(13);
    // The switch for cloud saves is kept for both, whether or not the credentials could be moved.
    EXPECT_THAT(rowsOf("SELECT productConfigurationId || '|' || enabled FROM CloudSavesConfiguration ORDER BY 1"),
                ElementsAre("1|1", "2|0"));
    // Configuration 1 is resolved to its product, 10, and its production flag; the incomplete pair
    // of product 11 leaves no row.
    EXPECT_THAT(rowsOf("SELECT productId || '|' || isProduction || '|' || clientId || '|' || clientSecret FROM "
                       "ProductAuthorizations"),
                ElementsAre("10|1|id|secret"));
}

TEST_F(TolvanDbUpgradeStepTest, Step15SplitsInstalledProducts)
{
    // Inserted at version 1, so the row passes through the earlier steps before step 15 splits it.
    executeAll({"INSERT INTO Languages (id, name, code) VALUES (1, 'English', 'en')",
                "INSERT INTO Products (id) VALUES (10)",
                "INSERT INTO InstalledProducts (productId, generation, buildId, languageId, installationPath) VALUES "
                "(10, 2, 100, 1, 'p')"});
    upgradeTo(15);
    runStep(15);
    // One old row feeds three tables: the language per build here, the bare product id in
    // InstalledProducts and the installation itself in InstalledBaseProducts.
    EXPECT_THAT(rowsOf("SELECT productId || '|' || buildId || '|' || languageId FROM AvailableLanguages"),
                ElementsAre("10|100|1"));
    EXPECT_THAT(rowsOf("SELECT productId FROM InstalledProducts"), ElementsAre("10"));
    // The product id doubles as installation id and the build is carried over. The path gives way
    // to a fixed text, and the branch, which had no old value, is NULL.
    EXPECT_THAT(rowsOf("SELECT generation || '|' || languageId || '|' || installationPath || '|' || installationId || "
                       "'|' || buildId || '|' || ifnull(branch, 'NULL') FROM InstalledBaseProducts"),
                ElementsAre("2|1|Will be set upon data migration.|10|100|NULL"));
    // WAL mode is stored in the database file, so a connection opened after the step still reports
    // it.
    EXPECT_THAT(rowsOf("PRAGMA journal_mode"), ElementsAre("wal"));
}

TEST_F(TolvanDbUpgradeStepTest, Step16GivesPendingSessionsDistinctEndsAndKeysToNewPieces)
{
    upgradeEmptyFileTo(16);
    // Sessions 1 and 2 belong to the same user and product, so their ends must differ to tell them
    // apart.
    executeAll({"INSERT INTO Products (id) VALUES (10)", "INSERT INTO Users (id) VALUES (5), (6)",
                "INSERT INTO PendingGameSessions (id, userId, productId, timeInGame) VALUES (1, 5, 10, 30), (2, 5, 10, "
                "40), (3, 6, 10, 50)"});
    runStep(16);
    EXPECT_THAT(rowsOf("SELECT id || '|' || userId || '|' || productId || '|' || timeInGame FROM PendingGameSessions "
                       "ORDER BY id"),
                ElementsAre("1|5|10|30", "2|5|10|40", "3|6|10|50"));
    // Both ends are turned into seconds and subtracted: session 2 ends exactly one second before
    // session 1.
    EXPECT_THAT(rowsOf("SELECT CAST(strftime('%s', (SELECT sessionEnd FROM PendingGameSessions WHERE id = 1)) AS "
                       "INTEGER) - CAST(strftime('%s', sessionEnd) AS INTEGER) FROM PendingGameSessions WHERE id = 2"),
                ElementsAre("1"));
    // The key 'steam_7' is not in ReleaseKeys; inserting a piece that uses it has to add it. Type
    // id 1 is the row inserted just before, the first in its table.
    executeAll({"INSERT INTO GamePieceTypes (type) VALUES ('title')",
                "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value) VALUES ('steam_7', 1, 5, 'x')"});
    EXPECT_THAT(rowsOf("SELECT [key] FROM ReleaseKeys"), ElementsAre("steam_7"));
}

TEST_F(TolvanDbUpgradeStepTest, Step22MovesPendingSessionsToReleaseKeys)
{
    upgradeEmptyFileTo(22);
    // A pending session of product 42, with values in all columns, to see that just the product
    // reference changes.
    executeAll({"INSERT INTO Products (id) VALUES (42)", "INSERT INTO Users (id) VALUES (5)",
                "INSERT INTO PendingGameSessions (id, userId, productId, timeInGame, sessionEnd) VALUES (1, 5, 42, 3, "
                "'then')"});
    runStep(22);
    EXPECT_THAT(rowsOf("SELECT id || '|' || userId || '|' || gameReleaseKey || '|' || timeInGame || '|' || sessionEnd "
                       "FROM PendingGameSessions"),
                ElementsAre("1|5|qov_42|3|then"));
    // The key made from the product id is also added to ReleaseKeys, since the moved session
    // refers to it.
    EXPECT_THAT(rowsOf("SELECT [key] FROM ReleaseKeys WHERE [key] = 'qov_42'"), ElementsAre("qov_42"));
}

TEST_F(TolvanDbUpgradeStepTest, Step24CleansKeysAndSharesPlugins)
{
    upgradeEmptyFileTo(24);
    // The key 'qov_' is a prefix without an id. Both users have the plugin 'p-steam', once each in
    // the old table.
    executeAll({"INSERT INTO Users (id) VALUES (5), (6)", "INSERT INTO ReleaseKeys ([key]) VALUES ('qov_'), ('qov_1')",
                "INSERT INTO GameTimes (userId, releaseKey, minutesInGame) VALUES (5, 'qov_', 1), (5, 'qov_1', 2)",
                "INSERT INTO Platforms (name) VALUES ('steam'), ('epic')",
                "INSERT INTO Plugins (userId, pluginPlatform, pluginId) VALUES (5, 'steam', 'p-steam'), (5, 'epic', "
                "'p-epic'), (6, 'steam', 'p-steam')"});
    // This plugin names a platform that has no row in Platforms, so it goes in through
    // executeUnchecked. The step has to drop it.
    executeUnchecked({"INSERT INTO Plugins (userId, pluginPlatform, pluginId) VALUES (6, 'gog', 'p-gog')"});
    // Takes names and texts of the triggers except the one this step removes. The query after the
    // step has no such exception, so it also proves that trigger gone and the others unchanged.
    const Rows triggersBefore = rowsOf("SELECT name || ' ' || sql FROM sqlite_master WHERE type = 'trigger' AND name "
                                       "<> 'GamePieces_Insert_ReleaseKeys_WhenMissingKey' ORDER BY name");
    runStep(24);
    EXPECT_THAT(rowsOf("SELECT [key] FROM ReleaseKeys"), ElementsAre("qov_1"));
    // The game time recorded under the bare prefix goes together with its key.
    EXPECT_THAT(rowsOf("SELECT releaseKey FROM GameTimes"), ElementsAre("qov_1"));
    EXPECT_EQ(rowsOf("SELECT name || ' ' || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
              triggersBefore);
    // One row per plugin is left, and the platform is now referred to by id instead of by name.
    EXPECT_THAT(rowsOf("SELECT p.name || '|' || pl.pluginUid FROM Plugins AS pl INNER JOIN Platforms AS p ON p.id = "
                       "pl.pluginPlatformId ORDER BY pl.pluginUid"),
                ElementsAre("epic|p-epic", "steam|p-steam"));
    // Who has a plugin moves to a table of its own: 'p-steam' is stored once but linked to users 5
    // and 6.
    EXPECT_THAT(rowsOf("SELECT up.userId || '|' || pl.pluginUid FROM UserPlugins AS up INNER JOIN Plugins AS pl ON "
                       "pl.id = up.pluginId ORDER BY up.userId, pl.pluginUid"),
                ElementsAre("5|p-epic", "5|p-steam", "6|p-steam"));
}

TEST_F(TolvanDbUpgradeStepTest, Step25FoldsGameLinksIntoReleaseProperties)
{
    upgradeEmptyFileTo(25);
    // The release 'generic_1' has a link but no properties yet, while 'steam_2' has both.
    executeAll({"INSERT INTO Users (id) VALUES (5)",
                "INSERT INTO ReleaseKeys ([key]) VALUES ('generic_1'), ('steam_2')",
                "INSERT INTO ReleaseProperties (releaseKey, isDlc, isVisibleInLibrary) VALUES ('steam_2', 0, 1)",
                "INSERT INTO OriginalGameLinks (releaseKey, gameId) VALUES ('generic_1', 'g1'), ('steam_2', 'g2')",
                "INSERT INTO OwnedGames (id, userId, releaseKey, isProduction) VALUES (7, 5, 'generic_1', 1)",
                "INSERT INTO LinkedExecutables (userId, releaseKey, path) VALUES (5, 'generic_1', '/bin/game')"});
    runStep(25);
    // A link without properties gets a new row with its flags unknown (NULL); an existing row
    // gains the game id and keeps its flags.
    EXPECT_THAT(rowsOf("SELECT releaseKey || '|' || ifnull(isDlc, 'NULL') || '|' || ifnull(isVisibleInLibrary, "
                       "'NULL') || '|' || gameId FROM ReleaseProperties ORDER BY releaseKey"),
                ElementsAre("generic_1|NULL|NULL|g1", "steam_2|0|1|g2"));
    // User 5 and 'generic_1' together identify owned game 7, whose id replaces the pair.
    EXPECT_THAT(rowsOf("SELECT ownedGameId || '|' || path FROM LinkedExecutables"), ElementsAre("7|/bin/game"));
}

TEST_F(TolvanDbUpgradeStepTest, Step26TurnsExecutablesAndLaunchParametersIntoPlayTasks)
{
    executeAll({"INSERT INTO Languages (id, name, code) VALUES (1, 'English', 'en')",
                "INSERT INTO Products (id) VALUES (10), (11)",
                "INSERT INTO InstalledProducts (productId, generation, buildId, languageId, installationPath) VALUES "
                "(10, 2, 1, 1, '/games/ten')"});
    upgradeTo(26);
    // The executables are inserted with id 3 before id 2, so that order of insertion and order of
    // ids differ. User 6 owns no game.
    executeAll({
        "INSERT INTO Users (id) VALUES (5), (6)",
        "INSERT INTO ReleaseKeys ([key]) VALUES ('generic_1')",
        "INSERT INTO OwnedGames (id, userId, releaseKey, isProduction) VALUES (1, 5, 'generic_1', 1)",
        "INSERT INTO LinkedExecutables (id, ownedGameId, path) VALUES (3, 1, '/bin/second'), (2, 1, '/bin/first')",
        "INSERT INTO ProductSettings (productId, autoUpdate, cloudStorage, overlay, desktopShortcut, "
        "customLaunchParameters) VALUES (10, 1, 1, 1, 0, 1)",
        "INSERT INTO ProductLaunchParameters (id, productId, ordering, parameters) VALUES (1, 10, 2, '-fast')",
        "INSERT INTO Builds (productId, manifest, createdAt) VALUES (10, 'b', 1)",
    });
    // Product 11 is not installed, so step 11 has removed it on the way to version 26. Rows that
    // still name it need executeUnchecked.
    executeUnchecked({"INSERT INTO ProductLaunchParameters (id, productId, ordering, parameters) VALUES (2, 11, 3, "
                      "'-slow')",
                      "INSERT INTO Builds (productId, manifest, createdAt) VALUES (11, 'gone', 1)"});
    runStep(26);
    // Executables become tasks of the owner in order of id: 2 gets position 0 and is primary, 3
    // gets position 1. The launch parameters belong to a product, so each user gets a copy, also
    // user 6 who owns nothing; position 2 is taken over and the task is not primary. The
    // parameters of product 11 leave no task.
    EXPECT_THAT(rowsOf("SELECT t.gameReleaseKey || '|' || t.userId || '|' || t.\"order\" || '|' || t.isPrimary || '|' "
                       "|| ifnull(p.executablePath, 'NULL') || '|' || ifnull(p.commandLineArgs, 'NULL') FROM PlayTasks "
                       "AS t LEFT JOIN PlayTaskLaunchParameters AS p ON p.playTaskId = t.id ORDER BY "
                       "t.gameReleaseKey, t.userId, t.\"order\""),
                ElementsAre("generic_1|5|0|1|/bin/first|NULL", "generic_1|5|1|0|/bin/second|NULL",
                            "qov_10|5|2|0|Will be set upon data migration.|-fast",
                            "qov_10|6|2|0|Will be set upon data migration.|-fast"));
    // Settings are now found by the release key made from product id 10.
    EXPECT_THAT(rowsOf("SELECT gameReleaseKey || '|' || customLaunchParameters FROM ProductSettings"),
                ElementsAre("qov_10|1"));
    // The build of the removed product 11 is dropped instead of being carried along without a
    // parent.
    EXPECT_THAT(rowsOf("SELECT productId FROM Builds"), ElementsAre("10"));
    // Owned games reappear as library releases under the same id.
    EXPECT_THAT(rowsOf("SELECT id || '|' || userId || '|' || releaseKey FROM LibraryReleases"),
                ElementsAre("1|5|generic_1"));
    auto session = rawSession();
    // Rows were put in unchecked before the step, so this shows that none of them left a broken
    // reference behind.
    EXPECT_TRUE(column(session, "PRAGMA foreign_key_check").empty());
}

TEST_F(TolvanDbUpgradeStepTest, Steps27And28SplitLastPlayedDatesAndRelaxDiskSizes)
{
    upgradeEmptyFileTo(27);
    // One game has an end of its last session and one has none; both have minutes.
    executeAll({"INSERT INTO Users (id) VALUES (5)", "INSERT INTO ReleaseKeys ([key]) VALUES ('steam_1'), ('steam_2')",
                "INSERT INTO GameTimes (userId, releaseKey, minutesInGame, lastSessionEnd) VALUES (5, 'steam_1', 10, "
                "'yesterday'), (5, 'steam_2', 3, NULL)",
                "INSERT INTO DiskSizes (gameReleaseKey, diskSize, diskDrive) VALUES ('steam_1', 100, NULL)"});
    runStep(27);
    // Only the known date gets a row, so a game without one is absent from LastPlayedDates instead
    // of having a NULL there.
    EXPECT_THAT(rowsOf("SELECT gameReleaseKey || '|' || lastPlayedDate FROM LastPlayedDates"),
                ElementsAre("steam_1|yesterday"));
    EXPECT_THAT(rowsOf("SELECT releaseKey || '|' || minutesInGame FROM GameTimes ORDER BY releaseKey"),
                ElementsAre("steam_1|10", "steam_2|3"));
    runStep(28);
    // Leaves the size out, which the table accepts after step 28: the new row reads NULL and the
    // old one keeps its 100.
    executeAll({"INSERT INTO DiskSizes (gameReleaseKey) VALUES ('steam_2')"});
    EXPECT_THAT(rowsOf("SELECT gameReleaseKey || '|' || ifnull(diskSize, 'NULL') FROM DiskSizes ORDER BY "
                       "gameReleaseKey"),
                ElementsAre("steam_1|100", "steam_2|NULL"));
}

TEST_F(TolvanDbUpgradeStepTest, Step31KeepsTheProductionConfigurationByProduct)
{
    upgradeEmptyFileTo(31);
    // Product 10 has a production configuration, 1, and another one, 2, and each of the three
    // dependent tables has a row for both.
    executeAll(
        {"INSERT INTO Products (id) VALUES (10)",
         "INSERT INTO ProductConfiguration (id, productId, isProduction, createdAt) VALUES (1, 10, 1, 'prod'), "
         "(2, 10, 0, 'dev')",
         "INSERT INTO CloudSavesConfiguration (productConfigurationId, enabled) VALUES (1, 1), (2, 0)",
         "INSERT INTO CloudSavesLocations (productConfigurationId, location, name) VALUES (1, '/saves', 'main'), "
         "(2, '/dev', 'dev')",
         "INSERT INTO OverlayConfiguration (productConfigurationId, isSupported, injectionMethod) VALUES (1, 1, "
         "'hook'), (2, 0, 'none')"});
    runStep(31);
    // One configuration per product is left, so the product id can replace the configuration id as
    // the reference. The rows that hung on configuration 2 are gone from the dependent tables as
    // well.
    EXPECT_THAT(rowsOf("SELECT productId || '|' || createdAt FROM ProductConfiguration"), ElementsAre("10|prod"));
    EXPECT_THAT(rowsOf("SELECT productId || '|' || enabled FROM CloudSavesConfiguration"), ElementsAre("10|1"));
    EXPECT_THAT(rowsOf("SELECT productId || '|' || location FROM CloudSavesLocations"), ElementsAre("10|/saves"));
    EXPECT_THAT(rowsOf("SELECT productId || '|' || injectionMethod FROM OverlayConfiguration"), ElementsAre("10|hook"));
}

TEST_F(TolvanDbUpgradeStepTest, Step32KeepsCachedDescriptionsWithoutResponses)
{
    upgradeEmptyFileTo(32);
    // The cached description refers to a stored response, which the step removes.
    executeAll({"INSERT INTO Products (id) VALUES (10)",
                "INSERT INTO Languages (id, name, code) VALUES (1, 'English', "
                "'en-US')",
                "INSERT INTO ProductDetailsResponse (id, url) VALUES (1, 'https://example.invalid/10')",
                "INSERT INTO LimitedDetails (id, productId, languageId, is_production, stored_at, title, "
                "productDetailsResponseId) VALUES (4, 10, 1, 1, 99, 'Ten', 1)"});
    runStep(32);
    // Reading through the view shows that it still works after the change to the table below it.
    EXPECT_THAT(rowsOf("SELECT productId || '|' || stored_at || '|' || title FROM [Product Details View]"),
                ElementsAre("10|99|Ten"));
    // The description keeps its id although the response it referred to no longer exists.
    EXPECT_THAT(rowsOf("SELECT id FROM LimitedDetails"), ElementsAre("4"));
    EXPECT_TRUE(rowsOf("SELECT name FROM sqlite_master WHERE name = 'ProductDetailsResponse'").empty());
}

TEST_F(TolvanDbUpgradeStepTest, Steps34And35MoveLanguagesOfPiecesToRecentClientLanguages)
{
    executeAll({"INSERT INTO Languages (id, name, code) VALUES (3, 'English', 'en'), (7, 'German', 'de-DE'), (9, "
                "'French', 'fr-FR')"});
    upgradeTo(34);
    // This piece is written before pieces have a language.
    executeAll({"INSERT INTO Users (id) VALUES (5), (6)", "INSERT INTO ReleaseKeys ([key]) VALUES ('steam_1')",
                "INSERT INTO GamePieceTypes (type) VALUES ('title')",
                "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value) VALUES ('steam_1', 1, 5, 'x')"});
    runStep(34);
    // Step 34 adds the language without guessing one for existing pieces, so it is NULL.
    EXPECT_THAT(rowsOf("SELECT value || '|' || ifnull(languageId, 'NULL') FROM GamePieces"), ElementsAre("x|NULL"));
    // Languages 3 and 7 are used by pieces, 9 and 7 by achievements. Thus 7 occurs in both, and 9
    // in no piece.
    executeAll({"INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value, languageId) VALUES ('steam_1', 1, "
                "5, 'a', 3), ('steam_1', 1, 6, 'b', 7)",
                "INSERT INTO Achievements (gameReleaseKey, apikey, isVisible) VALUES ('steam_1', 'win', 1)",
                "INSERT INTO LocalizedAchievements (gameReleaseKey, apikey, name, language, isLocalized) VALUES "
                "('steam_1', 'win', 'Win', 9, 1), ('steam_1', 'win', 'Sieg', 7, 1)"});
    runStep(35);
    // The languages of both sources together, each once; the piece without a language adds none.
    EXPECT_THAT(rowsOf("SELECT languageId FROM RecentClientLanguages ORDER BY languageId"), ElementsAre("3", "7", "9"));
    // Every user gets every language found, 2 times 3 rows, even though the pieces of user 5 name
    // only language 3.
    EXPECT_THAT(rowsOf("SELECT userId || '-' || languageId FROM UserRecentClientLanguages ORDER BY userId, languageId"),
                ElementsAre("5-3", "5-7", "5-9", "6-3", "6-7", "6-9"));
    // The ids in the old language column are taken over unchanged.
    EXPECT_THAT(rowsOf("SELECT name || '|' || languageId FROM LocalizedAchievements ORDER BY languageId"),
                ElementsAre("Sieg|7", "Win|9"));
}

TEST_F(TolvanDbUpgradeStepTest, Step38DropsTheModsFlagAndKeepsEverySetting)
{
    upgradeEmptyFileTo(38);
    // Neighbouring flags alternate between 1 and 0, so that a column copied into the wrong place
    // would show.
    executeAll({"INSERT INTO ReleaseKeys ([key]) VALUES ('qov_10')",
                "INSERT INTO ProductSettings (gameReleaseKey, selectedBuildId, branch, password, autoUpdate, "
                "cloudStorage, overlay, desktopShortcut, customLaunchParameters, selectedLaunchParameters, "
                "areModsEnabled) VALUES ('qov_10', 7, 'beta', 'secret', 1, 0, 1, 0, 1, 2, 1)"});
    runStep(38);
    // The five flags are joined without a separator: 10101 stands for autoUpdate 1, cloudStorage
    // 0, overlay 1, desktopShortcut 0 and customLaunchParameters 1.
    EXPECT_THAT(rowsOf("SELECT gameReleaseKey || '|' || selectedBuildId || '|' || branch || '|' || password || '|' || "
                       "autoUpdate || cloudStorage || overlay || desktopShortcut || customLaunchParameters || '|' || "
                       "selectedLaunchParameters FROM ProductSettings"),
                ElementsAre("qov_10|7|beta|secret|10101|2"));
    EXPECT_TRUE(rowsOf("SELECT name FROM pragma_table_info('ProductSettings') WHERE name = 'areModsEnabled'").empty());
    // The step also removes this table, which has nothing to do with the settings.
    EXPECT_TRUE(rowsOf("SELECT name FROM sqlite_master WHERE name = 'VaxoLauncherReleases'").empty());
}

}  // namespace
}  // namespace tolvan::product_storage::tolvan_db::testing_support
