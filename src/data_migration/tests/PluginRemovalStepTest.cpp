/*
 * Runs the step that retires one community plug-in against real folders and a real database, and
 * checks what goes and what stays. The first test seeds files and rows for the retired plug-in
 * beside a Steam one that must survive, commits them, calls epicMigration() and reopens the
 * database before reading the results. The second test runs the same step with only a user
 * present. Both also count log messages, because a missing path is expected to be logged and not
 * treated as a failure.
 */
#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "fundamentals/Constants.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvan::data_migration::internals {
namespace {

using offline_products::testing_support::writeTestFile;
using testing::ElementsAre;

// The file system uses this joined name, platform, underscore and uid, while the database keeps
// the two halves apart: the Plugins row below holds the uid without "epic_" and points to the
// platform through pluginPlatformId.
const std::string retiredPluginName = "epic_24d5f405-7211-4198-83c4-50a6f63b1dcf";

class PluginRemovalStepTest : public testing_support::MigrationStorageTest {
protected:
    // The plug-in root is shared by the tests of this process, so whatever a test leaves there,
    // such as the surviving steam_1 folder, is removed before the next one starts.
    ~PluginRemovalStepTest() override { std::filesystem::remove_all(m_plugins); }

    const std::filesystem::path m_plugins = fundamentals::constants::pluginsUserRootPath;
    const std::filesystem::path m_storage = sql_fundamentals::key_value_storage::keyValueStorageDbDirectory();
};

TEST_F(PluginRemovalStepTest, TheRetiredPluginLosesItsFilesAndRowsAndItsUsersAreDisconnected)
{
    writeTestFile(m_plugins / "downloaded" / (retiredPluginName + ".zip"), "zip");
    writeTestFile(m_plugins / "downloaded" / retiredPluginName / "manifest.json", "{}");
    writeTestFile(m_plugins / "installed" / retiredPluginName / "plugin.py", "code");
    writeTestFile(m_plugins / "installed" / "steam_1" / "plugin.py", "code");
    writeTestFile(m_storage / (retiredPluginName + "-storage.db"), "");
    // The storage file name can carry a suffix after the plug-in name, here "_5", so the step has
    // to find more than the one exact name.
    writeTestFile(m_storage / (retiredPluginName + "_5-storage.db"), "");
    writeTestFile(m_storage / "steam_1-storage.db", "");
    // OR IGNORE lets the insert pass over a platform name that is already in the table.
    execute("INSERT OR IGNORE INTO Platforms (name) VALUES ('epic'), ('steam')");
    execute("INSERT INTO Users (id) VALUES (5), (6)");
    execute("INSERT INTO Plugins (pluginPlatformId, pluginUid) SELECT id, '24d5f405-7211-4198-83c4-50a6f63b1dcf' "
            "FROM Platforms WHERE name = 'epic'");
    execute("INSERT INTO Plugins (pluginPlatformId, pluginUid) SELECT id, '1' FROM Platforms WHERE name = 'steam'");
    // User 5 is tied to the retired plug-in and user 6 to the Steam one, so the checks below can
    // tell a targeted removal from one that empties the table.
    execute("INSERT INTO UserPlugins (userId, pluginId) SELECT 5, p.id FROM Plugins AS p INNER JOIN Platforms AS pl "
            "ON p.pluginPlatformId = pl.id WHERE pl.name = 'epic'");
    execute("INSERT INTO UserPlugins (userId, pluginId) SELECT 6, p.id FROM Plugins AS p INNER JOIN Platforms AS pl "
            "ON p.pluginPlatformId = pl.id WHERE pl.name = 'steam'");
    commitRows();

    epicMigration();

    EXPECT_FALSE(std::filesystem::exists(m_plugins / "downloaded" / (retiredPluginName + ".zip")));
    EXPECT_FALSE(std::filesystem::exists(m_plugins / "downloaded" / retiredPluginName));
    EXPECT_FALSE(std::filesystem::exists(m_plugins / "installed" / retiredPluginName));
    EXPECT_TRUE(std::filesystem::exists(m_plugins / "installed" / "steam_1" / "plugin.py"));
    EXPECT_FALSE(std::filesystem::exists(m_storage / (retiredPluginName + "-storage.db")));
    EXPECT_FALSE(std::filesystem::exists(m_storage / (retiredPluginName + "_5-storage.db")));
    EXPECT_TRUE(std::filesystem::exists(m_storage / "steam_1-storage.db"));
    // No ".version" file was written above, so this path takes the branch for a missing file even
    // though the rest of the removal has work to do.
    EXPECT_EQ(m_log.count("Path '" + (m_plugins / "downloaded" / (retiredPluginName + ".version")).string() +
                          "' doesn't exist. Nothing to delete."),
              1u);
    EXPECT_EQ(m_log.count("Executing migration for removing community plugin (pluginID/" + retiredPluginName + ")."),
              1u);

    reopenDatabase();
    // Only user 5 had the plug-in, so there is exactly one row; user 6 must not appear as
    // disconnected.
    EXPECT_THAT(rows("SELECT userId || '|' || platform || '|' || connectionState FROM PlatformConnections"),
                ElementsAre("5|epic|Disconnected"));
    EXPECT_THAT(rows("SELECT up.userId || '|' || p.pluginUid FROM UserPlugins AS up INNER JOIN Plugins AS p ON "
                     "up.pluginId = p.id"),
                ElementsAre("6|1"));
    EXPECT_THAT(rows("SELECT pluginUid FROM Plugins"), ElementsAre("1"));
}

TEST_F(PluginRemovalStepTest, NothingToRemoveLeavesEveryRowAlone)
{
    execute("INSERT INTO Users (id) VALUES (5)");
    commitRows();

    epicMigration();

    reopenDatabase();
    EXPECT_TRUE(rows("SELECT userId FROM PlatformConnections").empty()) << "a user without the plug-in gets no row";
    // With no plug-in files written, four looked-up paths are reported missing, and the step still
    // finishes without throwing.
    EXPECT_EQ(m_log.count("doesn't exist. Nothing to delete."), 4u);
}

}  // namespace
}  // namespace tolvan::data_migration::internals
