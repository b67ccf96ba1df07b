#include "sql_fundamentals/DatabaseInitialization.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/MigrationMissingReport.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace tolvan::sql_fundamentals {
namespace {

using namespace std::chrono_literals;
using namespace Poco::Data::Keywords;
using ::testing::ElementsAre;

// A database object of the plainest kind: one session on one file.
class PlainDb {
public:
    PlainDb(std::string name, const std::string& path, std::chrono::milliseconds busyTimeout = 1000ms)
        : m_session(std::move(name), path, busyTimeout)
    {
    }
    DatabaseSession& session() { return m_session; }

private:
    DatabaseSession m_session;
};

class DatabaseInitializationTest : public ::testing::Test {
protected:
    DbInitializationResult prepare(std::function<void(PlainDb&)> dropCreate)
    {
        return createOrUpgradeDatabaseIfNeeded<1, PlainDb>(
            "Plain DB", m_path,
            [this](const std::string& name) {
                m_sessionNames.push_back(name);
                return PlainDb(name, m_path);
            },
            std::move(dropCreate), [](PlainDb&, const std::string&) { return DbInitializationResult::UpToDate; });
    }

    static void storeVersionOne(PlainDb& db) { storeVersion(db.session(), 1); }

    test_support::TemporaryDirectory m_folder;
    std::string m_path = (m_folder / "nested" / "plain.db").string();
    std::vector<std::string> m_sessionNames;
};

TEST_F(DatabaseInitializationTest, EachPhaseOpensItsOwnSession)
{
    EXPECT_EQ(prepare(&storeVersionOne), DbInitializationResult::Created);
    EXPECT_EQ(prepare(&storeVersionOne), DbInitializationResult::UpToDate);
    EXPECT_THAT(m_sessionNames, ElementsAre("Plain DB createOrUpgradeDatabaseIfNeeded -- drop-create",
                                            "Plain DB createOrUpgradeDatabaseIfNeeded -- integrity check",
                                            "Plain DB createOrUpgradeDatabaseIfNeeded -- upgrade"));
    EXPECT_FALSE((shouldAttemptDatabaseUpgrade<1, PlainDb>("Plain DB", m_path, [this](const std::string& name) {
        m_sessionNames.push_back(name);
        return PlainDb(name, m_path);
    })));
    EXPECT_EQ(m_sessionNames.back(), "Plain DB isDatabaseUpgradeNeeded");
}

TEST_F(DatabaseInitializationTest, AnEmptyCallableFailsWhenReached)
{
    EXPECT_THROW(prepare({}), std::bad_function_call);
}

TEST_F(DatabaseInitializationTest, SetAsideFilesTakeTheirCompanionsAlong)
{
    const auto write = [](const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; };
    const auto read = [](const std::string& path) {
        std::ifstream stream(path);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    };
    std::filesystem::create_directories(m_folder / "nested");
    write(m_path, "database");
    write(m_path + "-wal", "wal");
    write(m_path + "-shm", "shm");
    write(m_path + ".corrupt", "older damaged database");
    write(m_path + ".corrupt-journal", "journal of the older one");
    internals::setAsideNewerDatabase("Plain DB", m_path, 9, 1);
    EXPECT_FALSE(std::filesystem::exists(m_path));
    EXPECT_FALSE(std::filesystem::exists(m_path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(m_path + "-shm"));
    EXPECT_EQ(read(m_path + ".corrupt"), "database");
    EXPECT_EQ(read(m_path + ".corrupt-wal"), "wal");
    EXPECT_EQ(read(m_path + ".corrupt-shm"), "shm");
    EXPECT_FALSE(std::filesystem::exists(m_path + ".corrupt-journal"));
}

// A file that cannot be reached just now is not damaged: the caller hears of it and the file,
// with its rows, stays where it is.
TEST_F(DatabaseInitializationTest, BusyFileIsKeptAndTheErrorReachesTheCaller)
{
    const auto createNotes = [](PlainDb& db) {
        storeVersionOne(db);
        Poco::Data::Session& session = db.session();
        session << "CREATE TABLE notes (text TEXT)", sql_fundamentals::now;
        session << "INSERT INTO notes VALUES ('kept')", sql_fundamentals::now;
    };
    ASSERT_EQ(prepare(createNotes), DbInitializationResult::Created);
    Poco::Data::Session holder("SQLite", m_path);
    holder << "PRAGMA locking_mode = EXCLUSIVE", sql_fundamentals::now;
    holder << "BEGIN EXCLUSIVE", sql_fundamentals::now;
    holder << "INSERT INTO notes VALUES ('held')", sql_fundamentals::now;
    const auto shortWait = [this](const std::string& name) { return PlainDb(name, m_path, 50ms); };
    try {
        (void)createOrUpgradeDatabaseIfNeeded<1, PlainDb>(
            "Plain DB", m_path, shortWait, createNotes,
            [](PlainDb&, const std::string&) { return DbInitializationResult::UpToDate; });
        ADD_FAILURE() << "a busy file was answered";
    } catch (const std::exception& error) {
        EXPECT_TRUE(isDatabaseUnavailable(error)) << error.what();
    }
    holder << "ROLLBACK", sql_fundamentals::now;
    holder.close();
    EXPECT_FALSE(std::filesystem::exists(m_path + ".corrupt"));
    Poco::Data::Session reader("SQLite", m_path);
    std::string kept;
    reader << "SELECT group_concat(text) FROM notes", into(kept), sql_fundamentals::now;
    EXPECT_EQ(kept, "kept");
}

// A full disk (or any other unavailability) while upgrading leaves the file as it is, also with
// the library's error as the root of a traced one.
TEST_F(DatabaseInitializationTest, UnavailableDatabaseDuringUpgradeIsKept)
{
    ASSERT_EQ(prepare(&storeVersionOne), DbInitializationResult::Created);
    const auto upgradeFailing = [this](const std::function<void()>& raise) {
        return createOrUpgradeDatabaseIfNeeded<1, PlainDb>(
            "Plain DB", m_path, [this](const std::string& name) { return PlainDb(name, m_path); },
            [](PlainDb&) { ADD_FAILURE() << "the file was recreated"; },
            [&raise](PlainDb&, const std::string&) -> DbInitializationResult {
                raise();
                return DbInitializationResult::UpToDate;
            });
    };
    EXPECT_THROW(upgradeFailing([] { throw Poco::Data::SQLite::DatabaseFullException("database or disk is full"); }),
                 Poco::Data::SQLite::DatabaseFullException);
    EXPECT_THROW(upgradeFailing([] {
                     throw GeneralDatabaseError("Upgrading failed.", Poco::Data::SQLite::ReadOnlyException(
                                                                         "attempt to write a readonly database"));
                 }),
                 GeneralDatabaseError);
    EXPECT_FALSE(std::filesystem::exists(m_path + ".corrupt"));
}

struct UnavailabilityCase {
    const char* name;
    std::function<void()> raise;
    bool unavailable;
};

TEST(DatabaseUnavailability, OnlyFailuresToReachTheFileCount)
{
    namespace sqlite = Poco::Data::SQLite;
    const UnavailabilityCase cases[] = {
        {"busy", [] { throw sqlite::DBLockedException("database is locked"); }, true},
        {"table locked", [] { throw sqlite::TableLockedException("database table is locked"); }, true},
        {"read only", [] { throw sqlite::ReadOnlyException("attempt to write a readonly database"); }, true},
        {"full", [] { throw sqlite::DatabaseFullException("database or disk is full"); }, true},
        {"I/O", [] { throw sqlite::IOErrorException("disk I/O error"); }, true},
        {"cannot open", [] { throw sqlite::CantOpenDBFileException("unable to open database file"); }, true},
        {"out of memory", [] { throw sqlite::NoMemoryException("out of memory"); }, true},
        {"connection", [] { throw Poco::Data::ConnectionFailedException("cannot connect"); }, true},
        {"marked", [] { throw DatabaseUnavailableError("Upgrading failed. Error database is locked"); }, true},
        {"as root of a root",
         [] {
             throw GeneralDatabaseError("outer",
                                        GeneralDatabaseError("inner", sqlite::DBLockedException("database is locked")));
         },
         true},
        {"corrupt", [] { throw sqlite::CorruptImageException("database disk image is malformed"); }, false},
        {"constraint", [] { throw sqlite::ConstraintViolationException("CHECK constraint failed"); }, false},
        {"statement", [] { throw sqlite::InvalidSQLStatementException("no such table: notes"); }, false},
        {"data", [] { throw DatabaseDataError("version is zero."); }, false},
        {"other", [] { throw std::runtime_error("database is locked"); }, false},
    };
    for (const UnavailabilityCase& row : cases) {
        try {
            row.raise();
        } catch (const std::exception& error) {
            EXPECT_EQ(isDatabaseUnavailable(error), row.unavailable) << row.name;
        }
    }
}

TEST(DatabaseInitializationTexts, ResultsAndStatusesFormat)
{
    EXPECT_EQ(fmt::format("{} {:r}", DbInitializationResult::Recreated, DbInitializationResult::Upgraded), "3 1");
    EXPECT_EQ(fmt::format("{} {:n} {:r} {:f}", DatabaseIntegrityStatus::CorruptedImage,
                          DatabaseIntegrityStatus::Healthy, DatabaseIntegrityStatus::UnexpectedError,
                          DatabaseIntegrityStatus::Error),
              "CorruptedImage Healthy 4 3 (Error)");
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), DatabaseIntegrityStatus::Healthy), fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:n}"), DbInitializationResult::Created), fmt::format_error);
    std::ostringstream stream;
    stream << DatabaseIntegrityStatus::ForeignKeyConstraintError;
    EXPECT_EQ(stream.str(), "ForeignKeyConstraintError");
    try {
        (void)fundamentals::string_algorithms::toString(static_cast<DatabaseIntegrityStatus>(6));
        ADD_FAILURE() << "6 has a value name";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type DatabaseIntegrityStatus(6) to "
                     "its weak type mapping.");
    }
}

TEST(DatabaseInitializationTexts, MigrationMissingReportNamesTheMigration)
{
    const problem_reports::TestClientEnvironment environment;
    const MigrationMissingReport report("installed products index to main database");
    EXPECT_EQ(report.type(), "client_self_update_failed");
    EXPECT_EQ(problem_reports::sentForm(report).properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "migration_missing"},
                                                  {"context", "installed products index to main database"}}));
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
