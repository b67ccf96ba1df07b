/*
 * Exercises the stored schema version, the step-by-step upgrade loop and the connection settings
 * against SQLite databases, nearly all of them files in a temporary folder. The fixture opens one
 * session per test, and the upgrade tests drive the loop with template steps that take their
 * behaviour from one shared configuration, so a test sets that configuration before it calls the
 * loop. Results are read from the session, from captured log lines and, after a failure, through a
 * second connection.
 */
#include "sql_fundamentals/SchemaVersion.h"
#include "error_handling/TracedError.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseUpgrader.h"
#include "sql_fundamentals/SchemaQueries.h"
#include "sql_fundamentals/legacy/VersionTable.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/Session.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvan::sql_fundamentals {
namespace {

using namespace std::chrono_literals;
using namespace Poco::Data::Keywords;
using service_library::LogCapture;

// The steps of a test database: step N creates the table "stepN". The configured step throws
// after its change, and steps at or above `foreignKeysOffFrom` run with foreign keys off.
struct StepConfiguration {
    // The loops here start at step 1, so 0 means that no step fails.
    unsigned failingStep = 0;
    unsigned foreignKeysOffFrom = 100;
};
// Global because the loop builds the steps itself and is handed only a version and the session,
// which leaves a test no other way to reach them.
StepConfiguration steps;

template <unsigned N>
class TestUpgrader : public DatabaseUpgrader<N> {
public:
    explicit TestUpgrader(DatabaseSession& session)
        : DatabaseUpgrader<N>(session, "Test DB",
                              [](DatabaseSession& target, unsigned version) { storeVersion(target, version); })
    {
    }

    void upgrade() override
    {
        // The SQL text is joined before it is streamed, as + binds tighter than <<: step 2 runs
        // "CREATE TABLE step2 (id INTEGER)".
        static_cast<Poco::Data::Session&>(this->session()) << "CREATE TABLE step" + std::to_string(N) + " (id INTEGER)",
            sql_fundamentals::now;
        // Thrown only once the table exists, so a failing step has a change that must be undone.
        if (steps.failingStep == N) {
            throw std::runtime_error("step failed");
        }
    }

    bool disablesForeignKeys() const override { return N >= steps.foreignKeysOffFrom; }
};

class SchemaVersionTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a failing step set by one test does not
    // leak into the next.
    SchemaVersionTest() { steps = {}; }

    bool hasTable(const std::string& name) { return tableExists(m_session, TableName(name)); }

    // Declaration order matters: the path is built from the folder and the session from the path,
    // and the session is destroyed before the folder.
    test_support::TemporaryDirectory m_folder;
    std::string m_path = (m_folder / "versions.db").string();
    DatabaseSession m_session{"versions", m_path, 1000ms};
};

TEST_F(SchemaVersionTest, UserVersionRoundTrip)
{
    EXPECT_EQ(fetchVersion(m_session), 0U);
    storeVersion(m_session, 39);
    EXPECT_EQ(fetchVersion(m_session), 39U);
    // The largest 32-bit unsigned value lies above the signed maximum of 2147483647, so this
    // catches a store or fetch that loses or clamps the top bit.
    storeVersion(m_session, 4294967295U);
    EXPECT_EQ(fetchVersion(m_session), 4294967295U);
    storeVersion(m_session, 0);
    EXPECT_EQ(fetchVersion(m_session), 0U);
}

