/*
 * Feeds achievement actions to the synchroniser and checks what follows from each: an upload task,
 * rows deleted from the local database, a further action or just a log line. An import schedules
 * one upload per game on the short-task sub-system, so those tests drain it before counting
 * requests. A sync request asks the backend for the account's login session and publishes a prune
 * action if the account is not linked. A second monitor behind the synchroniser records what is
 * passed on to it.
 */
#include "user_library/AchievementsSynchronizer.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "test_support/CanonicalJson.h"
#include "test_support/LoggedLines.h"
#include "user_library/internals/AchievementSerialization.h"
#include "user_library/tests/LibrarySynchronizerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using client_base::Achievement;
using external_platforms::ImportedUnlockedAchievementsAction;
using external_platforms::PruneAchievementsAction;
using external_platforms::StartPlatformAchievementSyncAction;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using test_support::BackendRoutes;

// The achievement actions every monitor after the synchroniser receives.
class AchievementActionsSeen : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // The action calls back the visit overload for its own type, so no cast is needed. Types
    // without an override below go to the base class's overloads, which the using declaration
    // keeps visible.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const ImportedUnlockedAchievementsAction& action) override
    {
        seen.push_back("imported " + action.key().str());
    }
    void visit(const PruneAchievementsAction& action) override
    {
        // Gives texts such as "prune steam 31", which the tests compare as whole lists.
        seen.push_back("prune " + action.platform().str() + " " + std::to_string(action.userId()));
    }

    // Kept in the order of arrival. A test that delivers in several rounds has to clear it between
    // them.
    std::vector<std::string> seen;
};

// The unlock of the stand-in's sample achievement, as a plug-in reports it.
Achievement synchronizerTestUnlock()
{
    // Has a key and a time but no backend id. The upload must find the id in the backend's list,
    // where "first" has the id "b1".
    Achievement achievement("first");
    achievement.isUnlocked = true;
    achievement.unlockTime = Achievement::TimePoint(std::chrono::seconds(1700000100));
    return achievement;
}

ImportedUnlockedAchievementsAction synchronizerTestImport(const GameReleaseKey& key, std::vector<Achievement> list)
{
    return ImportedUnlockedAchievementsAction(key, std::move(list), fundamentals::nullOpt, fundamentals::nullOpt);
}

class AchievementsSynchronizerTest : public testing_support::LibrarySynchronizerTest {
protected:
    // The fixture gives up its database session from the start. A test that writes through
    // session() has to reacquire it first and release it again before it delivers an action.
    AchievementsSynchronizerTest() { m_database->release(); }
    // A test that stops at a failed ASSERT may leave an upload waiting at the gate. Opening it
    // here lets that request finish while m_gate still exists; members of this class are destroyed
    // before those of its base.
    ~AchievementsSynchronizerTest() override
    {
        m_gate.open();
        m_routes.restore();
    }

    // Gives one line per user state, such as "31 epic_1 k1". The join drops achievements that no
    // user has a state for.
    std::vector<std::string> cachedAchievements()
    {
        return committedRows("SELECT u.userId || ' ' || a.gameReleaseKey || ' ' || a.apikey FROM Achievements a JOIN "
                             "UserAchievements u ON u.gameReleaseKey = a.gameReleaseKey AND u.apikey = a.apikey "
                             "ORDER BY u.userId, a.gameReleaseKey, a.apikey");
    }

    AchievementsSynchronizer m_synchronizer{m_executor, m_client.sender(), m_controller};
    // Registered after the synchroniser, so it is offered every action after it.
    AchievementActionsSeen m_seen;
    // Its hook holds a request at the backend until open() is called, which gives a test a fixed
    // moment in the middle of an upload.
    testing_support::StandInGate m_gate;
};

TEST_F(AchievementsSynchronizerTest, ASecondImportWhileTheGamesUploadRunsIsRefused)
{
    m_routes.onArrival("storeAchievements", m_gate.hook());
    service_library::LogCapture capture;
    deliver(synchronizerTestImport(GameReleaseKey(BackendRoutes::releaseKey), {synchronizerTestUnlock()}));
    // Waits until the first upload has reached the backend. Without this the second import could
    // come before the first task runs or after it ends, and the result would depend on timing.
    ASSERT_TRUE(m_gate.waitForArrivals(1));
    deliver(synchronizerTestImport(GameReleaseKey(BackendRoutes::releaseKey), {synchronizerTestUnlock()}));
    m_gate.open();
    drainShortTasks();
    // The line is written before the task is scheduled, so the refused import logs it too.
    EXPECT_EQ(capture.count("Imported 1 unlocked achievement(s) for game 'steam_4'. Scheduling upload to backend."),
              2U);
    EXPECT_EQ(capture.count("Error during adding unique task UploadExternalAchievementsTask(steam_4): Task already in "
                            "progress."),
              1U);
    const auto posts = m_routes.requestsOf("storeAchievements");
    ASSERT_EQ(posts.size(), 1U);
    // The refused import is dropped, not queued: one request goes out, with the backend's id in
    // place of the plug-in's key.
    EXPECT_EQ(test_support::canonicalJson(posts.front().body), R"([{"date_unlocked":1700000100,"id":"b1"}])");
    // The refusal stays inside the synchroniser, so the next monitor still receives both actions.
    EXPECT_EQ(m_seen.seen, (std::vector<std::string>{"imported steam_4", "imported steam_4"}));
}

