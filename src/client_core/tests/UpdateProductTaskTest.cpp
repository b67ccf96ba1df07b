/*
 * Runs real update tasks against builds served by the fixture and checks what they report, store
 * and leave on disk. A test installs build 5117, usually publishes 5118, makes a task with
 * makeTask and runs it; the task's signals fill the reports, which are read once run has returned.
 * Further checks read the database, the installed products, the files and the captured log. One
 * test stands apart and calls kindOfOperation directly, with no installation.
 */
#include "client_core/tasks/UpdateProductTask.h"
#include "client_core/tasks/InstallProductTask.h"

#include "content_system/InstalledFilesStore.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "test_support/FileContents.h"

#include "TasksTestSupport.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace TolvanClient::tasks_test {
namespace {

namespace fs = std::filesystem;
using tolvan::content_system::ProgressUpdate;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductBuildIdentification;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_management::ProductOperationResultWithParam;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::scheduling::ProductOperationPhase;

TEST(UpdateKindOfOperationTest, LanguageBeforeDlcsBeforeRepair)
{
    const tolvan::fundamentals::language::Language english("en-US");
    const tolvan::fundamentals::language::Language german("de-DE");
    // The installed side stays the same for all rows: English, with the one DLC 1300. A row
    // differs from it only in what its case needs.
    const ProductBuildIdentification installed(ProductId("1207"), 1ULL, {ProductId("1300")}, english,
                                               tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt);
    struct Row {
        tolvan::fundamentals::language::Language language;
        std::set<ProductId> dlcs;
        bool verify;
        ProductOperationState kind;
    };
    // Rows where several things differ show the order. German without DLCs and with verification
    // is still a language change; English without DLCs and with verification is a DLC change.
    // Swapping 1300 for 1301 keeps the count at one, yet it is a change, so the sets themselves
    // are compared and not their sizes.
    const std::vector<Row> rows{
        {german, {ProductId("1300")}, false, ProductOperationState::LanguageChange},
        {german, {}, true, ProductOperationState::LanguageChange},
        {english, {}, true, ProductOperationState::DlcChange},
        {english, {ProductId("1301")}, false, ProductOperationState::DlcChange},
        {english, {ProductId("1300"), ProductId("1301")}, false, ProductOperationState::DlcChange},
        {english, {ProductId("1300")}, true, ProductOperationState::Repairing},
        {english, {ProductId("1300")}, false, ProductOperationState::Updating},
    };
    for (const Row& row : rows) {
        // The target is build 2 against an installed build 1 in each row, so a newer build alone
        // never decides the kind: with verification the same step counts as a repair.
        const ProductBuildIdentification target(ProductId("1207"), 2ULL, row.dlcs, row.language,
                                                tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt);
        EXPECT_EQ(tolvan::task::kindOfOperation(installed, target, row.verify), row.kind)
            << row.language.code() << " " << row.dlcs.size() << " " << row.verify;
    }
}

// What one update task reported.
struct UpdateTaskReports {
    struct Finished {
        ProductOperationState operation;
        ProductOperationResultWithParam result;
        unsigned long long fileCount;
    };
    // A list, so that a task finishing twice would show; the tests require exactly one entry.
    std::vector<Finished> results;
    std::vector<std::set<ProductId>> selectedDlcs;
    std::vector<ProgressUpdate> progress;
};

// Build 5117 of 1207 installed by the install task, then another build to update to.
class UpdateProductTaskTest : public ProductTaskTest {
protected:
    void installFirstBuild()
    {
        const tolvan::test_support::TestBuild build(cdn, repository);
        serve(build);
        prepareInstallation(installationPath);
        Poco::AutoPtr<tolvan::task::InstallProductTask> task(new tolvan::task::InstallProductTask(
            ProductId("1207"), false, sender, controller.paused(), synchronizer, 7, 250));
        bool succeeded = false;
        QObject::connect(
            task.get(), &tolvan::task::InstallProductTask::installFinishedEvent, task.get(),
            [&succeeded](const ProductOperationResultWithParam& result) {
                succeeded = result.result == ProductOperationResult::Success;
            },
            Qt::DirectConnection);
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
        ASSERT_TRUE(succeeded);
    }

