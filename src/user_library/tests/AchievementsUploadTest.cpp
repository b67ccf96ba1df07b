#include "user_library/internals/UploadExternalAchievementsTask.h"

#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_storage/TolvanDb.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "test_support/ManualClock.h"
#include "user_library/MyIsHidden.h"
#include "user_library/internals/AchievementSerialization.h"
#include "user_library/tests/LibrarySynchronizerTestSupport.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using client_base::Achievement;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using test_support::BackendRoutes;

// Used both for the cached texts and for the language the task asks for. Cached achievements are
// read by language, so the two have to agree.
const fundamentals::language::Language uploadTestLanguage("en-US");

// An achievement the user's cache holds: the backend's id, and an unlock time when the backend
// already records the unlock.
Achievement uploadTestCached(const std::string& key, const std::string& backendId,
                             Optional<Achievement::TimePoint> unlockTime = fundamentals::nullOpt)
{
    // Worked out before the call because unlockTime is moved into an argument below, and the order
    // in which arguments are evaluated is not fixed.
    const bool unlocked = unlockTime.hasValue();
    return Achievement(key, "Name " + key, fundamentals::nullOpt, uploadTestLanguage, true, std::move(unlockTime),
                       fundamentals::nullOpt, fundamentals::nullOpt, unlocked, true, fundamentals::nullOpt,
                       fundamentals::nullOpt, backendId);
}

// An unlock a plug-in imported: the key and the time, nothing of the backend.
Achievement uploadTestImported(const std::string& key, long long unlockedAt)
{
    // The unlock has no backend id; finding one is the task's work. The time is in seconds since
    // 1970, as in the upload body.
    Achievement achievement(key);
    achievement.isUnlocked = true;
    achievement.unlockTime = Achievement::TimePoint(std::chrono::seconds(unlockedAt));
    return achievement;
}

// One page of the backend's list of the release's achievements, from (key, backend id) pairs.
std::string uploadTestBackendList(const std::vector<std::pair<std::string, std::string>>& achievements)
{
    // The pair k2 and b2 becomes an item with the api_key "k2", the name "Name k2" and the id
    // "b2". No pairs give an empty items array, which is still a valid answer.
    std::string items;
    for (const auto& [key, id] : achievements) {
        // An empty id stands for an entry without one.
        items += std::string(items.empty() ? "" : ", ") + "{" + (id.empty() ? "" : R"("id": ")" + id + R"(", )") +
                 R"("api_key": ")" + key + R"(", "name": "Name )" + key +
                 R"(", "locale": "en-US", "is_localized": true, "visible": true})";
    }
    // The answer names no further page, so one request is enough to read the whole list.
    return R"({"items": [)" + items + "]}";
}

// The "id:date" of every achievement of an upload body, in its order.
std::vector<std::string> uploadTestPosted(const std::string& body)
{
    // An unlock with the id b1 and the date 100 becomes "b1:100". A body that is not an array, or
    // an item without one of the two fields, makes Poco throw, so a malformed upload fails the
    // test.
    std::vector<std::string> posted;
    const auto array = Poco::JSON::Parser().parse(body).extract<Poco::JSON::Array::Ptr>();
    for (std::size_t index = 0; index < array->size(); ++index) {
        const auto item = array->getObject(static_cast<unsigned>(index));
        posted.push_back(item->getValue<std::string>("id") + ":" +
                         std::to_string(item->getValue<long long>("date_unlocked")));
    }
    return posted;
}

