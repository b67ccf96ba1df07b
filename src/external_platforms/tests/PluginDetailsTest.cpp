#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "external_platforms/PlatformsConnectionStatusMonitor.h"
#include "external_platforms/SendPluginsDetailsAction.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "external_platforms/internals/PluginStateTransitions.h"
#include "scheduling/ActionThread.h"
#include "service_library/LogCapture.h"
#include "test_support/LogicErrorOf.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::AvailablePlugin;
using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using external_platforms_fundamentals::PluginSupportType;
using fundamentals::SupportedPlatform;
using internals::PluginDetailsCache;
using S = PluginState;

struct TransitionRow {
    PluginState from;
    PluginState to;
    bool legal;
};

class PluginStateTransitionTest : public testing::TestWithParam<TransitionRow> {};

TEST_P(PluginStateTransitionTest, FollowsTheTable)
{
    EXPECT_EQ(internals::isStateTransitionLegal(GetParam().from, GetParam().to), GetParam().legal)
        << fmt::format("{} -> {}", GetParam().from, GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PluginStateTransitionTest,
    testing::Values(TransitionRow{S::Connected, S::Connected, false}, TransitionRow{S::Offline, S::Offline, true},
                    TransitionRow{S::Connecting, S::Stopped, false}, TransitionRow{S::Connecting, S::Crashed, true},
                    TransitionRow{S::Starting, S::NeverLogged, false}, TransitionRow{S::Stopped, S::NeverLogged, true},
                    TransitionRow{S::Stopped, S::Connected, false}, TransitionRow{S::Downloading, S::Starting, true},
                    TransitionRow{S::Synchronizing, S::Connected, true}));

TEST(PluginStateTest, OnlyStoppedLeadsToTheLoginStates)
{
    for (int state = 0; state <= 14; ++state) {
        const auto from = static_cast<PluginState>(state);
        const bool stopped = from == S::Stopped;
        EXPECT_EQ(internals::isStateTransitionLegal(from, S::LoggedOnAnotherMachine), stopped) << state;
        EXPECT_EQ(internals::isStateTransitionLegal(from, S::NeverLogged), stopped) << state;
    }
    EXPECT_EQ(fmt::format("{}", S::StartingSilently), "startingSilently");
    EXPECT_EQ(test_support::logicErrorOf([] { (void)fmt::format("{}", static_cast<PluginState>(15)); }),
              "Unrecognised conversion of the strong enumeration type PluginState(15) to its weak type mapping.");
    EXPECT_THROW((void)internals::isStateTransitionLegal(static_cast<PluginState>(15), S::Stopped), std::out_of_range);
}

// The details sent, as the main bus delivers them after the platforms thread's output was moved on.
class RecordedDetails : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const SendPluginsDetailsAction& action) override { sent.push_back(action.details()); }

    std::vector<std::vector<PluginDetails>> sent;
};

