#include "user_library/UserClientLanguageTracker.h"
#include "authentication/ClientAuthenticatedAction.h"
#include "authentication/OnlineStateMonitor.h"
#include "authentication/SignInResult.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/PauseSignal.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "user_library/RecentClientLanguagesPruning.h"
#include "user_library/UserRecentClientLanguage.h"
#include "user_library/tests/LibrarySynchronizerTestSupport.h"
#include "user_library/tests/UserDataDatabaseTest.h"
#include "website_data/UserDataMonitor.h"

#include <Poco/AutoPtr.h>
#include <Poco/Data/Session.h>
#include <fmt/chrono.h>
#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::language::Language;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::chrono::system_clock::time_point trackerTestNow{std::chrono::seconds(1'800'000'000)};

// A real main database, the registry pumped on the test's thread, the process's sign-in state and
// user data, and a real "shortTasks" sub-system.
class UserClientLanguageTrackerTest : public testing_support::UserDataDatabaseTest {
protected:
    UserClientLanguageTrackerTest()
    {
        registry().serviceCalls();
        authentication::OnlineStateMonitor::Instance().initialize(false);
        (void)website_data::UserDataMonitor::Instance().userId();
        website_data::UserDataMonitor::Instance().resetState();
    }
    ~UserClientLanguageTrackerTest() override
    {
        m_controller.requestShutdown();
        authentication::OnlineStateMonitor::Instance().initialize(false);
        website_data::UserDataMonitor::Instance().resetState();
        registry().serviceCalls();
    }

    static communication::ClientMonitorRegistry& registry() { return communication::ClientMonitorRegistry::Instance(); }

    static void signIn(unsigned long long userId)
    {
        authentication::SignInResult result;
        result.state = authentication::SignInResult::State::Success;
        result.userId = userId;
        result.username = "ada";
        website_data::UserDataMonitor::Instance().handleSignIn(result);
        authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
        registry().serviceCalls();
    }

public:
    // Runs the work while the test's own session holds no transaction.
    void withoutOwnTransaction(const std::function<void()>& work)
    {
        m_database->release();
        work();
        m_database->reacquire();
    }
    // Publishes the action and delivers it while the test's own session holds no transaction.
    void deliver(const communication::Action& action)
    {
        m_publisher.publishAction(action.clone());
        withoutOwnTransaction([] { registry().serviceCalls(); });
    }

protected:
    std::vector<std::string> storedUses()
    {
        return rows("SELECT l.code || '|' || r.userId || '|' || STRFTIME('%s', r.lastUsed) FROM "
                    "UserRecentClientLanguages r JOIN Languages l ON l.id = r.languageId ORDER BY l.code, r.userId");
    }

