/*
 * Pins down what a Tolvan DB file holds and enforces: its tables, triggers, view and language rows
 * when fresh, and the statements its rules accept or refuse. One fixture creates the file in its
 * constructor and serves the tests of the whole schema and of its cascading deletes; the other
 * runs a table of cases, each against a newly created file. The whole schema is compared as one
 * text dump with a stored text, so an intended change of the schema also means changing that text
 * and the counts, version and language ids written out here.
 */
#include "fundamentals/LanguageDetail.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "product_storage/internals/TolvanDbSql.h"
#include "product_storage/tests/TolvanDbTestSupport.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "test_support/BuiltPaths.h"

#include <Poco/Exception.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <optional>

namespace tolvan::product_storage::tolvan_db::testing_support {
namespace {

using sql_fundamentals::DbInitializationResult;
using ::testing::HasSubstr;

// The directory comes from a macro that the build has to define, so the test finds its data
// whatever the working directory is.
std::string goldenSchemaPath()
{
    return std::string(TOLVAN_PRODUCT_STORAGE_TEST_DATA) + "/tolvan-2.0-schema.txt";
}

// Each test starts from a file that the constructor has just created. Expecting Created, not
// UpToDate, also proves that no file of an earlier test was picked up.
class TolvanDbSchemaTest : public TolvanDbTest {
protected:
    // EXPECT and not ASSERT: the fatal macros return from the function, which GoogleTest does not
    // support in a constructor. A failure here is recorded and the test body still runs.
    TolvanDbSchemaTest() { EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::Created); }

    // Compares with the reviewed schema; a differing dump is left beside the test's files.
    void expectGoldenSchema(sql_fundamentals::DatabaseSession& session)
    {
        // The dump is compared as one string, so a difference in spacing or in the order of
        // statements counts as a difference too.
        const std::string dump = schemaDump(session);
        if (dump != readFile(goldenSchemaPath())) {
            // The copy has the same file name as the stored schema but lies in the test's
            // temporary directory, so the stored text is never overwritten by a run.
            const std::string actual = (std::filesystem::path(::testing::TempDir()) / "tolvan-2.0-schema.txt").string();
            writeFile(actual, dump);
            // Recorded without stopping, so the checks after the comparison still run.
            ADD_FAILURE() << "The schema differs from " << goldenSchemaPath() << "; it is written to " << actual;
        }
    }
};

// Reads the new file through a raw session, so the checks see what was really committed to the
// file. The counts give a short message for an added or lost object; the dump then covers the
// exact statements.
TEST_F(TolvanDbSchemaTest, FreshFileHoldsTheCurrentSchema)
{
    auto session = rawSession();
    // SQLite itself adds sqlite_sequence once a table uses AUTOINCREMENT, so it is left out of the
    // 83 tables.
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"),
              83);
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 8);
    EXPECT_EQ(column(session, "SELECT name FROM sqlite_master WHERE type = 'view'"),
              std::vector<std::string>{"Product Details View"});
    // Must agree with the version the compatible-column tests expect: a column added without a new
    // version leaves this at 39, while the stored schema text has to change.
    EXPECT_EQ(number(session, "PRAGMA user_version"), 39);
    // WAL mode is kept in the database file, not in the connection, so this separate session sees
    // the mode that the creation chose.
    EXPECT_EQ(text(session, "PRAGMA journal_mode"), "wal");
    expectGoldenSchema(session);
    // Every foreign key names a parent that SQLite can check (a mismatch would fail the pragma).
    EXPECT_TRUE(column(session, "PRAGMA foreign_key_check").empty());

    // The rows must stand in the order of the program's own list: list index 0 is id 1, index 84
    // is id 85. Other tables store these ids as languageId, so a language put in the middle of the
    // list would shift the meaning of the ids after it.
    const auto& languages = fundamentals::language::allLanguageDetails();
    const std::vector<std::string> codes = column(session, "SELECT code FROM Languages ORDER BY id");
    // Fatal, because the loop takes its bound from the program's list and indexes the codes read
    // from the file; with fewer codes it would read past their end.
    ASSERT_EQ(codes.size(), languages.size());
    for (std::size_t index = 0; index < languages.size(); ++index) {
        EXPECT_EQ(codes[index], languages[index].standardCode()) << index;
    }
    EXPECT_EQ(text(session, "SELECT MIN(id) || '-' || MAX(id) FROM Languages"), "1-85");
    EXPECT_EQ(text(session, "SELECT name FROM Languages WHERE id = 85"), languages.back().englishName());
}

