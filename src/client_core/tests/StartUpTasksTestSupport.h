/*
 * Sets up the process-wide services for a test of one task and offers helpers that write games and
 * records, run a task to its end and read back what it stored. Because the singletons outlive a
 * test, the fixture resets them both when it is built and when it is destroyed. The usual path is
 * to write files and records, call runTask(), which blocks until the task has finished, and then
 * look at the stored state or the recorded reports. Helpers that store records commit before they
 * return, and those that read commit first, so the fixture and the tasks see each other's changes.
 */
#pragma once

#include "client_core/tests/OwnGameFolders.h"
#include "offline_products/MiniManifestContents.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "scheduling/ClientTask.h"
#include "scheduling/SubSystemController.h"
#include "test_support/FileContents.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/UnusedRequestSender.h"

#include "TasksTestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

// A main database in a temporary storage folder, a real sub-system controller and the recording
// problem-report transport, for the start-up and uninstallation tasks.
namespace TolvanClient::tasks_test {

// A mini-manifest that names its build, so that an import needs no backend.
inline std::string startUpMiniManifest(const std::string& id, const std::string& name)
{
    // The arguments are pasted in unescaped, so the id must be a number and the name free of
    // quotes and backslashes. Id 1207 with the name "Game 1207" gives one primary task, "Play Game
    // 1207", which points to the game.dat that writeGame() creates.
    return R"({"gameId": )" + id + R"(, "rootGameId": )" + id + R"(, "buildId": 5117, "name": ")" + name +
           R"(", "language": "English", "playTasks": [{"type": "FileTask", "category": "game", "isPrimary": true, )"
           R"("name": "Play )" +
           name + R"(", "path": "game.dat"}]})";
}

// Derived fixtures may add recorders for events, but their members are gone before this class's
// destructor runs.
class StartUpTaskTest : public tolvan::test_support::MainDatabaseTest {
protected:
    StartUpTaskTest()
    {
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        // An earlier test of the process may have left reporting off (an anonymous online state).
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setEnabled(true);
        tolvan::problem_reports::ProblemReportSender::instance().setEnabled(true);
        // Member initialisers run before this body, so `reports` already holds the transport.
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        forgetMiniManifests();
    }
    ~StartUpTaskTest() override
    {
        // Comes first, while the members that running tasks may use still exist.
        controller.requestShutdown();
        // Takes this test's transport out of the sender, which lives on after the test.
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        forgetMiniManifests();
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    }

    static void forgetMiniManifests()
    {
        // Covers only these three products; cache entries of others are not touched here.
        for (const char* id : {"1207", "1208", "1209"}) {
            tolvan::offline_products::MiniManifestContents::removeFromCache(tolvan::fundamentals::ProductId(id));
        }
    }

    // Only builds the path; the folder comes into being when something is written to it.
    std::filesystem::path gameFolder(const std::string& name) const { return m_folder / "Games" / name; }

    // The game's folder with its file and, when asked, its mini-manifest.
    void writeGame(const std::filesystem::path& folder, const std::string& id, bool withMiniManifest)
    {
        tolvan::test_support::writeFileContents(folder / "game.dat", "game " + id);
        if (withMiniManifest) {
            // The file name carries the id, as in qovgame-1207.info.
            tolvan::test_support::writeFileContents(folder / "Contents" / "Resources" / ("qovgame-" + id + ".info"),
                                                    startUpMiniManifest(id, "Game " + id));
        }
    }

