#include "client_core/LegacyExtrasMigration.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/tests/JobListTestSupport.h"
#include "data_migration/ApplicationMigrationPlan.h"
#include "data_migration/internals/ExtrasTemporaryFiles.h"
#include "data_migration/internals/LegacyClientSteps.h"
#include "data_migration/tests/SavedPreferences.h"
#include "file_system/Path.h"
#include "http/PlatformSetup.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/PreferenceImpl.h"
#include "preferences/Preferences.h"
#include "preferences/StoragePath.h"
#include "preferences/StoragePolicies.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/TemporaryDirectory.h"
#include "json/Object.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient::job_list_test {
namespace {

namespace migration = tolvan::data_migration::internals;
using tolvan::fundamentals::ProductId;
using tolvan::test_support::RecordedRequest;
using tolvan::test_support::ScriptedResponse;
using OldAppText = tolvan::preferences::PreferenceImpl<std::string, tolvan::preferences::legacy::AppStoragePolicy>;
using OldUserText = tolvan::preferences::PreferenceImpl<std::string, tolvan::preferences::legacy::UserStoragePolicy>;

// The store's details of 1601, the product of the stored extras job 1, with the slug when given.
std::string legacyExtrasDetailsAnswer(const std::string& slug)
{
    // An empty slug drops the key altogether instead of sending an empty value: "old_game" ends
    // the object with `, "slug": "old_game"}`, while "" ends it right after the images.
    return R"({"id": 1601, "title": "Old Game", "game_type": "game", "links": {"store": "/game/1601"}, )"
           R"("images": {"logo": "//images.example/1601.png"})" +
           (slug.empty() ? std::string() : R"(, "slug": ")" + slug + R"(")") + "}";
}

// A 1.x machine: a storage folder whose job list holds an install job and the extras download job
// 1 of product 1601, the extras folder set, the store stand-in answering 1601's details with the
// slug "old_game", and the old temporary files of that download in "<old downloads>/old_game".
// The pre-1.2 step rewrites preferences that other tests read: they are put back.
class LegacyExtrasMigrationTest : public testing::Test {
protected:
    // The initializer list runs before the body, so m_previousStorage takes the path that was set
    // before the next line replaces it.
    LegacyExtrasMigrationTest() : m_previousStorage(tolvan::preferences::StoragePath::storagePath())
    {
        tolvan::preferences::StoragePath::setStoragePath(m_storage.string());
        tolvan::http::loadSslCertificates(
            tolvan::file_system::Path(tolvan::test_support::HttpsStandIn::caCertificateFile()));
        const std::string remote = R"({"end_points": {"qov-api": ")" + m_store.host() + R"("}})";
        tolvan::preferences::ConfigurationProvider::initialize(
            tolvan::json::Object(*Poco::JSON::Parser().parse(remote).extract<Poco::JSON::Object::Ptr>()),
            tolvan::preferences::EndpointOverrides::Disabled);
        answerDetails(200, legacyExtrasDetailsAnswer("old_game"));
        writeJobList();
        tolvan::preferences::Preferences::Instance().setExtrasDirectoryPath(m_extras);
        std::filesystem::create_directories(m_oldDownloads.string() + "/old_game");
        std::ofstream(m_oldDownloads.string() + "/old_game/manual.pdf.part") << "partial";
    }
    ~LegacyExtrasMigrationTest() override
    {
        m_store.stop();
        tolvan::preferences::ConfigurationProvider::initialize(tolvan::fundamentals::nullOpt,
                                                               tolvan::preferences::EndpointOverrides::Disabled);
        m_savedPreferences.restore();
        tolvan::preferences::StoragePath::setStoragePath(m_previousStorage);
    }

    void answerDetails(int status, std::string body)
    {
        // The handler runs later, when a request comes in, so it holds copies of status and body.
        // The table of failing cases calls this again for the same path to change the answer.
        m_store.on("/v1/games/1601",
                   [status, body](const RecordedRequest&) { return ScriptedResponse::json(status, body); });
    }

