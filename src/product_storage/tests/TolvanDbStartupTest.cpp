/*
 * Puts a database file into a state that a start may meet (sound, newer, without a version,
 * damaged, locked, unwritable or missing), runs the start-up check on it and compares the answer,
 * the log and the files left behind. Apart from the busy test, the raw connections that prepare a
 * file are closed before the check opens it. The log capture lives as long as the fixture, so a
 * test that judges the lines of one check clears it first. One parameterised body serves the
 * simple states; the other tests build states that take several steps or a second process.
 */
#include "fundamentals/LanguageDetail.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "product_storage/tests/TolvanDbTestSupport.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <Poco/Data/Session.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace tolvan::product_storage::tolvan_db::testing_support {
namespace {

using sql_fundamentals::DbInitializationResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TolvanDbStartupTest : public TolvanDbTest {
protected:
    // A failed assertion in here ends this helper only; the calling test runs on with the failure
    // recorded.
    void createFile() { ASSERT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::Created); }

    // Opens a connection for this one statement and closes it on return, so that no lock of the
    // test itself meets the next check.
    void executeRaw(const std::string& sql)
    {
        auto session = rawSession();
        execute(session, sql);
    }

    // The info lines that name a language inserted by the check.
    std::vector<std::string> languageInsertions() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.lines()) {
            if (line.find("Inserting language") != std::string::npos) {
                // Keeps what follows the first "]: " of the line, 3 being the length of that
                // separator, so that the rest can be compared in full with languageLine().
                lines.push_back(line.substr(line.find("]: ") + 3));
            }
        }
        return lines;
    }

    // Built after the base fixture has set the storage folder, it captures from then on, the
    // creation of the file included.
    service_library::LogCapture m_log{6};
};

// The file as a test prepares it, what the check answers and the line it logs about it.
struct StartupCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    // Takes the path as an argument because the table is built before a test has its storage
    // folder.
    std::function<void(const std::string& databasePath)> prepare;
    DbInitializationResult result;
    // A piece of the logged line is enough: the DamagedPages entry stops at the opening quote of
    // the reason.
    std::string line;
    // Also decides the expected user count: an empty file follows one that was set aside, while a
    // kept file still has its row.
    bool setAside;
};

class TolvanDbStartupOutcomes : public TolvanDbStartupTest, public ::testing::WithParamInterface<StartupCase> {};

// A free function, since the lambdas of the table below have no fixture to call. Its session ends
// on return, before the check runs.
void executeOnFile(const std::string& databasePath, const std::string& sql)
{
    sql_fundamentals::DatabaseSession session("prepare", databasePath, 1000ms);
    sql_fundamentals::WriteStatement statement(session);
    statement << sql, sql_fundamentals::now;
}

// Builds the expected text from the client's own list, so the index is a position in that list and
// not an id in the Languages table.
std::string languageLine(std::size_t index)
{
    const auto& language = fundamentals::language::allLanguageDetails()[index];
    return "Inserting language '" + language.englishName() + "' (" + language.standardCode() + ") into Tolvan DB.";
}

// Version 39 is the current one. Only the Healthy entry keeps its file; the other entries expect
// Recreated together with a set-aside file, and their log lines tell the causes apart.
const StartupCase startupCases[] = {
    {"Healthy", [](const std::string&) {}, DbInitializationResult::UpToDate, "Tolvan DB is up to date. Version: 39.",
     false},
    {"NewerVersion", [](const std::string& path) { executeOnFile(path, "PRAGMA user_version = 40"); },
     DbInitializationResult::Recreated, "The Tolvan DB version 40 is greater than the supported client DB version 39.",
     true},
    {"ZeroVersion", [](const std::string& path) { executeOnFile(path, "PRAGMA user_version = 0"); },
     DbInitializationResult::Recreated,
     "Tolvan DB upgrade failed with exception Error Message: Tolvan DB version is zero.", true},
    {"ZeroVersionWithLegacyVersionAboveCurrent",
     [](const std::string& path) {
         // The stored version is 0, yet the expected line speaks of version 40, a number that only
         // the DBInfo table holds. Without that table the same 0 gives the failure of the
         // ZeroVersion entry.
         executeOnFile(path, "PRAGMA user_version = 0");
         executeOnFile(path, "CREATE TABLE DBInfo (version UINT16)");
         executeOnFile(path, "INSERT INTO DBInfo (version) VALUES (40)");
     },
     DbInitializationResult::Recreated, "The Tolvan DB version 40 is greater than the supported client DB version 39.",
     true},
    {"DamagedPages",
     [](const std::string& path) {
         // Opening for reading as well as writing keeps the content, where writing alone would
         // empty the file. The damage starts at byte 4096, so the SQLite header in the first 100
         // bytes, with user_version in it, stays readable and the version alone cannot give the
         // damage away.
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(4096);
         const std::string garbage(4096, '\x5a');
         file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
     },
     DbInitializationResult::Recreated, "Recreating tolvan.db as it was identified as '", true},
};

