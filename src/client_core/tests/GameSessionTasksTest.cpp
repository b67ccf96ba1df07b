#include "client_core/tasks/PendingGameSessionTask.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/PauseSignal.h"
#include "game_tracking/GameSessionStorer.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "test_support/BuiltPaths.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/MainDatabaseTest.h"

#include "GameSessionDriverChild.h"
#include "GameSessionTestSupport.h"
#include "TasksTestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TolvanClient::session_test {
namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::game_tracking::GameSession;
using tolvan::game_tracking::SessionEnd;
using tolvan::scheduling::ETaskSchedulingResult;
using tolvan::test_support::RecordedRequest;
using tolvan::test_support::ScriptedResponse;

// The digits after "qov_" are the id in the upload path: an upload of qov_1207 is expected at
// sessionsPath("1207"), one of qov_1208 at sessionsPath("1208").
const GameReleaseKey sessionGame("qov_1207");
const GameReleaseKey otherSessionGame("qov_1208");
// Seconds since the epoch, which appear with the same digits in the pending row and in the
// upload's session_date. The two ends lie 3600 seconds apart, so a row or a request shows by its
// end which session it belongs to.
const SessionEnd firstSessionEnd{std::chrono::seconds(1700000000)};
const SessionEnd secondSessionEnd{std::chrono::seconds(1700003600)};

// Holds the short-tasks thread until released, so that tasks pushed meanwhile stay queued.
class SessionTestBlockingTask : public tolvan::scheduling::ClientTask {
public:
    std::string idString() const override { return "SessionTestBlockingTask"; }
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override
    {
        return tolvan::scheduling::AnonymousModeReaction::Continue;
    }
    tolvan::scheduling::SubSystemId subSystemId() const override { return tolvan::scheduling::SubSystemId::shortTasks; }
    bool isPeriodicallyScheduled() const override { return false; }
    void onAuthLost() override {}
    // An abort does not wake the work below; release() does, so a test that pushes this task has
    // to call it.
    void abort(tolvan::fundamentals::AbortReason) override {}

    // A successful push does not show that the task has left the queue. Waiting for m_running
    // makes sure that the thread is occupied before the test pushes more; the flag stays set, so a
    // start before this call is seen too.
    void waitUntilRunning()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running; });
    }
    // The flag changes under the mutex, so a release cannot slip in between the check and the
    // sleep in doWorkImpl(). A release that comes before the task runs is kept, and the work then
    // returns at once.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

protected:
    // One condition variable serves both directions: the work first reports that it runs, then
    // sleeps until released. The sleep gives up the mutex, without which release() could not set
    // its flag.
    void doWorkImpl() override
    {
        std::unique_lock lock(m_mutex);
        m_running = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_released = false;
};

// Collects the announced sessions in the order of their announcement. The mutex covers the
// appending; the tests read the vector without it, so they read only after run() has seen the task
// finish.
class SessionEvents {
public:
    void onSession(const void*, const GameSession& session)
    {
        std::lock_guard lock(m_mutex);
        sessions.push_back(session);
    }
    std::vector<GameSession> sessions;

private:
    std::mutex m_mutex;
};

class GameSessionTasksTest : public tolvan::test_support::MainDatabaseTest {
protected:
    // Both release ids are answered by one function, so uploads lists the requests of both games
    // in the order of their arrival. Generic games join through servedGenericGame().
    GameSessionTasksTest()
    {
        for (const std::string id : {"1207", "1208"}) {
            standIn.on(sessionsPath(id), [this](const RecordedRequest& request) { return answerUpload(request); });
        }
    }
    ~GameSessionTasksTest() override { controller.requestShutdown(); }

    // Records the request before deciding on the answer, so uploads.size() is the request's own
    // number, counted from one. With failingUpload at 1 the first upload gets 400 and the second
    // 201; at 0 none is refused, as the size is at least 1 here. A refused request stays in the
    // list, and clearing uploads starts the count again.
    ScriptedResponse answerUpload(const RecordedRequest& request)
    {
        std::lock_guard lock(m_mutex);
        // One space parts path and body. Readers split at the first space, so the path itself must
        // contain none.
        uploads.push_back(request.path + " " + request.body);
        return ScriptedResponse::json(uploads.size() == failingUpload ? 400 : 201, "{}");
    }

