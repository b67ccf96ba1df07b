#include "external_platforms/internals/UserImportationController.h"

#include "communication/Actions.h"
#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/tests/FeatureControllerTestSupport.h"
#include "external_platforms/tests/RegisteredTestPlugin.h"
#include "test_support/LoggedLines.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::FriendInfo;
using external_platforms_fundamentals::PlatformFriendsImportErrorReason;
using external_platforms_fundamentals::PlatformUsersImportErrorReason;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using testing_support::RegisteredTestPlugin;
using testing_support::signInAnswer;

const SupportedPlatform userImportSteam("steam");

const std::string userImportThreeFriends =
    R"({"on":"import_friends","repeat":true,"result":{"friend_info_list":[)"
    R"({"user_id":"1","user_name":"Ann","avatar_url":"https://a/1"},{"user_id":"2","user_name":"Bo"},)"
    R"({"user_id":"3","user_name":"Cy","profile_url":"https://p/3"}]}})";

class UserImportationControllerTest : public testing_support::FeatureControllerTestBase {
protected:
    ~UserImportationControllerTest() override { clearPostponed(controller); }

    void deliver(const communication::Action& action) { action.execute(controller); }

    UserImportationController controller{publisher, platforms, information};
};

TEST_F(UserImportationControllerTest, WorkForASignedOutPlatformStartsALoginWithItsSilentFlagAndRunsAfterIt)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportFriends | Feature::ImportUsers,
                                {signInAnswer, userImportThreeFriends});
    controller.connectPlatformToSignals(*plugin.proxy);
    struct Row {
        std::function<std::unique_ptr<communication::Action>()> action;
        bool silent;
    };
    const std::vector<Row> rows{
        {[] { return std::make_unique<StartPlatformImportAction>(userImportSteam, false); }, false},
        {[] { return std::make_unique<StartPlatformImportAction>(userImportSteam, true); }, true},
        {[] { return std::make_unique<StartPlatformSyncAction>(userImportSteam); }, true},
        {[] { return std::make_unique<StartPlatformFriendsSyncAction>(userImportSteam); }, true},
        {[] { return std::make_unique<ImportExternalUserDetailsAction>(ExternalUserId(userImportSteam, "9")); }, true},
    };
    for (const auto& row : rows) {
        clearPostponed(controller);
        publisher.clear();
        deliver(*row.action());
        const auto logins = publisher.of<InitAuthenticationAction>();
        ASSERT_EQ(logins.size(), 1U);
        EXPECT_EQ(logins[0].platform(), userImportSteam);
        EXPECT_EQ(logins[0].silentLogin(), row.silent);
    }
    // A second request while the first waits starts no second login.
    clearPostponed(controller);
    publisher.clear();
    deliver(StartPlatformImportAction(userImportSteam, false));
    deliver(ImportExternalUserDetailsAction(ExternalUserId(userImportSteam, "9")));
    EXPECT_EQ(publisher.of<InitAuthenticationAction>().size(), 1U);
    EXPECT_TRUE(log.contains("Won't start platform authentication."));

    plugin.signIn();
    publisher.clear();
    controller.visit(ShowLoginSuccessAction(userImportSteam));
    const auto again = publisher.of<StartPlatformImportAction>();
    ASSERT_EQ(again.size(), 1U);
    deliver(again[0]);
    ASSERT_NO_FATAL_FAILURE(
        plugin.pumpUntil([&] { return publisher.of<ExternalFriendsRetrievedAction>().size() == 1; }));
    const auto friends = publisher.of<ExternalFriendsRetrievedAction>()[0].friends();
    ASSERT_EQ(friends.size(), 3U);
    EXPECT_EQ(friends[0], (FriendInfo{ExternalUserId(userImportSteam, "1"), "Ann", std::string("https://a/1"), {}}));
    EXPECT_EQ(friends[2].profileUrl, fundamentals::Optional<std::string>("https://p/3"));
    EXPECT_TRUE(log.contains("Starting import of friends for platform 'steam'."));
    EXPECT_TRUE(log.contains("Successfully imported 3 friends from platform 'steam'"));
}

