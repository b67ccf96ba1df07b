/*
 * Runs the plugin platform handler in both directions. Commands are sent as page text through the
 * dispatcher and checked by the actions they publish, the lines they log and the error reports
 * they cause; published actions are checked by the exact JSON the page receives. Input that lacks
 * a field is logged, while an empty platform also leads to a report. Two tests make sure that
 * passwords and authentication data stay out of logs, and one of them looks at the reports too.
 */
#include "frontend_communication/PluginPlatformMessageHandler.h"

#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/SendPluginsDetailsAction.h"
#include "frontend_communication/tests/FrontendTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tolvan::frontend_communication {
namespace {

using testing_support::FrontendFixture;

class PluginPlatformCommandsTest : public ::testing::Test, public FrontendFixture {
protected:
    // Members are initialised before the constructor's body runs, so the handler is complete when
    // it is registered. Without the registration the dispatcher would not know the handler and the
    // commands below would have no effect.
    PluginPlatformCommandsTest() { dispatcher.registerPageHandler(handler); }

    // The name goes between quotes, but the arguments are pasted in as raw JSON and must already
    // be valid. For example, StopPlugin with {} becomes {"Command":"StopPlugin","Arguments":{}}.
    void command(const std::string& name, const std::string& arguments)
    {
        send(R"({"Command":")" + name + R"(","Arguments":)" + arguments + "}");
    }

