#include "client_core/tasks/PendingGameSessionTask.h"

#include "game_tracking/internals/KeptGameSessions.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/PauseSignal.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/ETaskSchedulingResult.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "test_support/ForeignDatabaseLock.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/MainDatabaseTest.h"

#include "GameSessionTestSupport.h"
#include "TasksTestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient::session_test {
namespace {

using namespace std::chrono_literals;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::game_tracking::SessionEnd;
using tolvan::scheduling::ETaskSchedulingResult;
using tolvan::test_support::ForeignDatabaseLock;
using tolvan::test_support::RecordedRequest;
using tolvan::test_support::ScriptedResponse;

const GameReleaseKey lockedGame("qov_1207");
const SessionEnd lockedSessionEnd{std::chrono::seconds(1700000000)};
constexpr auto busyBound = 600ms;

enum class Task { StoreLocally, StoreAndUpload };
// How long the other program holds the main database while the session is stored: until the
// store waits for it (within the bound), until the store has given up more than once (past the
// bound, kept in memory meanwhile), or until it is killed while the store waits.
enum class Hold { WithinBound, PastTheBound, KilledWhileWaiting };

struct Row {
    Task task;
    Hold hold;
};

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    static const char* const tasks[] = {"StoreLocally", "StoreAndUpload"};
    static const char* const holds[] = {"WithinBound", "PastTheBound", "KilledWhileWaiting"};
    return std::string(tasks[static_cast<int>(info.param.task)]) + "_" + holds[static_cast<int>(info.param.hold)];
}

class GameSessionUnderForeignLock : public tolvan::test_support::MainDatabaseTest {
protected:
    GameSessionUnderForeignLock()
    {
        standIn.on(sessionsPath("1207"), [this](const RecordedRequest& request) {
            std::lock_guard lock(m_mutex);
            uploads.push_back(request.body);
            return ScriptedResponse::json(201, "{}");
        });
        // The kept sessions moved are those of the user's library.
        execute("INSERT OR IGNORE INTO Users (id) VALUES (7)");
        for (const char* key : {"qov_1207", "qov_1208"}) {
            execute(std::string("INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES ('") + key + "')");
            execute(std::string("INSERT OR IGNORE INTO LibraryReleases (userId, releaseKey) VALUES (7, '") + key +
                    "')");
        }
        // Sessions opened from here on (the task's) wait this long for the other program.
        m_database->release();
        tolvan::product_storage::tolvan_db::TolvanDb::setBusyTimeoutForTesting(busyBound);
    }
    ~GameSessionUnderForeignLock() override
    {
        controller.requestShutdown();
        std::remove(tolvan::game_tracking::internals::keptGameSessionsPath().c_str());
    }

    Poco::AutoPtr<PendingGameSessionTask> makeTask(Task kind) const
    {
        if (kind == Task::StoreLocally) {
            return Poco::AutoPtr<PendingGameSessionTask>(
                new StoreGameSessionLocallyTask(lockedGame, 1min, lockedSessionEnd, sessionTestUserId));
        }
        return Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyAndRemotelyTask(
            const_cast<SignedInStandInSender&>(sender), lockedGame, 1min, lockedSessionEnd, sessionTestUserId));
    }

    std::vector<std::string> pendingRows()
    {
        reopenDatabase();
        auto found = rows("SELECT userId, gameReleaseKey, timeInGame, sessionEnd FROM PendingGameSessions");
        m_database->release();
        return found;
    }

    std::vector<std::string> uploadsSoFar()
    {
        std::lock_guard lock(m_mutex);
        return uploads;
    }

    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    tolvan::test_support::HttpsStandIn standIn;
    SignedInStandInSender sender{standIn.port()};
    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
    std::mutex m_mutex;
    std::vector<std::string> uploads;
};

class GameSessionUnderForeignLockTest : public GameSessionUnderForeignLock,
                                        public ::testing::WithParamInterface<Row> {};