TEST_F(UserImportationControllerTest, DetailsOfSeveralUsersWaitingForOneLoginAreEachAskedForAfterIt)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportUsers,
                                {signInAnswer, R"({"on":"import_user_infos","repeat":true,)"
                                               R"("result":{"user_info_list":[]}})"});
    controller.connectPlatformToSignals(*plugin.proxy);
    const ExternalUserId first(userImportSteam, "9");
    const ExternalUserId second(userImportSteam, "10");
    deliver(ImportExternalUserDetailsAction(first));
    deliver(ImportExternalUserDetailsAction(second));
    // The same user asked for again is kept once.
    deliver(ImportExternalUserDetailsAction(first));
    EXPECT_EQ(publisher.of<InitAuthenticationAction>().size(), 1U);
    EXPECT_EQ(log.count("Found matching postponed 'UserImport' action in the authentication queue. Discarding this "
                        "one."),
              1U);

    plugin.signIn();
    publisher.clear();
    controller.visit(ShowLoginSuccessAction(userImportSteam));
    const auto again = publisher.of<ImportExternalUserDetailsAction>();
    ASSERT_EQ(again.size(), 2U);
    EXPECT_EQ(again[0].userId(), first);
    EXPECT_EQ(again[1].userId(), second);
    for (const auto& action : again) {
        deliver(action);
    }
    ASSERT_NO_FATAL_FAILURE(
        plugin.pumpUntil([&] { return publisher.of<ExternalUsersDetailsRetrievedAction>().size() == 2; }));
    EXPECT_EQ(plugin.callsOf("import_user_infos"), 2U);
    EXPECT_TRUE(log.contains("Starting import of user 'u/steam_10' details."));
}

TEST_F(UserImportationControllerTest, UserDetailsGoOutOnlyToAPlatformThatImportsUsers)
{
    RegisteredTestPlugin steamPlugin(platforms, "steam", Feature::ImportUsers,
                                     {signInAnswer, R"({"on":"import_user_infos","repeat":true,)"
                                                    R"("result":{"user_info_list":[]}})"});
    RegisteredTestPlugin epicPlugin(platforms, "epic", Feature::ImportFriends, {signInAnswer, userImportThreeFriends});
    steamPlugin.signIn();
    epicPlugin.signIn();
    controller.connectPlatformToSignals(*steamPlugin.proxy);
    controller.connectPlatformToSignals(*epicPlugin.proxy);

    for (int request = 0; request < 4; ++request) {
        deliver(ImportExternalUserDetailsAction(ExternalUserId(userImportSteam, "9")));
    }
    ASSERT_NO_FATAL_FAILURE(
        steamPlugin.pumpUntil([&] { return publisher.of<ExternalUsersDetailsRetrievedAction>().size() == 4; }));
    EXPECT_TRUE(log.contains("Starting import of user 'u/steam_9' details."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Successfully imported 0 users details from platform 'steam'. Import ID: 4."));
    const auto details = publisher.of<ExternalUsersDetailsRetrievedAction>().back();
    EXPECT_EQ(details.platform(), userImportSteam);
    EXPECT_TRUE(details.infos().empty());

    // Without the feature, or without a running plug-in, the request is dropped before the plug-in.
    deliver(ImportExternalUserDetailsAction(ExternalUserId(SupportedPlatform("epic"), "1")));
    deliver(ImportExternalUserDetailsAction(ExternalUserId(SupportedPlatform("gog"), "1")));
    EXPECT_TRUE(log.contains("Platform 'epic' does not support feature 'ImportUsers'."));
    EXPECT_TRUE(log.contains("Action/method 'import external user' won't be performed as platform 'gog' is missing."));
    deliver(StartPlatformFriendsSyncAction(SupportedPlatform("epic")));
    // The plug-in reads its lines in order: once the friends are answered, an earlier request
    // would have been received.
    ASSERT_NO_FATAL_FAILURE(
        epicPlugin.pumpUntil([&] { return publisher.of<ExternalFriendsRetrievedAction>().size() == 1; }));
    EXPECT_EQ(epicPlugin.callsOf("import_user_infos"), 0U);
    EXPECT_EQ(epicPlugin.callsOf("import_friends"), 1U);

    // Each importer's heard are connected only with its feature.
    publisher.clear();
    emit epicPlugin.proxy->usersImporter().importUserInfosSuccess(9, {});
    emit steamPlugin.proxy->friendsImporter().importFriendsSuccess({});
    emit steamPlugin.proxy->friendsImporter().friendRemoved(ExternalUserId(userImportSteam, "1"));
    EXPECT_EQ(publisher.size(), 0U);
}

TEST_F(UserImportationControllerTest, FriendChangesBecomeActionsAndAnUpdateIsOnlyLogged)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportFriends, {signInAnswer});
    controller.connectPlatformToSignals(*plugin.proxy);
    auto& friends = plugin.proxy->friendsImporter();
    const FriendInfo added{ExternalUserId(userImportSteam, "4"), "Di", {}, {}};
    emit friends.friendAdded(added);
    emit friends.friendRemoved(ExternalUserId(userImportSteam, "2"));
    emit friends.friendInfoUpdated(FriendInfo{ExternalUserId(userImportSteam, "4"), "Dee", {}, {}});
    EXPECT_EQ(publisher.size(), 2U);
    ASSERT_EQ(publisher.of<ExternalFriendAdditionRetrievedAction>().size(), 1U);
    EXPECT_EQ(publisher.of<ExternalFriendAdditionRetrievedAction>()[0].friendInfo(), added);
    ASSERT_EQ(publisher.of<ExternalUserRemovedAction>().size(), 1U);
    EXPECT_EQ(publisher.of<ExternalUserRemovedAction>()[0].userId(), ExternalUserId(userImportSteam, "2"));
    EXPECT_TRUE(log.contains("Added new friend Di from platform 'steam'."));
    EXPECT_TRUE(log.contains("Removed friend ID u/steam_2 from platform 'steam'."));
    EXPECT_TRUE(log.contains("Updated friend Dee info from platform 'steam'."));
}