// Rebuilds the schema in two ways, first with dropCreate under a session lock, then with drop and
// create called one by one so that the empty state between them can be checked. The dump at the
// end must equal the one of a fresh file.
TEST_F(TolvanDbSchemaTest, DropThenCreateGivesTheSameSchema)
{
    {
        TolvanDb db("drop-create test");
        sql_fundamentals::DatabaseSessionLockGuard lock("drop-create test", db.session());
        dropCreate(db.session());
        // The lock is given up before the session commits its work; without db.release() the
        // rebuilt schema would be rolled back when the session goes.
        lock.release();
        db.release();
    }
    {
        TolvanDb db("drop test");
        // The TolvanDb constructor has already begun a transaction. It is committed here, so that
        // drop starts outside it.
        db.session().commit();
        sql::internals::drop(db.session());
        // Also proves that drop knows of every object: a table, view or trigger added to create
        // but forgotten in drop would be counted here. SQLite does not let sqlite_sequence be
        // dropped, hence the exception.
        EXPECT_EQ(number(db.session(), "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view', 'trigger') "
                                       "AND name <> 'sqlite_sequence'"),
                  0);
        sql::internals::create(db.session());
        db.release();
    }
    auto session = rawSession();
    expectGoldenSchema(session);
    // Lowest id, highest id and count in one text. 85 rows from 1 to 85 mean that the languages
    // were filled in again without gaps; rows numbered onwards from the old ones would give
    // 86-170-85.
    EXPECT_EQ(text(session, "SELECT MIN(id) || '-' || MAX(id) || '-' || COUNT(*) FROM Languages"), "1-85-85");
}

// One statement against a prepared file: either it is accepted and the check query answers the
// expected text, or it is refused with a message that contains `refusal`.
struct SchemaRuleCase {
    // Becomes part of the test's name, so it has to be unique among the cases and made of letters
    // and digits only.
    const char* name;
    // Run in order before the statement under test; each of them has to succeed, or the case
    // fails.
    std::vector<std::string> setup;
    std::string statement;
    // Chooses the branch: when it is empty the statement must succeed, otherwise it must throw.
    // Only a part of the message is needed, such as the kind of constraint without its table and
    // columns.
    std::string refusal;
    // A query that yields a single text, run only for an accepted statement; several facts are
    // joined with '|' to fit into one value.
    std::string check;
    std::string expected;
};

// Does not create the file by itself, unlike the fixture above, so the test body has to do it
// first.
class TolvanDbSchemaRules : public TolvanDbTest, public ::testing::WithParamInterface<SchemaRuleCase> {};

// The first task type in a new file gets id 1, the typeId that schemaRulePlayTask writes. This
// vector must stay above schemaRuleCases, which copies it while being initialised: globals of one
// file are initialised in the order of their definition.
const std::vector<std::string> twoUsersAndATaskType{"INSERT INTO Users (id) VALUES (7), (8)",
                                                    "INSERT INTO ReleaseKeys ([key]) VALUES ('steam_1')",
                                                    "INSERT INTO PlayTaskTypes (type) VALUES ('Custom')"};

// Takes the first list by value, so the shared one stays unchanged, and appends the extra
// statements, which may therefore refer to its users, key and task type.
std::vector<std::string> schemaRuleSetup(std::vector<std::string> setup, const std::vector<std::string>& more)
{
    setup.insert(setup.end(), more.begin(), more.end());
    return setup;
}