TEST_F(SchemaVersionTest, LegacyVersionTable)
{
    {
        const LogCapture capture;
        // Without a DBInfo table both variants give an empty result, logged as a first fetch and
        // not as a failure.
        EXPECT_FALSE(legacy::fetchVersion(m_session).hasValue());
        EXPECT_FALSE(legacy::fetchVersionPoco(m_session).hasValue());
        EXPECT_TRUE(capture.contains("Assumed to be fetching version for the first time."));
        EXPECT_FALSE(capture.contains("Fetching version failed."));
    }
    static_cast<Poco::Data::Session&>(m_session) << "CREATE TABLE DBInfo (version UINT16)", sql_fundamentals::now;
    // Two rows leave the version ambiguous: the fetch gives no value and logs nothing.
    static_cast<Poco::Data::Session&>(m_session) << "INSERT INTO DBInfo VALUES (3), (4)", sql_fundamentals::now;
    {
        const LogCapture capture;
        EXPECT_FALSE(legacy::fetchVersion(m_session).hasValue());
        EXPECT_TRUE(capture.lines().empty());
    }
    legacy::storeVersion(m_session, 7);
    EXPECT_EQ(legacy::fetchVersion(m_session).value(), 7U);
    legacy::storeVersionPoco(m_session, 8);
    EXPECT_EQ(legacy::fetchVersionPoco(m_session).value(), 8U);
    // Both stores replace what was there: the rows 3 and 4 and then the 7 end as the single row 8.
    int rows = 0;
    static_cast<Poco::Data::Session&>(m_session) << "SELECT count(*) FROM DBInfo", into(rows), sql_fundamentals::now;
    EXPECT_EQ(rows, 1);
}

TEST_F(SchemaVersionTest, StepLoopRunsTheStepsFromTheStoredVersion)
{
    storeVersion(m_session, 1);
    // Step N leads from version N to N + 1, so going from 1 to 4 runs steps 1, 2 and 3 and returns
    // 3. The extra parentheses keep the macro from splitting the template arguments at their
    // commas.
    EXPECT_EQ((fundamentals::upgrade<1, 4, TestUpgrader>(1, m_session)), 3U);
    EXPECT_EQ(fetchVersion(m_session), 4U);
    EXPECT_TRUE(hasTable("step1") && hasTable("step2") && hasTable("step3"));
    EXPECT_FALSE(m_session.isWriteLocked());
}

TEST_F(SchemaVersionTest, StepLoopSkipsStepsBelowTheStoredVersion)
{
    storeVersion(m_session, 2);
    const LogCapture capture;
    EXPECT_EQ((fundamentals::upgrade<1, 4, TestUpgrader>(2, m_session)), 2U);
    EXPECT_TRUE(capture.contains("No upgrade needed as the current version, 2, is above version 1."));
    EXPECT_TRUE(capture.contains("Upgrading from version 2."));
    EXPECT_TRUE(capture.contains("Upgraded to version 4."));
    EXPECT_TRUE(capture.contains("Starting Test DB upgrade."));
    EXPECT_TRUE(capture.contains("Test DB upgraded."));
    EXPECT_FALSE(hasTable("step1"));
    EXPECT_EQ(fetchVersion(m_session), 4U);
    // Already at the target version, so no step runs.
    EXPECT_EQ((fundamentals::upgrade<1, 4, TestUpgrader>(4, m_session)), 0U);
}

TEST_F(SchemaVersionTest, FailedStepLeavesVersionAndSchemaAsTheyWereAndTheLockFree)
{
    steps.failingStep = 2;
    storeVersion(m_session, 1);
    EXPECT_THROW((fundamentals::upgrade<1, 4, TestUpgrader>(1, m_session)), std::runtime_error);
    EXPECT_FALSE(m_session.isWriteLocked());
    // Committing whatever is still open would make a leftover step2 table visible to the second
    // connection, and the check below would then fail.
    if (m_session.isTransaction()) {
        m_session.commit();
    }
    DatabaseSession other("other", m_path, 1000ms);
    // Step 1 was committed with version 2 before step 2 threw, so only the failing step is undone.
    EXPECT_EQ(fetchVersion(other), 2U);
    EXPECT_TRUE(tableExists(other, TableName("step1")));
    EXPECT_FALSE(tableExists(other, TableName("step2")));
    other.lockWrite();
    other.unlockWrite();
}