class PluginDetailsCacheTest : public testing::Test {
protected:
    void deliver()
    {
        thread.processOutput();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    static PluginId steam() { return PluginId(SupportedPlatform("steam"), "g"); }
    static PluginId epic() { return PluginId(SupportedPlatform("epic"), "e"); }
    static PluginDetailsCache::AvailablePlugins available(fundamentals::Optional<fundamentals::Version> steamVersion,
                                                          bool withEpic)
    {
        PluginDetailsCache::AvailablePlugins plugins;
        plugins.emplace(steam(),
                        AvailablePlugin(PluginInfo(steam(), "Steam"), PluginSupportType::Official, steamVersion));
        if (withEpic) {
            plugins.emplace(epic(), AvailablePlugin(PluginInfo(epic(), "Epic"), PluginSupportType::CommunityRecommended,
                                                    fundamentals::nullOpt));
        }
        return plugins;
    }

    scheduling::ActionThread thread{"PlatformsThread"};
    PluginDetailsCache cache{thread};
    RecordedDetails recorded;
};

TEST_F(PluginDetailsCacheTest, IllegalStateChangesAreRefusedAndNotSent)
{
    service_library::LogCapture log;
    cache.setPluginState(steam(), S::Connected);
    deliver();
    EXPECT_TRUE(log.contains("Illegal 'steam' PluginState transition: stopped -> connected"));
    EXPECT_TRUE(recorded.sent.empty());
    cache.setPluginState(steam(), S::Starting);
    deliver();
    ASSERT_EQ(recorded.sent.size(), 1u);
    ASSERT_EQ(recorded.sent[0].size(), 1u);
    EXPECT_EQ(recorded.sent[0][0].pluginState, S::Starting);
    EXPECT_EQ(recorded.sent[0][0].pluginId, "") << "an entry made by a setter keeps the defaults";
    EXPECT_EQ(cache.currentPluginState(steam()), S::Starting);
}

TEST_F(PluginDetailsCacheTest, CurrentPluginsKeepWhatIsKnownOfThoseThatStay)
{
    cache.setCurrentPlugins(available(fundamentals::Version("1.0"), true));
    cache.setPluginState(steam(), S::Starting);
    cache.setPluginState(steam(), S::Connecting);
    cache.setPluginState(steam(), S::Connected);
    cache.setUserData(steam(), std::string("u/steam_9"), std::string("Ann"));
    cache.setPluginsFeatures(steam(), external_platforms_fundamentals::Feature::ImportOwnedGames);
    external_platforms_fundamentals::Subscription pass;
    pass.name = external_platforms_fundamentals::SubscriptionName("Pass");
    cache.setSubscriptions(steam(), {pass});
    cache.setPluginState(epic(), S::Starting);
    cache.setPluginState(epic(), S::Connecting);
    cache.setPluginState(epic(), S::Connected);
    deliver();
    recorded.sent.clear();

    cache.setCurrentPlugins(available(fundamentals::Version("2.0"), false));
    deliver();
    ASSERT_EQ(recorded.sent.size(), 1u);
    ASSERT_EQ(recorded.sent[0].size(), 1u);
    const auto& kept = recorded.sent[0][0];
    EXPECT_EQ(kept.pluginId, "g");
    EXPECT_EQ(kept.pluginName, fundamentals::Optional<std::string>("Steam"));
    EXPECT_EQ(kept.pluginState, S::Connected);
    EXPECT_EQ(kept.userName, fundamentals::Optional<std::string>("Ann"));
    EXPECT_EQ(kept.supportedFeatures, fundamentals::Optional<external_platforms_fundamentals::Feature>(
                                          external_platforms_fundamentals::Feature::ImportOwnedGames));
    EXPECT_EQ(kept.subscriptions.size(), 1u);
    EXPECT_EQ(kept.installedVersion, fundamentals::Optional<fundamentals::Version>(fundamentals::Version("2.0")));
    EXPECT_THROW((void)cache.currentPluginState(epic()), std::out_of_range);
    EXPECT_THROW((void)cache.isPluginCurrentlyInstalled(epic()), std::out_of_range);
    EXPECT_TRUE(cache.isPluginCurrentlyInstalled(steam()));
}

TEST_F(PluginDetailsCacheTest, FeaturesAloneSendNothingAndAPageThatLoadedGetsTheList)
{
    cache.setPluginsFeatures(steam(), external_platforms_fundamentals::Feature::ImportOwnedGames);
    deliver();
    EXPECT_TRUE(recorded.sent.empty());
    communication::FrontendInitializedAction().execute(cache);
    deliver();
    ASSERT_EQ(recorded.sent.size(), 1u);
    EXPECT_TRUE(recorded.sent[0][0].supportedFeatures.hasValue());
}

TEST_F(PluginDetailsCacheTest, TheStatusMonitorKeepsTheLatestPerPlatform)
{
    PlatformsConnectionStatusMonitor monitor;
    PluginDetails first;
    first.pluginPlatform = SupportedPlatform("steam");
    first.pluginState = S::Connecting;
    PluginDetails second = first;
    second.pluginState = S::Offline;
    second.userName = std::string("Ann");
    thread.publishAction(std::make_unique<SendPluginsDetailsAction>(std::vector<PluginDetails>{first, second}));
    deliver();
    ASSERT_EQ(monitor.statuses().size(), 1u);
    EXPECT_EQ(monitor.statuses().at(SupportedPlatform("steam")),
              PlatformsConnectionStatusMonitor::Status("offline", std::string("Ann")));
}

}  // namespace
}  // namespace tolvan::external_platforms