    // Call it after installFirstBuild, since it looks up the installed product at once and hands
    // that to the task as the starting point. The target has the same language and no DLCs, so
    // verify alone decides between an update and a repair. The signals are connected before the
    // task is returned, so that no early report is lost.
    Poco::AutoPtr<tolvan::task::UpdateProductTask> makeTask(std::uint64_t buildId, bool verify = false)
    {
        const auto installed = tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207"));
        const ProductBuildIdentification target(ProductId("1207"), static_cast<unsigned long long>(buildId), {},
                                                english, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt);
        Poco::AutoPtr<tolvan::task::UpdateProductTask> task(new tolvan::task::UpdateProductTask(
            installed, target, sender, controller.paused(), verify, synchronizer, 7, 250));
        // Direct connections append to the reports in the thread that emits, without a lock. That
        // is why the tests look at the reports only after run has returned.
        QObject::connect(
            task.get(), &tolvan::task::UpdateProductTask::updateFinishedEvent, task.get(),
            [this](const ProductOperationState& operation, const ProductOperationResultWithParam& result,
                   const unsigned long long& count) {
                reports.results.push_back({operation, result, count});
            },
            Qt::DirectConnection);
        QObject::connect(
            task.get(), &tolvan::task::UpdateProductTask::selectedDlcs, task.get(),
            [this](const std::set<ProductId>& dlcs) { reports.selectedDlcs.push_back(dlcs); }, Qt::DirectConnection);
        QObject::connect(
            task.get(), &tolvan::task::UpdateProductTask::progressEvent, task.get(),
            [this](const ProgressUpdate& update) { reports.progress.push_back(update); }, Qt::DirectConnection);
        return task;
    }

    std::vector<tolvan::sql_fundamentals::PlayTask> storedPlayTasks()
    {
        // The same release and reacquire that the tests put between their own writes and the run
        // of a task, here done before reading what the task left.
        m_database->release();
        m_database->reacquire();
        // The object is made with its key, the game and user 7, and the extraction then fills it
        // with the stored rows.
        tolvan::sql_fundamentals::UserPlayTasks stored(tolvan::fundamentals::GameReleaseKey(ProductId("1207")), 7);
        session() >> stored;
        // Copied into a vector, so the result does not depend on the local object.
        return {stored.playTasks().begin(), stored.playTasks().end()};
    }

    UpdateTaskReports reports;
};

TEST_F(UpdateProductTaskTest, MovesToTheNewBuildAndKeepsTheUsersOwnPlayTasks)
{
    installFirstBuild();
    const tolvan::fundamentals::GameReleaseKey key(ProductId("1207"));
    // Stored for user 7, the user storedPlayTasks reads; under another number the check below
    // would not find it. The Custom type marks it as the user's own, which the update has to leave
    // alone.
    session() << tolvan::sql_fundamentals::PlayTask(key, 7ULL, 20, std::string("/usr/bin/true"), std::string(),
                                                    std::string("My launcher"),
                                                    tolvan::sql_fundamentals::PlayTaskType::Custom, false);
    m_database->release();
    m_database->reacquire();
    publishSecondBuild();
    tolvan::service_library::LogCapture capture;
    auto task = makeTask(5118);
    // The converted pointer shares ownership with the local one, so the task object is still alive
    // after run is done with it.
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result.result, ProductOperationResult::Success);
    EXPECT_EQ(reports.results[0].operation, ProductOperationState::Updating);
    EXPECT_EQ(reports.results[0].fileCount, 0U) << "an update reports no count";
    // The choice of DLCs is reported once even when it is empty.
    ASSERT_EQ(reports.selectedDlcs.size(), 1U);
    EXPECT_TRUE(reports.selectedDlcs[0].empty());
    EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "game.dat"), newGameBytes);
    // The new build has to show in three places: the file on disk, the stored state, back at
    // Installed with no operation pending, and the installed product's build id.
    EXPECT_EQ(storedState(),
              tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Installed,
                                                         ProductOperationState::Nothing));
    const auto installed = tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207"));
    EXPECT_EQ(installed.buildIdentification.buildId, tolvan::fundamentals::Optional<unsigned long long>(5118ULL));
    const auto playTasks = storedPlayTasks();
    // A label is optional, so a play task without one matches nothing. The whole label is
    // compared: "Play Tolvan Game II" does not count as "Play Tolvan Game", which lets the last of
    // the three checks prove the old entry gone.
    const auto labelled = [&playTasks](const std::string& label) {
        return std::find_if(playTasks.begin(), playTasks.end(), [&label](const tolvan::sql_fundamentals::PlayTask& t) {
                   return t.label() == tolvan::fundamentals::Optional<std::string>(label);
               }) != playTasks.end();
    };
    EXPECT_TRUE(labelled("My launcher")) << "a Custom play task survives";
    EXPECT_TRUE(labelled("Play Tolvan Game II")) << "built-in ones come from the new mini-manifest";
    EXPECT_FALSE(labelled("Play Tolvan Game"));
    EXPECT_TRUE(capture.contains("UpdateProductTask from ("));
    EXPECT_TRUE(capture.contains(") finished updating."));
    EXPECT_FALSE(reports.progress.empty());
    EXPECT_EQ(reports.progress.front(), (ProgressUpdate{ProductOperationPhase::InstallStarted, 0, 0, 0}));
}

