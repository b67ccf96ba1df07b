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
#include "service_library/LogCapture.h"
#include "test_support/UnusedRequestSender.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;

// What a pass publishes, in order, as "<kind> <platform>".
class SyncPassPublisher : public communication::ActionPublisherInterface {
public:
    void publishAction(std::unique_ptr<communication::Action> action) override
    {
        if (const auto* stop = dynamic_cast<const StopPluginAction*>(action.get())) {
            published.push_back(fmt::format("stop {} remove={}", stop->pluginId(), stop->remove()));
        } else if (const auto* sync = dynamic_cast<const StartPlatformSyncAction*>(action.get())) {
            published.push_back("sync " + sync->platform().str());
        } else if (const auto* achievements = dynamic_cast<const StartPlatformAchievementSyncAction*>(action.get())) {
            published.push_back("achievements " + achievements->platform().str());
        } else {
            published.push_back("other");
        }
    }
    std::vector<std::string> published;
};

// The machine-wide "config.json" of the isolated test folders, written for one test.
class SyncSchedulerConfigFile {
public:
    explicit SyncSchedulerConfigFile(const std::string& text)
    {
        const std::filesystem::path file(fundamentals::constants::globalConfigurationFilePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << text;
    }
    ~SyncSchedulerConfigFile()
    {
        std::error_code ignored;
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath, ignored);
    }
    SyncSchedulerConfigFile(const SyncSchedulerConfigFile&) = delete;
    SyncSchedulerConfigFile& operator=(const SyncSchedulerConfigFile&) = delete;
};

class PlatformsSyncSchedulerTest : public testing::Test {
protected:
    std::shared_ptr<testing_support::TestPlatform> add(const std::string& platform, bool authenticated, bool persisted)
    {
        auto object = std::make_shared<testing_support::TestPlatform>(platform, "The " + platform);
        object->testAuthentication.authenticated = authenticated;
        object->testAuthentication.persisted = persisted;
        m_platforms.addPlatform(PluginId(SupportedPlatform(platform), "g"), object);
        m_objects.push_back(object);
        return object;
    }
    static communication::ClientRemoteConfiguration remoteConfig(const std::string& text)
    {
        communication::ClientRemoteConfiguration configuration;
        configuration.text = text;
        return configuration;
    }

    service_library::LogCapture m_log;
    Platforms m_platforms;
    SyncPassPublisher m_publisher;
    test_support::UnusedRequestSender m_sender;
    fundamentals::AbortSignal m_abort;
    std::vector<std::shared_ptr<testing_support::TestPlatform>> m_objects;
};

TEST_F(PlatformsSyncSchedulerTest, AZeroIntervalCreatesNoTimerAndEveryPassIsSkipped)
{
    const SyncSchedulerConfigFile file(R"({"externalPlatformSyncInterval": 0, "externalPlatformSyncDelay": 5})");
    PlatformsSyncScheduler scheduler(m_platforms, m_publisher, m_sender, m_abort);
    EXPECT_FALSE(scheduler.hasTimer());
    EXPECT_TRUE(m_log.contains("Platform sync is configured, as: delay = 5 seconds, interval = 0 seconds."));
    EXPECT_EQ(m_log.count("Skipped running Platforms sync because it is disabled (interval is zero)."), 1U);
    add("gog", true, false);
    scheduler.applyConfiguration(remoteConfig("{}"));
    scheduler.tryScheduleSync();
    EXPECT_TRUE(m_publisher.published.empty());
}

TEST_F(PlatformsSyncSchedulerTest, APassFollowsTheRemoteRulesAndEachPlatformsSignIn)
{
    PlatformsSyncScheduler scheduler(m_platforms, m_publisher, m_sender, m_abort);
    EXPECT_TRUE(scheduler.hasTimer());
    EXPECT_TRUE(m_log.contains("Platform sync is configured, as: delay = 3600 seconds, interval = 3600 seconds."));
    add("steam", true, true);
    add("epic", false, false);
    add("gog", false, true);
    (void)add("xboxone", true, true);
    scheduler.tryScheduleSync();
    EXPECT_TRUE(m_log.contains("Skipped running platform sync, because plugin configuration hasn't been fetched yet."));
    EXPECT_TRUE(m_publisher.published.empty());

    scheduler.applyConfiguration(remoteConfig(R"({"disabled_features":[{"platform":"steam","pluginId":"g"}]})"));
    scheduler.applyConfiguration(remoteConfig("not json"));
    EXPECT_TRUE(m_log.contains("Platforms sync scheduler failed to parse Client remote config: not json"));
    // The last plug-in's platform object is gone.
    m_objects.pop_back();
    scheduler.tryScheduleSync();
    std::vector<std::string> expected;
    for (const auto& [id, reference] : m_platforms.entries()) {
        const std::string platform = id.platform().str();
        if (platform == "steam") {
            expected.push_back("stop pluginID/steam_g remove=false");
        } else if (platform == "epic") {
            expected.push_back("achievements epic");
        } else if (platform == "gog") {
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
    scheduler.applyConfiguration(remoteConfig("{}"));
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    scheduler.tryScheduleSync();
    EXPECT_TRUE(m_publisher.published.empty());
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