// The one signal a task ended with, waited for on the test's thread.
class UploadOutcome {
public:
    // Has to be called before the task is pushed, or its signal could be missed. The lambdas hold
    // this object's address and run on the thread that emits the signal, so the object must live
    // until the task is done.
    void connect(UploadExternalAchievementsTask& task)
    {
        QObject::connect(&task, &UploadExternalAchievementsTask::uploadSuccess,
                         [this](const GameReleaseKey& key) { record("success " + key.str()); });
        QObject::connect(&task, &UploadExternalAchievementsTask::uploadSkipped,
                         [this](const GameReleaseKey& key) { record("skipped " + key.str()); });
        QObject::connect(&task, &UploadExternalAchievementsTask::uploadFailure,
                         [this](const GameReleaseKey& key) { record("failure " + key.str()); });
        QObject::connect(&task, &UploadExternalAchievementsTask::uploadAbort,
                         [this](const GameReleaseKey& key) { record("abort " + key.str()); });
    }
    // Every signal so far, once one arrived (empty only when none came within ten minutes).
    std::vector<std::string> wait()
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before waiting as well, so a signal that came before this call
        // is not lost.
        m_changed.wait_for(lock, std::chrono::minutes(10), [this] { return !m_signals.empty(); });
        return m_signals;
    }
    // Unlike wait(), it does not block. Read after the sub-system is drained, it would also show a
    // second signal, so comparing the whole list proves that there was exactly one.
    std::vector<std::string> all()
    {
        const std::lock_guard lock(m_mutex);
        return m_signals;
    }

private:
    void record(std::string text)
    {
        const std::lock_guard lock(m_mutex);
        m_signals.push_back(std::move(text));
        m_changed.notify_all();
    }

    // Guards m_signals, which the task's thread fills while the test's thread reads it.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_signals;
};

class AchievementsUploadTest : public testing_support::LibrarySynchronizerTest {
protected:
    // Both objects are singletons that outlive the test. They get a clock that the test controls,
    // for the cool-down between reports, and a transport that records reports instead of sending
    // them.
    AchievementsUploadTest()
    {
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&m_clock);
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
    }
    // The gate is opened first so that an upload still waiting after a failed ASSERT can finish.
    // The singletons then lose their pointers to this fixture's clock and transport before those
    // members are destroyed.
    ~AchievementsUploadTest() override
    {
        m_gate.open();
        m_routes.restore();
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    // Replaces the user's cached achievements of the release, committed.
    void cache(const std::vector<Achievement>& achievements)
    {
        // The fixture holds no session between calls, so one is taken for the writes and given
        // back at the end. The guard's block closes before that, so the task finds the rows
        // committed.
        m_database->reacquire();
        // Clears the achievements of every release, which is enough here as the tests cache those
        // of m_key alone.
        execute("DELETE FROM Achievements");
        {
            const sql_fundamentals::DatabaseSessionLockGuard guard("cache achievements", session());
            for (const Achievement& achievement : achievements) {
                session() << AchievementSerialization(m_key, BackendRoutes::userId, achievement);
            }
        }
        m_database->release();
    }

    Poco::AutoPtr<UploadExternalAchievementsTask> makeTask(std::vector<Achievement> achievements)
    {
        return Poco::AutoPtr<UploadExternalAchievementsTask>(new UploadExternalAchievementsTask(
            m_client.sender(), m_key, std::move(achievements), [] { return uploadTestLanguage; },
            external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform("steam"), "p1"),
            fundamentals::Version(1, 2, 3, 4)));
    }

    // Runs the task on the "shortTasks" sub-system and gives the signals it ended with.
    std::vector<std::string> run(Poco::AutoPtr<UploadExternalAchievementsTask> task)
    {
        UploadOutcome outcome;
        // Connected before the push, because the task may run and end before pushUniqueTask
        // returns.
        outcome.connect(*task);
        // The true makes the new AutoPtr add a reference of its own. Without it, this pointer and
        // the caller's would both release the same reference and the task would be destroyed too
        // early.
        EXPECT_EQ(m_controller.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(task.get(), true)),
                  scheduling::ETaskSchedulingResult::ScheduledOK);
        outcome.wait();
        // The signal comes from inside the task: the sub-system is done with it only afterwards.
        drainShortTasks();
        // Read again after the drain, so a second signal sent late in the task would be seen too.
        return outcome.all();
    }

    // The release steam_4, which the expected log lines, signals and reports name.
    const GameReleaseKey m_key{BackendRoutes::releaseKey};
    // Handed to the problem reporter by address, so the destructor has to take it back before this
    // member goes.
    test_support::ManualSteadyClock m_clock;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    testing_support::StandInGate m_gate;
};