    PluginPlatformMessageHandler handler{page};
};

TEST_F(PluginPlatformCommandsTest, PluginsAreStartedAndStoppedByTheirIdAndAMalformedIdIsOnlyLogged)
{
    command("StopPlugin", R"({"pluginId":"p1","pluginPlatform":"steam"})");
    // The platform is missing here, and the next message has no arguments at all. Both must end in
    // a log line without an action.
    command("StartPlugin", R"({"pluginId":"p1"})");
    send(R"({"Command":"StartPlugin"})");
    const auto stops = actions.of<external_platforms::StopPluginAction>();
    ASSERT_EQ(stops.size(), 1U);
    EXPECT_EQ(stops[0]->pluginId().platform().str(), "steam");
    EXPECT_EQ(stops[0]->pluginId().id(), "p1");
    // The command carries no such flag; the handler sets it when it stops a plugin.
    EXPECT_TRUE(stops[0]->remove());
    EXPECT_TRUE(actions.of<external_platforms::StartPluginAction>().empty());
    EXPECT_TRUE(log.contains("Failed to parse 'StartPlugin' message from frontend. "));
    EXPECT_TRUE(log.contains("pluginPlatform"));
    // Bad plugin ids are logged only and do not raise an error report.
    EXPECT_TRUE(reports->reports().empty());
}

TEST_F(PluginPlatformCommandsTest, PlatformCommandsNeedTheirPlatformAndTheStoreCannotBeDisconnected)
{
    // The client's own platform is refused with a log line. The count of one DisconnectPlatform
    // action further down belongs to the epic command and shows that this one published nothing.
    command("DisconnectPlatform", R"({"Platform":"qov"})");
    EXPECT_TRUE(log.contains("Unable to 'DisconnectPlatform' from QOV platform."));
    command("DisconnectPlatform", R"({"Platform":"epic"})");
    command("StartPlatformImport", R"({})");
    command("StartPlatformImport", R"({"Platform":"gog"})");
    command("PlatformLoginAbort", R"({"Platform":"epic"})");
    command("ImportGameLibrarySettings", R"({"Platform":"steam"})");
    EXPECT_TRUE(log.contains("Message 'StartPlatformImport' does not contain 'Arguments' object."));
    EXPECT_EQ(actions.of<external_platforms::DisconnectPlatformAction>().size(), 1U);
    ASSERT_EQ(actions.of<external_platforms::StartPlatformImportAction>().size(), 1U);
    // An import the user starts from the page is not a silent one.
    EXPECT_FALSE(actions.of<external_platforms::StartPlatformImportAction>()[0]->silent());
    EXPECT_EQ(actions.of<external_platforms::PlatformLoginAbortAction>().size(), 1U);
    EXPECT_EQ(actions.of<external_platforms::PlatformImportLibrarySettingsAction>().size(), 1U);

    command("PlatformLoginAbort", R"({"Platform":""})");
    // An empty platform differs from a missing one: it raises an error report. The count of
    // exactly one also shows that none of the commands before it did.
    EXPECT_EQ(reports->reports().size(), 1U);
}

TEST_F(PluginPlatformCommandsTest, LoginCredentialsArePassedOnOrderedByNameAndNeverLogged)
{
    command("PlatformLoginCredentials", R"({"Platform":"epic","Step":"2","user":"a","pass":"pw-77"})");
    // The step may be a number as well as a string. A command without a step, like the next one,
    // is logged and dropped, which leaves two actions out of three commands.
    command("PlatformLoginCredentials", R"({"Platform":"epic","Step":3})");
    command("PlatformLoginCredentials", R"({"Platform":"epic"})");
    const auto logins = actions.of<external_platforms::PlatformLoginCredentialsAction>();
    ASSERT_EQ(logins.size(), 2U);
    EXPECT_EQ(logins[0]->step(), "2");
    // Platform and Step are taken out, and the remaining fields become the credentials. They are
    // sorted by name, so pass comes before user although it was sent after it.
    EXPECT_THAT(logins[0]->credentials(),
                ::testing::ElementsAre(::testing::Pair("pass", "pw-77"), ::testing::Pair("user", "a")));
    EXPECT_TRUE(logins[0]->cookies().empty());
    EXPECT_TRUE(logins[1]->credentials().empty());
    EXPECT_TRUE(log.contains("'PlatformLoginCredentials' command handling for Platform 'epic' with step '2'."));
    EXPECT_TRUE(log.contains("Message 'PlatformLoginCredentials' does not contain 'Step' object."));
    // The step is logged with the platform, but the password given above must appear in neither a
    // log line nor a report.
    EXPECT_FALSE(anyLineHolds("pw-77"));
    EXPECT_FALSE(anyReportHolds("pw-77"));
}

TEST_F(PluginPlatformCommandsTest, PluginsAndAccountsReachThePageAsTheirMessages)
{
    using namespace external_platforms;
    using external_platforms_fundamentals::Feature;
    // Only the required members are set; the optional ones stay unset and come out as null.
    PluginDetails bare;
    bare.pluginId = "p1";
    bare.pluginPlatform = fundamentals::SupportedPlatform("steam");
    bare.pluginState = PluginState::Stopped;
    bare.supportType = external_platforms_fundamentals::PluginSupportType::Official;
    // Starts as a copy, so the id and platform stay the same and the differences in the message
    // come from the members set below.
    PluginDetails full = bare;
    full.pluginState = PluginState::Connected;
    full.supportType = external_platforms_fundamentals::PluginSupportType::CommunityRecommended;
    full.installedVersion = fundamentals::Version(1, 2, 3, 4);
    full.pluginName = std::string("Steam");
    // A feature value of zero is still a value: it is written as a list holding "None", while an
    // unset one is written as null.
    full.supportedFeatures = static_cast<Feature>(0);
    // The value 0x3 has two bits set, and both come out by name: "automatic" and "userEnabled".
    full.subscriptions.push_back({external_platforms_fundamentals::SubscriptionName("Pass"), fundamentals::nullOpt,
                                  fundamentals::nullOpt,
                                  static_cast<external_platforms_fundamentals::SubscriptionDiscovery>(0x3)});
    PluginDetails withFeatures = bare;
    // The bits are combined as integers and cast back, and the message lists one name for each
    // bit.
    withFeatures.supportedFeatures = static_cast<Feature>(static_cast<std::uint32_t>(Feature::ImportOwnedGames) |
                                                          static_cast<std::uint32_t>(Feature::Chat));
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
    // The linked user name was not given and is written as null, so the page finds both name keys
    // in either case.
    EXPECT_EQ(page.messages[1], R"({"Arguments":{"AttemptedExternalUserName":"a","LinkedExternalUserName":null,)"
                                R"("Platform":"epic"},"Command":"PlatformLoginConflict"})");
}

TEST_F(PluginPlatformCommandsTest, LinkedAccountsReachThePageWithoutTheirAuthData)
{
    using external_platforms::ExternalAccount;
    const external_platforms_fundamentals::ExternalUserId steamUser(fundamentals::SupportedPlatform("steam"), "9");
    std::vector<ExternalAccount> accounts{
        ExternalAccount(31, steamUser, ExternalAccount::LoginDate(std::chrono::seconds(1700000000)), std::string("A"),
                        ExternalAccount::AuthData("tok-secret-5"), ExternalAccount::TrustedAccount(true)),
        ExternalAccount(31,
                        external_platforms_fundamentals::ExternalUserId(fundamentals::SupportedPlatform("epic"), "e"),
                        ExternalAccount::LoginDate(std::chrono::seconds(0)), fundamentals::nullOpt,
                        fundamentals::nullOpt, ExternalAccount::TrustedAccount(false))};
    // The accounts are moved into the action, so the local vector must not be read after this.
    publish(std::make_unique<external_platforms::ExternalAccountsUpdatedAction>(std::move(accounts)));
    ASSERT_EQ(page.messages.size(), 1U);
    // A platform and id such as steam and 9 are joined to "u/steam_9". A login time of zero
    // seconds is written as a date like any other and not as null. The exact comparison also
    // proves that neither the authentication data nor the trusted flag is in the message.
    EXPECT_EQ(page.messages[0], R"({"Arguments":{"externalAccounts":[ {"loggedInAt":"2023-11-14T22:13:20Z",)"
                                R"("platformId":"steam","userId":"u/steam_9","userName":"A"}, {"loggedInAt":)"
                                R"("1970-01-01T00:00:00Z","platformId":"epic","userId":"u/epic_e","userName":null} ]},)"
                                R"("Command":"ExternalAccounts"})");
    // The message check says nothing about the log, so the token is looked for there separately.
    EXPECT_FALSE(anyLineHolds("tok-secret-5"));
}

}  // namespace
}  // namespace tolvan::frontend_communication
