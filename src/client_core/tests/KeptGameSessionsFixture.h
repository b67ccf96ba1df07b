#pragma once

// The fixture of the tests of kept play sessions: a main database of its own, the backend's stand-in
// that records every upload of the game qov_1207, and the short tasks' controller.
#include "client_base/GameDataChangedEvent.h"
#include "client_core/tasks/PendingGameSessionTask.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PauseSignal.h"
#include "game_tracking/GameSession.h"
#include "game_tracking/GameSessionStorer.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/ETaskSchedulingResult.h"
#include "scheduling/SubSystemController.h"
#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/ForeignDatabaseLock.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/MainDatabaseTest.h"

#include "GameSessionDriverChild.h"
#include "GameSessionTestSupport.h"
#include "TasksTestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient::session_test {

using namespace std::chrono_literals;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::game_tracking::GameSessionStorer;
using tolvan::game_tracking::SessionEnd;
using tolvan::game_tracking::SessionStart;
using tolvan::scheduling::ETaskSchedulingResult;
using tolvan::test_support::ForeignDatabaseLock;
using tolvan::test_support::RecordedRequest;
using tolvan::test_support::ScriptedResponse;
namespace kept_sessions = tolvan::game_tracking::internals;

const GameReleaseKey playedGame("qov_1207");
const SessionEnd playEnd{std::chrono::seconds(1700000000)};
const SessionStart playStart{std::chrono::milliseconds(1699999800000)};

// In blocks: the files of these cases run to 10 MB, which a stream's character iterator takes the
// sanitizer build seconds to read.
inline std::string fileText(const std::string& path)
{
    return tolvan::test_support::readFileContents(path);
}

class KeptGameSessionFaults : public tolvan::test_support::MainDatabaseTest {
protected:
    KeptGameSessionFaults()
    {
        standIn.on(sessionsPath("1207"), [this](const RecordedRequest& request) {
            std::lock_guard lock(m_mutex);
            uploads.push_back(request.body);
            if (onUpload) {
                onUpload();
            }
            return ScriptedResponse::json(201, "{}");
        });
        execute("INSERT OR IGNORE INTO Users (id) VALUES (7)");
        execute("INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES ('qov_1207')");
        execute("INSERT OR IGNORE INTO LibraryReleases (userId, releaseKey) VALUES (7, 'qov_1207')");
        m_database->release();
        tolvan::product_storage::tolvan_db::TolvanDb::setBusyTimeoutForTesting(300ms);
        kept_sessions::forgetProcessStateForTesting();
        GameSessionStorer::forgetKnownLibrariesForTesting();
    }
    ~KeptGameSessionFaults() override
    {
        controller.requestShutdown();
        kept_sessions::failKeptGameSessionsWritesForTesting(0);
        kept_sessions::forgetProcessStateForTesting();
        GameSessionStorer::forgetKnownLibrariesForTesting();
        std::remove(kept_sessions::keptGameSessionsPath().c_str());
        std::remove(kept_sessions::setAsideGameSessionsPath().c_str());
    }

    void run(Poco::AutoPtr<PendingGameSessionTask> task,
             const std::function<void(PendingGameSessionTask&)>& whileRunning = {})
    {
        tasks_test::TaskFinishedWaiter finished;
        task->taskFinished += Poco::delegate(&finished, &tasks_test::TaskFinishedWaiter::onFinished);
        ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true)),
                  ETaskSchedulingResult::ScheduledOK);
        if (whileRunning) {
            whileRunning(*task);
        }
        ASSERT_TRUE(finished.wait());
    }

    void upload() { run(Poco::AutoPtr<PendingGameSessionTask>(new UploadPendingGameSessionsTask(sender, 7))); }

    // A later start of the client: what only the process knew is gone, the tracker keeps the records
    // of games that ran, and the first upload runs.
    void nextStart()
    {
        kept_sessions::forgetProcessStateForTesting();
        (void)kept_sessions::keepLeftoverRunningGameSessions();
        upload();
    }

    std::vector<std::string> uploadsSoFar()
    {
        std::lock_guard lock(m_mutex);
        return uploads;
    }

    // Another program (the sqlite3 shell) takes the main database as the backend accepts an upload,
    // before the client can remove its row.
    void takeTheDatabaseOnUpload(std::unique_ptr<ForeignDatabaseLock>& other)
    {
        const std::string path = tolvan::product_storage::tolvan_db::tolvanDatabasePathFileName();
        onUpload = [&other, path] {
            other = std::make_unique<ForeignDatabaseLock>(path, ForeignDatabaseLock::Kind::Exclusive);
        };
    }

    // The other program lets go, two more starts follow: the session was sent once, nothing of it is
    // left.
    void expectSentOnceOnceTheOtherProgramLetsGo(ForeignDatabaseLock* other, const std::string& upload)
    {
        ASSERT_TRUE(other != nullptr && other->holds());
        other->release();
        nextStart();
        nextStart();
        EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{upload});
        EXPECT_TRUE(pendingRows().empty());
        EXPECT_FALSE(std::filesystem::exists(kept_sessions::keptGameSessionsPath()));
    }

#ifdef TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE
    // Runs an upload in a program of its own and kills it (SIGKILL) once the file of kept sessions
    // holds `acceptance`, the record of an accepted upload.
    void killTheUploadOnceTheFileHolds(const std::string& acceptance)
    {
        SessionDriverChild child({TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE, "--storage", m_folder.string(), "--port",
                                  std::to_string(standIn.port()), "--ca",
                                  tolvan::test_support::HttpsStandIn::caCertificateFile()},
                                 [] {});
        ASSERT_TRUE(tolvan::test_support::waitForDatabaseState([&acceptance] {
            return fileText(kept_sessions::keptGameSessionsPath()).find(acceptance) != std::string::npos;
        })) << "the acceptance was not recorded";
        child.kill();
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }
#endif

    std::vector<std::string> pendingRows()
    {
        reopenDatabase();
        auto found = rows("SELECT userId, gameReleaseKey, timeInGame, sessionEnd FROM PendingGameSessions");
        m_database->release();
        return found;
    }

    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    tolvan::test_support::HttpsStandIn standIn;
    SignedInStandInSender sender{standIn.port()};
    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
    std::mutex m_mutex;
    std::vector<std::string> uploads;
    std::function<void()> onUpload;
};

}  // namespace TolvanClient::session_test