    // The Info lines of the tracker's updates, in their order.
    static std::vector<std::string> updateLines(const service_library::LogCapture& capture)
    {
        std::vector<std::string> lines;
        for (const auto& line : capture.lines()) {
            if (line.find("Updating recently used Client language ") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    test_support::ManualSystemClock m_clock{trackerTestNow};
    fundamentals::PauseSignal m_pauseSignal;
    scheduling::SubSystemController m_controller{m_pauseSignal};
    communication::ActionPublisher m_publisher;
};

TEST_F(UserClientLanguageTrackerTest, ChangingTheLanguageRecordsTheOldOneAndThenTheNewOne)
{
    signIn(31);
    UserClientLanguageTracker tracker(Language("en-US"), m_clock);
    service_library::LogCapture capture;
    deliver(communication::LanguageCodeChangedAction(std::string("fr-FR")));
    EXPECT_EQ(tracker.currentLanguage(), Language("fr-FR"));
    EXPECT_THAT(storedUses(), ElementsAre("en-US|31|1800000000", "fr-FR|31|1800000000"));
    const auto lines = updateLines(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr(fmt::format("{} - user selected different language.",
                                                UserRecentClientLanguage(Language("en-US"), 31,
                                                                         UserRecentClientLanguage::TimePoint(
                                                                             std::chrono::seconds(1'800'000'000))))));
    EXPECT_THAT(lines[1], HasSubstr(fmt::format("language={}, user ID=31", Language("fr-FR"))));
    EXPECT_THAT(lines[1], ::testing::EndsWith(" - user selected the language."));
}

TEST_F(UserClientLanguageTrackerTest, EachOccasionRecordsTheCurrentLanguageWithItsReason)
{
    struct Occasion {
        std::function<void(UserClientLanguageTrackerTest&, UserClientLanguageTracker&)> raise;
        std::string reason;
    };
    const std::vector<Occasion> occasions = {
        {[](UserClientLanguageTrackerTest& test, UserClientLanguageTracker&) {
             test.deliver(authentication::ClientAuthenticatedAction(authentication::AuthenticationMethod{}));
         },
         " - Client authenticated."},
        {[](UserClientLanguageTrackerTest& test, UserClientLanguageTracker&) {
             test.deliver(communication::QovLogoutUserAction());
         },
         " - user is logging out."},
        {[](UserClientLanguageTrackerTest& test, UserClientLanguageTracker& tracker) {
             test.withoutOwnTransaction([&tracker] { tracker.shutdown(); });
         },
         " - Client is shutting down."},
    };
    signIn(31);
    UserClientLanguageTracker tracker(Language("de-DE"), m_clock);
    for (std::size_t index = 0; index < occasions.size(); ++index) {
        m_clock.advance(std::chrono::seconds(1));
        service_library::LogCapture capture;
        occasions[index].raise(*this, tracker);
        const auto lines = updateLines(capture);
        ASSERT_EQ(lines.size(), 1u) << "row " << index;
        EXPECT_THAT(lines[0], ::testing::EndsWith(occasions[index].reason)) << "row " << index;
        EXPECT_THAT(storedUses(), ElementsAre("de-DE|31|" + std::to_string(1'800'000'001 + index))) << "row " << index;
    }
}

TEST_F(UserClientLanguageTrackerTest, NothingIsStoredWithoutAUserOrForAnUnsuitableLanguage)
{
    struct Refusal {
        Language language;
        unsigned long long signedInUser;
        std::string ending;
    };
    const std::vector<Refusal> refusals = {
        {Language("en-US"), 0, ": no logged in user."},
        {Language::NeutralLanguage, 31, ": unsuitable language."},
        {Language(fundamentals::language::UnknownQovLanguage), 31, ": unsuitable language."},
    };
    for (std::size_t index = 0; index < refusals.size(); ++index) {
        if (refusals[index].signedInUser != 0) {
            signIn(refusals[index].signedInUser);
        }
        UserClientLanguageTracker tracker(refusals[index].language, m_clock);
        service_library::LogCapture capture;
        deliver(authentication::ClientAuthenticatedAction(authentication::AuthenticationMethod{}));
        EXPECT_TRUE(capture.contains(fmt::format("Not storing user recent Client language {}{}",
                                                 refusals[index].language, refusals[index].ending)))
            << "row " << index << ::testing::PrintToString(capture.lines());
        EXPECT_TRUE(storedUses().empty()) << "row " << index;
    }
}

TEST_F(UserClientLanguageTrackerTest, ACodeNamingNoLanguageKeepsTheOldLanguageAndTheRegistryGoesOn)
{
    signIn(31);
    UserClientLanguageTracker tracker(Language("en-US"), m_clock);
    service_library::LogCapture capture;
    m_publisher.publishAction(communication::LanguageCodeChangedAction(std::string("xx-XX")).clone());
    deliver(communication::QovLogoutUserAction());
    EXPECT_EQ(tracker.currentLanguage(), Language("en-US"));
    EXPECT_TRUE(capture.contains("UserClientLanguageTracker::visit(LanguageCodeChangedAction) failed: "));
    // The old language was recorded before the refusal, and the log-out behind it was delivered.
    EXPECT_EQ(updateLines(capture).size(), 2u);
    EXPECT_TRUE(capture.contains(" - user is logging out."));
    EXPECT_THAT(storedUses(), ElementsAre("en-US|31|1800000000"));
}

TEST_F(UserClientLanguageTrackerTest, AStoreWhoseCommitFailsIsLoggedAndNothingIsKept)
{
    signIn(31);
    UserClientLanguageTracker tracker(Language("en-US"), m_clock);
    auto reader = readerBlockingCommits();
    service_library::LogCapture capture;
    m_publisher.publishAction(communication::QovLogoutUserAction().clone());
    registry().serviceCalls();
    EXPECT_TRUE(capture.contains(fmt::format("Failed to store recent Client language {}: ", Language("en-US"))))
        << ::testing::PrintToString(capture.lines());
    reader.reset();
    m_database->reacquire();
    EXPECT_TRUE(storedUses().empty());
}

TEST_F(UserClientLanguageTrackerTest, AWriteBehindAnotherConnectionsWriteLockWaitsForItAndIsStored)
{
    signIn(31);
    UserClientLanguageTracker tracker(Language("en-US"), m_clock);
    // A first entry, so that the measured store reads the stored one before it writes.
    deliver(communication::QovLogoutUserAction());
    m_clock.advance(std::chrono::seconds(5));
    m_database->release();
    service_library::LogCapture capture;
    Poco::Data::Session holder("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
    holder << "BEGIN IMMEDIATE", Poco::Data::Keywords::now;
    std::thread committer([&capture, &holder] {
        // Either the tracker's write waits for the lock, or it has given up.
        while (!capture.contains("The session 'UserClientLanguageTracker::updateUserRecentClientLanguage' "
                                 "encountered a busy connection.") &&
               !capture.contains("Failed to store recent Client language")) {
            std::this_thread::yield();
        }
        holder << "COMMIT", Poco::Data::Keywords::now;
    });
    tracker.shutdown();
    committer.join();
    m_database->reacquire();
    EXPECT_FALSE(capture.contains("Failed to store recent Client language"))
        << ::testing::PrintToString(capture.lines());
    EXPECT_THAT(storedUses(), ElementsAre("en-US|31|1800000005"));
}

TEST_F(UserClientLanguageTrackerTest, ASignedInUserWithoutAKnownIdGetsNoEntry)
{
    authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    registry().serviceCalls();
    UserClientLanguageTracker tracker(Language("en-US"), m_clock);
    service_library::LogCapture capture;
    deliver(communication::QovLogoutUserAction());
    EXPECT_TRUE(capture.contains("the signed-in user's ID is not known yet."));
    EXPECT_TRUE(storedUses().empty());
}

class PruneRecentLanguagesTaskTest : public UserClientLanguageTrackerTest {
protected:
    void storeUse(const std::string& code, unsigned long long userId, int daysAgo)
    {
        session() << UserRecentClientLanguage(
            Language(code), userId,
            std::chrono::time_point_cast<std::chrono::seconds>(trackerTestNow - std::chrono::hours(24 * daysAgo)));
    }

    void drainShortTasks()
    {
        Poco::AutoPtr<testing_support::ShortTasksDrainMarker> marker(
            new testing_support::ShortTasksDrainMarker("drain recent languages"));
        ASSERT_EQ(m_controller.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(marker.get(), true)),
                  scheduling::ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(marker->waitUntilRun());
    }
};

TEST_F(PruneRecentLanguagesTaskTest, RunsOnceOnShortTasksWithTheConfiguredAges)
{
    storeUse("de-DE", 31, 10);
    storeUse("fr-FR", 31, 20);
    m_database->release();
    // The task waits inside its run, where it asks for the current language, until the gate opens.
    testing_support::StandInGate gate;
    Poco::AutoPtr<PruneObsoleteRecentClientLanguagesTask> task(
        new PruneObsoleteRecentClientLanguagesTask(m_clock, [hook = gate.hook()] {
            hook(test_support::RecordedRequest{});
            return Language("en-US");
        }));
    EXPECT_EQ(task->idString(), "PruneObsoleteRecentClientLanguagesTask");
    EXPECT_EQ(static_cast<int>(task->subSystemId()), 0);
    EXPECT_EQ(static_cast<int>(task->reactionToAnonymousMode()), 0);
    EXPECT_FALSE(task->isPeriodicallyScheduled());

    service_library::LogCapture capture;
    ASSERT_EQ(m_controller.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(task.get(), true)),
              scheduling::ETaskSchedulingResult::ScheduledOK);
    ASSERT_TRUE(gate.waitForArrivals(1));
    Poco::AutoPtr<PruneObsoleteRecentClientLanguagesTask> second(new PruneObsoleteRecentClientLanguagesTask());
    EXPECT_EQ(m_controller.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(second.get(), true)),
              scheduling::ETaskSchedulingResult::ErrorTaskInProgress);
    task->onAuthLost();
    task->abort(fundamentals::AbortReason{});
    gate.open();
    drainShortTasks();

    const auto latestKeepSince =
        std::chrono::time_point_cast<std::chrono::seconds>(trackerTestNow - std::chrono::seconds(604800));
    const auto otherKeepSince =
        std::chrono::time_point_cast<std::chrono::seconds>(trackerTestNow - std::chrono::seconds(2419200));
    EXPECT_TRUE(capture.contains("Pruning obsolete recent client languages from cache."));
    EXPECT_TRUE(capture.contains(fmt::format("Latest languages used since {} will be kept.", latestKeepSince)));
    EXPECT_TRUE(capture.contains(fmt::format("Other languages used since {} will be kept.", otherKeepSince)));
    EXPECT_TRUE(capture.contains("Removing 1 out of 2 recent client languages."));
    EXPECT_TRUE(capture.contains("Pruned 1 obsolete recent client languages from DB."));
    m_database->reacquire();
    EXPECT_THAT(storedUses(), ElementsAre("fr-FR|31|" + std::to_string(1'800'000'000 - 20 * 86400)));
}

TEST_F(PruneRecentLanguagesTaskTest, AFailedCommitIsLoggedAndTheTaskEndsNormally)
{
    storeUse("de-DE", 31, 10);
    auto reader = readerBlockingCommits();
    Poco::AutoPtr<PruneObsoleteRecentClientLanguagesTask> task(
        new PruneObsoleteRecentClientLanguagesTask(m_clock, [] { return Language("en-US"); }));
    service_library::LogCapture capture;
    ASSERT_EQ(m_controller.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(task.get(), true)),
              scheduling::ETaskSchedulingResult::ScheduledOK);
    drainShortTasks();
    EXPECT_TRUE(capture.contains("Failed to prune obsolete recent client languages from cache: "))
        << ::testing::PrintToString(capture.lines());
    EXPECT_FALSE(capture.contains("Pruned 1 obsolete"));
    reader.reset();
    m_database->reacquire();
    EXPECT_THAT(storedUses(), ElementsAre("de-DE|31|" + std::to_string(1'800'000'000 - 10 * 86400)));
}

}  // namespace
}  // namespace tolvan::user_library