TEST_F(SchemaVersionTest, StepsThatDisableForeignKeysSwitchThemBackOn)
{
    enableForeignKeys(m_session, true);
    steps.foreignKeysOffFrom = 3;
    storeVersion(m_session, 3);
    {
        // Starts after the enabling call above, whose own "Enabled" line would otherwise be found
        // first.
        const LogCapture capture;
        fundamentals::upgrade<1, 4, TestUpgrader>(3, m_session);
        const std::vector<std::string> lines = capture.lines();
        // Index of the first line holding the fragment, or the number of lines if there is none.
        const auto position = [&](const std::string& fragment) {
            return std::find_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(fragment) != std::string::npos; }) -
                   lines.begin();
        };
        EXPECT_LT(position("Upgrading from version 3."), position("Disabled foreign key constraint checks."));
        EXPECT_LT(position("Disabled foreign key constraint checks."),
                  position("Enabled foreign key constraint checks."));
        EXPECT_LT(position("Enabled foreign key constraint checks."), position("Upgraded to version 4."));
        // Proves the last message was logged at all; through the chain of strict comparisons the
        // earlier ones were too.
        EXPECT_LT(position("Upgraded to version 4."), lines.end() - lines.begin());
    }
    if (m_session.isTransaction()) {
        m_session.commit();
    }
    EXPECT_TRUE(areForeignKeysEnabled(m_session));

    // Step 4 also runs with foreign keys off, so this covers switching them back on when a step
    // throws.
    steps.failingStep = 4;
    storeVersion(m_session, 4);
    EXPECT_THROW((fundamentals::upgrade<1, 5, TestUpgrader>(4, m_session)), std::runtime_error);
    EXPECT_TRUE(areForeignKeysEnabled(m_session));
}

TEST_F(SchemaVersionTest, SettingsAreRefusedInsideATransaction)
{
    m_session.begin();
    EXPECT_THROW(
        {
            try {
                enableForeignKeys(m_session, true);
            } catch (const error_handling::TracedError& error) {
                EXPECT_EQ(error.message(), "Cannot change the foreign key status within a transaction.");
                // Rethrown so that the surrounding macro still sees the exception type after the
                // message is checked.
                throw;
            }
        },
        error_handling::TracedError);
    try {
        activateWal(m_session);
        ADD_FAILURE() << "WAL activated inside a transaction";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cannot change the journal mode within a transaction.");
    }
    m_session.rollback();
    EXPECT_FALSE(areForeignKeysEnabled(m_session));
    EXPECT_EQ(journalMode(m_session), JournalModes::Delete);
}

TEST_F(SchemaVersionTest, ForeignKeysAndJournalModes)
{
    const LogCapture capture;
    enableForeignKeys(m_session, true);
    EXPECT_TRUE(areForeignKeysEnabled(m_session));
    enableForeignKeys(m_session, false);
    EXPECT_FALSE(areForeignKeysEnabled(m_session));
    EXPECT_TRUE(capture.contains("Enabled foreign key constraint checks."));
    EXPECT_TRUE(capture.contains("Disabled foreign key constraint checks."));

    EXPECT_TRUE(canChangeJournalMode(m_session));
    EXPECT_FALSE(isWalActivated(m_session));
    // WAL mode is recorded in the database file, which is harmless here as each test has its own.
    activateWal(m_session);
    EXPECT_TRUE(isWalActivated(m_session));
    EXPECT_EQ(journalMode(m_session), JournalModes::Wal);
}

TEST(SchemaVersionMemory, WalIsRefusedOnAnInMemoryDatabase)
{
    DatabaseSession memory("memory", ":memory:", 0ms);
    // SQLite keeps an in-memory database out of WAL, so the mode stays "memory" and activation has
    // to report it.
    EXPECT_EQ(journalMode(memory), JournalModes::Memory);
    EXPECT_FALSE(canChangeJournalMode(memory));
    try {
        activateWal(memory);
        ADD_FAILURE() << "WAL activated in memory";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to activate the journal mode WAL, current mode 'memory'.");
    }
}

TEST_F(SchemaVersionTest, VacuumTakesTheWriteLockOnlyWhenNotHeld)
{
    static_cast<Poco::Data::Session&>(m_session) << "CREATE TABLE filler (data BLOB)", sql_fundamentals::now;
    vacuum(m_session);
    EXPECT_FALSE(m_session.isWriteLocked());
    m_session.lockWrite();
    vacuum(m_session);
    // A lock the caller already held must survive the vacuum, or the caller's own unlock would
    // have nothing to release.
    EXPECT_TRUE(m_session.isWriteLocked());
    m_session.unlockWrite();
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