    // Pushes the task and blocks until it has finished. Both subscriptions come before the push,
    // because the task may start and end on its own thread before pushUniqueTask() returns. A
    // failed ASSERT leaves this function only, not the test that called it.
    void run(Poco::AutoPtr<PendingGameSessionTask> task)
    {
        task->gameSessionEvent += Poco::delegate(&events, &SessionEvents::onSession);
        tasks_test::TaskFinishedWaiter waiter;
        task->taskFinished += Poco::delegate(&waiter, &tasks_test::TaskFinishedWaiter::onFinished);
        // With true, Poco's AutoPtr takes a reference of its own. Without it, this pointer and the
        // parameter would both release the same single reference.
        ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true)),
                  ETaskSchedulingResult::ScheduledOK);
        // The task's event points at the local waiter, so the wait has to come before the return.
        ASSERT_TRUE(waiter.wait());
    }

    // Leaves a pending row and uploads nothing, which lets a later task find several sessions in
    // one pass. A start is passed where the same session was also recorded as running with that
    // start; the final store then refers to that very play.
    void storeLocally(const GameReleaseKey& key, std::chrono::minutes minutes, SessionEnd end,
                      std::optional<tolvan::game_tracking::SessionStart> start = std::nullopt)
    {
        run(Poco::AutoPtr<PendingGameSessionTask>(
            new StoreGameSessionLocallyTask(key, minutes, end, sessionTestUserId, start)));
    }

    // Reads through a reopened database, so the result is what has reached the file. Calling it in
    // the middle of a test therefore also renews the connection that later steps use. Ordering by
    // id lists the rows as they were stored, and each has the form that row() builds.
    std::vector<std::string> pendingRows()
    {
        reopenDatabase();
        return rows("SELECT userId, gameReleaseKey, timeInGame, sessionEnd FROM PendingGameSessions ORDER BY id");
    }

    // The game-play changes pushed so far, one release key each.
    std::vector<std::string> gamePlayPushes()
    {
        std::vector<std::string> keys;
        // Reading empties the queue: a second call returns only what was pushed since the first,
        // and events with other reasons are dropped on the way.
        while (auto event = gameData.queue()->tryPop()) {
            if (event->reasons.count(tolvan::client_base::GameDataChangedReason::GamePlay) != 0) {
                for (const auto& key : event->gameReleaseKeys) {
                    keys.push_back(key.str());
                }
            }
        }
        return keys;
    }

    // The upload path of a generic game for the test user.
    static std::string genericSessionsPath(const GameReleaseKey& key)
    {
        // For generic_4 and user 7 this gives "/external_releases/generic_4/users/7/sessions"; the
        // key goes in with its prefix.
        return "/external_releases/" + key.str() + "/users/" + std::to_string(sessionTestUserId) + "/sessions";
    }

    // A generic game of its own, whose uploads the stand-in answers.
    GameReleaseKey servedGenericGame(int number)
    {
        // A number should be used once per test, since the GameTimes row of a game outlives the
        // uploads and would count towards the next game with the same key.
        const GameReleaseKey key("generic_" + std::to_string(number));
        standIn.on(genericSessionsPath(key), [this](const RecordedRequest& request) { return answerUpload(request); });
        return key;
    }

    // The total of every upload so far, in order.
    std::vector<int> postedMinutes()
    {
        std::lock_guard lock(m_mutex);
        std::vector<int> posted;
        for (const std::string& upload : uploads) {
            // The body starts after the first space of the recorded text. Uploads of generic games
            // carry minutes_played, those of the qov games carry time, and extracting a missing
            // member throws, so this is for tests whose recorded uploads are all of generic games.
            const auto body = upload.substr(upload.find(' ') + 1);
            posted.push_back(
                Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>()->getValue<int>("minutes_played"));
        }
        return posted;
    }

    // Builds the text that pendingRows() returns for one session: qov_1208 with 15 minutes and the
    // first end gives "7|qov_1208|15|1700000000".
    std::string row(const GameReleaseKey& key, int minutes, SessionEnd end) const
    {
        return std::to_string(sessionTestUserId) + "|" + key.str() + "|" + std::to_string(minutes) + "|" +
               std::to_string(end.time_since_epoch().count());
    }

    // Declared first, so it is registered before the controller exists and goes away after it; a
    // task's push thus finds its queue for as long as the controller lives.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    tolvan::test_support::HttpsStandIn standIn;
    SignedInStandInSender sender{standIn.port()};
    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
    SessionEvents events;
    std::mutex m_mutex;
    std::vector<std::string> uploads;
    std::size_t failingUpload = 0;
};

// The 15 minutes are only stored at first. The second task stores its own 40 minutes, then uploads
// both rows, the earlier stored one first.
TEST_F(GameSessionTasksTest, LocalAndRemoteUploadsEveryPendingSessionInOrderAndPushesItsOwnGame)
{
    storeLocally(otherSessionGame, std::chrono::minutes(15), firstSessionEnd);
    ASSERT_EQ(pendingRows(), std::vector<std::string>{row(otherSessionGame, 15, firstSessionEnd)});
    run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyAndRemotelyTask(
        sender, sessionGame, std::chrono::minutes(40), secondSessionEnd, sessionTestUserId)));

    // Each its own play, whatever its fields.
    auto sessions = events.sessions;
    ASSERT_EQ(sessions.size(), 2U);
    EXPECT_TRUE(tolvan::game_tracking::isPlayId(sessions[0].playId) &&
                tolvan::game_tracking::isPlayId(sessions[1].playId));
    EXPECT_NE(sessions[0].playId, sessions[1].playId);
    // Play ids are made anew for each session, so no expectation can name them. Once they are
    // found well formed and different, they are cleared in this copy and the comparison covers the
    // remaining fields.
    for (auto& session : sessions) {
        session.playId.clear();
    }
    EXPECT_EQ(sessions, (std::vector<GameSession>{{otherSessionGame, std::chrono::minutes(15), firstSessionEnd},
                                                  {sessionGame, std::chrono::minutes(40), secondSessionEnd}}));
    // The queue was not read before this point, so the single key shows two things: storing
    // qov_1208 locally pushed no change, and neither did its upload by a task that stored another
    // game. A task that only uploads behaves differently and pushes each game it announces.
    EXPECT_EQ(gamePlayPushes(), std::vector<std::string>{"qov_1207"});
    EXPECT_TRUE(pendingRows().empty());
    ASSERT_EQ(uploads.size(), 2U);
    // The whole request text is compared, so the names, the order and the spacing of the JSON
    // members count as well.
    EXPECT_EQ(uploads[0], sessionsPath("1208") + R"( {"session_date":1700000000,"time":15})");
    EXPECT_EQ(uploads[1], sessionsPath("1207") + R"( {"session_date":1700003600,"time":40})");
}

// A generic game's upload sets its whole total: the cached total plus the session, and within one
// pass each later session of the game adds to the one before, so the total never goes down.
TEST_F(GameSessionTasksTest, AGenericGamesUploadsAddTheSessionToTheCountedTotal)
{
    // Both games start with 30 cached minutes. The first gets one session: 30 + 15 = 45. The other
    // gets two in one pass: 30 + 15 = 45, then 45 + 10 = 55. Had the second session been added to
    // the 30 read at the start, 40 would follow 45 and the total would drop.
    const GameReleaseKey single = servedGenericGame(4);
    const GameReleaseKey twice = servedGenericGame(5);
    for (const auto& key : {single, twice}) {
        (void)storeLocked(tolvan::game_tracking::GameTime(sessionTestUserId, key, 30));
    }
    reopenDatabase();
    const auto minutesPlayed = [this](std::size_t index) { return postedMinutes().at(index); };

    run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyAndRemotelyTask(
        sender, single, std::chrono::minutes(15), firstSessionEnd, sessionTestUserId)));
    ASSERT_EQ(uploads.size(), 1U);
    EXPECT_EQ(uploads[0].substr(0, uploads[0].find(' ')), genericSessionsPath(single));
    EXPECT_EQ(minutesPlayed(0), 45);

    storeLocally(twice, std::chrono::minutes(15), firstSessionEnd);
    run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyAndRemotelyTask(
        sender, twice, std::chrono::minutes(10), secondSessionEnd, sessionTestUserId)));
    // Index 0 is the first game's upload, so 1 and 2 are the two of the second game.
    ASSERT_EQ(uploads.size(), 3U);
    EXPECT_EQ(minutesPlayed(1), 45);
    EXPECT_EQ(minutesPlayed(2), 55);
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_EQ(rows("SELECT releaseKey, minutesInGame FROM GameTimes ORDER BY releaseKey"),
              (std::vector<std::string>{"generic_4|45", "generic_5|55"}))
        << "each total sent is cached where the next upload reads it";
}

