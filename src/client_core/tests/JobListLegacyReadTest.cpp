/*
 * Reads, refuses to write and deletes job lists stored in schemas 5, 6 and 7 through the
 * serializer for each version. Most tests loop over the versions: they write a fresh legacy file,
 * run one serializer call and compare the jobs and the log with what that version should give.
 * What a product sync job turns into depends on the file and also on product records in the main
 * database, so several tests change those records first. A log capture is created after the file
 * is written and before the call under test, so it holds that call's messages. The later tests pin
 * down how far a failure reaches: one job, the whole read, or a rolled-back delete.
 */
#include "client_core/tests/JobListLegacyTestSupport.h"

#include "service_library/LogCapture.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace TolvanClient::job_list_test {
namespace {

using tolvan::scheduling::ProductOperationPhase;

// Binary mode keeps the bytes as they are on disk, so two results can be compared for an exact
// match. A file that can't be opened gives an empty string.
std::string legacyFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Versions 6 and 7 share their reader's log texts while 5 has its own, which is why many
// expectations below branch on version 5 alone.
const std::vector<unsigned int> legacyVersions = {5, 6, 7};

TEST_F(LegacyJobListTest, JobsComeBackInListOrderAndUnknownTypesAreSkipped)
{
    for (const unsigned int version : legacyVersions) {
        SCOPED_TRACE(version);
        // The rows are inserted in id order but their third value sorts them as 11 (1), 12 (3), 10
        // (5). Job 12 has the unknown type 7 and drops out, which leaves 11 before 10.
        writeLegacyList(version, withRows(withRows({"INSERT INTO Jobs VALUES (10, 0, 5), (11, 2, 1), (12, 7, 3)"},
                                                   legacySyncJobRows(version, {})),
                                          legacyExtrasJobRows(version, 11)));
        const tolvan::service_library::LogCapture capture;

        const auto jobs = readLegacy(version);

        ASSERT_EQ(idsOf(jobs), (std::vector<std::uint32_t>{11, 10})) << testing::PrintToString(capture.lines());
        EXPECT_TRUE(capture.contains(version == 5 ? "Unknown jobtype 7 during deserialization; skipping job with id 12"
                                                  : "Unknown job-type 7 during deserialization in legacy format; "
                                                    "skipping job with id 12"));
        const auto& extras = dynamic_cast<const ExtrasDownloadJobData&>(*jobs[0]);
        // The expected order is not alphabetical, so a reader that sorted the file names would
        // fail here.
        EXPECT_EQ(extras.files(), (std::vector<std::string>{"f3", "f1", "f2"}));
        EXPECT_EQ(extras.parentGameReleaseKey().str(), "qov_20");
        EXPECT_EQ(extras.productId().str(), "20");
        EXPECT_EQ(extras.dlcId().str(), "21");
        EXPECT_EQ(extras.extrasId().goodyId(), "goody-5");
        EXPECT_EQ(extras.downloadTitle(), "Manual");
        EXPECT_EQ(extras.language().code(), "en-US");
        EXPECT_EQ(extras.phase(), ProductOperationPhase::None);
        // Schema 5 gives an extras job no progress, so its tracker equals a default one. Later
        // schemas restore the size 700 and the progress 52.
        EXPECT_EQ(extras.jobRecentProgressTracker(),
                  version == 5 ? JobRecentProgressTracker() : trackerOf(700, {52, 0, 0, 0}));

        const auto& update = dynamic_cast<const UpdateProductJobData&>(*jobs[1]);
        EXPECT_EQ(update.gameName(), "Some Game");
        EXPECT_EQ(update.productId().str(), "20");
        EXPECT_EQ(update.buildIdentification().dlcs, productIds({"101", "102"}));
        EXPECT_EQ(update.buildId(), tolvan::fundamentals::Optional<unsigned long long>(5117ULL));
        EXPECT_EQ(update.buildIdentification().branch, tolvan::fundamentals::Optional<std::string>("beta"));
        EXPECT_EQ(update.buildIdentification().language.code(), "en-US");
        EXPECT_FALSE(update.isVerifying());
        EXPECT_EQ(update.phase(), ProductOperationPhase::None);
        // The same stored row gives three results: zeros from schema 5, size 9000 with progress 37
        // from schema 6, and the additional overall progress 12 from schema 7.
        EXPECT_EQ(update.jobRecentProgressTracker(),
                  version == 5 ? trackerOf(0, {0, 0, 0, 0}) : trackerOf(9000, {37, 0, 0, version == 7 ? 12.0F : 0.0F}));
    }
}

TEST_F(LegacyJobListTest, AnEmptyListReadsAsNoJobs)
{
    for (const unsigned int version : legacyVersions) {
        SCOPED_TRACE(version);
        writeLegacyList(version, {});
        // Job 3 is put in beforehand, so the test would notice both a cleared list and an
        // unexpected extra job. The call has to return true, as an empty list is not a failure.
        std::vector<std::shared_ptr<JobData>> jobs = {updateData(3)};
        Poco::Data::Session session("SQLite", jobsFile());
        // The list is appended to, never cleared first.
        EXPECT_TRUE(legacySerializer(version)->deserializeJobList(session, jobs));
        EXPECT_EQ(idsOf(jobs), std::vector<std::uint32_t>{3});
    }
}

// Pairs a stored product state with the job expected from it. The verifying flag is compared for
// updates alone, so its value in the install cases has no effect.
struct ProductStateCase {
    ProductOperationState operation;
    ProductInstallationState installation;
    bool install;
    bool verifying;
};

TEST_F(LegacyJobListTest, TheStoredStateMakesAProductSyncAnInstallOrAnUpdate)
{
    // Installing gives an install even when the product is recorded as Installed, and so does
    // Nothing when no installation exists. Repairing and Updating on an installed product both
    // give an update, and they differ in the verifying flag.
    const std::vector<ProductStateCase> cases = {
        {ProductOperationState::Installing, ProductInstallationState::Installed, true, false},
        {ProductOperationState::Nothing, ProductInstallationState::None, true, false},
        {ProductOperationState::Repairing, ProductInstallationState::Installed, false, true},
        {ProductOperationState::Updating, ProductInstallationState::Installed, false, false},
    };
    for (const ProductStateCase& stored : cases) {
        // The state belongs to the main database and not to the job list, so it is stored once per
        // case and serves all three versions.
        legacyStoreState("20", stored.installation, stored.operation);
        for (const unsigned int version : legacyVersions) {
            SCOPED_TRACE(testing::Message()
                         << "version " << version << ", operation " << static_cast<int>(stored.operation));
            writeLegacyList(version, withRows({"INSERT INTO Jobs VALUES (10, 0, 0)"}, legacySyncJobRows(version, {})));

            const auto jobs = readLegacy(version);

            ASSERT_EQ(idsOf(jobs), std::vector<std::uint32_t>{10});
            if (stored.install) {
                // The pointer form of dynamic_cast yields null for the wrong job type, so the
                // assertion reports it and the test stops before the pointer is used.
                const auto* install = dynamic_cast<const InstallProductJobData*>(jobs[0].get());
                ASSERT_NE(install, nullptr);
                EXPECT_EQ(install->productId().str(), "20");
                EXPECT_EQ(install->gameName(), "Some Game");
                // An install takes its DLCs from where the operation was heading, not from the
                // revisions.
                EXPECT_EQ(install->dlcs(), productIds({"301"}));
                EXPECT_EQ(install->language().code(), "en-US");
                EXPECT_EQ(install->branch(), tolvan::fundamentals::Optional<std::string>("beta"));
                EXPECT_EQ(install->installationPrefix().toString(), "/Games/");
                EXPECT_EQ(install->phase(), ProductOperationPhase::None);
            } else {
                const auto* update = dynamic_cast<const UpdateProductJobData*>(jobs[0].get());
                ASSERT_NE(update, nullptr);
                EXPECT_EQ(update->isVerifying(), stored.verifying);
                EXPECT_EQ(update->buildIdentification().dlcs, productIds({"101", "102"}));
                EXPECT_EQ(update->phase(), ProductOperationPhase::None);
            }
        }
    }
}

struct PrefixCase {
    std::string installationPath;
    std::string prefix;
};

TEST_F(LegacyJobListTest, TheInstallationPrefixIsTheFolderHoldingTheGamesFolder)
{
    legacyStoreState("20", ProductInstallationState::None, ProductOperationState::Installing);
    // The prefix is the path up to and including its last slash. "/Games/Some Game" is cut to
    // "/Games/", while "/Games/Some Game/" already ends in a slash and stays whole.
    const std::vector<PrefixCase> cases = {{"/Games/Some Game", "/Games/"}, {"/Games/Some Game/", "/Games/Some Game/"}};
    for (const PrefixCase& path : cases) {
        SCOPED_TRACE(path.installationPath);
        // The path comes from the product's stored target and not from the job row, so each case
        // replaces the target and then writes the same list again.
        legacyStoreTarget("20", path.installationPath);
        writeLegacyList(6, withRows({"INSERT INTO Jobs VALUES (10, 0, 0)"}, legacySyncJobRows(6, {})));

        const auto jobs = readLegacy(6);

        ASSERT_EQ(jobs.size(), 1U);
        EXPECT_EQ(dynamic_cast<const InstallProductJobData&>(*jobs[0]).installationPrefix().toString(), path.prefix);
    }
}

// The strings are the column values put into the row and the booleans are what the job should
// report. The second pair is inverted: a disableAutoUpdate of "1" means autoUpdate is false.
struct FlagsCase {
    std::string desktopShortcut;
    std::string disableAutoUpdate;
    bool shortcut;
    bool autoUpdate;
};

TEST_F(LegacyJobListTest, LaterSchemasKeepTheirOwnFlagsAndSchemaFiveTakesTheInstalledSettings)
{
    legacyStoreState("20", ProductInstallationState::None, ProductOperationState::Installing);
    // Each case sets both columns to the same value. Since only one of them is inverted, the
    // expected booleans always differ, and a reader that mixed up the columns would fail.
    const std::vector<FlagsCase> cases = {{"1", "1", true, false}, {"0", "0", false, true}};
    for (const unsigned int version : {6U, 7U}) {
        for (const FlagsCase& flags : cases) {
            SCOPED_TRACE(testing::Message()
                         << "version " << version << ", disableAutoUpdate " << flags.disableAutoUpdate);
            LegacySyncRow row;
            row.desktopShortcut = flags.desktopShortcut;
            row.disableAutoUpdate = flags.disableAutoUpdate;
            writeLegacyList(version, withRows({"INSERT INTO Jobs VALUES (10, 0, 0)"}, legacySyncJobRows(version, row)));

            const auto jobs = readLegacy(version);

            ASSERT_EQ(jobs.size(), 1U);
            const auto& install = dynamic_cast<const InstallProductJobData&>(*jobs[0]);
            EXPECT_EQ(install.desktopShortcut(), flags.shortcut);
            EXPECT_EQ(install.autoUpdateEnabled(), flags.autoUpdate);
        }
    }
    // Schema 5 has no such columns: the installed record's settings are carried unchanged.
    for (const bool setting : {true, false}) {
        SCOPED_TRACE(setting);
        // Each setting gets its own product id, 30 or 31, so the records of one round can't affect
        // the other.
        const std::string product = setting ? "30" : "31";
        legacyStoreState(product, ProductInstallationState::None, ProductOperationState::Installing);
        legacyStoreTarget(product, "/Games/Game " + product, {});
        // The two settings are stored as opposites, so swapping auto-update and desktop shortcut
        // anywhere on the way would show up in the checks below.
        legacyStoreInstalled(product, setting, !setting);
        // The installed products are reset so that the schema 5 reader sees the record just
        // stored.
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        LegacySyncRow row;
        // Row values are written as SQL literals, so a text id brings its own quotes, as in '30'.
        row.gameId = "'" + product + "'";
        writeLegacyList(5, withRows({"INSERT INTO Jobs VALUES (10, 0, 0)"}, legacySyncJobRows(5, row)));

        const auto jobs = readLegacy(5);

        ASSERT_EQ(jobs.size(), 1U);
        const auto& install = dynamic_cast<const InstallProductJobData&>(*jobs[0]);
        EXPECT_EQ(install.autoUpdateEnabled(), setting);
        EXPECT_EQ(install.desktopShortcut(), !setting);
        EXPECT_EQ(install.jobRecentProgressTracker(), trackerOf(0, {0, 0, 0, 0}));
    }
}

TEST_F(LegacyJobListTest, SchemaSevenAddsTheOverallProgressAndIgnoresTheImportFlag)
{
    std::vector<JobRecentProgressTracker> trackers;
    // The import flag is the one value that changes between the two rounds, and the expectations
    // are the same for both.
    for (const char* importing : {"0", "1"}) {
        SCOPED_TRACE(importing);
        LegacySyncRow row;
        row.downloadProgress = "40";
        // NULL in the size and overall progress columns has to read as 0 and must not fail the
        // job. Only the download progress of 40 is left in the expected tracker.
        row.overallDownloadProgress = "NULL";
        row.downloadSize = "NULL";
        row.selectedBranch = "NULL";
        row.isImporting = importing;
        writeLegacyList(7, withRows({"INSERT INTO Jobs VALUES (10, 0, 0)"}, legacySyncJobRows(7, row)));

        const auto jobs = readLegacy(7);

        ASSERT_EQ(jobs.size(), 1U);
        const auto& update = dynamic_cast<const UpdateProductJobData&>(*jobs[0]);
        EXPECT_EQ(update.jobRecentProgressTracker(), trackerOf(0, {40, 0, 0, 0}));
        // A NULL branch becomes an empty optional and not an optional that holds an empty string.
        EXPECT_FALSE(update.buildIdentification().branch);
        EXPECT_EQ(update.buildIdentification().dlcs, productIds({"101", "102"}));
    }
}

TEST_F(LegacyJobListTest, AJobThatCannotBeConvertedIsSkippedAndTheOthersGoOn)
{
    // 20 has no revision rows, 25 has no stored state, 26 is not installed, and the extras job
    // names a language no client knows; only 15 can be converted.
    legacyStoreTarget("25", "/Games/Other");
    legacyStoreInstalled("25", true, false);
    legacyStoreState("26", ProductInstallationState::Installed, ProductOperationState::Updating);
    legacyStoreTarget("26", "/Games/Third");
    tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    LegacySyncRow noRevisions;
    // Without revision rows the reader's query finds 0 results, so job 10 is given up although its
    // main row is present.
    noRevisions.revisions = {};
    LegacySyncRow noState;
    noState.jobId = 13;
    noState.gameId = "'25'";
    LegacySyncRow notInstalled;
    notInstalled.jobId = 16;
    notInstalled.gameId = "'26'";
    LegacySyncRow good;
    good.jobId = 15;
    for (const unsigned int version : legacyVersions) {
        SCOPED_TRACE(version);
        // The one good job, 15, stands behind three failing ones in list order, so it is reached
        // only if each failure is contained. Job 16 follows it and depends on the version.
        auto rows = withRows({"INSERT INTO Jobs VALUES (10, 0, 0), (13, 0, 1), (14, 2, 2), (15, 0, 3), (16, 0, 4)"},
                             legacySyncJobRows(version, noRevisions));
        rows = withRows(rows, legacySyncJobRows(version, noState));
        rows = withRows(rows, legacySyncJobRows(version, notInstalled));
        rows = withRows(rows, legacySyncJobRows(version, good));
        writeLegacyList(version, withRows(rows, legacyExtrasJobRows(version, 14, "xx-XX")));
        const tolvan::service_library::LogCapture capture;

        const auto jobs = readLegacy(version);

        const std::string reader = version == 5 ? "ProductSyncJobSerializer" : "LegacyProductSyncJobSerializer";
        const std::string failed = version == 5 ? "Failed to deserialize job of type {} during deserialization; "
                                                  "skipping job with id "
                                                : "Failed to deserialize job of type {} during deserializationin "
                                                  "legacy format; skipping job with id ";
        // Puts the job type in place of the {} and appends the id, so ("2", "14") gives the
        // message for type 2 that ends in 14. It captures failed by reference and is used only
        // within the same loop round.
        const auto failedText = [&failed](const std::string& type, const std::string& id) {
            std::string text = failed;
            text.replace(text.find("{}"), 2, type);
            return text + id;
        };
        // Only schema 5 needs the installed record.
        const std::vector<std::uint32_t> converted =
            version == 5 ? std::vector<std::uint32_t>{15} : std::vector<std::uint32_t>{15, 16};
        EXPECT_EQ(idsOf(jobs), converted) << testing::PrintToString(capture.lines());
        EXPECT_TRUE(capture.contains(reader + "::deserializeJob for jobId: 10 ProductSyncJobs_Revisions query returned "
                                              "incorrect number of results (0); cannot deserialize"));
        EXPECT_TRUE(capture.contains(failedText("0", "10")));
        EXPECT_TRUE(capture.contains("Unable to read the state and modification target of product 25 for job 13"));
        EXPECT_TRUE(capture.contains(failedText("0", "13")));
        EXPECT_TRUE(capture.contains(failedText("2", "14") + ": The language code 'xx-XX' is not known."))
            << testing::PrintToString(capture.lines());
        // Comparing with the version check tests both directions: the message must appear for
        // schema 5 and must be absent for 6 and 7.
        EXPECT_EQ(capture.contains("Unable to schedule Install or Update Job in deserializeJob version 5 - product 26 "
                                   "not found"),
                  version == 5);
        EXPECT_EQ(capture.contains(failedText("0", "16")), version == 5);
    }
}

TEST_F(LegacyJobListTest, AMissingRowIsSkippedWithTheCountOfRowsFound)
{
    for (const unsigned int version : legacyVersions) {
        SCOPED_TRACE(version);
        // Jobs 10 and 11 are listed in Jobs but get no detail row of their own. Job 12 gets its
        // extras rows, and job 15 is complete and shows that reading goes on to the end.
        auto rows = withRows({"INSERT INTO Jobs VALUES (10, 0, 0), (11, 2, 1), (12, 2, 2), (15, 0, 3)"},
                             legacyExtrasJobRows(version, 12));
        // With its file rows deleted, job 12 still passes the first query and fails at the second,
        // so the separate message about files is reached.
        rows.push_back("DELETE FROM ExtrasDownloadJobs_Files WHERE jobId = 12");
        LegacySyncRow good;
        good.jobId = 15;
        writeLegacyList(version, withRows(rows, legacySyncJobRows(version, good)));
        const tolvan::service_library::LogCapture capture;

        const auto jobs = readLegacy(version);

        EXPECT_EQ(idsOf(jobs), std::vector<std::uint32_t>{15});
        const std::string reader = version == 5 ? "ProductSyncJobSerializer" : "LegacyProductSyncJobSerializer";
        EXPECT_TRUE(capture.contains(reader + "::deserializeJob for jobId: 10 ProductSyncJobs query returned "
                                              "incorrect number of results (0); cannot deserialize"));
        EXPECT_TRUE(capture.contains("ExtrasDownloadJobSerializer::deserializeJob for jobId: 11 ExtrasDownloadJobs "
                                     "query returned incorrect number of results (0); cannot deserialize"));
        EXPECT_TRUE(capture.contains("ExtrasDownloadJobSerializer::deserializeJob for jobId: 12 ExtraDownload Job "
                                     "Files query returned incorrect number of files (0); cannot deserialize"));
    }
}

TEST_F(LegacyJobListTest, AMissingTableFailsTheWholeRead)
{
    for (const unsigned int version : legacyVersions) {
        SCOPED_TRACE(version);
        // A missing row costs one job, but a missing table makes the query itself fail and ends
        // the read. Extras job 11 has order 0 and is read before job 10 touches the dropped table.
        writeLegacyList(version,
                        withRows({"INSERT INTO Jobs VALUES (11, 2, 0), (10, 0, 1)", "DROP TABLE ProductSyncJobs"},
                                 legacyExtrasJobRows(version, 11)));
        const tolvan::service_library::LogCapture capture;

        const auto jobs = readLegacy(version, false);

        EXPECT_TRUE(capture.contains("deserializeJobList failed"));
        // What was read before the failure stays appended.
        EXPECT_EQ(idsOf(jobs), std::vector<std::uint32_t>{11});
    }
}

TEST_F(LegacyJobListTest, NothingIsEverWrittenInTheOldSchemas)
{
    for (const unsigned int version : legacyVersions) {
        SCOPED_TRACE(version);
        writeLegacyList(version, withRows({"INSERT INTO Jobs VALUES (10, 0, 0)"}, legacySyncJobRows(version, {})));
        // The bytes are taken before the serializer is used, so any later write to the file would
        // show in the final comparison.
        const std::string before = legacyFileBytes(jobsFile());
        const auto serializer = legacySerializer(version);
        Poco::Data::Session session("SQLite", jobsFile());
        // Schemas 6 and 7 both report themselves as version 6 in these messages.
        const std::string shown = version == 5 ? "5" : "6";
        // Another exception type is not caught here and fails the test, and so does a call that
        // returns, through ADD_FAILURE.
        try {
            serializer->createEmptyJobList(session);
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "createEmptyJobList on legacy version " + shown + " invoked");
        }
        try {
            // The element type of the vector selects the overload: live jobs throw, while the
            // JobData list further down returns false and logs nothing.
            serializer->serializeJobList(session, std::vector<std::shared_ptr<Job>>{liveJob(*updateData(3))});
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "serializeJobList on legacy version " + shown + " invoked");
        }
        const tolvan::service_library::LogCapture capture;
        EXPECT_FALSE(
            serializer->serializeJobList(session, std::vector<std::shared_ptr<JobData>>{updateData(3), extrasData(4)}));
        EXPECT_TRUE(capture.lines().empty()) << testing::PrintToString(capture.lines());
        // The session is closed first, so the file is compared after the serializer's connection
        // has let go of it.
        session.close();
        EXPECT_EQ(legacyFileBytes(jobsFile()), before);
    }
}

