/*
 * Covers the steps that carry data over from a 1.x client: copying the old database, storing the
 * saved user id, and the changes for release 2.0 with its web cache clean-up. The copy tests use a
 * bare temporary folder as storage path, because they are about whether a main database file
 * exists at all. The other tests start from a ready main database and reopen it around a step so
 * that each side sees the other's rows. Failures are checked by what stays on disk as well as by
 * the log.
 */
#include "data_migration/internals/LegacyClientSteps.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "preferences/Preferences.h"
#include "preferences/StoragePath.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using ::testing::ElementsAre;

// A 1.x database in write-ahead-log mode whose rows are still in the log: the connection stays
// open and never checkpoints, so the main file alone does not hold them.
class LegacyWalDatabase {
public:
    explicit LegacyWalDatabase(const std::string& path)
    {
        // The connector has to be registered before a session can be opened under the name
        // "SQLite".
        Poco::Data::SQLite::Connector::registerConnector();
        // When the last connection to a database closes, SQLite normally moves the log into the
        // main file. Holding the session in a member puts that off until this object is destroyed.
        m_session = std::make_unique<Poco::Data::Session>("SQLite", path);
        *m_session << "PRAGMA journal_mode=WAL", Poco::Data::Keywords::now;
        *m_session << "PRAGMA wal_autocheckpoint=0", Poco::Data::Keywords::now;
        *m_session << "CREATE TABLE Old (name TEXT)", Poco::Data::Keywords::now;
        *m_session << "INSERT INTO Old VALUES ('first'), ('second')", Poco::Data::Keywords::now;
    }

private:
    std::unique_ptr<Poco::Data::Session> m_session;
};

// Reads the names in the order of insertion. It does not register the connector itself; the tests
// that call it build a LegacyWalDatabase first, which does.
std::vector<std::string> legacyCopyRows(const std::string& path)
{
    Poco::Data::Session session("SQLite", path);
    std::vector<std::string> names;
    session << "SELECT name FROM Old ORDER BY rowid", Poco::Data::Keywords::into(names), Poco::Data::Keywords::now;
    return names;
}

class LegacyDatabaseCopyTest : public ::testing::Test {
protected:
    // Both the old path and the path of the main database lie below this folder, so the storage
    // path is set before any test body runs.
    LegacyDatabaseCopyTest() { preferences::StoragePath::setStoragePath(m_folder.string()); }

    std::string oldPath() const { return m_folder.string() + "/tolvan.db"; }

    test_support::TemporaryDirectory m_folder;
    service_library::LogCapture m_log;
};

TEST_F(LegacyDatabaseCopyTest, WithoutAnOldDatabaseNothingIsCopied)
{
    copy1_2DatabaseTo2_0();

    EXPECT_EQ(m_log.count("Aborting the pre-upgrade 1.2 -> 2.0 migration since tolvan.db doesn't exist."), 1u);
    // A missing old database is no error: the step returns normally and does not create an empty
    // main database.
    EXPECT_FALSE(product_storage::tolvan_db::exists());
}

TEST_F(LegacyDatabaseCopyTest, RowsStillInTheWriteAheadLogReachTheCopy)
{
    // Must stay alive across the copy, or the rows would no longer be only in the log.
    const LegacyWalDatabase old(oldPath());
    // Without a log file the test would pass for a plain file copy too, so it stops here.
    ASSERT_TRUE(std::filesystem::exists(oldPath() + "-wal"));

    copy1_2DatabaseTo2_0();

    EXPECT_THAT(legacyCopyRows(product_storage::tolvan_db::tolvanDatabasePathFileName()),
                ElementsAre("first", "second"));
    // The old database is copied, not moved, and the temporary file next to the target is gone
    // once the copy is complete.
    EXPECT_TRUE(std::filesystem::exists(oldPath()));
    EXPECT_FALSE(std::filesystem::exists(product_storage::tolvan_db::tolvanDatabasePathFileName() + ".copying"));
}