// 30 minutes counted, then sessions of 15 and 10 minutes: however the uploads fall (one pass, two
// passes, a restart between, a refused upload between, a refresh of the library bringing an older
// or a newer total between), the backend's total never goes down and each session counts once.
TEST_F(GameSessionTasksTest, AGenericGamesTotalNeverGoesDownWhateverComesBetweenItsSessions)
{
    enum class Between { Nothing, OnePass, Restart, RefusedUpload, Refresh };
    // One way for the uploads to fall. refreshedTo matters for Refresh alone and is 0 elsewhere;
    // posted lists each total sent, refused ones included; cached is the GameTimes value at the
    // end, as text.
    struct Row {
        const char* name;
        Between between;
        unsigned refreshedTo;
        std::vector<int> posted;
        std::string cached;
    };
    // In the refused case 45 is sent and rejected, its session stays pending, and the next pass
    // sends 45 again before 45 + 10 = 55. The older refresh writes 30 after 45 was sent, yet the
    // next total is 55 and not 30 + 10 = 40. The newer one writes 65, so the next total is 65 + 10
    // = 75.
    const std::vector<Row> rows{
        {"one pass", Between::OnePass, 0, {45, 55}, "55"},
        {"two passes", Between::Nothing, 0, {45, 55}, "55"},
        {"a restart between", Between::Restart, 0, {45, 55}, "55"},
        {"a refused upload between", Between::RefusedUpload, 0, {45, 45, 55}, "55"},
        {"an older refresh between", Between::Refresh, 30, {45, 55}, "55"},
        {"a newer refresh between", Between::Refresh, 65, {45, 75}, "75"},
    };
    // Each row gets a new game, because the cached totals are not deleted between rows and would
    // otherwise carry over.
    int gameNumber = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GameReleaseKey key = servedGenericGame(gameNumber++);
        (void)storeLocked(tolvan::game_tracking::GameTime(sessionTestUserId, key, 30));
        reopenDatabase();
        {
            std::lock_guard lock(m_mutex);
            // Clearing restarts the count in answerUpload(), so 1 refuses this row's first upload.
            // The setting can stay as it is: the later uploads are numbers 2 and 3 and pass.
            uploads.clear();
            failingUpload = row.between == Between::RefusedUpload ? 1 : 0;
        }
        const auto storeAndUpload = [&](int minutes, SessionEnd end) {
            run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyAndRemotelyTask(
                sender, key, std::chrono::minutes(minutes), end, sessionTestUserId)));
        };

        // The first session is only stored here, so the task of the second finds two pending rows
        // and handles them in one pass. In the other cases each session has a task of its own.
        if (row.between == Between::OnePass) {
            storeLocally(key, std::chrono::minutes(15), firstSessionEnd);
            storeAndUpload(10, secondSessionEnd);
        } else {
            storeAndUpload(15, firstSessionEnd);
            if (row.between == Between::Restart) {
                // A new client: its own connection to the same database file, its own storer.
                reopenDatabase();
            } else if (row.between == Between::Refresh) {
                (void)storeLocked(tolvan::game_tracking::GameTime(sessionTestUserId, key, row.refreshedTo));
                reopenDatabase();
            }
            storeAndUpload(10, secondSessionEnd);
        }

        const std::vector<int> posted = postedMinutes();
        EXPECT_EQ(posted, row.posted);
        // Equal neighbours count as sorted, which allows the 45, 45 after a refusal.
        EXPECT_TRUE(std::is_sorted(posted.begin(), posted.end())) << "a total sent went down";
        EXPECT_TRUE(pendingRows().empty());
        // The local table hides the fixture's function of the same name, hence this->.
        EXPECT_EQ(this->rows("SELECT minutesInGame FROM GameTimes WHERE releaseKey = '" + key.str() + "'"),
                  std::vector<std::string>{row.cached});
    }
}

// An empty table is no error: run() still requires the task to be scheduled and to finish.
TEST_F(GameSessionTasksTest, NothingPendingUploadsNothingAndAnnouncesNothing)
{
    run(Poco::AutoPtr<PendingGameSessionTask>(new UploadPendingGameSessionsTask(sender, sessionTestUserId)));
    EXPECT_TRUE(events.sessions.empty());
    EXPECT_TRUE(gamePlayPushes().empty());
    EXPECT_TRUE(uploads.empty());
}

// Aborts the task from inside its first announcement, as a sign-out during the announcements does.
class AbortingSessionSubscriber {
public:
    explicit AbortingSessionSubscriber(PendingGameSessionTask& task) : m_task(task) {}
    // Calls abort() from inside the event, so the task has to accept an abort while it is still
    // notifying its subscribers.
    void onSession(const void*, const GameSession&) { m_task.abort(tolvan::fundamentals::AbortReason::AuthLost); }

private:
    PendingGameSessionTask& m_task;
};

TEST_F(GameSessionTasksTest, AnAbortDuringTheAnnouncementsStopsTheRestAfterEveryUpload)
{
    storeLocally(otherSessionGame, std::chrono::minutes(15), firstSessionEnd);
    storeLocally(sessionGame, std::chrono::minutes(40), secondSessionEnd);
    // Held in a variable of its own, because the aborting subscriber needs the task before run()
    // gets it.
    Poco::AutoPtr<PendingGameSessionTask> task(new UploadPendingGameSessionsTask(sender, sessionTestUserId));
    AbortingSessionSubscriber aborting(*task);
    // Added ahead of the fixture's subscriber, which still receives the session: the abort stops
    // the next announcement, not the one under way.
    task->gameSessionEvent += Poco::delegate(&aborting, &AbortingSessionSubscriber::onSession);
    run(task);
    EXPECT_EQ(events.sessions.size(), 1U);
    // The push for a game goes with its announcement, so the second game gets neither, although
    // its upload was made and its row is gone.
    EXPECT_EQ(gamePlayPushes(), std::vector<std::string>{"qov_1208"});
    EXPECT_TRUE(pendingRows().empty()) << "both were uploaded before";
    EXPECT_EQ(uploads.size(), 2U);
}