// Whatever the other program does, the session is written once and, for the task that uploads,
// sent once; a store that gave up says why, naming the other program's lock.
TEST_P(GameSessionUnderForeignLockTest, TheSessionIsKeptUntilWrittenAndSentOnce)
{
    const tolvan::service_library::LogCapture log;
    const std::string path = tolvan::product_storage::tolvan_db::tolvanDatabasePathFileName();
    ForeignDatabaseLock other(path);
    ASSERT_TRUE(other.holds());

    auto task = makeTask(GetParam().task);
    tasks_test::TaskFinishedWaiter finished;
    task->taskFinished += Poco::delegate(&finished, &tasks_test::TaskFinishedWaiter::onFinished);
    ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task)),
              ETaskSchedulingResult::ScheduledOK);
    ASSERT_TRUE(tolvan::test_support::waitForDatabaseState([&] {
        return log.contains("encountered a busy connection");
    })) << "the store did not wait for the other program's lock";

    const std::string kept = "The session of game qov_1207 for user id 7 (1 minutes, ended at 1700000000) is kept "
                             "and written again in";
    switch (GetParam().hold) {
    case Hold::WithinBound:
        other.release();
        break;
    case Hold::PastTheBound:
        // Two tries given up: the session outlived the store that failed, not only its wait.
        ASSERT_TRUE(tolvan::test_support::waitForDatabaseState([&] { return log.count(kept) >= 2; }));
        EXPECT_FALSE(finished.hasFinished());
        EXPECT_TRUE(pendingRows().empty());
        // On disk before the first pause: a client killed now keeps it for its next start.
        EXPECT_EQ(tolvan::game_tracking::internals::keptGameSessionsOf(sessionTestUserId).size(), 1U);
        other.release();
        break;
    case Hold::KilledWhileWaiting:
        other.kill();
        break;
    }
    ASSERT_TRUE(finished.wait());

    const std::string row = "7|qov_1207|1|1700000000";
    if (GetParam().task == Task::StoreLocally) {
        EXPECT_EQ(pendingRows(), std::vector<std::string>{row});
        EXPECT_TRUE(uploadsSoFar().empty());
    } else {
        EXPECT_TRUE(pendingRows().empty());
        EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{R"({"session_date":1700000000,"time":1})"});
    }
    // Written, the session has left the file.
    EXPECT_FALSE(std::filesystem::exists(tolvan::game_tracking::internals::keptGameSessionsPath()));
    if (GetParam().hold == Hold::PastTheBound) {
        for (const auto& line : log.lines()) {
            if (line.find(kept) != std::string::npos) {
                EXPECT_NE(line.find("another program held its write lock for longer than 600 ms"), std::string::npos)
                    << line;
            }
        }
    } else {
        EXPECT_FALSE(log.contains(kept));
    }
    EXPECT_FALSE(log.contains("Critical exception during ClientCore task"));
}

// A store that the stop comes before, while the other program still holds the database, keeps the
// session in a file of its own; the next upload moves it into the database and sends it once.
TEST_F(GameSessionUnderForeignLock, AStoreStoppedUnderTheLockKeepsTheSessionForTheNextUpload)
{
    const std::string path = tolvan::product_storage::tolvan_db::tolvanDatabasePathFileName();
    {
        ForeignDatabaseLock other(path);
        ASSERT_TRUE(other.holds());
        // As the stop runs it: one try, on the caller's thread.
        auto task = makeTask(Task::StoreLocally);
        task->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
        EXPECT_TRUE(task->doWork());
        EXPECT_TRUE(ForeignDatabaseLock::isWriteLocked(path));
        other.kill();
    }
    EXPECT_TRUE(pendingRows().empty());
    ASSERT_EQ(tolvan::game_tracking::internals::keptGameSessionsOf(sessionTestUserId).size(), 1U);

    for (int upload = 0; upload < 2; ++upload) {
        Poco::AutoPtr<PendingGameSessionTask> task(new UploadPendingGameSessionsTask(sender, sessionTestUserId));
        tasks_test::TaskFinishedWaiter finished;
        task->taskFinished += Poco::delegate(&finished, &tasks_test::TaskFinishedWaiter::onFinished);
        ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task)),
                  ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(finished.wait());
    }
    EXPECT_EQ(uploadsSoFar(), std::vector<std::string>{R"({"session_date":1700000000,"time":1})"});
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_TRUE(tolvan::game_tracking::internals::keptGameSessionsOf(sessionTestUserId).empty());
    EXPECT_FALSE(std::filesystem::exists(tolvan::game_tracking::internals::keptGameSessionsPath()));
}

// A line of the kept sessions' file that does not read (a release key without an id, no platform,
// no whole minute) is skipped: the sessions beside it are still kept, read and written back.
TEST_F(GameSessionUnderForeignLock, ADamagedLineOfTheKeptSessionsCostsNoOtherSession)
{
    const std::string user = std::to_string(sessionTestUserId);
    std::ofstream(tolvan::game_tracking::internals::keptGameSessionsPath(), std::ios::binary)
        << user << "\t1\t1700000000\tqov_\n"
        << user << "\t2\t1700000060\tnoplatform\n"
        << user << "\t0\t1700000120\tqov_1207\n"
        << user << "\t3\t1700000180\tqov_1208\n";
    tolvan::game_tracking::internals::KeptGameSession added{sessionTestUserId, {}, std::nullopt};
    added.session.releaseKey = lockedGame;
    added.session.duration = 4min;
    added.session.sessionEnd = lockedSessionEnd;
    EXPECT_TRUE(tolvan::game_tracking::internals::keepGameSession(added));

    const auto kept = tolvan::game_tracking::internals::keptGameSessionsOf(sessionTestUserId);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].session.releaseKey, GameReleaseKey("qov_1208"));
    EXPECT_EQ(kept[0].session.duration, 3min);
    EXPECT_EQ(kept[1].session, added.session);
}

INSTANTIATE_TEST_SUITE_P(OtherProgramHoldsTheDatabase, GameSessionUnderForeignLockTest,
                         ::testing::Values(Row{Task::StoreLocally, Hold::WithinBound},
                                           Row{Task::StoreLocally, Hold::PastTheBound},
                                           Row{Task::StoreLocally, Hold::KilledWhileWaiting},
                                           Row{Task::StoreAndUpload, Hold::WithinBound},
                                           Row{Task::StoreAndUpload, Hold::PastTheBound},
                                           Row{Task::StoreAndUpload, Hold::KilledWhileWaiting}),
                         rowName);

}  // namespace
}  // namespace TolvanClient::session_test