// The user is text so that "NULL" can be passed for a task that belongs to no user. For ("7", 1,
// true) the values become ('steam_1', 7, 1, 1, 1): key, user, order, type, primary. The column
// order is quoted because it is an SQL keyword.
std::string schemaRulePlayTask(const std::string& user, int order, bool primary)
{
    return "INSERT INTO PlayTasks (gameReleaseKey, userId, \"order\", typeId, isPrimary) VALUES ('steam_1', " + user +
           ", " + std::to_string(order) + ", 1, " + (primary ? "1" : "0") + ")";
}

// The queries wrap nullable columns in ifnull, since joining NULL with || gives NULL, which
// group_concat leaves out. Inserting product 5 must yield "qov_5|NULL,5,qov_5": the new key, then
// its mapping. Disconnecting steam must yield "43|epic_43|2|1": its product and mapping go, while
// both release keys and the play time stay. A second primary task is refused for the same user but
// not for tasks without a user, whereas the order of a task without a user clashes with that of
// user 7, whichever comes first.
const SchemaRuleCase schemaRuleCases[] = {
    {"ProductInsertAddsKeyAndMapping",
     {},
     "INSERT INTO Products (id) VALUES (5)",
     "",
     "SELECT (SELECT group_concat([key]) FROM ReleaseKeys) || '|' || (SELECT group_concat(ifnull(externalId, 'NULL') "
     "|| ',' || qovId || ',' || releaseKey) FROM ProductsToReleaseKeys)",
     "qov_5|NULL,5,qov_5"},
    {"ProductInsertWithKnownKeyAddsMappingOnly",
     {"INSERT INTO ReleaseKeys ([key]) VALUES ('qov_5')"},
     "INSERT INTO Products (id) VALUES (5)",
     "",
     "SELECT (SELECT COUNT(*) FROM ReleaseKeys) || '|' || (SELECT COUNT(*) FROM ProductsToReleaseKeys WHERE qovId = 5)",
     "1|1"},
    {"SecondMappingOfAProductIsRefused",
     {"INSERT INTO Products (id) VALUES (5)"},
     "INSERT INTO ProductsToReleaseKeys (externalId, qovId, releaseKey) VALUES (NULL, 5, 'qov_5')",
     "UNIQUE constraint failed",
     "",
     ""},
    {"ExternalProductInsertAddsKeyAndMapping",
     {"INSERT INTO Platforms (name) VALUES ('steam')"},
     "INSERT INTO InstalledExternalProducts (platformId, productId) VALUES (1, '42')",
     "",
     "SELECT group_concat(ifnull(externalId, 'NULL') || ',' || ifnull(qovId, 'NULL') || ',' || releaseKey) FROM "
     "ProductsToReleaseKeys",
     "1,NULL,steam_42"},
    {"DisconnectedPlatformLosesItsInstalledProducts",
     {"INSERT INTO Platforms (name) VALUES ('steam'), ('epic')", "INSERT INTO Users (id) VALUES (7)",
      "INSERT INTO InstalledExternalProducts (platformId, productId) VALUES (1, '42'), (2, '43')",
      "INSERT INTO GameTimes (userId, releaseKey, minutesInGame) VALUES (7, 'steam_42', 3)",
      "INSERT INTO PlatformConnections (userId, platform, connectionState) VALUES (7, 'steam', 'connected')"},
     "UPDATE PlatformConnections SET connectionState = 'disconnected'",
     "",
     "SELECT (SELECT group_concat(productId) FROM InstalledExternalProducts) || '|' || (SELECT "
     "group_concat(releaseKey) FROM ProductsToReleaseKeys) || '|' || (SELECT COUNT(*) FROM ReleaseKeys) || '|' || "
     "(SELECT COUNT(*) FROM GameTimes)",
     "43|epic_43|2|1"},
    {"OtherConnectionStateKeepsInstalledProducts",
     {"INSERT INTO Platforms (name) VALUES ('steam')", "INSERT INTO Users (id) VALUES (7)",
      "INSERT INTO InstalledExternalProducts (platformId, productId) VALUES (1, '42')",
      "INSERT INTO PlatformConnections (userId, platform, connectionState) VALUES (7, 'steam', 'unknown')"},
     "UPDATE PlatformConnections SET connectionState = 'connected'",
     "",
     "SELECT COUNT(*) FROM InstalledExternalProducts",
     "1"},
    {"KeyWithoutUnderscoreIsRefused",
     {},
     "INSERT INTO ReleaseKeys ([key]) VALUES ('qov5')",
     "CHECK constraint failed",
     "",
     ""},
    {"KeyEndingWithItsUnderscoreIsRefused",
     {},
     "INSERT INTO ReleaseKeys ([key]) VALUES ('qov_')",
     "CHECK constraint failed",
     "",
     ""},
    {"KeyStartingWithItsUnderscoreIsRefused",
     {},
     "INSERT INTO ReleaseKeys ([key]) VALUES ('_5')",
     "CHECK constraint failed",
     "",
     ""},
    {"BlankKeyIsRefused", {}, "INSERT INTO ReleaseKeys ([key]) VALUES ('   ')", "CHECK constraint failed", "", ""},
    {"ProductKeyIsAccepted",
     {},
     "INSERT INTO ReleaseKeys ([key]) VALUES ('qov_5')",
     "",
     "SELECT COUNT(*) FROM ReleaseKeys",
     "1"},
    {"SecondPrimaryTaskIsRefused", schemaRuleSetup(twoUsersAndATaskType, {schemaRulePlayTask("7", 0, true)}),
     schemaRulePlayTask("7", 1, true), "Cannot insert a play task when another is already the primary.", "", ""},
    {"PrimaryTasksOfDifferentUsersAreAccepted",
     schemaRuleSetup(twoUsersAndATaskType, {schemaRulePlayTask("7", 0, true)}), schemaRulePlayTask("8", 0, true), "",
     "SELECT COUNT(*) FROM PlayTasks WHERE isPrimary", "2"},
    {"PrimaryTasksWithoutUsersAreAccepted",
     schemaRuleSetup(twoUsersAndATaskType, {schemaRulePlayTask("NULL", 0, true)}), schemaRulePlayTask("NULL", 1, true),
     "", "SELECT COUNT(*) FROM PlayTasks WHERE isPrimary AND userId IS NULL", "2"},
    {"UpdateToSecondPrimaryIsRefused",
     schemaRuleSetup(twoUsersAndATaskType, {schemaRulePlayTask("7", 0, true), schemaRulePlayTask("7", 1, false)}),
     "UPDATE PlayTasks SET isPrimary = 1 WHERE \"order\" = 1",
     "Cannot update a play task when another is already the primary.", "", ""},
    {"UpdateOfThePrimaryItselfIsAccepted", schemaRuleSetup(twoUsersAndATaskType, {schemaRulePlayTask("7", 0, true)}),
     "UPDATE PlayTasks SET typeId = 1 WHERE \"order\" = 0", "", "SELECT COUNT(*) FROM PlayTasks WHERE isPrimary", "1"},
    {"OrderOfATaskForEveryoneIsRefusedForAUser",
     schemaRuleSetup(twoUsersAndATaskType, {schemaRulePlayTask("NULL", 2, false)}), schemaRulePlayTask("7", 2, false),
     "Cannot insert a play task when another has that order for the game and user.", "", ""},
    {"OrderOfAUsersTaskIsRefusedForEveryone",
     schemaRuleSetup(twoUsersAndATaskType, {schemaRulePlayTask("7", 2, false)}), schemaRulePlayTask("NULL", 2, false),
     "Cannot insert a play task when another has that order for the game and user.", "", ""},
    {"OrderOfAnotherUsersTaskIsAccepted", schemaRuleSetup(twoUsersAndATaskType, {schemaRulePlayTask("7", 2, false)}),
     schemaRulePlayTask("8", 2, false), "", "SELECT COUNT(*) FROM PlayTasks WHERE \"order\" = 2", "2"},
    {"NegativePlayTimeIsRefused",
     {"INSERT INTO Users (id) VALUES (7)", "INSERT INTO ReleaseKeys ([key]) VALUES ('steam_1')"},
     "INSERT INTO GameTimes (userId, releaseKey, minutesInGame) VALUES (7, 'steam_1', -1)",
     "CHECK constraint failed",
     "",
     ""},
    {"PieceOfUserZeroIsRefused",
     {"INSERT INTO Users (id) VALUES (0)", "INSERT INTO ReleaseKeys ([key]) VALUES ('steam_1')",
      "INSERT INTO GamePieceTypes (type) VALUES ('title')"},
     "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value) VALUES ('steam_1', 1, 0, '\"x\"')",
     "CHECK constraint failed",
     "",
     ""},
    {"WebCacheOfUserZeroIsRefused",
     {"INSERT INTO Users (id) VALUES (0)", "INSERT INTO ReleaseKeys ([key]) VALUES ('steam_1')"},
     "INSERT INTO WebCache (releaseKey, userId) VALUES ('steam_1', 0)",
     "CHECK constraint failed",
     "",
     ""},
    {"CacheUpdateDateOfUserZeroIsRefused",
     {"INSERT INTO Users (id) VALUES (0)"},
     "INSERT INTO GamePieceCacheUpdateDates (userId, updateDate) VALUES (0, 'now')",
     "CHECK constraint failed",
     "",
     ""},
    {"ProductThatIsItsOwnParentIsRefused",
     {},
     "INSERT INTO Products (id, parentId) VALUES (5, 5)",
     "CHECK constraint failed",
     "",
     ""},
};