TEST_F(LegacyDatabaseCopyTest, ACopyCutShortLeavesNoMainDatabaseAndIsMadeAgain)
{
    const LegacyWalDatabase old(oldPath());
    const std::string target = product_storage::tolvan_db::tolvanDatabasePathFileName();
    // What a copy killed half way leaves: the first bytes of the temporary file only.
    copy1_2DatabaseTo2_0();
    // A finished copy is turned into an interrupted one: renamed back to its temporary name and
    // cut to 512 bytes, so the main database is missing again.
    std::filesystem::rename(target, target + ".copying");
    std::filesystem::resize_file(target + ".copying", 512);
    ASSERT_FALSE(product_storage::tolvan_db::exists());

    copy1_2DatabaseTo2_0();

    // Both rows are there, so the stump was replaced and neither kept nor continued.
    EXPECT_THAT(legacyCopyRows(target), ElementsAre("first", "second"));
    EXPECT_FALSE(std::filesystem::exists(target + ".copying"));
}

TEST_F(LegacyDatabaseCopyTest, AFailedCopyIsLoggedThrownAndLeavesNoMainDatabase)
{
    // Not a database: SQLite refuses to read it.
    std::ofstream(oldPath()) << std::string(4096, 'x');

    // The caller learns of the failure through the exception, in addition to the log line.
    EXPECT_THROW(copy1_2DatabaseTo2_0(), error_handling::TracedError);

    EXPECT_EQ(m_log.count("Pre-upgrade 1.2 -> 2.0 migration failed: "), 1u);
    // A main database left here would look like a finished copy, because its existence is what
    // marks one.
    EXPECT_FALSE(product_storage::tolvan_db::exists());
    EXPECT_FALSE(std::filesystem::exists(product_storage::tolvan_db::tolvanDatabasePathFileName() + ".copying"));
}

class SavedUserIdTest : public testing_support::MigrationStorageTest {};

TEST_F(SavedUserIdTest, TheSavedIdReachesTheUsersTableOnlyWhenItIsANumber)
{
    struct Case {
        const char* saved;
        // Start of the log line expected for this input; with nullptr no log check is made.
        const char* line;
        std::vector<std::string> users;
    };
    // Parsing skips leading blanks and stops at the first character that is no digit, so '  42abc'
    // gives 42, while 'x12' and the empty text give no number. The value of twenty nines is larger
    // than 64 bits can hold and fails as well. '0' is a number but means that no user is saved.
    for (const Case& testCase : std::vector<Case>{
             {"0", "Currently saved user ID in Preferences is empty. Won't migrate.", {}},
             {"", "Failed to parse user ID, while migrating database, error ", {}},
             {"x12", "Failed to parse user ID, while migrating database, error ", {}},
             {"99999999999999999999", "Failed to parse user ID, while migrating database, error ", {}},
             {"  42abc", nullptr, {"42"}},
             {"7", nullptr, {"7"}},
         }) {
        // Clears the user stored by the previous case. The row with id 0 is left in place, which
        // is why the queries exclude it.
        execute("DELETE FROM Users WHERE id <> 0");
        reopenDatabase();
        preferences::Preferences::Instance().setUserId(testCase.saved);
        // Cases share one log and three of them expect the same line, so it is emptied before each
        // run to keep the count at 1.
        m_log.clear();

        saveCurrentUserId();

        reopenDatabase();
        EXPECT_EQ(rows("SELECT id FROM Users WHERE id <> 0"), testCase.users) << testCase.saved;
        if (testCase.line != nullptr) {
            EXPECT_EQ(m_log.count(testCase.line), 1u) << testCase.saved;
        }
    }
}

TEST_F(SavedUserIdTest, AUserAlreadyStoredStaysAsItIs)
{
    execute("INSERT INTO Users (id) VALUES (7)");
    reopenDatabase();
    preferences::Preferences::Instance().setUserId("7");

    saveCurrentUserId();

    reopenDatabase();
    // Saving an id that is already present must neither fail nor add a second row.
    EXPECT_THAT(rows("SELECT id FROM Users WHERE id <> 0"), ElementsAre("7"));
    EXPECT_FALSE(m_log.contains("Failed to parse user ID"));
}