    void writeJobList()
    {
        // The store is shut down again after writing, so the code under test starts it itself and
        // reads the list from disk. The check is an EXPECT so that a failed write still reaches
        // Shutdown().
        StorageDBSerializer::Start();
        EXPECT_TRUE(
            StorageDBSerializer::SerializeJobList(liveJobs({installData(2, m_storage.string()), extrasData(1)})));
        StorageDBSerializer::Shutdown();
    }

    // The 1.x settings the pre-1.2 step reads; it removes the downloads folder each time.
    void writeOldSettings(const std::string& language)
    {
        OldAppText().write("downloadsPath", m_oldDownloads.string());
        OldAppText().write("storagePath", m_storage.string());
        OldUserText().write("language", language);
    }

    std::string oldTemporaryFile() const { return m_oldDownloads.string() + "/old_game/manual.pdf.part"; }

    // Where the extras download of 1601 keeps its temporary files now.
    std::string newTemporaryFolder() const
    {
        // The expected folder comes from the function that determines a download's paths, given
        // just the id, language and slug, so the tests compare with its result and not with a
        // spelled-out path. The second path of the pair is the temporary folder.
        tolvan::website_data_legacy::ProductDetails details(ProductId("1601"), english(),
                                                            std::chrono::system_clock::now());
        details.slug = "old_game";
        return determinePathsForExtrasDownload(ProductId("1601"), details).value().second;
    }

    std::string movedLine() const
    {
        return "Pre 1.2 migration: Moving temporary files from '" + m_oldDownloads.string() + "/old_game' to '" +
               newTemporaryFolder() + "' in job '1'";
    }

    tolvan::test_support::TemporaryDirectory m_storage;
    tolvan::test_support::TemporaryDirectory m_oldDownloads;
    tolvan::test_support::HttpsStandIn m_store;
    tolvan::service_library::LogCapture m_log;
    // Built from m_storage, so it must stay declared after it: members are initialized in the
    // order of declaration.
    const std::string m_extras = m_storage.string() + "/Extras";
    const std::string m_previousStorage;
    tolvan::data_migration::testing_support::SavedPreferences m_savedPreferences;
};

// The plan the executable migrates with: its pre-1.2 step reads the stored job list and moves the
// extras download's old temporary files to the folder the download uses now.
TEST_F(LegacyExtrasMigrationTest, TheClientsPlanMovesTheOldTemporaryFilesOfAnExtrasDownload)
{
    writeOldSettings("en-US");
    const std::unique_ptr<tolvan::data_migration::ApplicationMigrationPlan> plan = makeClientMigrationPlan();
    // An ASSERT, because front() on an empty list would be undefined.
    ASSERT_FALSE(plan->postDatabaseMigrators().empty());
    const tolvan::data_migration::VersionMigration& step = plan->postDatabaseMigrators().front();
    ASSERT_EQ(step.version, tolvan::fundamentals::Version("1.2.0"));

    step.migration();

    EXPECT_EQ(m_log.count(movedLine()), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(newTemporaryFolder() + "/manual.pdf.part"));
    EXPECT_FALSE(std::filesystem::exists(oldTemporaryFile()));
    // One request for two stored jobs: details are fetched for the extras job alone.
    EXPECT_EQ(m_store.hits("/v1/games/1601"), 1u);
    EXPECT_EQ(m_log.count("Successfully finished pre-1.2 data migration."), 1u);
    // The install job of the list is no extras download.
    EXPECT_EQ(m_log.count("in job '2'"), 0u);
}

// Each case breaks one thing the move depends on and expects its own log line, no move, and the
// old file still in place. That file is written once, by the fixture, so a case that moved it
// would make the following ones fail too.
TEST_F(LegacyExtrasMigrationTest, AJobWhoseNewPlaceCannotBeMadeOutKeepsItsFiles)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool jobListStored;
        std::string logged;
    };
    // In the third case the slug "../old_game" would climb from the extras folder to its parent.
    // The last case has good details, so just the absent list can stop the move.
    const std::vector<Case> cases = {
        {"details not found", 404, "{}", true, "Pre 1.2 migration: Product details couldn't be retrieved in job '1'"},
        {"details without slug", 200, legacyExtrasDetailsAnswer(""), true,
         "Pre 1.2 migration: Product details don't contain 'slug' in job '1'"},
        {"a slug leading out of the extras folder", 200, legacyExtrasDetailsAnswer("../old_game"), true,
         "Pre 1.2 migration: New extras downloads path couldn't be determined for job '1'"},
        {"no job list", 200, legacyExtrasDetailsAnswer("old_game"), false,
         "Pre 1.2 migration: Could not de-serialize jobs list; unable to migrate temporary download files"},
    };
    for (const Case& testCase : cases) {
        answerDetails(testCase.status, testCase.body);
        // The fixture has already stored a list, so it is removed first; otherwise the case
        // without one would still find it.
        std::filesystem::remove(StorageDBSerializer::JobListPath());
        if (testCase.jobListStored) {
            writeJobList();
        }
        m_log.clear();

        migration::moveOldExtrasTemporaryFiles(legacyExtrasDownloadSources(), m_oldDownloads.string());

        EXPECT_EQ(m_log.count(testCase.logged), 1u) << testCase.name;
        // Counts the common start of the message, so a move to any folder and for any job would
        // show.
        EXPECT_EQ(m_log.count("Pre 1.2 migration: Moving temporary files"), 0u) << testCase.name;
        EXPECT_TRUE(std::filesystem::is_regular_file(oldTemporaryFile())) << testCase.name;
    }
}