TEST_P(TolvanDbSchemaRules, StatementIsAcceptedOrRefused)
{
    const SchemaRuleCase& rule = GetParam();
    // A new file for each case makes the automatic ids predictable: the first platform or type
    // inserted by the setup is 1.
    ASSERT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::Created);
    // Opened as the client does it, with foreign keys enforced. Nothing is released, so the rows
    // of a case are rolled back at its end; the check query sees them because it uses the same
    // session.
    TolvanDb db("schema rule");
    for (const std::string& statement : rule.setup) {
        // Outside the try block below, so a setup statement that throws fails the case and cannot
        // pass for the expected refusal.
        execute(db.session(), statement);
    }
    if (rule.refusal.empty()) {
        execute(db.session(), rule.statement);
        EXPECT_EQ(text(db.session(), rule.check), rule.expected);
        return;
    }
    try {
        execute(db.session(), rule.statement);
        // Reached only when the statement did not throw. Without this line, a rule that had
        // vanished from the schema would go unnoticed.
        ADD_FAILURE() << "accepted: " << rule.statement;
    } catch (const Poco::Exception& error) {
        EXPECT_THAT(error.displayText(), HasSubstr(rule.refusal));
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, TolvanDbSchemaRules, ::testing::ValuesIn(schemaRuleCases),
                         [](const ::testing::TestParamInfo<SchemaRuleCase>& info) { return info.param.name; });

