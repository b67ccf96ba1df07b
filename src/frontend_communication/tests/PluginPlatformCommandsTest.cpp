#include "frontend_communication/PluginPlatformMessageHandler.h"

#include "external_platform_actions/PluginActions.h"
#include "frontend_communication/tests/FrontendTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tolvan::frontend_communication {
namespace {

using testing_support::FrontendFixture;

class PluginPlatformCommandsTest : public ::testing::Test, public FrontendFixture {
protected:
    PluginPlatformCommandsTest() { dispatcher.registerPageHandler(handler); }

    void command(const std::string& name, const std::string& arguments)
    {
        send(R"({"Command":")" + name + R"(","Arguments":)" + arguments + "}");
    }

    PluginPlatformMessageHandler handler{page};
};

TEST_F(PluginPlatformCommandsTest, PluginsAreStartedAndStoppedByTheirIdAndAMalformedIdIsOnlyLogged)
{
    command("StopPlugin", R"({"pluginId":"p1","pluginPlatform":"steam"})");
    command("StartPlugin", R"({"pluginId":"p1"})");
    send(R"({"Command":"StartPlugin"})");
    const auto stops = actions.of<external_platforms::page::StopPluginAction>();
    ASSERT_EQ(stops.size(), 1U);
    EXPECT_EQ(stops[0]->pluginId().platform().str(), "steam");
    EXPECT_EQ(stops[0]->pluginId().id(), "p1");
    EXPECT_TRUE(stops[0]->removeRecord());
    EXPECT_TRUE(actions.of<external_platforms::page::StartPluginAction>().empty());
    EXPECT_TRUE(log.contains("Failed to parse 'StartPlugin' message from frontend. "));
    EXPECT_TRUE(log.contains("pluginPlatform"));
    EXPECT_TRUE(reports->reports().empty());
}

TEST_F(PluginPlatformCommandsTest, PlatformCommandsNeedTheirPlatformAndTheStoreCannotBeDisconnected)
{
    command("DisconnectPlatform", R"({"Platform":"qov"})");
    EXPECT_TRUE(log.contains("Unable to 'DisconnectPlatform' from QOV platform."));
    command("DisconnectPlatform", R"({"Platform":"epic"})");
    command("StartPlatformImport", R"({})");
    command("StartPlatformImport", R"({"Platform":"gog"})");
    command("PlatformLoginAbort", R"({"Platform":"epic"})");
    command("ImportGameLibrarySettings", R"({"Platform":"steam"})");
    EXPECT_TRUE(log.contains("Message 'StartPlatformImport' does not contain 'Arguments' object."));
    EXPECT_EQ(actions.of<external_platforms::page::DisconnectPlatformAction>().size(), 1U);
    ASSERT_EQ(actions.of<external_platforms::page::StartPlatformImportAction>().size(), 1U);
    EXPECT_FALSE(actions.of<external_platforms::page::StartPlatformImportAction>()[0]->silentLogin());
    EXPECT_EQ(actions.of<external_platforms::page::PlatformLoginAbortAction>().size(), 1U);
    EXPECT_EQ(actions.of<external_platforms::page::PlatformImportLibrarySettingsAction>().size(), 1U);

    command("PlatformLoginAbort", R"({"Platform":""})");
    EXPECT_EQ(reports->reports().size(), 1U);
}

TEST_F(PluginPlatformCommandsTest, LoginCredentialsArePassedOnOrderedByNameAndNeverLogged)
{
    command("PlatformLoginCredentials", R"({"Platform":"epic","Step":"2","user":"a","pass":"pw-77"})");
    command("PlatformLoginCredentials", R"({"Platform":"epic","Step":3})");
    command("PlatformLoginCredentials", R"({"Platform":"epic"})");
    const auto logins = actions.of<external_platforms::page::PlatformLoginCredentialsAction>();
    ASSERT_EQ(logins.size(), 2U);
    EXPECT_EQ(logins[0]->step(), "2");
    EXPECT_THAT(logins[0]->credentials(),
                ::testing::ElementsAre(::testing::Pair("pass", "pw-77"), ::testing::Pair("user", "a")));
    EXPECT_TRUE(logins[0]->cookies().empty());
    EXPECT_TRUE(logins[1]->credentials().empty());
    EXPECT_TRUE(log.contains("'PlatformLoginCredentials' command handling for Platform 'epic' with step '2'."));
    EXPECT_TRUE(log.contains("Message 'PlatformLoginCredentials' does not contain 'Step' object."));
    EXPECT_FALSE(anyLineHolds("pw-77"));
    EXPECT_FALSE(anyReportHolds("pw-77"));
}

TEST_F(PluginPlatformCommandsTest, PluginsAndAccountsReachThePageAsTheirMessages)
{
    using namespace external_platforms::page;
    PluginDetails bare{external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform("steam"), "p1"),
                       "stopped",
                       external_platforms_fundamentals::PluginSupportType::Official,
                       fundamentals::nullOpt,
                       fundamentals::nullOpt,
                       fundamentals::nullOpt,
                       fundamentals::nullOpt,
                       fundamentals::nullOpt,
                       {}};
    PluginDetails full = bare;
    full.state = "connected";
    full.supportType = external_platforms_fundamentals::PluginSupportType::CommunityRecommended;
    full.installedVersion = fundamentals::Version(1, 2, 3, 4);
    full.name = std::string("Steam");
    full.features = external_platforms_fundamentals::Features{0};
    full.subscriptions.push_back({"Pass", fundamentals::nullOpt, true, true});
    PluginDetails withFeatures = bare;
    withFeatures.features =
        static_cast<external_platforms_fundamentals::Features>(
            external_platforms_fundamentals::Feature::ImportOwnedGames) |
        static_cast<external_platforms_fundamentals::Features>(external_platforms_fundamentals::Feature::Chat);
    publish(std::make_unique<SendPluginsDetailsAction>(std::vector<PluginDetails>{bare, full, withFeatures}));
    publish(std::make_unique<ExternalAccountConflictAction>(fundamentals::SupportedPlatform("epic"), std::string("a"),
                                                            fundamentals::nullOpt));
    ASSERT_EQ(page.messages.size(), 2U);
    EXPECT_EQ(page.messages[0],
              R"({"Arguments":{"availablePlugins":[ {"installed":false,"installedVersion":null,"pluginId":"p1",)"
              R"("pluginName":null,"pluginPlatform":"steam","pluginState":"stopped","subscriptions":[  ],)"
              R"("supportType":"official","supportedFeatures":null,"userId":null,"userName":null}, )"
              R"({"installed":true,"installedVersion":"1.2.3.4","pluginId":"p1","pluginName":"Steam",)"
              R"("pluginPlatform":"steam","pluginState":"connected","subscriptions":[ {"discoverability":[ )"
              R"("automatic", "userEnabled" ],"isOwned":null,"name":"Pass"} ],"supportType":"communityRecommended",)"
              R"("supportedFeatures":[ "None" ],"userId":null,"userName":null}, {"installed":false,)"
              R"("installedVersion":null,"pluginId":"p1","pluginName":null,"pluginPlatform":"steam",)"
              R"("pluginState":"stopped","subscriptions":[  ],"supportType":"official","supportedFeatures":[ )"
              R"("ImportOwnedGames", "Chat" ],"userId":null,"userName":null} ]},"Command":"PluginsDetails"})");
    EXPECT_EQ(page.messages[1], R"({"Arguments":{"AttemptedExternalUserName":"a","LinkedExternalUserName":null,)"
                                R"("Platform":"epic"},"Command":"PlatformLoginConflict"})");
}

}  // namespace
}  // namespace tolvan::frontend_communication