TEST_F(UserImportationControllerTest, PluginFailuresAreReportedUnlessTheNetworkFailed)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportFriends | Feature::ImportUsers,
                                {signInAnswer,
                                 R"({"on":"import_user_infos","error":{"code":101,"message":"m","internal_type":"t"}})",
                                 R"({"on":"import_user_infos","error":{"code":2,"message":"m","internal_type":"t"}})",
                                 R"({"on":"import_friends","error":{"code":101,"message":"m","internal_type":"t"}})",
                                 R"({"on":"import_friends","error":{"code":2,"message":"m","internal_type":"t"}})"});
    plugin.signIn();
    controller.connectPlatformToSignals(*plugin.proxy);
    // What the reporters had received when each error signal came.
    std::vector<std::string> heard;
    QObject::connect(&controller, &UserImportationController::userInfoImportError, &controller,
                     [&](const SupportedPlatform& platform, const PlatformUsersImportErrorReason& reason) {
                         heard.push_back(fmt::format("users {} {} {}/{}", platform, static_cast<int>(reason),
                                                     reports->reports().size(), reports->typedReports().size()));
                     });
    QObject::connect(&controller, &UserImportationController::friendsImportError, &controller,
                     [&](const SupportedPlatform& platform, const PlatformFriendsImportErrorReason& reason) {
                         heard.push_back(fmt::format("friends {} {} {}/{}", platform, static_cast<int>(reason),
                                                     reports->reports().size(), reports->typedReports().size()));
                     });
    for (int round = 0; round < 2; ++round) {
        deliver(ImportExternalUserDetailsAction(ExternalUserId(userImportSteam, "9")));
        ASSERT_NO_FATAL_FAILURE(
            plugin.pumpUntil([&] { return heard.size() == static_cast<std::size_t>(2 * round + 1); }));
        // The older reports of one type are cooled down for 10 minutes.
        reportClock.advance(std::chrono::minutes(11));
        deliver(StartPlatformFriendsSyncAction(userImportSteam));
        ASSERT_NO_FATAL_FAILURE(
            plugin.pumpUntil([&] { return heard.size() == static_cast<std::size_t>(2 * round + 2); }));
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"users steam 3 0/0", "friends steam 3 0/0", "users steam 4 1/1",
                                               "friends steam 4 2/2"}));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Failed to import user details from platform 'steam', reason: network"));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Failed to import friends from platform 'steam', reason backend"));
    const auto legacy = reports->reports();
    ASSERT_EQ(legacy.size(), 2U);
    EXPECT_EQ(legacy[0].type(), "External-Platform-Operation-Fails");
    EXPECT_EQ(legacy[0].properties().at("platform"), "steam");
    EXPECT_EQ(legacy[0].properties().at("operation"), "Importing external users - backend");
    EXPECT_EQ(legacy[1].properties().at("operation"), "Importing external friends - backend");
    const auto typed = reports->typedReports();
    ASSERT_EQ(typed.size(), 2U);
    EXPECT_EQ(typed[0].subtype(), "external_platform_operation_failed");
    EXPECT_EQ(typed[0].properties().at("cpp_error_message"), "Importing external users - backend");
    EXPECT_EQ(typed[1].properties().at("plugin_id"), "pluginID/steam_g1");
    EXPECT_EQ(typed[1].properties().at("plugin_version"), "1.2.0.0");
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
