#include "product_storage/TolvanDbInitialization.h"
#include "product_storage/internals/TolvanDbSchemaStatements.h"
#include "product_storage/tests/TolvanDbTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/OlderClientStatements.h"

#include <Poco/Data/Session.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::product_storage::tolvan_db::testing_support {
namespace {

using sql_fundamentals::DbInitializationResult;
using ::testing::ElementsAre;

using test_support::olderClientsPendingGameSessionsTable;

std::string olderClientsInsert(int minutes, const std::string& end)
{
    return test_support::olderClientsPendingGameSessionInsert(5, "qov_42", minutes, end);
}
const std::string olderClientsSelect = test_support::olderClientsPendingGameSessionsRead(5);

class TolvanDbCompatibleColumnsTest : public TolvanDbTest {
protected:
    // A file of version 39 as a client before the identity left it: its table without the column,
    // with two pending plays.
    void makeOlderClientsFile()
    {
        ASSERT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::Created);
        auto session = rawSession();
        for (const std::string& sql :
             {std::string("DROP TABLE PendingGameSessions"), olderClientsPendingGameSessionsTable,
              std::string("INSERT INTO Users (id) VALUES (5)"),
              std::string("INSERT INTO ReleaseKeys ([key]) VALUES ('qov_42')"), olderClientsInsert(3, "1700000000"),
              olderClientsInsert(2, "1700000060")}) {
            execute(session, sql);
        }
        ASSERT_EQ(columnsOfTheTable(), "id,userId,gameReleaseKey,timeInGame,sessionEnd");
    }

    std::string columnsOfTheTable()
    {
        auto session = rawSession();
        std::string names;
        for (const std::string& name : column(session, "SELECT name FROM pragma_table_info('PendingGameSessions')")) {
            names += (names.empty() ? "" : ",") + name;
        }
        return names;
    }

    std::vector<std::string> rowsOfTheTable()
    {
        auto session = rawSession();
        return column(session, "SELECT id || '|' || timeInGame || '|' || sessionEnd || '|' || ifnull(playId, 'none') "
                               "FROM PendingGameSessions ORDER BY id");
    }

    service_library::LogCapture m_log{6};
};

// The start-up check on a file of an older client of the same version: the column is added after the
// versioned upgrades (none here), the rows stay as they were, the version and the file stay, and the
// table's statement is the one a fresh file holds; a second check adds nothing.
TEST_F(TolvanDbCompatibleColumnsTest, AnOlderClientsFileGetsTheColumnAndKeepsItsRows)
{
    makeOlderClientsFile();
    m_log.clear();
    EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::UpToDate);
    EXPECT_EQ(columnsOfTheTable(), "id,userId,gameReleaseKey,timeInGame,sessionEnd,playId");
    EXPECT_THAT(rowsOfTheTable(), ElementsAre("1|3|1700000000|none", "2|2|1700000060|none"));
    EXPECT_EQ(m_log.count("Adding the column PendingGameSessions.playId to Tolvan DB."), 1U);
    EXPECT_FALSE(std::filesystem::exists(setAsidePath()));
    {
        auto session = rawSession();
        EXPECT_EQ(number(session, "PRAGMA user_version"), 39);
        EXPECT_EQ(text(session, "SELECT sql FROM sqlite_master WHERE name = 'PendingGameSessions'"),
                  sql::internals::currentCreateStatement("PendingGameSessions"));
    }

    EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::UpToDate);
    EXPECT_EQ(m_log.count("Adding the column"), 1U);
    EXPECT_EQ(columnsOfTheTable(), "id,userId,gameReleaseKey,timeInGame,sessionEnd,playId");
    EXPECT_THAT(rowsOfTheTable(), ElementsAre("1|3|1700000000|none", "2|2|1700000060|none"));
}

// A file with the column (a fresh one, rows of identities in it) is still one the older client reads
// and writes by its own statements: version 39, its insert and its select work, and the unique end of
// a game it relies on still refuses a second row of the same end.
TEST_F(TolvanDbCompatibleColumnsTest, AFileWithTheColumnStillServesTheOlderClientsStatements)
{
    ASSERT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::Created);
    auto session = rawSession();
    execute(session, "INSERT INTO Users (id) VALUES (5)");
    execute(session, "INSERT INTO ReleaseKeys ([key]) VALUES ('qov_42')");
    execute(session, "INSERT INTO PendingGameSessions (userId, gameReleaseKey, timeInGame, sessionEnd, playId) VALUES "
                     "(5, 'qov_42', 3, '1700000000', '0123456789abcdef0123456789abcdef')");
    EXPECT_EQ(number(session, "PRAGMA user_version"), 39);
    execute(session, olderClientsInsert(2, "1700000060"));
    EXPECT_THAT(column(session, "SELECT id || '|' || gameReleaseKey || '|' || timeInGame || '|' || sessionEnd FROM "
                                "(" +
                                    olderClientsSelect + ")"),
                ElementsAre("1|qov_42|3|1700000000", "2|qov_42|2|1700000060"));
    EXPECT_ANY_THROW(execute(session, olderClientsInsert(3, "1700000000")));
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM PendingGameSessions"), 2);
}

// Another program holds the file's write lock while the check would add the column: the failure is
// logged, the file is kept with its rows (not set aside: it is no damage) and the client goes on
// without the column; the next check, the lock gone, adds it.
TEST_F(TolvanDbCompatibleColumnsTest, AnAdditionThatFailsKeepsTheFileAndTheNextStartMakesIt)
{
    makeOlderClientsFile();
    {
        Poco::Data::Session holder("SQLite", databasePath());
        holder << "BEGIN IMMEDIATE", Poco::Data::Keywords::now;
        holder << "INSERT INTO Users (id) VALUES (6)", Poco::Data::Keywords::now;
        EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::UpToDate);
        holder << "ROLLBACK", Poco::Data::Keywords::now;
    }
    EXPECT_TRUE(m_log.contains("Adding the compatible columns to Tolvan DB failed; the file is kept as it is"));
    EXPECT_FALSE(std::filesystem::exists(setAsidePath()));
    EXPECT_EQ(columnsOfTheTable(), "id,userId,gameReleaseKey,timeInGame,sessionEnd");
    {
        auto session = rawSession();
        EXPECT_EQ(number(session, "SELECT COUNT(*) FROM PendingGameSessions"), 2);
    }

    EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::UpToDate);
    EXPECT_EQ(columnsOfTheTable(), "id,userId,gameReleaseKey,timeInGame,sessionEnd,playId");
    EXPECT_THAT(rowsOfTheTable(), ElementsAre("1|3|1700000000|none", "2|2|1700000060|none"));
}

}  // namespace
}  // namespace tolvan::product_storage::tolvan_db::testing_support