TEST_F(GameSessionTasksTest, ARefusedUploadKeepsThatSessionAndTheLaterOnesPending)
{
    storeLocally(otherSessionGame, std::chrono::minutes(15), firstSessionEnd);
    storeLocally(sessionGame, std::chrono::minutes(40), secondSessionEnd);
    // Storing locally sends nothing, so upload number 1 will be that of the older session,
    // qov_1208. Its refusal has to end the pass: sending the later session first would break the
    // order.
    failingUpload = 1;
    tolvan::service_library::LogCapture capture;
    run(Poco::AutoPtr<PendingGameSessionTask>(new UploadPendingGameSessionsTask(sender, sessionTestUserId)));

    EXPECT_TRUE(events.sessions.empty());
    EXPECT_TRUE(gamePlayPushes().empty());
    EXPECT_EQ(pendingRows(), (std::vector<std::string>{row(otherSessionGame, 15, firstSessionEnd),
                                                       row(sessionGame, 40, secondSessionEnd)}));
    // The task finishes normally even when an upload is refused, so run() succeeds and the failure
    // shows in the log, with the game whose upload it was. The capture has to exist before the
    // run.
    EXPECT_TRUE(capture.contains("Error while uploading pending game sessions: Exception during sending session "
                                 "info for game qov_1208 for user id 7"))
        << testing::PrintToString(capture.lines());

    // The next upload sends both, the older first.
    failingUpload = 0;
    uploads.clear();
    run(Poco::AutoPtr<PendingGameSessionTask>(new UploadPendingGameSessionsTask(sender, sessionTestUserId)));
    // Nothing was announced in the refused pass, so these two are the first announcements of the
    // sessions: a session is announced only once its upload has been accepted.
    EXPECT_EQ(events.sessions.size(), 2U);
    EXPECT_EQ(gamePlayPushes(), (std::vector<std::string>{"qov_1208", "qov_1207"}));
    EXPECT_TRUE(pendingRows().empty());
}

TEST_F(GameSessionTasksTest, AStoreTaskIsTakenWhileAnotherSessionTaskWaitsButASecondUploadIsNot)
{
    // The plain pointer gives access to the blocking task's own methods; the AutoPtr next to it
    // takes over the reference that new created.
    auto* blocker = new SessionTestBlockingTask;
    const Poco::AutoPtr<tolvan::scheduling::ClientTask> blockerTask(blocker);
    ASSERT_EQ(controller.pushUniqueTask(blockerTask), ETaskSchedulingResult::ScheduledOK);
    // From here the thread is busy, and what is pushed next stays queued until the release.
    // Without this wait the first upload task could finish early, and the second one would rightly
    // be accepted.
    blocker->waitUntilRunning();
    Poco::AutoPtr<PendingGameSessionTask> upload(new UploadPendingGameSessionsTask(sender, sessionTestUserId));
    ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(upload, true)),
              ETaskSchedulingResult::ScheduledOK);
    // The first upload task is only queued, yet it already counts as in progress, so an equal one
    // is refused at the push.
    EXPECT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(
                  new UploadPendingGameSessionsTask(sender, sessionTestUserId))),
              ETaskSchedulingResult::ErrorTaskInProgress);

    Poco::AutoPtr<PendingGameSessionTask> first(
        new StoreGameSessionLocallyTask(sessionGame, std::chrono::minutes(5), firstSessionEnd, sessionTestUserId));
    Poco::AutoPtr<PendingGameSessionTask> second(new StoreGameSessionLocallyAndRemotelyTask(
        sender, sessionGame, std::chrono::minutes(6), secondSessionEnd, sessionTestUserId));
    tasks_test::TaskFinishedWaiter firstDone;
    tasks_test::TaskFinishedWaiter secondDone;
    first->taskFinished += Poco::delegate(&firstDone, &tasks_test::TaskFinishedWaiter::onFinished);
    second->taskFinished += Poco::delegate(&secondDone, &tasks_test::TaskFinishedWaiter::onFinished);
    // These two are accepted beside the waiting upload because each carries a session of its own:
    // 5 minutes with the first end, 6 minutes with the second. Refusing one would lose a session.
    EXPECT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(first, true)),
              ETaskSchedulingResult::ScheduledOK);
    EXPECT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(second, true)),
              ETaskSchedulingResult::ScheduledOK);
    // The same session again is the same task.
    EXPECT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(new StoreGameSessionLocallyTask(
                  sessionGame, std::chrono::minutes(5), firstSessionEnd, sessionTestUserId))),
              ETaskSchedulingResult::ErrorTaskInProgress);
    // Every push has had its answer while the queue stood still; only now may the tasks run.
    blocker->release();
    ASSERT_TRUE(firstDone.wait());
    ASSERT_TRUE(secondDone.wait());

    EXPECT_TRUE(pendingRows().empty());
    // Two stores were accepted and the repeated one was refused, so there are two sessions to
    // send. The first store task uploads nothing; its row goes out with a task that uploads
    // whatever is pending.
    EXPECT_EQ(uploads.size(), 2U) << "each session once";
}

TEST_F(GameSessionTasksTest, EverySessionTaskIsRefusedWhileNobodyIsSignedIn)
{
    // The refusal happens at the push itself. The tasks are therefore pushed directly, as run()
    // would demand ScheduledOK and then wait for an end that never comes.
    controller.setAnonymousMode(true);
    const std::vector<Poco::AutoPtr<tolvan::scheduling::ClientTask>> tasks{
        Poco::AutoPtr<tolvan::scheduling::ClientTask>(
            new StoreGameSessionLocallyTask(sessionGame, std::chrono::minutes(5), firstSessionEnd, sessionTestUserId)),
        Poco::AutoPtr<tolvan::scheduling::ClientTask>(new StoreGameSessionLocallyAndRemotelyTask(
            sender, sessionGame, std::chrono::minutes(5), firstSessionEnd, sessionTestUserId)),
        Poco::AutoPtr<tolvan::scheduling::ClientTask>(new UploadPendingGameSessionsTask(sender, sessionTestUserId))};
    for (const auto& task : tasks) {
        EXPECT_EQ(controller.pushUniqueTask(task), ETaskSchedulingResult::CantRunInAnonymousMode);
    }
}

