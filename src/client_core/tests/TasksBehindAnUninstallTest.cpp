#include "client_core/tasks/InstallProductTask.h"
#include "client_core/tasks/UninstallProductTask.h"
#include "client_core/tasks/UpdateProductTask.h"
#include "client_core/tests/TasksTestSupport.h"
#include "fundamentals/ProductId.h"
#include "process_launching/tests/ChildProcesses.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductOperationResults.h"
#include "product_storage/TolvanDb.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/FileContents.h"
#include "test_support/PollPause.h"

#include <Poco/AutoPtr.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The tasks that change a game's files take them in one order (the files, then the product's
// lock) and read the game's record again once they hold it: a task that comes after the game's
// uninstall was decided ends without writing, and none waits for another without end.
namespace TolvanClient::tasks_test {
namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::GameFileWriter;
using tolvan::product_management::GameFileWriters;
using tolvan::product_management::ProductBuildIdentification;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_management::ProductOperationResultWithParam;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;

bool logsWithin(const tolvan::service_library::LogCapture& capture, const std::string& line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!capture.contains(line)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        tolvan::test_support::pauseBeforeNextPoll();
    }
    return true;
}

class TasksBehindAnUninstallTest : public ProductTaskTest {
protected:
    Poco::AutoPtr<tolvan::task::InstallProductTask> makeInstallTask()
    {
        Poco::AutoPtr<tolvan::task::InstallProductTask> task(new tolvan::task::InstallProductTask(
            ProductId("1207"), false, sender, controller.paused(), synchronizer, 7, 250));
        QObject::connect(
            task.get(), &tolvan::task::InstallProductTask::installFinishedEvent, task.get(),
            [this](const ProductOperationResultWithParam& result) { record(result); }, Qt::DirectConnection);
        return task;
    }

    Poco::AutoPtr<tolvan::task::UpdateProductTask> makeUpdateTask(std::uint64_t buildId, bool verify)
    {
        const auto installed = tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207"));
        const ProductBuildIdentification target(ProductId("1207"), static_cast<unsigned long long>(buildId), {},
                                                english, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt);
        Poco::AutoPtr<tolvan::task::UpdateProductTask> task(new tolvan::task::UpdateProductTask(
            installed, target, sender, controller.paused(), verify, synchronizer, 7, 250));
        QObject::connect(
            task.get(), &tolvan::task::UpdateProductTask::updateFinishedEvent, task.get(),
            [this](const ProductOperationState&, const ProductOperationResultWithParam& result,
                   const unsigned long long&) { record(result); },
            Qt::DirectConnection);
        QObject::connect(
            task.get(), &tolvan::task::UpdateProductTask::holderEvent, task.get(),
            [this](const std::string& holder) {
                const std::lock_guard lock(m_mutex);
                m_holders.push_back(holder);
            },
            Qt::DirectConnection);
        return task;
    }

    void installFirstBuild()
    {
        serve(m_firstBuild);
        prepareInstallation(installationPath);
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(makeInstallTask()));
        ASSERT_EQ(results().size(), 1U);
        ASSERT_EQ(results()[0].result, ProductOperationResult::Success);
        const std::lock_guard lock(m_mutex);
        m_results.clear();
    }

    // How many requests of the content service asked for the game's builds.
    std::size_t buildListRequests()
    {
        const auto requests = cdn.contentService().requests();
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(), [](const tolvan::test_support::RecordedRequest& request) {
                return request.path == "/products/1207/os/osx/builds";
            }));
    }

    // The game leaves the library as the removal after its uninstall takes it.
    void removeTheGamesRecord()
    {
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("1207"), "test");
        tolvan::product_storage::tolvan_db::TolvanDb db("test removes the game");
        tolvan::product_management::InstalledProducts::Instance().remove(ProductId("1207"), lock, db.session());
        tolvan::sql_fundamentals::deleteEntry(db.session(),
                                              tolvan::product_modification::ProductState(ProductId("1207")));
        db.release();
    }

    std::vector<ProductOperationResultWithParam> results()
    {
        const std::lock_guard lock(m_mutex);
        return m_results;
    }
    std::vector<std::string> holders()
    {
        const std::lock_guard lock(m_mutex);
        return m_holders;
    }

    const tolvan::test_support::TestBuild m_firstBuild{cdn, repository};

private:
    void record(const ProductOperationResultWithParam& result)
    {
        const std::lock_guard lock(m_mutex);
        m_results.push_back(result);
    }

    std::mutex m_mutex;
    std::vector<ProductOperationResultWithParam> m_results;
    std::vector<std::string> m_holders;
};

