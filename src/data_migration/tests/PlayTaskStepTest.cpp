#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/Preferences.h"
#include "sql_fundamentals/PlayTask.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvan::data_migration::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using offline_products::testing_support::baseManifest;
using offline_products::testing_support::writeBundle;
using testing::ElementsAre;

class PlayTaskStepTest : public testing_support::MigrationStorageTest {
protected:
    ~PlayTaskStepTest() override
    {
        for (const char* id : {"1", "2", "3"}) {
            offline_products::MiniManifestContents::removeFromCache(ProductId(id));
        }
    }

    // Game 1 at <games>/X with its primary task on "bin/game", game 2 at <games>/Y on "bin/y" and
    // game 3 whose folder is gone; user 5 has a custom task of each.
    void installGames()
    {
        m_x = writeBundle(m_games.path(), "X", {{"qovgame-1.info", baseManifest("1", "X", "bin/game")}},
                          {{"bin/game", "x"}})
                  .string();
        m_y = writeBundle(m_games.path(), "Y", {{"qovgame-2.info", baseManifest("2", "Y", "bin/y")}}, {{"bin/y", "y"}})
                  .string();
        installProduct("1", m_x);
        installProduct("2", m_y);
        installProduct("3", (m_games / "gone").string());
        for (const char* id : {"1", "2", "3"}) {
            session() << sql_fundamentals::PlayTask(GameReleaseKey(ProductId(id)), 5ULL, 7, std::string("/old/run"),
                                                    std::string("-fast"), std::string("Mine"),
                                                    sql_fundamentals::PlayTaskType::Custom, false);
        }
        commitRows();
    }

    // key|user|order|type|executable|primary of every stored task.
    std::vector<std::string> storedTasks()
    {
        reopenDatabase();
        return rows("SELECT pt.gameReleaseKey || '|' || IFNULL(pt.userId, '-') || '|' || pt.\"order\" || '|' || "
                    "ptt.type || '|' || IFNULL(ptlp.executablePath, '-') || '|' || pt.isPrimary FROM PlayTasks AS pt "
                    "INNER JOIN PlayTaskTypes AS ptt ON pt.typeId = ptt.id LEFT JOIN PlayTaskLaunchParameters AS ptlp "
                    "ON ptlp.playTaskId = pt.id ORDER BY pt.gameReleaseKey, pt.\"order\"");
    }

    test_support::TemporaryDirectory m_games;
    std::string m_x;
    std::string m_y;
};

TEST_F(PlayTaskStepTest, WithoutAStoredUserOnlyTheGamesOwnTasksAreStored)
{
    installGames();
    struct Case {
        const char* userId;
        const char* line;
    };
    for (const Case& testCase : std::vector<Case>{
             {"", "Couldn't convert user ID from Preferences. Won't migrate user playtasks. Will create built in "
                  "tasks for installed games. Error "},
             {"-5", "Couldn't convert user ID from Preferences."},
             {"5x", "Couldn't convert user ID from Preferences."},
             {"0", "Currently saved user ID in Preferences is empty. Won't migrate user playtasks.Will create built "
                   "in tasks for installed games."},
         }) {
        preferences::Preferences::Instance().setUserId(testCase.userId);
        m_log.clear();

        createPlayTasksForInstalledGames();

        EXPECT_EQ(m_log.count(testCase.line), 1u) << testCase.userId;
        EXPECT_THAT(storedTasks(),
                    ElementsAre("qov_1|-|1|BuiltInPrimary|" + m_x + "/bin/game|1", "qov_1|5|7|Custom|/old/run|0",
                                "qov_2|-|1|BuiltInPrimary|" + m_y + "/bin/y|1", "qov_2|5|7|Custom|/old/run|0",
                                "qov_3|5|7|Custom|/old/run|0"))
            << testCase.userId;
        EXPECT_EQ(m_log.count("Failed to create playtasks from minimanifests for '3', error "), 1u) << testCase.userId;
    }
}

TEST_F(PlayTaskStepTest, TheStoredUsersTasksRunThePrimaryExecutable)
{
    installGames();
    preferences::Preferences::Instance().setUserId("5");

    createPlayTasksForInstalledGames();

    EXPECT_THAT(storedTasks(),
                ElementsAre("qov_1|-|1|BuiltInPrimary|" + m_x + "/bin/game|1",
                            "qov_1|5|7|Custom|" + m_x + "/bin/game|0", "qov_2|-|1|BuiltInPrimary|" + m_y + "/bin/y|1",
                            "qov_2|5|7|Custom|" + m_y + "/bin/y|0", "qov_3|5|7|Custom|/old/run|0"));
    EXPECT_EQ(m_log.count("Failed to create playtasks from minimanifests for '3', error "), 1u)
        << "a game whose mini-manifest cannot be read keeps its tasks";
}

TEST_F(PlayTaskStepTest, AGameOfAnotherPlatformGetsOnePrimaryTask)
{
    execute("INSERT OR IGNORE INTO Platforms (name) VALUES ('epic')");
    execute("INSERT INTO InstalledExternalProducts (platformId, productId) SELECT id, 'ext1' FROM Platforms WHERE "
            "name = 'epic'");
    commitRows();
    preferences::Preferences::Instance().setUserId("");

    createPlayTasksForInstalledGames();

    EXPECT_THAT(storedTasks(), ElementsAre("epic_ext1|-|1|BuiltInPrimary|-|1"));
    EXPECT_FALSE(m_log.contains("Failed to create"));
}

}  // namespace
}  // namespace tolvan::data_migration::internals
