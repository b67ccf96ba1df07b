#include "data_migration/TolvanMigrationPlan.h"
#include "data_migration/internals/ExtrasTemporaryFiles.h"
#include "data_migration/internals/LegacyClientSteps.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "data_migration/tests/SavedPreferences.h"
#include "fundamentals/Constants.h"
#include "preferences/PreferenceImpl.h"
#include "preferences/Preferences.h"
#include "preferences/StoragePolicies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using OldAppText = preferences::PreferenceImpl<std::string, preferences::legacy::AppStoragePolicy>;
using OldUserText = preferences::PreferenceImpl<std::string, preferences::legacy::UserStoragePolicy>;
using OldUserNumber = preferences::PreferenceImpl<unsigned int, preferences::legacy::UserStoragePolicy>;

// The step rewrites settings that the other tests of this process read: they are put back.
class LegacySettingsMigrationTest : public testing_support::MigrationStorageTest {
protected:
    ~LegacySettingsMigrationTest() override { m_savedPreferences.restore(); }

    void writeOldSettings(const std::string& extrasPath, const std::string& startingPage)
    {
        OldUserText().write("username", "old-name");
        OldUserText().write("userId", "77");
        OldUserText().write("language", "de-DE");
        OldUserNumber().write("disallowProblemReports", 1);
        OldUserNumber().write("inGameOverlayEnabled", 0);
        OldUserNumber().write("previewBuildsEnabled", 1);
        OldUserNumber().write("window.width", 800);
        OldAppText().write("extrasPath", extrasPath);
        OldAppText().write("downloadsPath", "/old/downloads");
        OldAppText().write("startingPage", startingPage);
    }

    testing_support::SavedPreferences m_savedPreferences;
};

TEST_F(LegacySettingsMigrationTest, OldSettingsAreTakenOverAndTheRetiredKeysRemoved)
{
    struct Case {
        const char* extras;
        const char* page;
        bool extrasTaken;
        const std::string& newPage;
    };
    for (const Case& testCase : std::vector<Case>{
             {"~/Downloads", "Library", false, fundamentals::constants::startupPageLibrary},
             {"/data/extras", "Continue previous session", true,
              fundamentals::constants::startupPageContinuePreviousSession},
             {"/data/extras", "library", true, fundamentals::constants::startupPageStore},
             {"", "", false, fundamentals::constants::startupPageStore},
         }) {
        writeOldSettings(testCase.extras, testCase.page);
        m_log.clear();

        runPre_1_2_Migration();

        preferences::Preferences& preferences = preferences::Preferences::Instance();
        EXPECT_EQ(preferences.username(), "old-name") << testCase.page;
        EXPECT_EQ(preferences.userId(), "77") << testCase.page;
        EXPECT_EQ(preferences.language().code(), "de-DE") << testCase.page;
        EXPECT_EQ(preferences.startingPage(), testCase.newPage) << testCase.page;
        EXPECT_EQ(preferences.extrasDirectoryPath().valueOr("") == "/data/extras", testCase.extrasTaken)
            << testCase.extras;
        EXPECT_NE(preferences.extrasDirectoryPath().valueOr(""), "~/Downloads") << testCase.extras;

        std::string text;
        unsigned int number = 0;
        EXPECT_FALSE(OldAppText().read("extrasPath", text)) << testCase.page;
        EXPECT_FALSE(OldAppText().read("downloadsPath", text)) << testCase.page;
        EXPECT_FALSE(OldUserText().read("language", text)) << testCase.page;
        EXPECT_FALSE(OldUserNumber().read("window.width", number)) << testCase.page;
        EXPECT_FALSE(OldUserNumber().read("disallowProblemReports", number)) << testCase.page;
        EXPECT_TRUE(OldUserText().read("username", text)) << testCase.page;
        EXPECT_EQ(m_log.count("Successfully finished pre-1.2 data migration."), 1u) << testCase.page;
    }
}

// The client's plan made with a job list source: its pre-1.2 step asks the factory once, right
// after the step began, and what the sources hold goes when the step ends, also when a later part
// of it fails (an old language code the language table lacks).
TEST_F(LegacySettingsMigrationTest, ThePlansExtrasSourcesLiveForTheStepOnly)
{
    struct Case {
        const char* language;
        bool fails;
    };
    for (const Case& testCase : std::vector<Case>{{"de-DE", false}, {"xx-XX", true}}) {
        writeOldSettings("", "Store");
        OldUserText().write("language", testCase.language);
        m_log.clear();
        int made = 0;
        std::weak_ptr<void> held;
        const TolvanMigrationPlan plan([&] {
            ++made;
            EXPECT_EQ(m_log.count("Starting pre-1.2 data migration."), 1u) << testCase.language;
            ExtrasDownloadSources sources;
            sources.pendingExtrasDownloads = [] {
                return fundamentals::Optional<std::vector<PendingExtrasDownload>>(std::vector<PendingExtrasDownload>());
            };
            auto resources = std::make_shared<int>(1);
            held = resources;
            sources.stepResources = resources;
            return sources;
        });
        ASSERT_EQ(plan.postDatabaseMigrators().size(), TolvanMigrationPlan().postDatabaseMigrators().size());
        const VersionMigration& step = plan.postDatabaseMigrators().front();
        ASSERT_EQ(step.version, fundamentals::Version("1.2.0"));
        EXPECT_EQ(made, 0) << "made when the step runs, not with the plan";

        if (testCase.fails) {
            EXPECT_ANY_THROW(step.migration()) << testCase.language;
        } else {
            EXPECT_NO_THROW(step.migration()) << testCase.language;
            EXPECT_EQ(m_log.count("no job list was supplied"), 0u);
            EXPECT_EQ(m_log.count("Successfully finished pre-1.2 data migration."), 1u);
        }
        EXPECT_EQ(made, 1) << testCase.language;
        EXPECT_TRUE(held.expired()) << testCase.language;
    }
}

}  // namespace

}  // namespace tolvan::data_migration::internals