TEST_F(AchievementsSynchronizerTest, ImportsThatCannotBeUploadedScheduleNothingAndReachTheNextMonitor)
{
    service_library::LogCapture capture;
    // The empty list ends before a task is made. The second import has an unlock, but its key
    // qov_12 is of no external platform, so making the task throws. The synchroniser catches that
    // and logs it once.
    deliver(synchronizerTestImport(GameReleaseKey(BackendRoutes::releaseKey), {}));
    deliver(synchronizerTestImport(GameReleaseKey(fundamentals::ProductId(BackendRoutes::productId)),
                                   {synchronizerTestUnlock()}));
    drainShortTasks();
    EXPECT_TRUE(capture.contains("Imported no unlocked achievements for game 'steam_4'. Skipping upload to backend."));
    EXPECT_EQ(capture.count("AchievementsSynchronizer::visit(ImportedUnlockedAchievementsAction) failed: Cannot use "
                            "UploadExternalAchievementsTask for game 'qov_12'. The platform is not external or is "
                            "unknown."),
              1U);
    EXPECT_FALSE(capture.contains("Starting task to upload"));
    EXPECT_EQ(m_routes.totalHits(), 0U);
    EXPECT_EQ(m_seen.seen, (std::vector<std::string>{"imported steam_4", "imported qov_12"}));
}

TEST_F(AchievementsSynchronizerTest, PruningForgetsOnlyTheUsersAchievementsOfThePlatform)
{
    m_database->reacquire();
    {
        const sql_fundamentals::DatabaseSessionLockGuard guard("cache achievements", session());
        // steam_4 of user 31 is the one row to go. The others differ from it in one way each:
        // another user, a platform whose name starts with "steam", and another platform.
        for (const auto& [key, userId] : std::vector<std::pair<const char*, unsigned long long>>{
                 {"steam_4", 31}, {"steam_5", 32}, {"steamx_1", 31}, {"epic_1", 31}}) {
            Achievement achievement("k1");
            achievement.name = std::string("K1");
            achievement.backendId = std::string("b1");
            achievement.language = fundamentals::language::Language("en-US");
            session() << internals::AchievementSerialization(GameReleaseKey(key), userId, achievement);
        }
    }
    // The guard's block has ended by now, so the rows are written before the session is given up
    // and the prune begins.
    m_database->release();
    service_library::LogCapture capture(8, {testing_support::operationExecutorLogChannel});
    deliver(PruneAchievementsAction(SupportedPlatform("steam"), 31));
    // The rows are read straight after deliver, so the deletion has to be committed by the time it
    // returns.
    EXPECT_EQ(cachedAchievements(), (std::vector<std::string>{"31 epic_1 k1", "31 steamx_1 k1", "32 steam_5 k1"}));
    EXPECT_TRUE(capture.contains("Pruning user 31 'steam' achievements from the local database"));
    EXPECT_EQ(capture.count("Completed pruning 'steam' achievements for user 31"), 1U);
}

TEST_F(AchievementsSynchronizerTest, OnlyAnUnlinkedAccountOfThePlatformPrunesItsAchievements)
{
    // Each row gives the backend's status, the actions expected after it and a log line to be
    // found once. An empty line means there is none to look for.
    struct Row {
        int status;
        std::vector<std::string> published;
        std::string line;
    };
    // The server error comes last: the client holds back later requests of its path after one.
    const std::vector<Row> rows = {
        {200, {}, ""},
        {404, {"prune steam 31"}, "Completed pruning 'steam' achievements for user 31"},
        {500, {}, "Failed to fetch external account login session for platform 'steam', user 31: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        m_routes.answer("externalAccount", row.status,
                        row.status == 200 ? BackendRoutes::defaultBody("externalAccount") : "said no");
        // m_seen lives through all rows, so it is emptied for each; the capture is new in every
        // round anyway.
        m_seen.seen.clear();
        service_library::LogCapture capture(8, {testing_support::operationExecutorLogChannel});
        deliver(StartPlatformAchievementSyncAction(SupportedPlatform("steam")));
        EXPECT_TRUE(capture.contains("Checking 'steam' platform login session for user '31'"));
        // 200 means the account is linked, so nothing is pruned. 404 means it is not, so a prune
        // action is published, and the completion line shows that it was carried out. With 500 the
        // answer is unknown, and the cache is left alone.
        EXPECT_EQ(m_seen.seen, row.published);
        if (!row.line.empty()) {
            EXPECT_EQ(capture.count(row.line), 1U);
        }
        EXPECT_EQ(capture.count("Failed to"), row.status == 500 ? 1U : 0U);
    }
    // One request per row: neither a 404 nor a 500 is tried again.
    EXPECT_EQ(m_routes.hits("externalAccount"), rows.size());
}

// A request the client's stop refuses is no failure of the backend's: an Info line says what is
// left undone, and no Error line is made.
TEST_F(AchievementsSynchronizerTest, ARequestTheStopRefusesIsNotDoneWithoutAnError)
{
    // Done before the action is delivered, so the request for the login session is refused on the
    // client's side.
    m_client.sender().abortAllRequests();
    service_library::LogCapture capture;
    deliver(StartPlatformAchievementSyncAction(SupportedPlatform("steam")));
    // The text stops at the bracket because the reason that follows is not part of the check.
    EXPECT_TRUE(capture.contains(
        "The external account login session for platform 'steam', user 31 is not fetched: the client stops ("));
    EXPECT_EQ(test_support::linesAt(capture, service_library::Logger::PriorityError), std::vector<std::string>{});
    // A session that could not be fetched does not count as an unlinked account, so no prune is
    // published.
    EXPECT_TRUE(m_seen.seen.empty());
}

}  // namespace
}  // namespace tolvan::user_library