class Release2MigrationTest : public testing_support::MigrationStorageTest {
protected:
    Release2MigrationTest()
    {
        // The folder comes from the application environment and may hold content from before, so
        // it is emptied at the start and removed at the end.
        std::filesystem::remove_all(m_webcache);
        std::filesystem::create_directories(m_webcache);
    }
    ~Release2MigrationTest() override { std::filesystem::remove_all(m_webcache); }

    const std::filesystem::path m_webcache = ApplicationEnvironment::GetWebcachePath();
};

TEST_F(Release2MigrationTest, ProductsAlreadyMappedGetNoNewEntries)
{
    // Only the product row is inserted here. The mapping '10|qov_10' exists afterwards although
    // the migration reports 0 new entries, so it came with the insert.
    execute("INSERT INTO Products (id) VALUES (10)");
    reopenDatabase();
    preferences::Preferences::Instance().setStartingPage(fundamentals::constants::startupPageStore);

    migrateToRelease2_0();

    reopenDatabase();
    EXPECT_EQ(m_log.count("Created 0 mapped entries for QOV products."), 1u);
    EXPECT_THAT(rows("SELECT qovId, releaseKey FROM ProductsToReleaseKeys WHERE qovId = 10"), ElementsAre("10|qov_10"));
    // The store page is no longer kept as starting page and is replaced by 'home'; the next test
    // shows that the library page is left alone.
    EXPECT_EQ(preferences::Preferences::Instance().startingPage(), "home");
}

TEST_F(Release2MigrationTest, OtherStartingPagesStay)
{
    preferences::Preferences::Instance().setStartingPage(fundamentals::constants::startupPageLibrary);

    migrateToRelease2_0();

    EXPECT_EQ(preferences::Preferences::Instance().startingPage(), fundamentals::constants::startupPageLibrary);
}

TEST_F(Release2MigrationTest, OnlyPerUserWebCacheFoldersGoAndLinksLoseOnlyThemselves)
{
    // '12345' and 'user_2' are per-user folders and must go. 'Default' and '1a' stay: a leading
    // digit is not enough. The nested file makes sure that folders with content are removed too.
    for (const char* name : {"12345", "user_2", "Default", "1a"}) {
        std::filesystem::create_directories(m_webcache / name / "inner");
        std::ofstream(m_webcache / name / "inner" / "page") << "cached";
    }
    const test_support::TemporaryDirectory outside;
    std::ofstream(outside / "kept") << "keep";
    // The link's name consists of digits, so it is removed like a user folder, but the clean-up
    // must not follow it and delete the files it points to.
    std::filesystem::create_directory_symlink(outside.path(), m_webcache / "777");

    cleanUpWebcache();

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_webcache)) {
        left.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre("1a", "Default"));
    EXPECT_TRUE(std::filesystem::exists(outside / "kept"));
}

TEST_F(Release2MigrationTest, AnEmptyOrRelativeWebCacheFolderIsRefused)
{
    // Relative paths depend on the working directory, so deleting below them could hit unrelated
    // folders. The empty path counts as not absolute too.
    for (const char* base : {"", "WebCache", "./WebCache"}) {
        m_log.clear();

        cleanUpWebcacheFolder(base);

        EXPECT_EQ(m_log.count("is not an absolute path; nothing is cleaned up."), 1u) << base;
    }
}

TEST_F(Release2MigrationTest, WithoutAWebCacheNothingHappens)
{
    // The fixture has created the folder, so it has to go first. The clean-up must then accept its
    // absence without creating it again.
    std::filesystem::remove_all(m_webcache);

    EXPECT_NO_THROW(cleanUpWebcache());
    EXPECT_FALSE(std::filesystem::exists(m_webcache));
}

}  // namespace

}  // namespace tolvan::data_migration::internals