#ifdef TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE

// Shared with the stand-in's handler threads, which may still be leaving a handler when the test
// body has ended.
struct KilledUploadGate {
    // Guards the count and the flags below. All their changes go through one condition variable,
    // so each waiter tests its own predicate and the signals use notify_all.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t arrived = 0;
    // Set when the child has ended, so that the test's wait for the second upload also stops if
    // the child ends early.
    bool exited = false;
    bool answerSecond = false;
};

// Lets a held upload go however the test body ends, so that no handler waits for ever.
struct KilledUploadGateOpener {
    std::shared_ptr<KilledUploadGate> gate;
    // A failed ASSERT returns from the test body at once; the destructor opens the gate on that
    // way out too.
    ~KilledUploadGateOpener()
    {
        const std::lock_guard lock(gate->mutex);
        gate->answerSecond = true;
        gate->changed.notify_all();
    }
};

TEST_F(GameSessionTasksTest, AnUploadKilledAfterItsFirstSessionLeavesOnlyTheSecondPending)
{
    storeLocally(otherSessionGame, std::chrono::minutes(15), firstSessionEnd);
    storeLocally(sessionGame, std::chrono::minutes(40), secondSessionEnd);
    const auto gate = std::make_shared<KilledUploadGate>();
    const KilledUploadGateOpener opener{gate};
    // From here the gate's handlers answer both paths, and arrived does the counting in place of
    // uploads. They hold the gate by shared pointer because they may outlive the test body.
    for (const std::string id : {"1207", "1208"}) {
        standIn.on(sessionsPath(id), [gate](const RecordedRequest&) {
            std::unique_lock lock(gate->mutex);
            // The handler keeps its own number, as arrived may grow while it sleeps. Number 1
            // passes at once; number 2 sleeps until answerSecond is set.
            const std::size_t number = ++gate->arrived;
            gate->changed.notify_all();
            // The second upload waits for the kill.
            gate->changed.wait(lock, [&gate, number] { return number == 1 || gate->answerSecond; });
            return ScriptedResponse::json(201, "{}");
        });
    }
    reopenDatabase();
    // The child works on the same storage folder, so the test lets go of the database before
    // starting it and takes it back after the child has ended.
    m_database->release();
    SessionDriverChild child({TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE, "--storage", m_folder.string(), "--port",
                              std::to_string(standIn.port()), "--ca",
                              tolvan::test_support::HttpsStandIn::caCertificateFile()},
                             [gate] {
                                 const std::lock_guard lock(gate->mutex);
                                 gate->exited = true;
                                 gate->changed.notify_all();
                             });
    {
        std::unique_lock lock(gate->mutex);
        // Wakes for whichever comes first, the second upload or the child's end. At the second
        // upload the first has been answered with 201 while the second has had no answer, which is
        // the moment the kill is meant to hit.
        gate->changed.wait(lock, [&gate] { return gate->arrived == 2 || gate->exited; });
        // A return from here unlocks the mutex first and then destroys the child object, which
        // kills and joins. In that order the exit callback can still lock the gate.
        ASSERT_EQ(gate->arrived, 2U) << "the child ended before its second upload";
    }
    child.kill();
    // The mutex must not be held here: wait() joins the thread whose callback locks it. Joining
    // also leaves nothing for the child object's destructor to kill.
    const int status = child.wait();
    // Shows that the signal ended the child, and that it did not exit by itself before the kill.
    EXPECT_TRUE(WIFSIGNALED(status));
    {
        const std::lock_guard lock(gate->mutex);
        gate->answerSecond = true;
        gate->changed.notify_all();
    }
    m_database->reacquire();
    // The first row is gone, so its removal had reached the file before the second request went
    // out. Removing the rows together after the pass would leave both, and the first session would
    // be sent again.
    EXPECT_EQ(pendingRows(), std::vector<std::string>{row(sessionGame, 40, secondSessionEnd)});
}

