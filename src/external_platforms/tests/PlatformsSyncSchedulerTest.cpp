/*
 * Checks when a synchronization pass over the registered platforms runs and which actions it
 * publishes. A pass needs a non-zero interval, a fetched remote configuration and no raised abort.
 * It then goes through the registry entry by entry, stops a remotely blocked plug-in, asks for the
 * achievements of the others and for a full sync where the user is signed in or has stored
 * credentials. Most cases start a pass directly with tryScheduleSync(), while the last one lets
 * the timer do it by moving a manual clock. The publisher turns the actions into short strings, so
 * that a whole pass can be compared in order.
 */
#include "external_platforms/internals/PlatformsSyncScheduler.h"

#include "communication/ActionPublisherInterface.h"
#include "communication/Actions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/tests/TestPlatform.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "test_support/UnusedRequestSender.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;

// What a pass publishes, in order, as "<kind> <platform>".
class SyncPassPublisher : public communication::ActionPublisherInterface {
public:
    // Takes ownership of the action and keeps only its text. The lock is needed because a pass
    // started by the timer publishes from another thread than the one that reads the list.
    void publishAction(std::unique_ptr<communication::Action> action) override
    {
        const std::lock_guard lock(m_mutex);
        if (const auto* stop = dynamic_cast<const StopPluginAction*>(action.get())) {
            published.push_back(fmt::format("stop {} remove={}", stop->pluginId(), stop->remove()));
        } else if (const auto* sync = dynamic_cast<const StartPlatformSyncAction*>(action.get())) {
            published.push_back("sync " + sync->platform().str());
        } else if (const auto* achievements = dynamic_cast<const StartPlatformAchievementSyncAction*>(action.get())) {
            published.push_back("achievements " + achievements->platform().str());
        } else {
            // An action of an unexpected type is recorded too, so that it breaks the comparison of
            // the lists instead of going unnoticed.
            published.push_back("other");
        }
    }
    // A copy, for a test whose passes run on the timer's thread.
    std::vector<std::string> publishedNow() const
    {
        const std::lock_guard lock(m_mutex);
        return published;
    }

    // Read directly only where the passes run on the test's own thread; the timer case goes
    // through publishedNow().
    std::vector<std::string> published;

private:
    // Mutable so that the const publishedNow() can lock it.
    mutable std::mutex m_mutex;
};

// The machine-wide "config.json" of the isolated test folders, written for one test.
class SyncSchedulerConfigFile {
public:
    explicit SyncSchedulerConfigFile(const std::string& text)
    {
        const std::filesystem::path file(fundamentals::constants::globalConfigurationFilePath);
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before a scheduler is created.
        std::ofstream(file, std::ios::trunc) << text;
    }
    ~SyncSchedulerConfigFile()
    {
        // With an error code argument remove() reports a failure instead of throwing, which
        // matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath, ignored);
    }
    // Not copyable, because the first copy to be destroyed would delete the file while the other
    // still stands for it.
    SyncSchedulerConfigFile(const SyncSchedulerConfigFile&) = delete;
    SyncSchedulerConfigFile& operator=(const SyncSchedulerConfigFile&) = delete;
};

class PlatformsSyncSchedulerTest : public testing::Test {
protected:
    // Registers a test platform with the given sign-in state. Its display name is "The " plus the
    // platform, so log lines that use the name say 'The gog' where actions say gog. The object is
    // also put in m_objects, since the registry alone would not keep it alive.
    std::shared_ptr<testing_support::TestPlatform> add(const std::string& platform, bool authenticated, bool persisted)
    {
        auto object = std::make_shared<testing_support::TestPlatform>(platform, "The " + platform);
        object->testAuthentication.authenticated = authenticated;
        object->testAuthentication.persisted = persisted;
        m_platforms.addPlatform(PluginId(SupportedPlatform(platform), "g"), object);
        m_objects.push_back(object);
        return object;
    }
    // Wraps a JSON text in the form in which the scheduler receives the remote configuration.
    static communication::ClientRemoteConfiguration remoteConfig(const std::string& text)
    {
        communication::ClientRemoteConfiguration configuration;
        configuration.text = text;
        return configuration;
    }