TEST_F(UpdateProductTaskTest, WithoutFileRowsTheScanIsStoredBeforeTheDownloadWhichAnAbortEnds)
{
    installFirstBuild();
    // Removes only the database's rows about the files; the files and the installed product stay.
    // The update then has to scan the folder to learn what is there.
    tolvan::content_system::deleteProductContents(session(), ProductId("1207"));
    m_database->release();
    m_database->reacquire();
    publishSecondBuild();
    tolvan::service_library::LogCapture capture;
    auto task = makeTask(5118);
    // The lambda takes a plain pointer, because an owning one stored in the task's own connection
    // would keep the task alive. The local AutoPtr holds it for the whole run.
    tolvan::task::UpdateProductTask* raw = task.get();
    bool foundBeforeDownload = false;
    QObject::connect(
        raw, &tolvan::task::UpdateProductTask::progressEvent, raw,
        [raw, &capture, &foundBeforeDownload](const ProgressUpdate& update) {
            // The first download report is the moment to ask whether the scan was already logged.
            // Aborting from inside the direct callback stops the task just as the download begins;
            // once the flag is set, later reports pass by without a second abort.
            if (update.phase == ProductOperationPhase::DownloadingFiles && !foundBeforeDownload) {
                foundBeforeDownload = capture.contains("Found 3 files for product 1207 for serialization.");
                raw->abort(tolvan::fundamentals::AbortReason::UserRequestedSuspend);
            }
        },
        Qt::DirectConnection);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    EXPECT_TRUE(foundBeforeDownload);
    ASSERT_EQ(reports.results.size(), 1U);
    // An aborted update reports the operation Nothing, not Updating, and the result alone tells
    // why it ended.
    EXPECT_EQ(reports.results[0].operation, ProductOperationState::Nothing);
    EXPECT_EQ(reports.results[0].result.result, ProductOperationResult::AbortOnUserRequest);
    EXPECT_EQ(reports.results[0].fileCount, 0U);
    EXPECT_FALSE(capture.contains(") finished "));
    EXPECT_TRUE(capture.contains("Abort occurred while updating game 1207"));
    // Reads the rows back from the database: the 3 files match the 3 in the logged line, so the
    // abort did not undo what the scan had stored.
    EXPECT_EQ(tolvan::content_system::deserializeInstalledFiles(
                  ProductId("1207"), tolvan::fundamentals::AbortSignal::nonAbortable_,
                  static_cast<tolvan::content_system::InstalledFilesDeserializationFlags>(511))
                  .filesCount(),
              3U)
        << "the scan stays recorded";
}

// The stop aborts every request before it aborts the tasks: an update whose look-up of the next
// build this ends is stopped, not failed, and the installed build stays as it was.
TEST_F(UpdateProductTaskTest, AFailureOnceTheStopAbortedTheRequestsIsTheStop)
{
    installFirstBuild();
    publishSecondBuild();
    tolvan::service_library::LogCapture capture;
    // Started before the task, so it is ready when the task asks for the list of builds. It has to
    // be joined before it goes out of scope, since destroying a joinable std::thread ends the
    // program; no ASSERT that could return early stands in between.
    std::thread stopper = stopAtTheBuildsList();
    auto task = makeTask(5118);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    stopper.join();
    cdn.releaseStalls();

    ASSERT_EQ(reports.results.size(), 1U);
    // The request fails because the stop aborted it, and the result has to name the shutdown. The
    // captured lines are printed on a mismatch to show which path was taken.
    EXPECT_EQ(reports.results[0].result.result, ProductOperationResult::ClientShutdown)
        << ::testing::PrintToString(capture.lines());
    EXPECT_EQ(reports.results[0].operation, ProductOperationState::Nothing);
    EXPECT_TRUE(capture.contains("The update of product 1207 was cut short by the stop"));
    // The two log checks belong together: the cut-short line must be there and the error line must
    // not.
    EXPECT_FALSE(capture.contains("Error occurred while updating game 1207"));
    EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "game.dat"), gameBytes);
}