// The job list's store is shut down once the step ends, after the files moved, also when a later
// part of the step fails (an old language code the language table lacks).
TEST_F(LegacyExtrasMigrationTest, TheStoreIsShutDownWhenTheStepEndsHoweverItEnds)
{
    struct Case {
        const char* language;
        bool fails;
    };
    for (const Case& testCase : std::vector<Case>{{"xx-XX", true}, {"en-US", false}}) {
        writeOldSettings(testCase.language);
        // An earlier round has moved the file away, so folder and file are made again.
        std::filesystem::create_directories(m_oldDownloads.string() + "/old_game");
        std::ofstream(oldTemporaryFile()) << "partial";
        // Without this, the file moved in the first round would satisfy the last check of the
        // second even if nothing moved.
        std::filesystem::remove_all(newTemporaryFolder());
        m_log.clear();
        int starts = 0;
        int shutdowns = 0;
        bool movedBeforeShutdown = false;
        const LegacyJobListStore store{[&starts] {
                                           ++starts;
                                           StorageDBSerializer::Start();
                                       },
                                       [&] {
                                           ++shutdowns;
                                           // Looks at the log at the moment of the shutdown: the
                                           // line of the move must be there already, which a check
                                           // after the run could not tell. The log is cleared in
                                           // each round, so the count is 1 and not 2 in the
                                           // second.
                                           movedBeforeShutdown = m_log.count(movedLine()) == 1;
                                           StorageDBSerializer::Shutdown();
                                       }};
        const auto run = [&store] {
            // The sources are made by a callback the step calls, so the store's start and shutdown
            // both fall within the run and are counted even when it throws.
            migration::runPre_1_2_MigrationWith([&store] { return legacyExtrasDownloadSources(store); });
        };

        if (testCase.fails) {
            EXPECT_ANY_THROW(run()) << testCase.language;
        } else {
            EXPECT_NO_THROW(run()) << testCase.language;
        }
        EXPECT_EQ(starts, 1) << testCase.language;
        EXPECT_EQ(shutdowns, 1) << testCase.language;
        // Holds for "xx-XX" as well, which shows that the failure comes after the move and does
        // not undo it.
        EXPECT_TRUE(movedBeforeShutdown) << testCase.language;
        EXPECT_TRUE(std::filesystem::is_regular_file(newTemporaryFolder() + "/manual.pdf.part")) << testCase.language;
    }
}

}  // namespace
}  // namespace TolvanClient::job_list_test