    service_library::LogCapture m_log;
    // The scheduler is a local variable of each case and is given references to these members, so
    // it is destroyed before them.
    Platforms m_platforms;
    SyncPassPublisher m_publisher;
    test_support::UnusedRequestSender m_sender;
    fundamentals::AbortSignal m_abort;
    std::vector<std::shared_ptr<testing_support::TestPlatform>> m_objects;
};

TEST_F(PlatformsSyncSchedulerTest, AZeroIntervalCreatesNoTimerAndEveryPassIsSkipped)
{
    // Has to stand above the scheduler, which settles its delay and interval while it is
    // constructed.
    const SyncSchedulerConfigFile file(R"({"externalPlatformSyncInterval": 0, "externalPlatformSyncDelay": 5})");
    PlatformsSyncScheduler scheduler(m_platforms, m_publisher, m_sender, m_abort);
    EXPECT_FALSE(scheduler.hasTimer());
    EXPECT_TRUE(m_log.contains("Platform sync is configured, as: delay = 5 seconds, interval = 0 seconds."));
    // The line is there once although no pass has been asked for yet, so it comes from the
    // construction.
    EXPECT_EQ(m_log.count("Skipped running Platforms sync because it is disabled (interval is zero)."), 1U);
    // A signed-in platform and a fetched configuration rule out the other reasons for skipping,
    // which leaves the zero interval as the cause of the empty list.
    add("gog", true, false);
    scheduler.applyConfiguration(remoteConfig("{}"));
    scheduler.tryScheduleSync();
    EXPECT_TRUE(m_publisher.published.empty());
}

TEST_F(PlatformsSyncSchedulerTest, APassFollowsTheRemoteRulesAndEachPlatformsSignIn)
{
    // Without a configuration file both values fall back to 3600 seconds. The first pass of the
    // timer is thus an hour away and does not disturb the ones started by hand.
    PlatformsSyncScheduler scheduler(m_platforms, m_publisher, m_sender, m_abort);
    EXPECT_TRUE(scheduler.hasTimer());
    EXPECT_TRUE(m_log.contains("Platform sync is configured, as: delay = 3600 seconds, interval = 3600 seconds."));
    // One platform for each outcome: steam will be blocked remotely, epic has no sign-in at all,
    // gog has only stored credentials, and xboxone is added last so that its object can be dropped
    // by pop_back() below.
    add("steam", true, true);
    add("epic", false, false);
    add("gog", false, true);
    (void)add("xboxone", true, true);
    // The remote rules are not known yet, so the whole pass is skipped, even for platforms that
    // are signed in.
    scheduler.tryScheduleSync();
    EXPECT_TRUE(m_log.contains("Skipped running platform sync, because plugin configuration hasn't been fetched yet."));
    EXPECT_TRUE(m_publisher.published.empty());

    scheduler.applyConfiguration(remoteConfig(R"({"disabled_features":[{"platform":"steam","pluginId":"g"}]})"));
    // A text that cannot be parsed is logged and the earlier rules stay in force: steam is still
    // treated as blocked in the pass below.
    scheduler.applyConfiguration(remoteConfig("not json"));
    EXPECT_TRUE(m_log.contains("Platforms sync scheduler failed to parse Client remote config: not json"));
    // The last plug-in's platform object is gone.
    m_objects.pop_back();
    scheduler.tryScheduleSync();
    // The expected list is built in the registry's own order, so the case does not depend on how
    // the entries are sorted. Nothing is added for xboxone, whose reference no longer locks.
    std::vector<std::string> expected;
    for (const auto& [id, reference] : m_platforms.entries()) {
        const std::string platform = id.platform().str();
        if (platform == "steam") {
            expected.push_back("stop pluginID/steam_g remove=false");
        } else if (platform == "epic") {
            // Without a sign-in epic misses only the platform sync; its achievements are still
            // asked for.
            expected.push_back("achievements epic");
        } else if (platform == "gog") {
            // Stored credentials are enough for a full sync even though gog is not signed in at
            // the moment, and the achievements come first.
            expected.push_back("achievements gog");
            expected.push_back("sync gog");
        }
    }
    EXPECT_EQ(m_publisher.published, expected);
    EXPECT_TRUE(m_log.contains("Skipping running Plugin 'pluginID/steam_g' sync because it is remotely blocked."));
    EXPECT_TRUE(m_log.contains("Stopping Plugin 'pluginID/steam_g' because it is remotely blocked."));
    EXPECT_TRUE(m_log.contains("Skipping running Platform 'The epic' sync because it is not authenticated and does not "
                               "have credentials persisted."));
    EXPECT_TRUE(m_log.contains("Starting platform 'The gog' sync."));
    EXPECT_TRUE(m_log.contains("Skipping running Platform sync because we couldn't lock it."));
}

