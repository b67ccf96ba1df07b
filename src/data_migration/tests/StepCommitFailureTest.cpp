/*
 * Checks that a migration step whose commit is blocked throws and leaves the tables as they were.
 * One set of rows is seeded and counted, then four steps run in turn while a reader holds up their
 * commits. Since no step may change anything, the same seed and the same counts serve all four.
 */
#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace tolvan::data_migration::internals {
namespace {

// Steps that log their own failures still let a commit that does not reach the disk end the
// migration run: the rows stay as they were and the run stops with the database error.
class StepCommitFailureTest : public testing_support::MigrationStorageTest {};

TEST_F(StepCommitFailureTest, AFailedCommitLeavesTheStep)
{
    execute("INSERT INTO ReleaseKeys ([key]) VALUES ('qov_1')");
    execute("INSERT INTO ReleaseProperties (releaseKey, isDlc) VALUES ('qov_1', -1)");
    execute("INSERT INTO GamePieceTypes (type) VALUES ('productLinks'), ('isPreorder')");
    // Selecting from GamePieceTypes gives the release one piece for each type in the table, so
    // both types inserted above have a piece.
    execute("INSERT INTO GamePieces (releaseKey, gamePieceTypeId, value) SELECT 'qov_1', id, '{\"isPreorder\":true}' "
            "FROM GamePieceTypes");
    execute("INSERT INTO Products (id) VALUES (10)");
    execute("INSERT INTO InstalledProducts (productId) VALUES (10)");
    commitRows();
    const std::vector<std::string> query = {"SELECT COUNT(*) FROM ReleaseProperties", "SELECT COUNT(*) FROM GamePieces",
                                            "SELECT COUNT(*) FROM GamePieceTypes",
                                            "SELECT COUNT(*) FROM InstalledProducts"};
    // Returns one count per query, in query order. front() is valid because COUNT(*) yields a row
    // even for an empty table.
    const auto counts = [this, &query] {
        std::vector<std::string> result;
        for (const std::string& sql : query) {
            result.push_back(rows(sql).front());
        }
        return result;
    };
    // Taken after commitRows(), so it describes the committed state that every step must leave
    // behind.
    const std::vector<std::string> before = counts();
    struct Case {
        const char* name;
        std::function<void()> step;
    };
    for (const Case& testCase : std::vector<Case>{
             {"removeUnknownIsDlc", removeUnknownIsDlc},
             {"removeProductLinksFromCache", removeProductLinksFromCache},
             {"migrateToStoreProductState", migrateToStoreProductState},
             {"removeMissingBaseProducts", removeMissingBaseProducts},
         }) {
        {
            // The reader lives only in this inner block: it blocks the commit during the step and
            // is gone before the database is reopened.
            const auto reader = readerBlockingCommits();
            EXPECT_THROW(testCase.step(), sql_fundamentals::GeneralDatabaseError) << testCase.name;
        }
        // Reopened so that the counts are read afresh after the failed step, and so that the next
        // case does not start on its connection.
        reopenDatabase();
        EXPECT_EQ(counts(), before) << testCase.name;
    }
}

}  // namespace
}  // namespace tolvan::data_migration::internals
