#pragma once

#include "client_base/GameDataChangedEvent.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/ProgressUpdate.h"
#include "content_system/tests/CdnTestSupport.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PauseSignal.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "scheduling/ClientTask.h"
#include "scheduling/SubSystemController.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/Product.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TestBuild.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A main database in a temporary storage folder, the local CDN with the client's signed-in sender,
// a real sub-system controller and the recording cloud-saves synchroniser, for the product tasks.
namespace TolvanClient::tasks_test {

// Waits for the finished event of one pushed task.
class TaskFinishedWaiter {
public:
    void onFinished(const void*, Poco::EventArgs&)
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    bool hasFinished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    // False only when the task did not end within ten minutes, which only a hung task takes.
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(10), [this] { return m_finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
};

// Bytes that compress, different for every seed.
inline std::string taskTestBytes(std::size_t size, unsigned seed)
{
    std::string bytes;
    while (bytes.size() < size) {
        bytes += "chunk " + std::to_string(seed) + ":" + std::to_string(bytes.size() % 89) + " ";
    }
    bytes.resize(size);
    return bytes;
}

// A mini-manifest of the game with one primary play task.
inline std::string taskTestMiniManifest(const std::string& id, const std::string& name)
{
    return R"({"gameId": )" + id + R"(, "rootGameId": )" + id + R"(, "name": ")" + name +
           R"(", "language": "English", "playTasks": [{"type": "FileTask", "category": "game", "isPrimary": true, )"
           R"("name": "Play )" +
           name + R"(", "path": "game.dat"}]})";
}

class ProductTaskTest : public tolvan::test_support::MainDatabaseTest {
protected:
    ProductTaskTest()
    {
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        repository.baseProductId = "1207";
        repository.installDirectory = "Tolvan Game";
        repository.products = {{"1207", "Tolvan Game", "", ""}};
        repository.depots = {tolvan::test_support::TestDepot{
            "1207",
            {"*"},
            {{"game.dat", gameBytes, 1024},
             {"data/level.pak", levelBytes},
             {"Contents/Resources/qovgame-1207.info", taskTestMiniManifest("1207", "Tolvan Game")}},
            {}}};
        installationPath = (m_folder / "Games" / "Tolvan Game").string();
    }
    ~ProductTaskTest() override
    {
        controller.requestShutdown();
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    }

    // The builds list names this one build; secure links lead to the first CDN.
    void serve(const tolvan::test_support::TestBuild& build, const std::string& tags = "", std::uint64_t buildId = 5117)
    {
        const std::string answer = buildsListAnswer(build, tags, buildId);
        cdn.contentService().on("/products/1207/os/osx/builds", [answer](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(200, answer);
        });
        const std::string urls = cdn.cdnEntryJson(0, tolvan::test_support::testStoreRoot("1207"), 1, 50);
        cdn.contentService().on("/products/1207/secure_link", [urls](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(200, "{\"urls\": [" + urls + "]}");
        });
    }

    // The next build: another game file and another title.
    void publishSecondBuild()
    {
        repository.buildId = "5118";
        repository.depots[0].files = {
            {"game.dat", newGameBytes, 1024},
            {"data/level.pak", levelBytes},
            {"Contents/Resources/qovgame-1207.info", taskTestMiniManifest("1207", "Tolvan Game II")}};
        m_secondBuild = std::make_unique<tolvan::test_support::TestBuild>(cdn, repository);
        serve(*m_secondBuild, "", 5118);
    }

    // The builds list that names this one build.
    std::string buildsListAnswer(const tolvan::test_support::TestBuild& build, const std::string& tags = "",
                                 std::uint64_t buildId = 5117)
    {
        const std::string item = fmt::format(R"({{"product_id": "1207", "build_id": {}, "generation": 2, )"
                                             R"("version_name": "v2", "public": true, "tags": [{}], "urls": [{}]}})",
                                             buildId, tags, cdn.cdnEntryJson(0, build.path(), 1, 3));
        return tolvan::test_support::TestBuildGeneration1::buildsListJson({item});
    }

    // What the install job prepares: the product's settings, the target and the state.
    void prepareInstallation(const std::string& path)
    {
        namespace pm = tolvan::product_management;
        const tolvan::fundamentals::ProductId id("1207");
        session() << pm::ProductSettings(tolvan::fundamentals::GameReleaseKey(id));
        // The state's row brings the product's.
        session() << tolvan::product_modification::ProductState(
            id, tolvan::product_modification::ProductInstallationState::None,
            tolvan::product_modification::ProductOperationState::InstallPending);
        execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 5117, id FROM "
                "Languages WHERE code = 'en-US'");
        session() << pm::ProductModificationTarget(pm::ProductBuildIdentification(id, 5117ULL, {}, english,
                                                                                  tolvan::fundamentals::nullOpt,
                                                                                  tolvan::fundamentals::nullOpt),
                                                   path);
        m_database->release();
        m_database->reacquire();
    }

    tolvan::product_modification::ProductState storedState()
    {
        m_database->release();
        m_database->reacquire();
        tolvan::product_modification::ProductState state(tolvan::fundamentals::ProductId("1207"));
        session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
        return state;
    }

    // The builds list is asked for and never answered; once it is asked, the client's stop
    // begins as the client makes it: every request of the sender is aborted (the tasks' own abort
    // would come a moment later). The caller joins the thread, then releases the stall.
    std::thread stopAtTheBuildsList()
    {
        cdn.contentService().on("/products/1207/os/osx/builds", [this](const tolvan::test_support::RecordedRequest&) {
            m_buildsListAsked = true;
            tolvan::test_support::ScriptedResponse stalled;
            stalled.fault = tolvan::test_support::TransportFault::Stall;
            return stalled;
        });
        return std::thread([this] {
            // A bound only against a hung run; the request comes at once.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!m_buildsListAsked && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sender.abortAllRequests();
        });
    }

    // Pushes the task with its finished event subscribed and waits for the event.
    void run(Poco::AutoPtr<tolvan::scheduling::ClientTask> task)
    {
        TaskFinishedWaiter waiter;
        task->taskFinished += Poco::delegate(&waiter, &TaskFinishedWaiter::onFinished);
        ASSERT_EQ(controller.pushUniqueTask(task), tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(waiter.wait());
        task->taskFinished -= Poco::delegate(&waiter, &TaskFinishedWaiter::onFinished);
    }

    static inline const tolvan::fundamentals::language::Language english{"en-US"};
    // Changed products announce themselves; the retrieval queues its metrics documents.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    tolvan::communication::MessageQueueRegisteringGuard<Poco::JSON::Object> metricsQueue{
        tolvan::communication::MessageQueueId::Metrics};
    const std::string gameBytes = taskTestBytes(5000, 1);
    const std::string levelBytes = taskTestBytes(700, 2);
    const std::string newGameBytes = taskTestBytes(6000, 9);
    tolvan::test_support::TestRepository repository;
    std::string installationPath;
    tolvan::test_support::LocalCdn cdn;
    // The build of publishSecondBuild, once published.
    std::unique_ptr<tolvan::test_support::TestBuild> m_secondBuild;
    tolvan::content_system::testing_support::SignedInCdnSender sender{cdn};
    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
    tolvan::cloud_storage::CloudSavesSynchronizer synchronizer;
    std::vector<tolvan::content_system::ProgressUpdate> progress;
    std::atomic<bool> m_buildsListAsked{false};
};

}  // namespace TolvanClient::tasks_test