TEST_F(AchievementsUploadTest, ThreeThousandAndOneUnlocksGoInBatchesWithoutHoldingTheDatabase)
{
    std::vector<Achievement> cached;
    std::vector<Achievement> imported;
    // 3001 is two full batches of 1500 and one more. Every key has a cached id, and the unlock
    // times count up with the index, so the first and last entries show that the order is kept.
    for (int index = 0; index < 3001; ++index) {
        cached.push_back(uploadTestCached("k" + std::to_string(index), "b" + std::to_string(index)));
        imported.push_back(uploadTestImported("k" + std::to_string(index), 1700000000 + index));
    }
    cache(cached);
    // Set before the push, so that the very first batch is held.
    m_routes.onArrival("storeAchievements", m_gate.hook());
    UploadOutcome outcome;
    auto task = makeTask(imported);
    outcome.connect(*task);
    service_library::LogCapture capture;
    // Done by hand instead of through run(), which would wait for the end; this test has to act
    // while the upload is under way.
    ASSERT_EQ(m_controller.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(task.get(), true)),
              scheduling::ETaskSchedulingResult::ScheduledOK);
    ASSERT_TRUE(m_gate.waitForArrivals(1));

    // While the first batch waits for its answer, another session writes to the library database
    // and commits without waiting for the upload.
    product_storage::tolvan_db::TolvanDb::setBusyTimeoutForTesting(std::chrono::milliseconds(50));
    // Runs on its own thread with its own connection, as another part of the client would. If the
    // write throws, the exception is kept in the future and comes out at get().
    auto write = std::async(std::launch::async, [] {
        product_storage::tolvan_db::TolvanDb other("another writer");
        other.session() << MyIsHidden(GameReleaseKey("steam_9"), BackendRoutes::userId, true);
        other.release();
    });
    // The gate is still closed here, so the write has to finish while the first batch is waiting
    // for its answer.
    ASSERT_EQ(write.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "the writer waited";
    EXPECT_NO_THROW(write.get());
    m_gate.open();

    outcome.wait();
    drainShortTasks();
    EXPECT_EQ(outcome.all(), std::vector<std::string>{"success steam_4"});
    const auto posts = m_routes.requestsOf("storeAchievements");
    // The batches are read by index below, so the test stops if there are not exactly three.
    ASSERT_EQ(posts.size(), 3U);
    const std::vector<std::size_t> sizes{uploadTestPosted(posts[0].body).size(), uploadTestPosted(posts[1].body).size(),
                                         uploadTestPosted(posts[2].body).size()};
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1500, 1500, 1}));
    EXPECT_EQ(uploadTestPosted(posts[0].body).front(), "b0:1700000000");
    // The third batch starts at index 3000, after two batches of 1500, hence the id b3000 and the
    // time 1700000000 + 3000.
    EXPECT_EQ(uploadTestPosted(posts[2].body).front(), "b3000:1700003000");
    EXPECT_EQ(m_routes.hits("achievements"), 0U) << "every achievement was known to the cache";
    EXPECT_TRUE(capture.contains("Starting task to upload 3001 achievement(s) for game 'steam_4' for user '31'."));
    // None of the 3001 unlocks was dropped: each had an id in the cache and no unlock time there
    // yet.
    EXPECT_TRUE(capture.contains("Pruned achievements for 'steam_4' to upload. There are 3001 achievement(s) left."));
    // The other writer's row is there, so its commit went through and was not undone when the
    // upload finished.
    EXPECT_EQ(committedRows("SELECT isHidden FROM UserReleaseProperties WHERE releaseKey = 'steam_9'"),
              std::vector<std::string>{"true"});
}