// An install task that starts while its game's uninstall holds the files (decided, queued behind
// another game's) ends at once, as the uninstall's doing, and writes nothing; the uninstall then
// gets the product's lock and runs. Before, the install task took the lock and waited for the
// files, and the uninstall waited for the lock: both until the client stopped.
TEST_F(TasksBehindAnUninstallTest, AnInstallAfterTheUninstallsDecisionEndsAndTheUninstallRuns)
{
    serve(m_firstBuild);
    prepareInstallation(installationPath);
    auto decided = GameFileWriters::Instance().tryClaim(ProductId("1207"), GameFileWriter::Uninstall, {});
    ASSERT_TRUE(decided);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(makeInstallTask()));
    ASSERT_EQ(results().size(), 1U);
    EXPECT_EQ(results()[0].result, ProductOperationResult::FailProductUninstalling);
    EXPECT_FALSE(fs::exists(installationPath)) << "no folder made, no file written";
    EXPECT_EQ(buildListRequests(), 0U) << "nothing downloaded";
    EXPECT_EQ(storedState(),
              tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::None,
                                                         ProductOperationState::InstallPending))
        << "the state as the set-up left it, for the uninstall";
    EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));

    // The uninstall that held the files goes on: its lock is free.
    fs::create_directories(installationPath);
    Poco::AutoPtr<UninstallProductTask> uninstall(
        new UninstallProductTask(ProductId("1207"), synchronizer, false, sender,
                                 std::make_unique<tolvan::service_message_interchange::ClientServiceInterface>()));
    uninstall->holdGameFiles(std::move(decided));
    std::atomic<int> succeeded{0};
    QObject::connect(
        uninstall.get(), &UninstallProductTask::gameUninstallSuccess, uninstall.get(),
        [&succeeded](const ProductId&) { ++succeeded; }, Qt::DirectConnection);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(uninstall));
    EXPECT_EQ(succeeded.load(), 1);
}

// The tasks that get an installed game's files (an update, a repair) meet its uninstall's hold the
// same way: they end at once without a request, and the game's folder stays as it was.
TEST_F(TasksBehindAnUninstallTest, AnUpdateOrRepairAfterTheUninstallsDecisionEndsWithoutWriting)
{
    installFirstBuild();
    publishSecondBuild();
    const std::size_t asked = buildListRequests();
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "repair" : "update");
        auto decided = GameFileWriters::Instance().tryClaim(ProductId("1207"), GameFileWriter::Uninstall, {});
        ASSERT_TRUE(decided);
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(makeUpdateTask(verify ? 5117 : 5118, verify)));
        ASSERT_EQ(results().size(), verify ? 2U : 1U);
        EXPECT_EQ(results().back().result, ProductOperationResult::FailProductUninstalling);
        EXPECT_EQ(buildListRequests(), asked) << "nothing asked for, nothing downloaded";
        EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "game.dat"), gameBytes);
        EXPECT_EQ(storedState(),
                  tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Installed,
                                                             ProductOperationState::Nothing));
        EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));
    }
}

// An update waits for a shell in the game's folder; meanwhile the game's uninstall runs and
// removes the game. Once it gets the files the update reads the game's record again and ends
// without writing: no build is downloaded into the removed folder and no failure is told. While it
// waits it names the holder of now, not the first it saw.
TEST_F(TasksBehindAnUninstallTest, AnUpdateThatGetsTheFilesAfterTheGameWentEndsWithoutWriting)
{
    installFirstBuild();
    publishSecondBuild();
    const std::size_t asked = buildListRequests();
    const fs::path saves = fs::path(installationPath) / "saves";
    fs::create_directories(saves);
    auto first = std::make_unique<tolvan::process_launching::testing_support::DetachedShell>(saves, m_folder / "a");
    const tolvan::service_library::LogCapture capture;
    TaskFinishedWaiter waiter;
    auto task = makeUpdateTask(5118, false);
    task->taskFinished += Poco::delegate(&waiter, &TaskFinishedWaiter::onFinished);
    ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task)),
              tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
    const std::string shell = fs::canonical("/bin/sh").filename().string();
    const auto held = [this, &shell](const tolvan::process_launching::testing_support::DetachedShell& by) {
        return fmt::format("a process has its working folder in {}: {}, pid {}", installationPath, shell, by.pid());
    };
    const std::string firstHolder = held(*first);
    EXPECT_TRUE(logsWithin(capture, "the first: " + firstHolder));
    // A second shell comes, the first goes: the wait names the second.
    auto second = std::make_unique<tolvan::process_launching::testing_support::DetachedShell>(saves, m_folder / "b");
    const std::string secondHolder = held(*second);
    first.reset();
    EXPECT_TRUE(logsWithin(capture, "the first: " + secondHolder));
    // The game's uninstall has removed it meanwhile (its record; its files are the uninstall's).
    removeTheGamesRecord();
    second.reset();
    ASSERT_TRUE(waiter.wait());
    task->taskFinished -= Poco::delegate(&waiter, &TaskFinishedWaiter::onFinished);

    ASSERT_EQ(results().size(), 1U);
    EXPECT_EQ(results()[0].result, ProductOperationResult::FailProductUninstalling);
    EXPECT_EQ(buildListRequests(), asked) << "nothing asked for, nothing downloaded";
    EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "game.dat"), gameBytes)
        << "no file written";
    EXPECT_TRUE(capture.contains("UpdateProductTask for product 1207 ends without writing"));
    EXPECT_EQ(holders(), (std::vector<std::string>{firstHolder, secondHolder, ""}));
}

}  // namespace
}  // namespace TolvanClient::tasks_test