// The deletes that cascade and the five that are refused while rows refer to the deleted one, on
// the connections the client opens.
TEST_F(TolvanDbSchemaTest, DeletesCascadeOrAreRestricted)
{
    TolvanDb db("cascades");
    auto& session = db.session();
    // Parents come before the rows that refer to them. ProductSettings can name 'qov_5' because
    // inserting product 5 also adds that release key.
    for (const char* statement : {
             "INSERT INTO Products (id) VALUES (5), (6)",
             "INSERT INTO ProductStates (productId, installation, operation) VALUES (5, 1, 0)",
             "INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) VALUES ('a', 5, 'h', 0)",
             "INSERT INTO GameFileChunkHashes VALUES (1, 'c', 1, 'm', 1, 0, 0)",
             "INSERT INTO ProductSettings (gameReleaseKey, autoUpdate, cloudStorage, overlay, desktopShortcut, "
             "customLaunchParameters) VALUES ('qov_5', 1, 1, 1, 0, 0)",
         }) {
        execute(session, statement);
    }
    execute(session, "DELETE FROM Products WHERE id = 5");
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM ProductStates"), 0);
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM GameFiles"), 0);
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM GameFileChunkHashes"), 0);
    // The settings hang on the release key, not on the product, and the key outlives the product,
    // so this row stays.
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM ProductSettings"), 1);

    for (const char* statement : {
             "INSERT INTO AvailableLanguages (productId, buildId, languageId) VALUES (6, 10, 1)",
             "INSERT INTO InstalledProducts (productId) VALUES (6)",
             "INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, installationId, "
             "buildId) VALUES (6, 2, 1, '/games/6', 60, 10)",
             "INSERT INTO CloudSynchronisations (productId) VALUES (6)",
             "INSERT INTO ImportedLatestBuildIds (productId, buildId) VALUES (6, 11)",
             "INSERT INTO DelayedAutoUpdates (productId, runAfter) VALUES (6, 'later')",
             "INSERT INTO Products (id, parentId) VALUES (7, 6)",
             "INSERT INTO ManuallyUninstalledDlcs (baseProductId, dlcProductId) VALUES (6, 7)",
             "INSERT INTO ModificationTargets (productId) VALUES (7)",
             "INSERT INTO LimitedDetails (productId, languageId, is_production, stored_at) VALUES (6, 2, 1, 0)",
             "INSERT INTO Platforms (name) VALUES ('steam')",
             "INSERT INTO Plugins (pluginPlatformId, pluginUid) VALUES (1, 'p')",
             "INSERT INTO Users (id) VALUES (9)",
             "INSERT INTO UserPlugins (userId, pluginId) VALUES (9, 1)",
         }) {
        execute(session, statement);
    }
    // Each statement meets a row that still refers to its target: LimitedDetails uses language 2,
    // for example, and UserPlugins uses the plugin. A refused statement changes nothing in SQLite
    // and leaves the transaction open, so the next one starts from the same rows.
    for (const char* refused :
         {"DELETE FROM Products WHERE id = 6", "DELETE FROM Products WHERE id = 7", "DELETE FROM AvailableLanguages",
          "DELETE FROM Languages WHERE id = 2", "DELETE FROM Plugins"}) {
        EXPECT_THROW(execute(session, refused), Poco::Exception) << refused;
    }
    // One delete has to empty all five tables below; product 6 itself stays and is needed for
    // 'qov_6' further down.
    execute(session, "DELETE FROM InstalledProducts WHERE productId = 6");
    for (const char* table : {"InstalledBaseProducts", "CloudSynchronisations", "ImportedLatestBuildIds",
                              "DelayedAutoUpdates", "ManuallyUninstalledDlcs"}) {
        EXPECT_EQ(number(session, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }

    for (const char* statement : {
             "INSERT INTO LibraryReleases (userId, releaseKey) VALUES (9, 'qov_6')",
             "INSERT INTO Subscriptions (name) VALUES ('club')",
             "INSERT INTO SubscriptionReleases (subscriptionId, licenseId) VALUES (1, 1)",
             "INSERT INTO RecentClientLanguages (languageId) VALUES (3)",
             "INSERT INTO GamePieceTypes (type) VALUES ('title')",
             "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value, languageId) VALUES ('qov_6', 1, 9, "
             "'\"t\"', 3)",
             "INSERT INTO UserRecentClientLanguages (languageId, userId, lastUsed) VALUES (3, 9, 'now')",
         }) {
        execute(session, statement);
    }
    // The subscription's licenseId 1 is the library row inserted above, so the release of the
    // subscription goes with it.
    execute(session, "DELETE FROM LibraryReleases");
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM SubscriptionReleases"), 0);
    // The game piece and the user's entry both use language 3, the only recent language here, so
    // both must go with it.
    execute(session, "DELETE FROM RecentClientLanguages");
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM GamePieces"), 0);
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM UserRecentClientLanguages"), 0);
    // Exactly one row with neither title nor slug is expected from the view; two such rows would
    // give "NULL,NULL,NULL,NULL", and no row at all would give NULL.
    EXPECT_EQ(text(session, "SELECT group_concat(ifnull(title, 'NULL') || ',' || ifnull(slug, 'NULL')) FROM [Product "
                            "Details View]"),
              "NULL,NULL");
}

}  // namespace
}  // namespace tolvan::product_storage::tolvan_db::testing_support