    // Records the product as installed in the folder with the state.
    void storeInstalled(const std::string& id, const std::string& folder,
                        tolvan::product_modification::ProductInstallationState installation,
                        tolvan::product_modification::ProductOperationState operation,
                        std::set<tolvan::fundamentals::ProductId> dlcs = {}, bool cloudStorage = true)
    {
        namespace pm = tolvan::product_management;
        const tolvan::fundamentals::ProductId productId(id);
        session() << tolvan::product_modification::ProductState(productId, installation, operation);
        // The language id is looked up by its code, so without en-US in Languages nothing is
        // inserted. OR IGNORE lets a test store the same product repeatedly. The id is pasted into
        // the SQL and must be numeric.
        execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                ", 5117, id FROM Languages WHERE code = 'en-US'");
        pm::ProductSettings settings{tolvan::fundamentals::GameReleaseKey(productId)};
        settings.cloudStorageEnabled = cloudStorage;
        const pm::InstalledProduct product(pm::ProductBuildIdentification(productId, 5117ULL, std::move(dlcs), english,
                                                                          tolvan::fundamentals::nullOpt,
                                                                          tolvan::fundamentals::nullOpt),
                                           pm::InstalledProduct::latestGeneration, folder, settings,
                                           pm::ProductConfiguration(productId), tolvan::fundamentals::nullOpt);
        // store() requires the product's lock. It is held until this function returns, so a task
        // started afterwards finds the product free.
        const auto lock = pm::ProductLocker::Instance().lock(productId, "test");
        pm::InstalledProducts::Instance().store(product, lock, session());
        commit();
        // Without this mark LoadProductsTask leaves the folder's redistributables in place.
        core_test::markInstalledByTheClient(id, folder);
    }

    // The target of an installation of build 5117 into the folder.
    void storeTarget(const std::string& id, const std::string& folder)
    {
        namespace pm = tolvan::product_management;
        execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                ", 5117, id FROM Languages WHERE code = 'en-US'");
        // Stores the target alone: unlike storeInstalled(), it writes neither a product state nor
        // an installed product.
        session() << pm::ProductModificationTarget(
            pm::ProductBuildIdentification(tolvan::fundamentals::ProductId(id), 5117ULL, {}, english,
                                           tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt),
            folder);
        commit();
        core_test::markInstalledByTheClient(id, folder);
    }

    void commit()
    {
        // The database is given up and taken again, so `m_database` must be held when this is
        // called.
        m_database->release();
        m_database->reacquire();
    }

    tolvan::product_modification::ProductState storedState(const std::string& id)
    {
        commit();
        tolvan::product_modification::ProductState state{tolvan::fundamentals::ProductId(id)};
        // A product without a stored row does not raise; the state built from the id alone is
        // returned.
        session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
        return state;
    }

    long long count(const std::string& sql)
    {
        commit();
        // Reads the first value of the result, so the query must return at least one row, as
        // SELECT COUNT(*) does.
        return std::stoll(rows(sql).front());
    }

    // Pushes the task and waits for its finished event.
    void runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask> task)
    {
        TaskFinishedWaiter waiter;
        // Subscribed before the push, since a short task could otherwise finish unnoticed and the
        // wait would miss it.
        task->taskFinished += Poco::delegate(&waiter, &TaskFinishedWaiter::onFinished);
        // A failed ASSERT leaves only this function, and the calling test goes on.
        ASSERT_EQ(controller.pushUniqueTask(task), tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(waiter.wait());
        // The waiter is a local, while callers may keep the task and use it further, so the
        // delegate must not stay behind.
        task->taskFinished -= Poco::delegate(&waiter, &TaskFinishedWaiter::onFinished);
    }

    // Has to match the language code in the SQL of storeInstalled() and storeTarget().
    static inline const tolvan::fundamentals::language::Language english{"en-US"};
    // Changed products announce themselves.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    std::shared_ptr<tolvan::problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<tolvan::problem_reports::RecordingProblemReportTransport>();
    tolvan::test_support::UnusedRequestSender sender;
    tolvan::fundamentals::PauseSignal pauseSignal;
    // Declared last and therefore destroyed first, before the pause signal it was given and the
    // sender that tasks use.
    tolvan::scheduling::SubSystemController controller{pauseSignal};
};

}  // namespace TolvanClient::tasks_test