TEST_P(TolvanDbStartupOutcomes, CheckAnswersAndKeepsTheFileWhenItMust)
{
    const StartupCase& startup = GetParam();
    createFile();
    {
        // Marks the file: the row is still there after the check if the file was kept and gone if
        // a new one took its place. The inner block closes the session before the file is altered.
        auto session = rawSession();
        execute(session, "INSERT INTO Users (id) VALUES (77)");
    }
    startup.prepare(databasePath());
    // Drops the lines logged while the file was created, so that what follows judges the second
    // check alone.
    m_log.clear();

    EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), startup.result);
    EXPECT_TRUE(m_log.contains(startup.line)) << startup.line;
    EXPECT_EQ(std::filesystem::exists(setAsidePath()), startup.setAside);
    auto session = rawSession();
    EXPECT_EQ(number(session, "PRAGMA user_version"), 39);
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM Users"), startup.setAside ? 0 : 1);
    // A recreated file also has its 85 languages, and it gets them without a line per language,
    // which is why no insertion is expected in any case.
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM Languages"), 85);
    EXPECT_TRUE(languageInsertions().empty());
}

// The lambda names each run after its entry, as in
// Outcomes/TolvanDbStartupOutcomes.CheckAnswersAndKeepsTheFileWhenItMust/Healthy.
INSTANTIATE_TEST_SUITE_P(Outcomes, TolvanDbStartupOutcomes, ::testing::ValuesIn(startupCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

TEST_F(TolvanDbStartupTest, SetAsideFileReplacesAnOlderOneWithTheOldContent)
{
    createFile();
    writeFile(setAsidePath(), "an older damaged file");
    // SQLite takes a "-wal" beside a database as that database's log, so an old one must not end
    // up next to the file that is set aside now.
    writeFile(setAsidePath() + "-wal", "its log");
    executeRaw("INSERT INTO Users (id) VALUES (5)");
    executeRaw("PRAGMA user_version = 40");
    EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::Recreated);
    sql_fundamentals::DatabaseSession setAside("set aside", setAsidePath(), 1000ms);
    EXPECT_EQ(number(setAside, "PRAGMA user_version"), 40);
    EXPECT_EQ(number(setAside, "SELECT COUNT(*) FROM Users"), 1);
    // Compares the content instead of asking whether the file is gone, because the session opened
    // above may have made a log of its own.
    EXPECT_NE(readFile(setAsidePath() + "-wal"), "its log");
}

TEST_F(TolvanDbStartupTest, MissingLanguagesAreFoundByTheirCodes)
{
    createFile();
    const auto& languages = fundamentals::language::allLanguageDetails();
    executeRaw("DELETE FROM Languages WHERE code IN ('" + languages[30].standardCode() + "', '" +
               languages[4].standardCode() + "')");
    // As many rows as before a third language is lost: its row now holds a code the client does not know.
    executeRaw("UPDATE Languages SET code = 'xx-XX', name = 'Retired' WHERE code = '" + languages[12].standardCode() +
               "'");
    // Two of 85 rows were deleted and two unknown ones come in, so the table has 85 rows again and
    // a check that merely counts would miss the three lost languages.
    executeRaw("INSERT INTO Languages (name, code) VALUES ('Old one', 'yy-YY'), ('Old two', 'zz-ZZ')");
    m_log.clear();

    EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::UpToDate);
    // The insertions follow the order of the client's list, 4, 12, 30, although the rows were
    // removed in another order.
    EXPECT_THAT(languageInsertions(), ElementsAre(languageLine(4), languageLine(12), languageLine(30)));
    auto session = rawSession();
    // 85 rows plus the three inserted ones: rows with codes the client does not know are kept.
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM Languages"), 88);
    EXPECT_EQ(text(session, "SELECT name FROM Languages WHERE code = 'xx-XX'"), "Retired");
}