TEST_F(AchievementsUploadTest, EachUnlockTakesAnUnusedBackendIdAndOnlyUnknownUnlocksGo)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // One case: what the cache and the backend's list hold, what is imported, and the uploads and
    // list requests expected from it.
    struct Row {
        const char* name;
        std::vector<Achievement> cached;
        Pairs backendList;
        std::vector<Achievement> imported;
        // The "id:date" of each upload, one entry per request.
        std::vector<std::vector<std::string>> posts;
        // At most one, however many unlocks are missing from the cache.
        std::size_t listFetches;
    };
    const auto at = [](long long seconds) { return Achievement::TimePoint(std::chrono::seconds(seconds)); };
    // Each backend id is used once. In the first row, k1 at 100 takes b1 from the cache; k1 at 200
    // finds none left, so the list is fetched, has just k2, and the second unlock is dropped. In
    // the second row, the cache already has an unlock time for k2, so nothing is fetched or sent.
    // In the last row, b7 and b8 go to the first two imports of k1 and the third gets nothing.
    const std::vector<Row> rows = {
        {"one key imported twice, one cached id",
         {uploadTestCached("k1", "b1")},
         {{"k2", "b2"}},
         {uploadTestImported("k1", 100), uploadTestImported("k1", 200)},
         {{"b1:100"}},
         1},
        {"an unlock the cache already records",
         {uploadTestCached("k2", "b2", at(50))},
         {},
         {uploadTestImported("k2", 100)},
         {},
         0},
        {"unknown to cache and backend, fetched once",
         {},
         {{"k2", "b2"}},
         {uploadTestImported("x1", 1), uploadTestImported("x2", 2), uploadTestImported("x3", 3)},
         {},
         1},
        {"ids from the backend's list in import order",
         {},
         {{"k2", "b2"}, {"k3", "b3"}},
         {uploadTestImported("k3", 1), uploadTestImported("k2", 2)},
         {{"b3:1", "b2:2"}},
         1},
        {"an entry without an id is neither cached nor sent",
         {},
         {{"k4", ""}, {"k2", "b2"}},
         {uploadTestImported("k4", 4), uploadTestImported("k2", 5)},
         {{"b2:5"}},
         1},
        {"two backend entries of one key serve two imports",
         {},
         {{"k1", "b7"}, {"k1", "b8"}},
         {uploadTestImported("k1", 1), uploadTestImported("k1", 2), uploadTestImported("k1", 3)},
         {{"b7:1", "b8:2"}},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces what the row before left behind, including ids the task itself cached from the
        // backend's list.
        cache(row.cached);
        m_routes.answer("achievements", 200, uploadTestBackendList(row.backendList));
        // The counters run on through all rows, so each row remembers where it began and compares
        // the difference.
        const std::size_t postsBefore = m_routes.hits("storeAchievements");
        const std::size_t fetchesBefore = m_routes.hits("achievements");
        // Success is expected even when no unlock is left to send: having nothing new to tell the
        // backend is not an error.
        EXPECT_EQ(run(makeTask(row.imported)), std::vector<std::string>{"success steam_4"});
        const auto posts = m_routes.requestsOf("storeAchievements");
        std::vector<std::vector<std::string>> sent;
        // Takes just the requests made since this row began. A row with no expected posts must
        // leave the list empty, so not even an empty upload may go out.
        for (std::size_t index = postsBefore; index < posts.size(); ++index) {
            sent.push_back(uploadTestPosted(posts[index].body));
        }
        EXPECT_EQ(sent, row.posts);
        EXPECT_EQ(m_routes.hits("achievements") - fetchesBefore, row.listFetches);
    }
    // What the backend's list gave is cached for the user, committed before the upload went out.
    EXPECT_EQ(committedRows("SELECT a.apikey || ' ' || a.backendId FROM Achievements a JOIN UserAchievements u ON "
                            "u.gameReleaseKey = a.gameReleaseKey AND u.apikey = a.apikey WHERE u.userId = 31"),
              std::vector<std::string>{"k1 b8"});
    // Unlocks without an id are dropped quietly; no row above may cause a problem report.
    EXPECT_TRUE(m_reports->reports().empty());
}