TEST_F(LegacyJobListTest, DeletingTheListDropsEveryOldTableEvenWhenOneIsMissing)
{
    for (const unsigned int version : legacyVersions) {
        SCOPED_TRACE(version);
        writeLegacyList(version, {"INSERT INTO Jobs VALUES (10, 0, 0)"}, version != 5);
        Poco::Data::Session session("SQLite", jobsFile());

        EXPECT_TRUE(legacySerializer(version)->deleteJobList(session));

        // DBInfo is the one table that has to survive the delete. The type filter leaves indexes
        // and other entries of sqlite_master out of the comparison.
        EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
                  std::vector<std::string>{"DBInfo"});
    }
}

TEST_F(LegacyJobListTest, AFailedDeleteRollsBackAndLeavesNoTransactionOpen)
{
    for (const unsigned int version : legacyVersions) {
        SCOPED_TRACE(version);
        // The last table dropped is a view by that name, which DROP TABLE refuses.
        writeLegacyList(version, {"INSERT INTO Jobs VALUES (10, 0, 0)", "DROP TABLE ExtrasDownloadJobs_Files",
                                  "CREATE VIEW ExtrasDownloadJobs_Files AS SELECT jobId, jobId AS fileId FROM Jobs"});
        Poco::Data::Session session("SQLite", jobsFile());
        const tolvan::service_library::LogCapture capture;

        EXPECT_FALSE(legacySerializer(version)->deleteJobList(session));

        EXPECT_TRUE(capture.contains("deleteJobList failed"));
        // SQLite reports nonzero while no explicit transaction is open, so this shows that the
        // failed delete ended the one it had started.
        EXPECT_NE(sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)), 0);
        // The failure comes at the last drop, after the other tables were already dropped. Finding
        // job 10 and the ProductSyncJobs table again shows that those earlier drops were undone.
        EXPECT_EQ(rows("SELECT jobId FROM Jobs"), std::vector<std::string>{"10"});
        EXPECT_EQ(rows("SELECT count(*) FROM sqlite_master WHERE name = 'ProductSyncJobs'"),
                  std::vector<std::string>{"1"});

        // Inside the caller's transaction only its own drops are undone; the caller decides.
        session << "BEGIN IMMEDIATE", Poco::Data::Keywords::now;
        session << "INSERT INTO Jobs VALUES (11, 2, 1)", Poco::Data::Keywords::now;
        EXPECT_FALSE(legacySerializer(version)->deleteJobList(session));
        // Zero means the caller's BEGIN is still in force. A full rollback inside deleteJobList
        // would have ended it, and the COMMIT below would then fail.
        EXPECT_EQ(sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)), 0);
        session << "COMMIT", Poco::Data::Keywords::now;
        // Job 11 was inserted before the failed delete and is still there after the commit, so
        // only the drops were undone and not the caller's own work.
        EXPECT_EQ(rows("SELECT jobId FROM Jobs ORDER BY jobId"), (std::vector<std::string>{"10", "11"}));
    }
}

}  // namespace
}  // namespace TolvanClient::job_list_test