// A file that another connection holds past the busy time-out is not damaged: the caller gets the
// error and the file stays where it is with everything in it.
TEST_F(TolvanDbStartupTest, BusyFileIsNotRecreated)
{
    createFile();
    executeRaw("INSERT INTO Users (id) VALUES (5)");
    {
        Poco::Data::Session holder("SQLite", databasePath());
        // In WAL mode BEGIN EXCLUSIVE still lets others read; the exclusive locking mode shuts
        // them out too. Its locks last until the connection closes, hence the block around the
        // holder.
        holder << "PRAGMA locking_mode = EXCLUSIVE", sql_fundamentals::now;
        holder << "BEGIN EXCLUSIVE", sql_fundamentals::now;
        holder << "INSERT INTO Users (id) VALUES (6)", sql_fundamentals::now;
        // The fixture's busy time-out of 200 ms makes the check give up soon. An answer of any
        // kind is a failure here, since only the exception tells the caller that the file is in
        // use.
        try {
            (void)createOrUpgradeTolvanDbIfNeeded();
            ADD_FAILURE() << "a busy file was answered";
        } catch (const std::exception& error) {
            EXPECT_TRUE(sql_fundamentals::isDatabaseUnavailable(error)) << error.what();
        }
        holder << "ROLLBACK", sql_fundamentals::now;
    }
    EXPECT_FALSE(std::filesystem::exists(setAsidePath()));
    EXPECT_FALSE(m_log.contains("wiping database"));
    auto session = rawSession();
    // User 5 alone: user 6 went with the rollback.
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM Users"), 1);
}

// A user who may read the file but not write it (or its folder) gets an error, and the file stays.
TEST_F(TolvanDbStartupTest, ReadOnlyFileIsNotRecreated)
{
    createFile();
    executeRaw("INSERT INTO Users (id) VALUES (5)");
    // Other users need read and execute on the folder to reach the file; without write they can
    // neither create a journal in it nor rename the file.
    std::filesystem::permissions(m_folder.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec);
    // The ids are given up in a child process, because the test process could not take them back
    // for its clean-up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, as the right to do so is lost with the user id. A run
        // that may not switch to these ids ends with 4 and fails the status check below.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(4);
        }
        try {
            (void)createOrUpgradeTolvanDbIfNeeded();
            // Leaving through _exit skips destructors and exit handlers, so the child does not
            // tear down the fixture it shares with the parent. Each exit code stands for one
            // outcome: 0 the expected error, 2 another error, 3 an answer, 4 no change of ids, 5
            // an exception of another kind.
            _exit(3);
        } catch (const std::exception& error) {
            _exit(sql_fundamentals::isDatabaseUnavailable(error) ? 0 : 2);
        } catch (...) {
            _exit(5);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code is valid only if the child was not ended by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(setAsidePath()));
    auto session = rawSession();
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM Users"), 1);
}

TEST_F(TolvanDbStartupTest, MissingFileIsCreatedInAMissingFolderWithoutStaleCompanions)
{
    preferences::StoragePath::setStoragePath((m_folder / "new" / "storage").string());
    // Asking about a file that does not exist answers no and must not create it.
    EXPECT_FALSE(shouldAttemptTolvanDbUpgrade());
    EXPECT_FALSE(exists());
    EXPECT_FALSE(std::filesystem::exists(databasePath()));
    // SQLite looks for companions under exactly these names, so leftovers of a lost database would
    // be taken for parts of the new one.
    writeFile(databasePath() + "-journal", "stale journal");
    writeFile(databasePath() + "-wal", "stale log");

    EXPECT_EQ(createOrUpgradeTolvanDbIfNeeded(), DbInitializationResult::Created);
    EXPECT_TRUE(exists());
    EXPECT_FALSE(shouldAttemptTolvanDbUpgrade());
    EXPECT_TRUE(m_log.contains("Creating empty product Tolvan DB in schema version 39."));
    EXPECT_NE(readFile(databasePath() + "-journal"), "stale journal");
    EXPECT_NE(readFile(databasePath() + "-wal"), "stale log");
    auto session = rawSession();
    EXPECT_EQ(number(session, "SELECT COUNT(*) FROM Languages"), 85);
    // One version below the current one is enough for the question to turn to yes.
    execute(session, "PRAGMA user_version = 38");
    EXPECT_TRUE(shouldAttemptTolvanDbUpgrade());
}

