/*
 * Exercises the settings steps one by one, each test putting a preference, a stored key or a
 * folder into its old state, calling the step and checking both the result and the log.
 * Preferences and the user file outlive a single test, so each test first writes the values it
 * depends on. Steps meant for another platform are checked for how they decline: some throw,
 * another only logs.
 */
#include "data_migration/internals/SettingsSteps.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StoreType.h"
#include "preferences/PreferenceFile.h"
#include "preferences/Preferences.h"
#include "preferences/SettingsDataKeys.h"
#include "preferences/StoragePolicies.h"
#include "service_library/LogCapture.h"

#include <QTime>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using SettingsStepUserFile = preferences::PreferenceFile<std::string, preferences::LocalStoragePolicy>;

// Reads a key straight from the user file, past the Preferences object. The read leaves the text
// untouched when the key is missing, so "<absent>" coming back means that there is no such key.
std::string storedUserText(const std::string& key)
{
    std::string value = "<absent>";
    SettingsStepUserFile().read(key, value);
    return value;
}

// The test framework builds a new fixture for each test, so every test begins with its own log
// capture; loops inside a test have to clear it themselves.
class SettingsStepsTest : public ::testing::Test {
protected:
    service_library::LogCapture m_log;
};

TEST_F(SettingsStepsTest, OnlyTheRetiredStartingPagesGoBackToTheDefault)
{
    struct Case {
        const char* page;
        const char* after;
        const char* line;
    };
    // The match is exact and case-sensitive: "home" is reset to "discover_view", while "Home"
    // stays as it is and is logged as unchanged.
    for (const Case& testCase : std::vector<Case>{
             {"home", "discover_view", "Resetting the starting page value (home) to the default (discover_view)."},
             {"recent_view", "discover_view",
              "Resetting the starting page value (recent_view) to the default (discover_view)."},
             {"Home", "Home", "Starting page value (Home) should not be changed. Leaving as-is."},
             {"library", "library", "Starting page value (library) should not be changed. Leaving as-is."},
         }) {
        preferences::Preferences::Instance().setStartingPage(testCase.page);
        // Cleared after the setter and before the step, so the count of one below covers this case
        // alone.
        m_log.clear();

        resetStartupPageToDefaultIfNeeded();

        EXPECT_EQ(preferences::Preferences::Instance().startingPage(), testCase.after) << testCase.page;
        EXPECT_EQ(m_log.count(testCase.line), 1u) << testCase.page;
    }
}

TEST_F(SettingsStepsTest, TheRetiredStoreBecomesTheQovcorpStore)
{
    struct Case {
        const char* stored;
        const char* after;
        bool migrated;
    };
    // Only "qovTolvan" is rewritten. "none" and the already current "qovCom" must pass through
    // without the migration message, which also makes a second run harmless.
    for (const Case& testCase : std::vector<Case>{
             {"qovTolvan", "qovCom", true},
             {"none", "none", false},
             {"qovCom", "qovCom", false},
         }) {
        SettingsStepUserFile().write(preferences::settings_data_keys::storeKey, testCase.stored);
        m_log.clear();

        migrateStorePreference();

        EXPECT_EQ(storedUserText(preferences::settings_data_keys::storeKey), testCase.after) << testCase.stored;
        EXPECT_EQ(m_log.count("Migrated store preference to Qovcorp store."), testCase.migrated ? 1u : 0u)
            << testCase.stored;
        EXPECT_FALSE(m_log.contains("Failed to change value for store setting")) << testCase.stored;
    }
}

TEST_F(SettingsStepsTest, TheEmailKeyIsRemovedAndAMissingOneIsOnlyLogged)
{
    SettingsStepUserFile().write("email", "someone@example.invalid");

    removeEmailFromConfigJson();

    EXPECT_EQ(storedUserText("email"), "<absent>");
    EXPECT_FALSE(m_log.contains("Failed to remove email: "));

    // The key is gone by now, so the second call takes the failing path: the error is logged once
    // and must not leave the step.
    m_log.clear();
    EXPECT_NO_THROW(removeEmailFromConfigJson());
    EXPECT_EQ(m_log.count("Failed to remove email: "), 1u);
}

TEST_F(SettingsStepsTest, ABadStopTimeResetsBothScheduleTimes)
{
    preferences::Preferences& preferences = preferences::Preferences::Instance();
    // A valid start time is set on purpose, to show that one unreadable time discards both.
    preferences.setBandwidthLimitScheduleStart(QTime(7, 30));
    // An invalid time is stored as a text that no longer reads as a time.
    preferences.setBandwidthLimitScheduleStop(QTime());

    fixBandwidthLimitSchedule();

    EXPECT_EQ(m_log.count("Bandwidth limit schedule failed parsing: "), 1u);
    EXPECT_EQ(m_log.count("Bandwidth limit schedule times were reset."), 1u);
    // 7:30 was readable, yet it must be gone as well, because the two times are reset as a pair.
    EXPECT_NE(preferences.bandwidthLimitScheduleStart(), QTime(7, 30));
    EXPECT_NO_THROW(static_cast<void>(preferences.bandwidthLimitScheduleStop()));

    // A second run proves that the reset stored times which can be read again: it now reports a
    // successful parse.
    m_log.clear();
    fixBandwidthLimitSchedule();
    EXPECT_EQ(m_log.count("Bandwidth limit schedule was parsed successfully."), 1u);
}

TEST_F(SettingsStepsTest, WindowsOnlyStepsRefuseToRunHere)
{
    struct Case {
        void (*step)();
        const char* message;
    };
    for (const Case& testCase : std::vector<Case>{
             {&renameAutorunKey, "renameAutorunKey should only be used on Windows."},
             {&removeOldUpdaterDirs, "removeOldUpdaterDirs should not be called on current platform"},
         }) {
        // Reaching ADD_FAILURE means that the step returned normally. It does not throw, so the
        // loop goes on to the next step, and an exception of another type is not caught here and
        // fails the test.
        try {
            testCase.step();
            ADD_FAILURE() << testCase.message;
        } catch (const error_handling::TracedError& error) {
            // Searched for as a part of the text, so the error may carry more than the message
            // itself.
            EXPECT_NE(std::string(error.what()).find(testCase.message), std::string::npos) << error.what();
        }
    }
}

TEST_F(SettingsStepsTest, OnlyOldPluginFoldersAreRemoved)
{
    const std::filesystem::path root = fundamentals::constants::pluginsUserRootPath;
    for (const char* name : {"TolvanPluginSteam", "TolvanPluginOrigin", "steam_1"}) {
        // The inner "bin" folder makes each plug-in folder non-empty, so a removal that handles
        // only empty folders would not pass.
        std::filesystem::create_directories(root / name / "bin");
    }

    removeOldPlugins();

    EXPECT_FALSE(std::filesystem::exists(root / "TolvanPluginSteam"));
    EXPECT_FALSE(std::filesystem::exists(root / "TolvanPluginOrigin"));
    EXPECT_TRUE(std::filesystem::exists(root / "steam_1" / "bin"));
    // The folder that survives is removed by hand, since this fixture does not clean the plug-in
    // root for the tests that follow.
    std::filesystem::remove_all(root / "steam_1");
}

TEST_F(SettingsStepsTest, LoginItemsOnlyLogHere)
{
    removeSharedListEntries();

    // The total is checked along with the message, so any further line from the step would fail
    // the test.
    EXPECT_EQ(m_log.lines().size(), 1u);
    EXPECT_EQ(m_log.count("Removing shared list entries in the login items."), 1u);
}

}  // namespace

}  // namespace tolvan::data_migration::internals