// A generic game that nothing counted yet (no cached total: the library's play-time pieces and the
// refresh never wrote its row) is played 15 minutes, then 10: the backend gets 15 once, then 25,
// however the uploads fall, also when another process, a restarted client, makes one of them. The
// first upload writes the game's first cached row inside the upload's own savepoint.
TEST_F(GameSessionTasksTest, AGenericGameWithoutACachedTotalCountsEachSessionOnce)
{
    enum class Between { Nothing, OnePass, ReopenedDatabase, FirstInAnotherProcess, SecondInAnotherProcess };
    struct Row {
        const char* name;
        Between between;
    };
    const std::vector<Row> rows{
        {"two passes", Between::Nothing},
        {"one pass", Between::OnePass},
        {"a reopened database between", Between::ReopenedDatabase},
        {"the first upload by a restarted client", Between::FirstInAnotherProcess},
        {"the second upload by a restarted client", Between::SecondInAnotherProcess},
    };
    int gameNumber = 40;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GameReleaseKey key = servedGenericGame(gameNumber++);
        // Each row starts with nothing pending, whatever a failed row before it left.
        execute("DELETE FROM PendingGameSessions");
        reopenDatabase();
        {
            std::lock_guard lock(m_mutex);
            uploads.clear();
        }
        // The case rests on there being no cached row, which is why each row of the table uses a
        // new game.
        ASSERT_TRUE(this->rows("SELECT minutesInGame FROM GameTimes WHERE releaseKey = '" + key.str() + "'").empty());
        tolvan::service_library::LogCapture capture;
        // The capture sees this process only; the child writes its log to a file, whose lines are
        // gathered here for the same checks.
        std::vector<std::string> childLog;
        // Uploads what is pending in a program of its own, as a client started afresh does.
        const auto uploadInAnotherProcess = [&] {
            reopenDatabase();
            m_database->release();
            const std::string logFile = (m_folder / ("driver-" + key.str() + ".log")).string();
            SessionDriverChild child({TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE, "--storage", m_folder.string(), "--port",
                                      std::to_string(standIn.port()), "--ca",
                                      tolvan::test_support::HttpsStandIn::caCertificateFile(), "--log", logFile},
                                     [] {});
            // The log is read after the child has ended, when it will write no more lines.
            const int status = child.wait();
            // Exit code 127 would mean that the program could not be started, as
            // SessionDriverChild uses it after a failed exec.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            std::ifstream log(logFile);
            for (std::string line; std::getline(log, line);) {
                childLog.push_back(line);
            }
            // An empty log would let the search for the savepoint error below pass without proving
            // anything.
            EXPECT_FALSE(childLog.empty()) << "the program logged nothing";
            m_database->reacquire();
        };
        const auto storeAndUpload = [&](int minutes, SessionEnd end) {
            run(Poco::AutoPtr<PendingGameSessionTask>(new StoreGameSessionLocallyAndRemotelyTask(
                sender, key, std::chrono::minutes(minutes), end, sessionTestUserId)));
        };

        switch (row.between) {
        case Between::Nothing:
            storeAndUpload(15, firstSessionEnd);
            storeAndUpload(10, secondSessionEnd);
            break;
        case Between::OnePass:
            storeLocally(key, std::chrono::minutes(15), firstSessionEnd);
            storeAndUpload(10, secondSessionEnd);
            break;
        case Between::ReopenedDatabase:
            storeAndUpload(15, firstSessionEnd);
            reopenDatabase();
            storeAndUpload(10, secondSessionEnd);
            break;
        // The child sends 15 and writes the first cached total. This process then has to read that
        // 15 from the database: 15 + 10 = 25. Counting from nothing would send 10.
        case Between::FirstInAnotherProcess:
            storeLocally(key, std::chrono::minutes(15), firstSessionEnd);
            uploadInAnotherProcess();
            storeAndUpload(10, secondSessionEnd);
            break;
        // The reverse order: this process caches 15, and the child has to add its 10 minutes to a
        // total it did not write itself.
        case Between::SecondInAnotherProcess:
            storeAndUpload(15, firstSessionEnd);
            storeLocally(key, std::chrono::minutes(10), secondSessionEnd);
            uploadInAnotherProcess();
            break;
        }

        // Without a cached row the count starts at 0: 0 + 15 = 15, then 15 + 10 = 25. A session
        // counted twice would show as a higher total, a lost one as a lower.
        EXPECT_EQ(postedMinutes(), (std::vector<int>{15, 25}));
        {
            std::lock_guard lock(m_mutex);
            for (const std::string& upload : uploads) {
                EXPECT_EQ(upload.substr(0, upload.find(' ')), genericSessionsPath(key));
            }
        }
        EXPECT_TRUE(pendingRows().empty());
        EXPECT_EQ(this->rows("SELECT minutesInGame FROM GameTimes WHERE releaseKey = '" + key.str() + "'"),
                  std::vector<std::string>{"25"});
        // SQLite reports this when a savepoint is released or rolled back that is no longer open,
        // as would happen if writing the first cached row had ended the upload's own savepoint.
        for (const std::string& line : capture.lines()) {
            EXPECT_EQ(line.find("no such savepoint"), std::string::npos) << line;
        }
        for (const std::string& line : childLog) {
            EXPECT_EQ(line.find("no such savepoint"), std::string::npos) << line;
        }
        EXPECT_FALSE(capture.contains("Error while uploading pending game sessions"))
            << testing::PrintToString(capture.lines());
    }
}