TEST_F(AchievementsUploadTest, ARefusedUploadIsLoggedReportedTwiceAndSignalled)
{
    cache({uploadTestCached("k1", "b1")});
    // The id is cached, so the task gets as far as the upload itself, and that is what fails. Both
    // the status and the body must appear in the log line.
    m_routes.answer("storeAchievements", 500, "store broke");
    service_library::LogCapture capture;
    // The reports go before the signal.
    EXPECT_EQ(run(makeTask({uploadTestImported("k1", 100)})), std::vector<std::string>{"failure steam_4"});
    EXPECT_TRUE(capture.contains("Upload external achievements task failed: Failed to store achievements for game "
                                 "'steam_4' with code '500': store broke"));
    // The first of the two reports is in the older form: an event name and one property. The
    // property is called productId but holds the whole release key.
    const std::vector<problem_reports::LegacyProblemReport> expected{
        problem_reports::LegacyProblemReport("ExternalAchievements-Upload-Error", {{"productId", "steam_4"}}),
    };
    EXPECT_EQ(m_reports->reports(), expected);
    const auto typed = m_reports->typedReports();
    // The second report is the typed one. The test stops if it is missing, as the next lines read
    // it by index.
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].type(), "external_integrations_failed");
    EXPECT_EQ(typed[0].properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "achievements-upload-failure"},
                                                  {"platform", "steam"},
                                                  {"plugin_id", "pluginID/steam_p1"},
                                                  {"plugin_version", "1.2.3.4"},
                                                  {"release_key", "steam_4"}}));
}

TEST_F(AchievementsUploadTest, AnEmptyListIsSkippedAndAnAbortedUploadSendsNothing)
{
    cache({uploadTestCached("k1", "b1")});
    // An empty import ends with its own signal, so a listener can tell it from an upload that
    // succeeded.
    EXPECT_EQ(run(makeTask({})), std::vector<std::string>{"skipped steam_4"});
    auto aborted = makeTask({uploadTestImported("k1", 100)});
    // Called before the task is scheduled. The task can still be pushed and run, but it ends with
    // the abort signal.
    aborted->onAuthLost();
    EXPECT_EQ(run(aborted), std::vector<std::string>{"abort steam_4"});
    // k1 has a cached id and would have been sent, so the missing request is due to the abort.
    EXPECT_EQ(m_routes.hits("storeAchievements"), 0U);
}

TEST_F(AchievementsUploadTest, TheTaskIsOneShortUniqueTaskPerGameOfAnotherPlatformOnly)
{
    // This task is never scheduled; the test reads its properties and nothing else.
    auto task = makeTask({});
    EXPECT_EQ(task->idString(), "UploadExternalAchievementsTask");
    // The release key is part of the id. A second task for the same game is therefore refused
    // while the first is in progress, whereas tasks for other games have ids of their own.
    EXPECT_EQ(task->scheduledTaskId().str(), "UploadExternalAchievementsTask(steam_4)");
    EXPECT_EQ(task->subSystemId(), scheduling::SubSystemId::shortTasks);
    EXPECT_FALSE(task->isPeriodicallyScheduled());
    // Uploads belong to a signed-in user, so a switch to anonymous mode must end the task.
    EXPECT_EQ(task->reactionToAnonymousMode(), scheduling::AnonymousModeReaction::Abort);
    // qobject_cast relies on Qt's meta-object data, so this holds when the task's class is
    // properly declared to Qt as derived from ClientTask. The class name below comes from the same
    // data.
    EXPECT_EQ(qobject_cast<scheduling::ClientTask*>(task.get()), static_cast<scheduling::ClientTask*>(task.get()));
    EXPECT_STREQ(task->metaObject()->className(), "tolvan::user_library::internals::UploadExternalAchievementsTask");
    // One key of the client's own platform and one empty key. Both are refused in the constructor,
    // so no task for them can reach the scheduler.
    for (const GameReleaseKey& key : {GameReleaseKey("qov_12"), GameReleaseKey()}) {
        EXPECT_THAT(
            [&] {
                // The matcher needs something it can call, so the construction is wrapped in a
                // lambda. The constructor throws before the AutoPtr gets a pointer, and the
                // language handles the release of the memory.
                Poco::AutoPtr<UploadExternalAchievementsTask> refused(new UploadExternalAchievementsTask(
                    m_client.sender(), key, {}, [] { return uploadTestLanguage; }, fundamentals::nullOpt,
                    fundamentals::nullOpt));
            },
            testing::ThrowsMessage<error_handling::TracedError>(
                testing::HasSubstr("Cannot use UploadExternalAchievementsTask for game '" + key.str() +
                                   "'. The platform is not external or is unknown.")))
            << key.str();
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