TEST_F(UpdateProductTaskTest, ARepairRestoresAMissingFileReportsItsCountAndSynchronisesCloudSaves)
{
    // Stored before the installation, so that cloud saves are already enabled for it as well. This
    // is why two requests are expected at the end and the repair's is the second.
    session() << tolvan::product_management::ProductConfiguration(
        ProductId("1207"),
        Poco::JSON::Parser()
            .parse(R"({"cloudStorage": {"enabled": true, "locations": [{"name": "saves", "location": "/s"}]}})")
            .extract<Poco::JSON::Object::Ptr>(),
        {}, {});
    m_database->release();
    m_database->reacquire();
    installFirstBuild();
    // Of the installed files only this one goes missing, so the repair should fetch exactly one
    // and report a count of 1.
    fs::remove(fs::path(installationPath) / "data/level.pak");
    // The target is the build already installed. Language and DLCs match too, so verification
    // makes this a repair.
    auto task = makeTask(5117, true);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result.result, ProductOperationResult::Success);
    EXPECT_EQ(reports.results[0].operation, ProductOperationState::Repairing);
    EXPECT_EQ(reports.results[0].fileCount, 1U) << "the one file fetched again";
    EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "data/level.pak"), levelBytes);
    const auto complete = std::find_if(reports.progress.begin(), reports.progress.end(), [](const ProgressUpdate& u) {
        return u.phase == ProductOperationPhase::InstallComplete;
    });
    // Has to stop the test if nothing was found, because the next search starts from this
    // position.
    ASSERT_NE(complete, reports.progress.end());
    // Searches from InstallComplete onwards, so a synchronisation reported before that point would
    // not satisfy it.
    EXPECT_TRUE(std::any_of(complete, reports.progress.end(), [](const ProgressUpdate& u) {
        return u.phase == ProductOperationPhase::SyncingCloudStorage;
    })) << "synchronised after the new build was recorded";
    EXPECT_EQ(reports.progress.back(), (ProgressUpdate{ProductOperationPhase::SyncingCloudStorage, 1, 0, 0}));
    const auto requests = synchronizer.syncRequests();
    ASSERT_EQ(requests.size(), 2U) << "the installation's and the repair's";
    EXPECT_EQ(requests[1].context, tolvan::service_message_interchange::CloudSyncContext::Repair);
    EXPECT_EQ(static_cast<unsigned>(requests[1].attributes), 0x47U);
}

TEST_F(UpdateProductTaskTest, AFolderNameThatIsNotOneComponentKeepsTheInstalledFolder)
{
    installFirstBuild();
    // Changed after the first installation, so the first build went to the usual folder and only
    // the second carries this name.
    repository.installDirectory = "../Elsewhere";
    publishSecondBuild();
    tolvan::service_library::LogCapture capture;
    auto task = makeTask(5118);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    ASSERT_EQ(reports.results.size(), 1U);
    // An unusable folder name does not fail the update. It is logged, and the new data goes into
    // the folder the game already has.
    EXPECT_EQ(reports.results[0].result.result, ProductOperationResult::Success);
    EXPECT_TRUE(capture.contains("Game manifest's install directory name '../Elsewhere' is not one folder name; the "
                                 "game stays in '" +
                                 installationPath + "'."));
    EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "game.dat"), newGameBytes);
    // The name leads out of its parent folder, so the test also looks there and expects nothing to
    // have been created.
    EXPECT_FALSE(fs::exists(m_folder / "Elsewhere"));
    // The recorded path has to stay the same as well, or the product would point to a folder that
    // does not hold the game.
    EXPECT_EQ(tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207")).installPath(),
              installationPath);
}

}  // namespace
}  // namespace TolvanClient::tasks_test