TEST_F(TolvanDbStartupTest, InitializationFillsReferenceRowsAfterAnythingButUpToDate)
{
    int notified = 0;
    // The notifier refers to the local counter, so the empty one set at the end has to replace it
    // before the counter is gone.
    data::setTolvanDbRecreationNotifier([&notified](const TolvanDbSetAside&) { ++notified; });
    const auto platformCount = static_cast<long long>(
        std::count_if(fundamentals::allSupportedPlatforms().begin(), fundamentals::allSupportedPlatforms().end(),
                      [](const auto& platform) { return fundamentals::isValidExternalPlatform(platform); }));
    // Reads through a new session at each call, so that no connection of the test is open while
    // the database is initialised.
    const auto referenceRows = [this] {
        auto session = rawSession();
        return std::make_pair(column(session, "SELECT compatibility FROM OsCompatibilities ORDER BY id"),
                              number(session, "SELECT COUNT(*) FROM Platforms"));
    };

    EXPECT_EQ(data::initializeTolvanDb(), DbInitializationResult::Created);
    EXPECT_EQ(referenceRows(), std::make_pair(std::vector<std::string>{"Windows", "MacOs", "Linux"}, platformCount));
    EXPECT_EQ(notified, 0);

    // Emptying the tables shows whether the rows are filled in again: an up-to-date file is left
    // as it is, even without them.
    executeRaw("DELETE FROM OsCompatibilities");
    executeRaw("DELETE FROM Platforms");
    EXPECT_EQ(data::initializeTolvanDb(), DbInitializationResult::UpToDate);
    EXPECT_EQ(referenceRows(), std::make_pair(std::vector<std::string>{}, 0LL));

    executeRaw("PRAGMA user_version = 40");
    EXPECT_EQ(data::initializeTolvanDb(), DbInitializationResult::Recreated);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(referenceRows().second, platformCount);
    data::setTolvanDbRecreationNotifier({});
}

// A file of a newer client is set aside, and what the user is told names where it went and why:
// the version it has and the newest this client reads.
TEST_F(TolvanDbStartupTest, AFileOfANewerVersionIsSetAsideWithWhereAndWhy)
{
    std::vector<TolvanDbSetAside> told;
    data::setTolvanDbRecreationNotifier([&told](const TolvanDbSetAside& setAside) { told.push_back(setAside); });
    EXPECT_EQ(data::initializeTolvanDb(), DbInitializationResult::Created);
    executeRaw("PRAGMA user_version = 45");
    const TolvanDbCheck check = data::checkTolvanDb();
    // Removed before the assertions, since a failing ASSERT leaves the test early and the notifier
    // refers to a local vector.
    data::setTolvanDbRecreationNotifier({});
    EXPECT_EQ(check.result, DbInitializationResult::Recreated);
    // Has to hold before the value is used below.
    ASSERT_TRUE(check.setAside.hasValue());
    EXPECT_EQ(check.setAside->path, tolvanDbSetAsidePath());
    EXPECT_EQ(check.setAside->reason,
              "a newer version of Tolvan wrote it: its version is 45, this version of Tolvan reads up to version 39");
    ASSERT_EQ(told.size(), 1U);
    EXPECT_EQ(told[0].path, check.setAside->path);
    EXPECT_EQ(setAsideNotice(told[0]),
              "the library could not be used, so it was set aside as '" + tolvanDbSetAsidePath() +
                  "' (a newer version of Tolvan wrote it: its version is 45, this version of Tolvan reads up to "
                  "version 39); an empty library takes its place, and the set-aside file is kept as it was");
    EXPECT_TRUE(std::filesystem::is_regular_file(tolvanDbSetAsidePath()));
    // The new file is sound and current: the next start tells nothing.
    EXPECT_FALSE(data::checkTolvanDb().setAside.hasValue());
}

}  // namespace
}  // namespace tolvan::product_storage::tolvan_db::testing_support