// The sessions kept in their own file, however a client ended or the file failed before: each one
// is stored once and uploaded once, none is lost, a line that does not read whole is set aside and
// never uploaded, and the file is empty once the user's sessions are uploaded. Each row starts from
// the file as the earlier client left it and then starts the client four times (after a kill, the
// first by a program of its own). A running session's record (qov_1208's, user 7) meets its final
// store in every order: a refresh before it, after it (a runner still counting as the client stops),
// or beside it on another thread; a second session of the game beside the first; the end of a
// session whose play is not stored; a sudden end after each of these.
TEST_F(GameSessionTasksTest, EveryKeptSessionIsStoredOnceAndUploadedOnceHoweverTheClientEnded)
{
    // A value's position also sets the start time of its row's sessions, so two rows never share a
    // start.
    enum class Start {
        KilledBetweenStoreAndForget,
        ForgetFailsOnce,
        ForgetFailsTwice,
        RepeatedLine,
        TornLastLine,
        KeyCutToAnotherRelease,
        ControlByteInTheKey,
        LineOfAnotherUser,
        AnotherSessionAtTheSameEnd,
        GameRunningAtASuddenEnd,
        GameRunningThenEndedNormally,
        GameRunningThenEndedNormallyOnAFailingFile,
        RefreshThenFinalStore,
        FinalStoreThenRefresh,
        RefreshesBesideTheFinalStore,
        SecondSessionOfTheGameBesideTheFirst,
        EndOfPlayNotStoredThenRefresh,
        RefreshThenSuddenEnd,
    };
    struct Row {
        const char* name;
        Start start;
    };
    const std::vector<Row> table{
        {"a client killed between the store and the forget", Start::KilledBetweenStoreAndForget},
        {"a forget that fails once", Start::ForgetFailsOnce},
        {"a forget that fails twice", Start::ForgetFailsTwice},
        {"a repeated line", Start::RepeatedLine},
        {"a last line cut while written", Start::TornLastLine},
        {"a key cut to another release's", Start::KeyCutToAnotherRelease},
        {"a control byte in the key", Start::ControlByteInTheKey},
        {"a line of another user", Start::LineOfAnotherUser},
        {"another session's row at the same end", Start::AnotherSessionAtTheSameEnd},
        {"a game that ran when the client ended suddenly", Start::GameRunningAtASuddenEnd},
        {"a game's play so far, then its normal end", Start::GameRunningThenEndedNormally},
        {"a game's play so far, then its normal end on a file that fails once",
         Start::GameRunningThenEndedNormallyOnAFailingFile},
        {"a refresh of the play so far, then the final store", Start::RefreshThenFinalStore},
        {"the final store, then a refresh of the play so far", Start::FinalStoreThenRefresh},
        {"refreshes on another thread beside the final store", Start::RefreshesBesideTheFinalStore},
        {"the game launched again before the first session's store, then a sudden end",
         Start::SecondSessionOfTheGameBesideTheFirst},
        {"an end whose play is not stored, then a refresh", Start::EndOfPlayNotStoredThenRefresh},
        {"a refresh of the play so far, then a sudden end", Start::RefreshThenSuddenEnd},
    };
    namespace kept_sessions = tolvan::game_tracking::internals;
    // This start knows the user's library: a kept session of a release it lacks is set aside.
    tolvan::game_tracking::GameSessionStorer::libraryOfUserKnown(7, {sessionGame, otherSessionGame});
    execute("INSERT OR IGNORE INTO Users (id) VALUES (7)");
    for (const std::string key : {"qov_1207", "qov_1208"}) {
        execute("INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES ('" + key + "')");
    }
    // qov_12 is neither of the user's library nor a release the client knows.
    execute("INSERT INTO LibraryReleases (userId, releaseKey) VALUES (7, 'qov_1207'), (7, 'qov_1208')");
    // A kept line holds the user, the minutes, the end in seconds and the release key, parted by
    // tabs and closed by a newline. This one is user 7 with 5 minutes of qov_1207 up to
    // 1700000000. The record of a game still running has the word "running" as an additional first
    // field.
    const std::string first = "7\t5\t1700000000\tqov_1207\n";
    const std::string second = "7\t3\t1700003600\tqov_1208\n";
    const std::string firstUpload = sessionsPath("1207") + R"( {"session_date":1700000000,"time":5})";
    const std::string secondUpload = sessionsPath("1208") + R"( {"session_date":1700003600,"time":3})";
    // A file that does not exist reads as an empty string, so the checks treat a removed file and
    // an empty one alike. Binary mode keeps each byte, the zero byte of one row included.
    const auto fileText = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        execute("DELETE FROM PendingGameSessions");
        reopenDatabase();
        std::remove(kept_sessions::keptGameSessionsPath().c_str());
        std::remove(kept_sessions::setAsideGameSessionsPath().c_str());
        {
            std::lock_guard lock(m_mutex);
            uploads.clear();
        }
        // The defaults describe two whole lines, each uploaded once. The switch changes only what
        // a row does differently: the file's first content, the number of running records found at
        // the start, the final texts of the set-aside file and of the kept file, the expected
        // uploads and the number of failing writes.
        std::string file = first + second;
        std::size_t leftover = 0;
        std::string setAside;
        std::string left;
        std::vector<std::string> expected{firstUpload, secondUpload};
        int failingForgets = 0;
        switch (row.start) {
        case Start::KilledBetweenStoreAndForget:
            // What the kill leaves: the first session's row written by the move of its line (a line
            // without the play's identity, as a client before it wrote it, gives a row without one),
            // its line not yet forgotten.
            execute("INSERT INTO PendingGameSessions (userId, gameReleaseKey, timeInGame, sessionEnd) VALUES (7, "
                    "'qov_1207', 5, '1700000000')");
            break;
        case Start::ForgetFailsOnce:
            failingForgets = 1;
            break;
        case Start::ForgetFailsTwice:
            failingForgets = 2;
            break;
        case Start::RepeatedLine:
            // Lines equal in user, minutes, end and key are one session, so two uploads are still
            // expected.
            file = first + first + second + second;
            break;
        case Start::TornLastLine:
            // The missing newline marks the line as cut, although its fields could be read:
            // "qov_12" is the beginning of a longer key. It is set aside with a newline added.
            file += "7\t4\t1700007200\tqov_12";
            setAside = "7\t4\t1700007200\tqov_12\n";
            break;
        case Start::KeyCutToAnotherRelease:
            // This line is complete in form, so only its unknown key gives it away. It stands
            // between two good lines, which shows that reading goes on after it.
            file = first + "7\t4\t1700007200\tqov_12\n" + second;
            setAside = "7\t4\t1700007200\tqov_12\n";
            break;
        case Start::ControlByteInTheKey:
            // The zero byte is built separately: inside the literal, a backslash and 0 followed by
            // 207 would be read as the octal escape for 020 and a 7, and a real zero byte would
            // end the literal's text early.
            setAside = "7\t4\t1700007200\tqov_1" + std::string(1, '\0') + "207\n";
            file = first + setAside + second;
            break;
        case Start::LineOfAnotherUser:
            // User 8's line is neither uploaded nor set aside by a pass for user 7; it has to
            // remain in the file for its own user.
            file = "8\t4\t1700007200\tqov_1207\n" + file;
            left = "8\t4\t1700007200\tqov_1207\n";
            break;
        case Start::AnotherSessionAtTheSameEnd:
            // A session of 9 minutes that ended in the same second: both are counted.
            storeLocally(sessionGame, std::chrono::minutes(9), firstSessionEnd);
            expected.push_back(sessionsPath("1207") + R"( {"session_date":1700000000,"time":9})");
            break;
        case Start::GameRunningAtASuddenEnd:
            // Its 3 minutes, last seen at the second session's end.
            file = first + "running\t7\t3\t1700003600\tqov_1208\n";
            leftover = 1;
            break;
        case Start::RefreshThenFinalStore:
        case Start::FinalStoreThenRefresh:
        case Start::RefreshesBesideTheFinalStore:
        case Start::EndOfPlayNotStoredThenRefresh:
        case Start::RefreshThenSuddenEnd:
            // The second session reaches the file or the database through the calls further down
            // instead of through a line written here.
            file = first;
            break;
        case Start::SecondSessionOfTheGameBesideTheFirst:
            file = first;
            // The second session's minute, which the sudden end cut off.
            expected.push_back(sessionsPath("1208") + R"( {"session_date":1700007200,"time":1})");
            leftover = 1;
            break;
        case Start::GameRunningThenEndedNormally:
        case Start::GameRunningThenEndedNormallyOnAFailingFile:
            // The 2 minutes are an earlier state of the session that ends with 3. They must be
            // replaced, not added as a session of their own.
            file = first + "running\t7\t2\t1700003000\tqov_1208\n";
            break;
        }
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before anything reads it.
        std::ofstream(kept_sessions::keptGameSessionsPath(), std::ios::binary) << file;
        // Each row's sessions start in a second of their own: an ended session stays ended in the
        // process.
        const tolvan::game_tracking::SessionStart started(
            std::chrono::milliseconds(1690000000000 + 10000 * static_cast<int>(row.start)));
        // Records the play so far of user 7's qov_1208, identified by its start. The call is
        // expected to report success even for a session that has already ended, where the refresh
        // must have no effect.
        const auto refresh = [&](int minutes, std::int64_t seen, tolvan::game_tracking::SessionStart since) {
            EXPECT_TRUE(kept_sessions::recordRunningGameSession(
                {7, {otherSessionGame, std::chrono::minutes(minutes), SessionEnd(std::chrono::seconds(seen))}, since}));
        };
        switch (row.start) {
        case Start::RefreshThenFinalStore:
            refresh(2, 1700003500, started);
            storeLocally(otherSessionGame, std::chrono::minutes(3), secondSessionEnd, started);
            break;
        case Start::FinalStoreThenRefresh:
            refresh(2, 1700003500, started);
            storeLocally(otherSessionGame, std::chrono::minutes(3), secondSessionEnd, started);
            // This late refresh carries the start of the session just stored, so it must not bring
            // the record back: no leftover is expected below, and the 3 minutes go out once.
            refresh(3, 1700003600, started);
            break;
        case Start::RefreshesBesideTheFinalStore: {
            std::atomic<bool> stored{false};
            refresh(2, 1700003500, started);
            std::thread runner([&] {
                // Refreshes until after the store, one at least after it.
                for (bool last = false; !last;) {
                    // The flag is read before the refresh, so the pass that finds it set makes its
                    // refresh wholly after the store. Reading it afterwards could end the loop
                    // without one.
                    last = stored.load();
                    refresh(3, 1700003600, started);
                }
            });
            storeLocally(otherSessionGame, std::chrono::minutes(3), secondSessionEnd, started);
            stored = true;
            // The thread uses the flag and the refresh function by reference, so it has to end
            // before this block does.
            runner.join();
            break;
        }
        case Start::SecondSessionOfTheGameBesideTheFirst:
            refresh(2, 1700003500, started);
            // Same user and game, but a start 5 seconds later, which makes it another session.
            // Rows are 10 seconds apart, so this start meets no other row's either.
            refresh(1, 1700007200, started + std::chrono::seconds(5));
            // Ends the first session alone. The record of the second must survive the store, and
            // its one minute becomes the leftover counted below.
            storeLocally(otherSessionGame, std::chrono::minutes(3), secondSessionEnd, started);
            break;
        case Start::EndOfPlayNotStoredThenRefresh:
            // Play-time tracking off at the end: nothing of the session is counted.
            refresh(2, 1700003500, started);
            tolvan::game_tracking::GameSessionStorer::dropRunningGameSession(7, otherSessionGame, started);
            // The dropped session counts as ended, so the refresh may not revive it; only the
            // first line's upload is expected.
            refresh(3, 1700003600, started);
            expected = {firstUpload};
            break;
        case Start::RefreshThenSuddenEnd:
            refresh(3, 1700003600, started);
            leftover = 1;
            break;
        default:
            break;
        }
        if (row.start == Start::GameRunningThenEndedNormally ||
            row.start == Start::GameRunningThenEndedNormallyOnAFailingFile) {
            // The finished session replaces the play so far; when that fails, the row is written and
            // the record of the play so far goes after it.
            kept_sessions::failKeptGameSessionsWritesForTesting(
                row.start == Start::GameRunningThenEndedNormallyOnAFailingFile ? 1 : 0);
            storeLocally(otherSessionGame, std::chrono::minutes(3), secondSessionEnd);
            // Checked before the leftover records are handled, because a record still there would
            // then become an additional session of 2 minutes.
            EXPECT_EQ(
                kept_sessions::parseKeptGameSessions(fileText(kept_sessions::keptGameSessionsPath())).running.size(),
                0U);
        }
        // As the tracker's start does.
        EXPECT_EQ(kept_sessions::keepLeftoverRunningGameSessions(), leftover);
        // Armed only after the leftover records are dealt with, so that the failures hit the moves
        // from the file to the database. Each start uses up one: with 2, the first two starts fail
        // and the third uploads.
        kept_sessions::failKeptGameSessionsWritesForTesting(failingForgets);

        // Four starts are more than any row needs: even after two failures the third uploads and
        // the fourth has to find nothing left to send.
        for (int start = 0; start < 4; ++start) {
            if (start == 0 && row.start == Start::KilledBetweenStoreAndForget) {
                // The start after the kill in a program of its own, as a client started afresh.
                reopenDatabase();
                m_database->release();
                SessionDriverChild child({TOLVAN_GAME_SESSION_DRIVER_EXECUTABLE, "--storage", m_folder.string(),
                                          "--port", std::to_string(standIn.port()), "--ca",
                                          tolvan::test_support::HttpsStandIn::caCertificateFile()},
                                         [] {});
                const int status = child.wait();
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
                m_database->reacquire();
                continue;
            }
            run(Poco::AutoPtr<PendingGameSessionTask>(new UploadPendingGameSessionsTask(sender, sessionTestUserId)));
            if (start < failingForgets) {
                // The forget failed: the session is in the database but not uploaded.
                EXPECT_FALSE(fileText(kept_sessions::keptGameSessionsPath()).empty());
                // Two rows, also after a second failure: the lines still in the file are
                // recognised as the sessions already stored, where storing them again would give
                // four.
                EXPECT_EQ(pendingRows().size(), 2U);
            }
        }

        std::vector<std::string> uploaded;
        {
            std::lock_guard lock(m_mutex);
            uploaded = uploads;
        }
        // Both lists are sorted because the question is which sessions were sent and how often;
        // the order of sending is not compared here.
        std::sort(uploaded.begin(), uploaded.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(uploaded, expected);
        EXPECT_TRUE(pendingRows().empty());
        // Empty for every row but the one with user 8's line, which has to be there unchanged.
        EXPECT_EQ(fileText(kept_sessions::keptGameSessionsPath()), left);
        EXPECT_EQ(fileText(kept_sessions::setAsideGameSessionsPath()), setAside);
    }
    // The count of failing writes and the known libraries are kept outside the fixture and would
    // reach into later tests in the same process.
    kept_sessions::failKeptGameSessionsWritesForTesting(0);
    tolvan::game_tracking::GameSessionStorer::forgetKnownLibrariesForTesting();
}
#endif

}  // namespace
}  // namespace TolvanClient::session_test
