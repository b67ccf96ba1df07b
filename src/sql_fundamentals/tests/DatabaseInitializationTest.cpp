#include "sql_fundamentals/DatabaseInitialization.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/MigrationMissingReport.h"
#include "test_support/TemporaryDirectory.h"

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
using ::testing::ElementsAre;

// A database object of the plainest kind: one session on one file.
class PlainDb {
public:
    PlainDb(std::string name, const std::string& path) : m_session(std::move(name), path, 1000ms) {}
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
    const MigrationMissingReport report("installed products index to main database");
    EXPECT_EQ(report.type(), "client_self_update_failed");
    EXPECT_EQ(report.properties(),
              (std::map<std::string, std::string>{{"subtype", "migration_missing"},
                                                  {"context", "installed products index to main database"}}));
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
