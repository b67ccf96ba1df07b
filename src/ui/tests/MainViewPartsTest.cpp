/*
 * Checks the pieces the main window is put together from: its title, the environment prefix in
 * that title, and the database procedure that runs with a dialog for the reset case. Titles are
 * composed from plain values, the prefix is read from a real file in child processes, and the
 * database test damages a real file between two runs.
 */
#include "fundamentals/Constants.h"
#include "operating_system/DialogDisplayer.h"
#include "operating_system/SuppressedDialogDisplayer.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/MainDatabaseTest.h"
#include "ui/TolvanDbProcedure.h"
#include "ui/internals/WindowTitle.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace tolvan::ui {
namespace {

TEST(WindowTitleTest, TitlesOfEnvironmentsAndChannels)
{
    struct Row {
        const char* prefix;
        bool production;
        const char* channel;
        const char* expected;
    };
    const Row rows[] = {
        {"", true, "master", " QOV Tolvan 2.0.80  "},
        {"DEV ", false, "master", "DEV  QOV Tolvan 2.0.80.33  "},
        {"", true, "preview", " QOV Tolvan 2.0.80  BETA "},
        {"", true, "release-candidate-7", " QOV Tolvan 2.0.80  with release-candidate-7 updates "},
        {"", true, "release-candidate-7-public-2", " QOV Tolvan 2.0.80  "},
        {"TEST ", false, "Master", "TEST  QOV Tolvan 2.0.80.33  with Master updates "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(internals::composeMainWindowTitle(row.prefix,
                                                    internals::displayableVersionOf("2.0.80.33", row.production),
                                                    internals::versionSuffixForChannel(row.channel)),
                  row.expected)
            << row.channel;
    }
    // A version with fewer than three parts is returned whole.
    EXPECT_EQ(internals::displayableVersionOf("2", true), "2");
}

TEST(WindowTitleTest, ThePrefixComesFromTheEnvironmentFile)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", ""},
        {R"({"environmentType": "development"})", "DEV "},
        {R"({"environmentType": "test"})", "TEST "},
        {R"({"environmentType": "preproduction"})", "PREPROD "},
    };
    for (const auto& row : rows) {
        const std::string& file = row.first;
        const std::string& expected = row.second;
        // The environment is read once per process: each row in a child of its own.
        const std::string prefix = service_library::testing_support::runInChild([&file] {
            const std::filesystem::path path(fundamentals::constants::environmentFilePath);
            std::filesystem::create_directories(path.parent_path());
            // The temporary stream closes at the end of this statement, so the text is on file
            // before the prefix is read.
            std::ofstream(path, std::ios::trunc) << file;
            // The brackets make an empty prefix arrive as "[]", which cannot be confused with a
            // child that returned nothing.
            const std::string result = "[" + internals::versionPrefixFromEnvironment() + "]";
            // Later cases of this process read the environment of their own.
            std::filesystem::remove(path);
            return result;
        });
        EXPECT_EQ(prefix, "[" + expected + "]") << file;
    }
}

class DatabaseProcedureTest : public ::testing::Test {
protected:
    DatabaseProcedureTest()
    {
        // Dialogs go to the log instead of the screen, so the test cannot block on one and can
        // count them.
        operating_system::DialogDisplayer::setCurrent(std::make_unique<operating_system::SuppressedDialogDisplayer>());
    }
    test_support::TemporaryDirectory m_folder;
};

TEST_F(DatabaseProcedureTest, OnlyAResetDatabaseShowsTheDialog)
{
    test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
    service_library::LogCapture log;
    EXPECT_EQ(runCreateOrUpgradeTolvanDbProcedure(), sql_fundamentals::DbInitializationResult::UpToDate);
    EXPECT_EQ(log.count("Suppressed dialog"), 0U);

    // Opening for both reading and writing keeps the existing content; writing alone would
    // truncate the file. The first 4096 bytes stay intact and the next 4096 are overwritten. The
    // inner scope closes the stream, so the damage is written out before the procedure opens the
    // database.
    const std::string path = product_storage::tolvan_db::tolvanDatabasePathFileName();
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        const std::string garbage(4096, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_EQ(runCreateOrUpgradeTolvanDbProcedure(), sql_fundamentals::DbInitializationResult::Recreated);
    EXPECT_EQ(log.count("Suppressed dialog 'QOV Tolvan - Error': There was a problem reading your local QOV Tolvan "
                        "database, and it had to be reset."),
              1U);
    // The log was not cleared between the runs, so this covers both: one dialog in total, and it
    // belongs to the reset.
    EXPECT_EQ(log.count("Suppressed dialog"), 1U);
}

}  // namespace
}  // namespace tolvan::ui
