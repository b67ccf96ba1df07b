/*
 * Runs the upgrade chain from version 1 to 39 as a whole and checks the schema, the user's rows,
 * the log and the stored version. The upgraded file is compared with a freshly created one through
 * maps keyed by object name, tables by their shape and triggers and views by their exact text. The
 * other tests enter the chain at a chosen version, make single steps fail, or kill a process in
 * the middle. They share one rule: the stored version tells which step comes next, so it may move
 * only when a step is complete.
 */
#include "product_storage/internals/TolvanDbSql.h"
#include "product_storage/tests/TolvanDbUpgradeTestSupport.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <gmock/gmock.h>

#include <csignal>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvan::product_storage::tolvan_db::testing_support {
namespace {

using sql_fundamentals::DbInitializationResult;
using ::testing::HasSubstr;

// Per table: its columns (name, type, NOT NULL, key), foreign keys (parent, columns, actions) and
// unique indexes (columns), each list sorted, so that column order and constraint names do not count.
std::map<std::string, std::string> chainTableShapes(sql_fundamentals::DatabaseSession& session)
{
    std::map<std::string, std::string> shapes;
    for (const std::string& table : TolvanDbTest::column(
             session, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
        // Runs one query and turns each row into a line, every value followed by a space. The set
        // puts the lines in order and merges equal ones, so two unique indexes over the same
        // columns count as one.
        const auto sorted = [&session](const std::string& sql) {
            sql_fundamentals::ReadStatement statement(session);
            statement >> sql, sql_fundamentals::now;
            Poco::Data::RecordSet records = statement.records();
            std::set<std::string> lines;
            for (auto& row : records) {
                std::string line;
                for (std::size_t index = 0; index < row.fieldCount(); ++index) {
                    line += (row[index].isEmpty() ? "<NULL>" : row[index].convert<std::string>()) + " ";
                }
                lines.insert(line);
            }
            std::string text;
            for (const std::string& line : lines) {
                text += line + "\n";
            }
            return text;
        };
        // The "--" lines keep the three lists apart, also when one of them is empty. Names such as
        // "notnull", "table" and "unique" are quoted because they are SQL keywords.
        shapes[table] =
            sorted("SELECT name, type, \"notnull\", pk FROM pragma_table_info('" + table + "')") + "--\n" +
            sorted("SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list('" + table +
                   "')") +
            "--\n" +
            sorted("SELECT (SELECT group_concat(name) FROM pragma_index_info(l.name)) FROM pragma_index_list('" +
                   table + "') AS l WHERE l.\"unique\" = 1");
    }
    return shapes;
}

// Names and texts come from two queries with the same filter and are paired by position, so the
// schema must not change in between. The texts stay as stored, which makes even a difference in
// spacing count.
std::map<std::string, std::string> chainObjects(sql_fundamentals::DatabaseSession& session, const std::string& type)
{
    std::map<std::string, std::string> objects;
    const auto names = TolvanDbTest::column(session, "SELECT name FROM sqlite_master WHERE type = '" + type + "'");
    const auto texts = TolvanDbTest::column(session, "SELECT sql FROM sqlite_master WHERE type = '" + type + "'");
    for (std::size_t index = 0; index < names.size(); ++index) {
        objects[names[index]] = texts[index];
    }
    return objects;
}

// Replaces the first match only. The two numbers after a column's type are NOT NULL and key, so
// "argument VARCHAR 0 0" to "argument VARCHAR 1 0" makes a nullable column look like a required
// one. If the text is not found, the tolerated difference no longer exists and the test fails.
void replaceChainShape(std::string& shape, const std::string& from, const std::string& to)
{
    const std::size_t position = shape.find(from);
    ASSERT_NE(position, std::string::npos) << from << " in " << shape;
    shape.replace(position, from.size(), to);
}

class TolvanDbUpgradeChainTest : public TolvanDbUpgradeTest {
protected:
    void insertVersionOneRows()
    {
        // Product 10 is installed in language 2, 11 is its child and 12 is neither. Languages 2
        // and 3 are the same one under two codes, and 'tlh' is a code the client does not know.
        executeAll({
            "INSERT INTO Languages (id, name, code) VALUES (1, 'English', 'en'), (2, 'Chinese', 'cn'), (3, "
            "'Simplified Chinese', 'zh_Hans'), (4, 'Mexican Spanish', 'es_mx'), (5, 'Klingon', 'tlh')",
            "INSERT INTO Products (id, parentId) VALUES (10, NULL), (11, 10), (12, NULL)",
            "INSERT INTO InstalledProducts (productId, generation, buildId, languageId, installationPath) VALUES (10, "
            "2, "
            "100, 2, '/games/ten')",
            "INSERT INTO Dependencies (id, productId, dependencyName, path, argument) VALUES (1, 10, 'DirectX', "
            "'__redist/dx', '/q')",
            "INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) VALUES ('game.bin', 10, 'abc', 0)",
        });
    }
};

TEST_F(TolvanDbUpgradeChainTest, ChainFromVersionOneGivesTheCurrentSchema)
{
    insertVersionOneRows();
    service_library::LogCapture log(6);
    EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::Upgraded);
    // The full stop that ends each text keeps step 3 from matching the line of step 38. A count of
    // exactly one also catches a step that ran twice.
    for (unsigned step = 1; step < 39; ++step) {
        const std::string upgrading = "Upgrading from version " + std::to_string(step) + ".";
        const std::string upgraded = "Upgraded to version " + std::to_string(step + 1) + ".";
        EXPECT_EQ(log.count(upgrading), 1u) << upgrading;
        EXPECT_EQ(log.count(upgraded), 1u) << upgraded;
    }
    EXPECT_FALSE(log.contains("wiping database"));

    sql_fundamentals::DatabaseSession fresh("fresh", (m_folder / "fresh.db").string(), 1000ms);
    sql::internals::create(fresh);
    fresh.commit();
    TolvanDb db("upgraded");
    auto& upgraded = db.session();
    std::map<std::string, std::string> upgradedShapes = chainTableShapes(upgraded);
    // The differences an upgraded file keeps: dependencies moved by step 2 may lack a path or an
    // argument.
    replaceChainShape(upgradedShapes["Dependencies"], "argument VARCHAR 0 0", "argument VARCHAR 1 0");
    replaceChainShape(upgradedShapes["Dependencies"], "path TEXT 0 0", "path TEXT 1 0");
    const std::map<std::string, std::string> freshShapes = chainTableShapes(fresh);
    // A table missing from the upgraded file gets an empty shape from the index operator and so
    // fails here.
    for (const auto& [table, shape] : freshShapes) {
        EXPECT_EQ(upgradedShapes[table], shape) << table;
    }
    // Comparing the names as well finds tables that only the upgraded file has, which the loop
    // above cannot see.
    std::set<std::string> upgradedNames;
    for (const auto& entry : upgradedShapes) {
        upgradedNames.insert(entry.first);
    }
    std::set<std::string> freshNames;
    for (const auto& entry : freshShapes) {
        freshNames.insert(entry.first);
    }
    EXPECT_EQ(upgradedNames, freshNames);
    EXPECT_EQ(chainObjects(upgraded, "trigger"), chainObjects(fresh, "trigger"));
    EXPECT_EQ(chainObjects(upgraded, "view"), chainObjects(fresh, "view"));
    // Lists rows whose parent is missing, so an empty result means that every reference holds. The
    // foreign_keys setting belongs to a connection, so the next line tests what TolvanDb turns on
    // for its own.
    EXPECT_TRUE(column(upgraded, "PRAGMA foreign_key_check").empty());
    EXPECT_EQ(number(upgraded, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(number(upgraded, "PRAGMA user_version"), 39);

    // What the user had: the installed game, its language, its files; the unknown language goes.
    EXPECT_EQ(column(upgraded, "SELECT productId FROM InstalledProducts"), std::vector<std::string>{"10"});
    // The game was installed in language 2 and now has 3, the row both Chinese entries became. The
    // path is replaced by a fixed text, and the installation id is the product id.
    EXPECT_EQ(text(upgraded, "SELECT languageId || ' ' || installationPath || ' ' || installationId FROM "
                             "InstalledBaseProducts"),
              "3 Will be set upon data migration. 10");
    EXPECT_EQ(column(upgraded, "SELECT id || ' ' || code FROM Languages WHERE id < 5 ORDER BY id"),
              (std::vector<std::string>{"1 en-US", "3 zh-Hans", "4 es-MX"}));
    EXPECT_EQ(number(upgraded, "SELECT COUNT(*) FROM Languages WHERE code = 'tlh'"), 0);
    // Product 11 stays as a child of the installed 10, while 12 is removed.
    EXPECT_EQ(column(upgraded, "SELECT id FROM Products ORDER BY id"), (std::vector<std::string>{"10", "11"}));
    EXPECT_EQ(number(upgraded, "SELECT COUNT(*) FROM GameFiles"), 1);
    // The start-up check completes the languages afterwards.
    EXPECT_EQ(number(upgraded, "SELECT COUNT(*) FROM Languages"), 85);
}

TEST_F(TolvanDbUpgradeChainTest, FrameRunsOnlyTheStepsAboveTheStoredVersion)
{
    upgradeEmptyFileTo(38);
    EXPECT_EQ(storedVersion(), 38);
    service_library::LogCapture log(7);
    {
        TolvanDb db("one behind");
        // Called directly with a version, past the start-up check, so that the log holds the lines
        // of the chain alone.
        sql::internals::upgradeTolvanDb(db.session(), 38);
    }
    EXPECT_EQ(storedVersion(), 39);
    EXPECT_EQ(log.count("Upgrading from version "), 1u);
    EXPECT_TRUE(log.contains("Upgrading from version 38."));
    // Of the 38 steps, 1 to 37 lie below version 38 and each says so; only step 38 runs.
    EXPECT_EQ(log.count("No upgrade needed as the current version, 38, is above version "), 37u);
    log.clear();
    {
        TolvanDb db("current");
        sql::internals::upgradeTolvanDb(db.session(), 39);
    }
    EXPECT_EQ(log.count("Upgrading from version "), 0u);
    // At the current version not even the lines about skipped steps appear.
    EXPECT_EQ(log.count("No upgrade needed"), 0u);
}

struct StepFailure {
    unsigned step;
    // Removes a table the step works on, so that the step fails inside the library.
    const char* sabotage;
    const char* message;
    // Whether the error still carries the types of the exceptions that caused it: here steps 1 and
    // 9 do, 23 and 27 do not.
    bool hasRoot;
};

TEST_F(TolvanDbUpgradeChainTest, LibraryErrorOfAStepKeepsTheStoredVersion)
{
    const StepFailure failures[] = {
        {1, "DROP TABLE InstalledProducts", "Upgrading TolvanDB from V1 failed\n", true},
        {9, "DROP TABLE LimitedDetails", "Upgrading TolvanDB from V9 failed.\n", true},
        {23, "DROP TABLE Achievements", "Upgrading TolvanDB from V23 failed. Error ", false},
        {27, "DROP TABLE GameTimes", "Upgrading TolvanDB from V27 failed. Error: ", false},
    };
    for (const StepFailure& failure : failures) {
        SCOPED_TRACE(failure.step);
        upgradeEmptyFileTo(failure.step);
        executeAll({failure.sabotage});
        {
            TolvanDb db("failing step");
            try {
                // Runs the step without the start-up check around it, so that the error reaches
                // the test as it was thrown.
                runTolvanDbStep(db.session(), failure.step);
                ADD_FAILURE() << "the step ran";
            } catch (const sql_fundamentals::GeneralDatabaseError& error) {
                EXPECT_THAT(error.what(), HasSubstr(std::string("Error Message: ") + failure.message));
                EXPECT_EQ(error.rootTypes().empty(), !failure.hasRoot);
                // A failed step must not look like a busy or unwritable file, which the start-up
                // check leaves in place.
                EXPECT_FALSE(sql_fundamentals::isDatabaseUnavailable(error));
            }
            // Step 9 runs with foreign keys off; they are on again after its failure.
            EXPECT_EQ(number(db.session(), "PRAGMA foreign_keys"), 1);
        }
        EXPECT_EQ(storedVersion(), failure.step);
    }
}

// A child process is killed in the middle of the chain; the next start goes on from the version
// the file holds and no installed product is lost.
TEST_F(TolvanDbUpgradeChainTest, KilledUpgradeIsResumedByTheNextStart)
{
    insertVersionOneRows();
    // Both rounds work on the same file: the second child starts from the version the first one
    // left.
    for (const unsigned killAfter : {9u, 26u}) {
        SCOPED_TRACE(killAfter);
        int signal[2];
        ASSERT_EQ(pipe(signal), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(signal[0]);
            try {
                // Opened after the fork, because an SQLite connection must not be carried into a
                // child process.
                TolvanDb db("killed upgrade");
                const auto stored = static_cast<unsigned>(number(db.session(), "PRAGMA user_version"));
                for (unsigned step = stored; step < 39; ++step) {
                    runTolvanDbStep(db.session(), step);
                    // The byte tells the parent that step killAfter is complete. The child then
                    // goes on with the next steps, so the kill can land anywhere in them.
                    if (step == killAfter) {
                        const char ready = 'k';
                        (void)write(signal[1], &ready, 1);
                    }
                }
            } catch (...) {
            }
            _exit(0);
        }
        // With this end left open in the parent, the read below would wait forever for a child
        // that ended without writing. Closed, it returns 0 and the check of got fails.
        close(signal[1]);
        char ready = 0;
        const ssize_t got = read(signal[0], &ready, 1);
        // SIGKILL leaves the child no chance to roll back or close its connection, much like a
        // crash.
        kill(child, SIGKILL);
        int status = 0;
        // The stored version is read only after the child is gone, and its file locks with it.
        waitpid(child, &status, 0);
        close(signal[0]);
        EXPECT_EQ(got, 1);
        // Step 9 leaves version 10; the number may be higher, as the child kept running until the
        // kill.
        EXPECT_GE(storedVersion(), killAfter + 1);
    }
    const DbInitializationResult result = createOrUpgradeTolvanDbIfNeeded();
    // UpToDate is possible too, if the last child got through all its steps before the kill.
    EXPECT_TRUE(result == DbInitializationResult::Upgraded || result == DbInitializationResult::UpToDate);
    auto session = rawSession();
    EXPECT_EQ(number(session, "PRAGMA user_version"), 39);
    EXPECT_EQ(column(session, "SELECT productId FROM InstalledProducts"), std::vector<std::string>{"10"});
    EXPECT_EQ(column(session, "SELECT productId FROM InstalledBaseProducts"), std::vector<std::string>{"10"});
    EXPECT_FALSE(std::filesystem::exists(setAsidePath()));
}

}  // namespace
}  // namespace tolvan::product_storage::tolvan_db::testing_support