TEST_F(PlatformsSyncSchedulerTest, ARaisedAbortEndsThePassBeforeTheNextPlugin)
{
    PlatformsSyncScheduler scheduler(m_platforms, m_publisher, m_sender, m_abort);
    add("gog", true, false);
    add("epic", true, false);
    // Without this the pass would be skipped for lack of a configuration, and the case would say
    // nothing about the abort.
    scheduler.applyConfiguration(remoteConfig("{}"));
    // Raised before the pass begins, so not even the first platform gets an action.
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    scheduler.tryScheduleSync();
    EXPECT_TRUE(m_publisher.published.empty());
}

// Wakes the timer until the condition holds, for at most a minute.
template <typename Condition>
bool syncSchedulerWakeUntil(PlatformsSyncScheduler& scheduler, Condition condition)
{
    // Wakes the timer again and again rather than once, because its thread takes up the new clock
    // time at its own pace.
    return plugin_platform::test::stepUntil([&scheduler] { scheduler.wakeTimer(); }, condition);
}

TEST_F(PlatformsSyncSchedulerTest, WithTheDefaultsAPassRunsAnHourAfterTheStartAndThenEveryHour)
{
    // Has to exist before the scheduler, since the timer logs its start during the construction.
    const service_library::LogCapture timerLog(8, {"Timer"});
    // Declared before the scheduler so that it is destroyed after it; the timer reads this clock.
    test_support::ManualSteadyClock clock;
    PlatformsSyncScheduler scheduler(m_platforms, m_publisher, m_sender, m_abort, clock);
    EXPECT_TRUE(timerLog.contains(
        "The timer 'Platforms sync check' is starting after a delay of 3600000ms and firing every 3600000ms."));
    add("steam", true, false);
    add("epic", false, false);
    scheduler.applyConfiguration(remoteConfig("{}"));
    // One pass: the achievements of both, the platform sync only of the signed-in one.
    std::vector<std::string> pass;
    for (const auto& [id, reference] : m_platforms.entries()) {
        pass.push_back("achievements " + id.platform().str());
        if (id.platform().str() == "steam") {
            pass.push_back("sync steam");
        }
    }

    // One second short of the delay of 3600 seconds.
    clock.advance(std::chrono::seconds(3599));
    // The log line proves that the timer has woken and seen the new time. Without waiting for it,
    // the empty list below could just mean that the timer's thread had not run yet.
    ASSERT_TRUE(syncSchedulerWakeUntil(scheduler, [&] {
        return timerLog.contains("The timer 'Platforms sync check' delayed firing for 3599000ms.");
    }));
    EXPECT_TRUE(m_publisher.publishedNow().empty());

    // Brings the clock to exactly 3600 seconds, so reaching the delay is enough and it need not be
    // exceeded.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(syncSchedulerWakeUntil(scheduler, [&] { return m_publisher.publishedNow().size() == pass.size(); }));
    EXPECT_EQ(m_publisher.publishedNow(), pass);

    // Now the interval is measured from the first pass: after 3599 seconds the timer wakes, logs
    // that it is too early and leaves the list at three actions.
    clock.advance(std::chrono::seconds(3599));
    ASSERT_TRUE(syncSchedulerWakeUntil(scheduler, [&] {
        return timerLog.contains("Not firing Timer 'Platforms sync check' because only 3599000ms passed.");
    }));
    EXPECT_EQ(m_publisher.publishedNow().size(), pass.size());

    // Completes the second hour, and the list grows from three actions to six.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(
        syncSchedulerWakeUntil(scheduler, [&] { return m_publisher.publishedNow().size() == 2 * pass.size(); }));
    // One steam sync for each of the two passes, so the extra wake-ups did not start a pass of
    // their own.
    EXPECT_EQ(m_log.count("Starting platform 'The steam' sync."), 2U);
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
