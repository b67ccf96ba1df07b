#include "external_platforms/internals/PresenceController.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/tests/FeatureControllerTestSupport.h"
#include "external_platforms/tests/RegisteredTestPlugin.h"
#include "test_support/LoggedLines.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using client_base::FocusState;
using communication::ApplicationFocusStateChangedAction;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::FriendInfo;
using external_platforms_fundamentals::PresenceInfo;
using external_platforms_fundamentals::UserInfo;
using external_platforms_fundamentals::UserState;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using testing_support::RegisteredTestPlugin;
using testing_support::signInAnswer;
using namespace std::chrono_literals;

const SupportedPlatform presenceSteam("steam");
const SupportedPlatform presenceEpic("epic");

FriendInfo presenceFriend(const SupportedPlatform& platform, const std::string& id, const std::string& name)
{
    return FriendInfo{ExternalUserId(platform, id), name, std::string("https://a/" + id), {}};
}

PresenceInfo presenceOf(UserState state)
{
    PresenceInfo info;
    info.state = state;
    return info;
}

class PresenceControllerTest : public testing_support::FeatureControllerTestBase {
protected:
    ~PresenceControllerTest() override { clearPostponed(controller); }

    void deliver(const communication::Action& action) { action.execute(controller); }
    // The presence lists published so far, one per platform and batch.
    std::vector<ExternalFriendsAndPresenceRetrievedAction> lists() const
    {
        return publisher.of<ExternalFriendsAndPresenceRetrievedAction>();
    }

    test_support::ManualSteadyClock clock{std::chrono::steady_clock::time_point(1h)};
    PresenceController controller{publisher, platforms, information, clock};
};

TEST_F(PresenceControllerTest, ACycleAsksForTheFriendsThenTheirPresenceAndPublishesOneBatch)
{
    RegisteredTestPlugin plugin(
        platforms, "steam", Feature::ImportFriends | Feature::ImportUserPresence,
        {signInAnswer,
         R"({"on":"start_user_presence_import","result":{},"then":[)"
         R"({"jsonrpc":"2.0","method":"user_presence_import_success","params":{"user_id":"1","presence":{"presence_state":"online","game_id":"12"}}},)"
         R"({"jsonrpc":"2.0","method":"user_presence_import_success","params":{"user_id":"2","presence":{"presence_state":"away"}}},)"
         R"({"jsonrpc":"2.0","method":"user_presence_updated","params":{"user_id":"3","presence":{"presence_state":"offline"}}},)"
         R"({"jsonrpc":"2.0","method":"user_presence_import_finished","params":{}}]})"});
    controller.connectPlatformToSignals(*plugin.proxy);

    deliver(CheckPresenceAction(presenceSteam));
    ASSERT_EQ(publisher.of<StartPlatformFriendsSyncAction>().size(), 1U);
    deliver(ExternalFriendsRetrievedAction(presenceSteam, {presenceFriend(presenceSteam, "1", "Ann"),
                                                           presenceFriend(presenceSteam, "2", "Bo"),
                                                           presenceFriend(presenceSteam, "3", "Cy")}));
    ASSERT_NO_FATAL_FAILURE(
        plugin.pumpUntil([&] { return log.contains("Importing presence for platform 'steam' finished"); }));
    EXPECT_EQ(plugin.callsOf("start_user_presence_import"), 1U);
    EXPECT_NE(plugin.received().back().find(R"("user_id_list":["1","2","3"])"), std::string::npos);
    EXPECT_TRUE(log.contains("Presence (state: online, game release key: steam_12"));

    // Three answers, one action, once 3 s passed without a new answer.
    controller.processData();
    EXPECT_TRUE(lists().empty());
    clock.advance(3s);
    controller.processData();
    const auto published = lists();
    ASSERT_EQ(published.size(), 1U);
    EXPECT_EQ(published[0].platform(), presenceSteam);
    const auto& infos = published[0].infos();
    ASSERT_EQ(infos.size(), 3U);
    PresenceInfo inGame = presenceOf(UserState::Online);
    inGame.gameReleaseKey = fundamentals::GameReleaseKey("steam_12");
    EXPECT_EQ(infos[0],
              (UserInfo{ExternalUserId(presenceSteam, "1"), true, "Ann", std::string("https://a/1"), inGame, {}}));
    EXPECT_EQ(infos[1].presence, presenceOf(UserState::Away));
    EXPECT_EQ(infos[2].presence, presenceOf(UserState::Offline));
    EXPECT_TRUE(
        log.contains("Prepared presence update with 3 potentially changed and 0 removed for steam platform(s)."));
}

TEST_F(PresenceControllerTest, APlatformWithoutPresenceIsNeitherCheckedNorCached)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportFriends, {signInAnswer});
    controller.connectPlatformToSignals(*plugin.proxy);
    deliver(CheckPresenceAction(presenceSteam));
    deliver(ExternalFriendsRetrievedAction(presenceSteam, {presenceFriend(presenceSteam, "1", "Ann")}));
    EXPECT_EQ(publisher.size(), 0U);
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Feature 'ImportUserPresence' is not available for 'steam' platform."));
    EXPECT_TRUE(log.contains("Platform steam does not support ImportUserPresence."));
    EXPECT_TRUE(controller.friendIdsForPlatform(presenceSteam).empty());
    // No plug-in at all: the base's warning.
    deliver(CheckPresenceAction(presenceEpic));
    EXPECT_TRUE(log.contains("Action/method 'CheckPresenceAction' won't be performed as platform 'epic' is missing."));
}

TEST_F(PresenceControllerTest, AnEmptyFriendListPublishesEveryPlatformsListAtOnce)
{
    RegisteredTestPlugin steamPlugin(platforms, "steam", Feature::ImportFriends | Feature::ImportUserPresence,
                                     {signInAnswer, R"({"on":"start_user_presence_import","result":{}})"});
    RegisteredTestPlugin epicPlugin(platforms, "epic", Feature::ImportFriends | Feature::ImportUserPresence,
                                    {signInAnswer});
    deliver(ExternalFriendsRetrievedAction(presenceSteam, {presenceFriend(presenceSteam, "1", "Ann")}));
    controller.onPresenceUpdate(ExternalUserId(presenceSteam, "1"), presenceOf(UserState::Online));
    clock.advance(3s);
    controller.processData();
    ASSERT_EQ(lists().size(), 1U);
    publisher.clear();

    deliver(ExternalFriendsRetrievedAction(presenceEpic, {}));
    const auto published = lists();
    ASSERT_EQ(published.size(), 2U);
    EXPECT_EQ(published[0].platform(), presenceEpic);
    EXPECT_TRUE(published[0].infos().empty());
    EXPECT_EQ(published[1].platform(), presenceSteam);
    // The cached presence of the other platform's friend is published again.
    ASSERT_EQ(published[1].infos().size(), 1U);
    EXPECT_EQ(published[1].infos()[0].presence, presenceOf(UserState::Online));
    EXPECT_TRUE(log.contains("No friends for 'epic' platform found. Skipping presence check."));
    EXPECT_EQ(epicPlugin.callsOf("start_user_presence_import"), 0U);
}

TEST_F(PresenceControllerTest, TheSinkBatchesWithinTenSecondsAndCountsEqualAnswersOnce)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportFriends | Feature::ImportUserPresence,
                                {signInAnswer, R"({"on":"start_user_presence_import","result":{}})"});
    deliver(ExternalFriendsRetrievedAction(
        presenceSteam, {presenceFriend(presenceSteam, "1", "Ann"), presenceFriend(presenceSteam, "2", "Bo")}));
    const ExternalUserId ann(presenceSteam, "1");
    const ExternalUserId bo(presenceSteam, "2");
    // Answers 2.5 s apart never leave 3 s of quiet: the batch goes 10 s after its first answer.
    const std::vector<std::pair<ExternalUserId, UserState>> answers{{ann, UserState::Online},
                                                                    {bo, UserState::Online},
                                                                    {ann, UserState::Online},
                                                                    {ann, UserState::Away},
                                                                    {bo, UserState::Offline}};
    for (std::size_t answer = 0; answer < answers.size(); ++answer) {
        controller.onPresenceUpdate(answers[answer].first, presenceOf(answers[answer].second));
        controller.processData();
        // The last answer comes 10 s after the first.
        EXPECT_EQ(lists().size(), answer + 1 < answers.size() ? 0U : 1U) << answer;
        clock.advance(2500ms);
    }
    const auto published = lists();
    ASSERT_EQ(published.size(), 1U);
    ASSERT_EQ(published[0].infos().size(), 2U);
    // The presence added last counts for each user.
    EXPECT_EQ(published[0].infos()[0].presence, presenceOf(UserState::Away));
    EXPECT_EQ(published[0].infos()[1].presence, presenceOf(UserState::Offline));
    // The two equal answers of Ann folded into one: four items went out.
    EXPECT_TRUE(log.contains("Sink 'presence update' is publishing 4 item(s). Maximum delay expired=true"));
    controller.processData();
    EXPECT_EQ(lists().size(), 1U);
}

TEST_F(PresenceControllerTest, APresenceOfAnUnlistedUserIsLeftOutAndForgotten)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportFriends | Feature::ImportUserPresence,
                                {signInAnswer, R"({"on":"start_user_presence_import","repeat":true,"result":{}})"});
    // No friend list at all: nothing is published and the cache empties.
    controller.publishPresenceUpdate({{ExternalUserId(presenceSteam, "9"), presenceOf(UserState::Online)}});
    EXPECT_EQ(publisher.size(), 0U);

    deliver(ExternalFriendsRetrievedAction(presenceSteam, {presenceFriend(presenceSteam, "1", "Ann")}));
    controller.publishPresenceUpdate({{ExternalUserId(presenceSteam, "1"), presenceOf(UserState::Online)},
                                      {ExternalUserId(presenceSteam, "9"), presenceOf(UserState::Away)}});
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityError, "External user 'u/steam_9' missing within poller!"));
    EXPECT_TRUE(
        log.contains("Prepared presence update with 1 potentially changed and 1 removed for steam platform(s)."));
    ASSERT_EQ(lists().size(), 1U);
    EXPECT_EQ(lists()[0].infos().size(), 1U);
    log.clear();
    controller.publishPresenceUpdate({});
    EXPECT_FALSE(log.contains("missing within poller"));
    ASSERT_EQ(lists().size(), 2U);
    EXPECT_EQ(lists()[1].infos().size(), 1U);

    // Additions only to a listed platform and never twice; removals drop every entry of the user.
    deliver(ExternalFriendAdditionRetrievedAction(presenceSteam, presenceFriend(presenceSteam, "1", "Ann")));
    deliver(ExternalFriendAdditionRetrievedAction(presenceSteam, presenceFriend(presenceSteam, "2", "Bo")));
    deliver(ExternalFriendAdditionRetrievedAction(presenceEpic, presenceFriend(presenceEpic, "5", "Ed")));
    EXPECT_EQ(controller.friendIdsForPlatform(presenceSteam),
              (std::vector<ExternalUserId>{ExternalUserId(presenceSteam, "1"), ExternalUserId(presenceSteam, "2")}));
    EXPECT_TRUE(controller.friendIdsForPlatform(presenceEpic).empty());
    deliver(ExternalUserRemovedAction(presenceSteam, ExternalUserId(presenceSteam, "1")));
    EXPECT_EQ(controller.friendIdsForPlatform(presenceSteam),
              (std::vector<ExternalUserId>{ExternalUserId(presenceSteam, "2")}));
    EXPECT_FALSE(controller.friendInfo(ExternalUserId(presenceSteam, "1"), presenceSteam));
    // A disconnected account's friends leave with it.
    deliver(ExternalAccountDisconnectedAction(presenceSteam));
    EXPECT_TRUE(controller.friendIdsForPlatform(presenceSteam).empty());
}

// Between publishings the friend lists change while the cache keeps the users' presences: each list
// goes out in its friends' order, with what the friends are now.
TEST_F(PresenceControllerTest, AChangedFriendListIsFollowedFromOnePublishingToTheNext)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportFriends | Feature::ImportUserPresence,
                                {signInAnswer, R"({"on":"start_user_presence_import","repeat":true,"result":{}})"});
    const ExternalUserId ann(presenceSteam, "1");
    const ExternalUserId bo(presenceSteam, "2");
    const ExternalUserId cy(presenceSteam, "3");
    deliver(ExternalFriendsRetrievedAction(
        presenceSteam, {presenceFriend(presenceSteam, "1", "Ann"), presenceFriend(presenceSteam, "2", "Bo")}));
    // The names of the friends in the last published list, with their states.
    const auto lastList = [this] {
        std::vector<std::pair<std::string, UserState>> named;
        const auto published = lists();
        for (const auto& info : published.back().infos()) {
            named.emplace_back(info.name, info.presence.state);
        }
        return named;
    };
    using Named = std::vector<std::pair<std::string, UserState>>;
    controller.publishPresenceUpdate({{bo, presenceOf(UserState::Away)}, {ann, presenceOf(UserState::Online)}});
    EXPECT_EQ(lastList(), (Named{{"Ann", UserState::Online}, {"Bo", UserState::Away}}));
    controller.publishPresenceUpdate({{bo, presenceOf(UserState::Offline)}});
    EXPECT_EQ(lastList(), (Named{{"Ann", UserState::Online}, {"Bo", UserState::Offline}}));

    // A removed friend's presence is reported missing once and forgotten.
    deliver(ExternalUserRemovedAction(presenceSteam, ann));
    controller.publishPresenceUpdate({});
    EXPECT_EQ(lastList(), (Named{{"Bo", UserState::Offline}}));
    EXPECT_EQ(log.count("External user 'u/steam_1' missing within poller!"), 1U);
    controller.publishPresenceUpdate({});
    EXPECT_EQ(log.count("External user 'u/steam_1' missing within poller!"), 1U);

    // A new list of the same length in another order; a user without a known presence stays out.
    deliver(ExternalFriendsRetrievedAction(
        presenceSteam, {presenceFriend(presenceSteam, "3", "Cy"), presenceFriend(presenceSteam, "2", "Bo")}));
    controller.publishPresenceUpdate({});
    EXPECT_EQ(lastList(), (Named{{"Bo", UserState::Offline}}));
    controller.publishPresenceUpdate({{cy, presenceOf(UserState::Online)}});
    EXPECT_EQ(lastList(), (Named{{"Cy", UserState::Online}, {"Bo", UserState::Offline}}));

    // A friend listed twice under one id (a second name) counts once, with the first entry.
    deliver(ExternalFriendAdditionRetrievedAction(presenceSteam, presenceFriend(presenceSteam, "2", "Bob")));
    controller.publishPresenceUpdate({});
    EXPECT_EQ(lastList(), (Named{{"Cy", UserState::Online}, {"Bo", UserState::Offline}}));
    EXPECT_EQ(log.count("missing within poller!"), 1U);
}

// Answers mostly come in the friend list's order; a skipped friend, an answer out of that order and
// one of another platform still reach the right friends.
TEST_F(PresenceControllerTest, AnswersOutOfTheListsOrderReachTheirFriends)
{
    RegisteredTestPlugin plugin(platforms, "steam", Feature::ImportFriends | Feature::ImportUserPresence,
                                {signInAnswer, R"({"on":"start_user_presence_import","repeat":true,"result":{}})"});
    std::vector<FriendInfo> friends;
    for (int index = 0; index < 6; ++index) {
        friends.push_back(presenceFriend(presenceSteam, std::to_string(index), "F" + std::to_string(index)));
    }
    deliver(ExternalFriendsRetrievedAction(presenceSteam, friends));
    const auto user = [](int index) { return ExternalUserId(presenceSteam, std::to_string(index)); };
    for (int round = 0; round < 2; ++round) {
        controller.publishPresenceUpdate({{user(0), presenceOf(UserState::Online)},
                                          {user(1), presenceOf(UserState::Online)},
                                          {user(3), presenceOf(UserState::Away)},
                                          {ExternalUserId(presenceEpic, "4"), presenceOf(UserState::Online)},
                                          {user(4), presenceOf(UserState::Online)},
                                          {user(1), presenceOf(UserState::Offline)},
                                          {user(5), presenceOf(UserState::Away)}});
        const auto published = lists();
        std::vector<std::pair<std::string, UserState>> named;
        for (const auto& info : published.back().infos()) {
            named.emplace_back(info.name, info.presence.state);
        }
        EXPECT_EQ(named, (std::vector<std::pair<std::string, UserState>>{{"F0", UserState::Online},
                                                                         {"F1", UserState::Offline},
                                                                         {"F3", UserState::Away},
                                                                         {"F4", UserState::Online},
                                                                         {"F5", UserState::Away}}))
            << round;
    }
    EXPECT_EQ(log.count("External user 'u/epic_4' missing within poller!"), 2U);
}

TEST_F(PresenceControllerTest, FocusChangesCheckAtOnceAtMostOnceInTwoSeconds)
{
    deliver(ExternalAccountConnectedAction(ExternalUserId(presenceSteam, "12345")));
    deliver(ExternalAccountConnectedAction(ExternalUserId(presenceEpic, "7")));
    // The first change flushes: every registered platform is checked at once.
    deliver(ApplicationFocusStateChangedAction(FocusState::Focused));
    auto checks = publisher.of<CheckPresenceAction>();
    ASSERT_EQ(checks.size(), 2U);
    EXPECT_TRUE(log.contains("Received presence check request for platform steam"));

    clock.advance(1s);
    deliver(ApplicationFocusStateChangedAction(FocusState::Unfocused));
    clock.advance(500ms);
    deliver(ApplicationFocusStateChangedAction(FocusState::Focused));
    EXPECT_EQ(log.count("Debounced call. Token: 'PresenceController::onApplicationFocusStateChanged'."), 2U);
    EXPECT_EQ(publisher.of<CheckPresenceAction>().size(), 2U);

    clock.advance(2s);
    deliver(ApplicationFocusStateChangedAction(FocusState::Unfocused));
    EXPECT_EQ(publisher.of<CheckPresenceAction>().size(), 2U);
    clock.advance(2s);
    deliver(DisconnectPlatformAction(presenceEpic));
    deliver(ApplicationFocusStateChangedAction(FocusState::Focused));
    checks = publisher.of<CheckPresenceAction>();
    ASSERT_EQ(checks.size(), 3U);
    EXPECT_EQ(checks[2].platform(), presenceSteam);
    // A failed disconnect puts the platform back.
    deliver(DisconnectPlatformRequestFailedAction(presenceEpic));
    clock.advance(2s);
    deliver(ApplicationFocusStateChangedAction(FocusState::Focused));
    EXPECT_EQ(publisher.of<CheckPresenceAction>().size(), 5U);
}

TEST_F(PresenceControllerTest, PresenceFailuresAreReportedUnlessTheNetworkFailed)
{
    RegisteredTestPlugin plugin(
        platforms, "steam", Feature::ImportFriends | Feature::ImportUserPresence,
        {signInAnswer,
         R"({"on":"start_user_presence_import","result":{},"then":[)"
         R"({"jsonrpc":"2.0","method":"user_presence_import_failure","params":{"user_id":"1","error":{"code":101}}},)"
         R"({"jsonrpc":"2.0","method":"user_presence_import_failure","params":{"user_id":"2","error":{"code":2,"message":"m","internal_type":"t"}}},)"
         R"({"jsonrpc":"2.0","method":"user_presence_import_finished","params":{}}]})",
         R"({"on":"start_user_presence_import","error":{"code":600,"message":"busy","internal_type":"t"}})"});
    controller.connectPlatformToSignals(*plugin.proxy);
    deliver(ExternalFriendsRetrievedAction(
        presenceSteam, {presenceFriend(presenceSteam, "1", "Ann"), presenceFriend(presenceSteam, "2", "Bo")}));
    ASSERT_NO_FATAL_FAILURE(plugin.pumpUntil([&] { return log.contains("Importing presence for platform"); }));
    EXPECT_TRUE(
        test_support::loggedAt(log, Logger::PriorityWarning, "Failed to import presence status for user u/steam_1."));
    EXPECT_TRUE(
        test_support::loggedAt(log, Logger::PriorityWarning, "Failed to import presence status for user u/steam_2."));
    const auto legacy = reports->reports();
    ASSERT_EQ(legacy.size(), 1U);
    EXPECT_EQ(legacy[0].properties().at("operation"), "Importing user presence - backend");
    const auto typed = reports->typedReports();
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].properties().at("cpp_error_message"), "Importing user presence - backend");

    deliver(ExternalFriendsRetrievedAction(presenceSteam, {presenceFriend(presenceSteam, "1", "Ann")}));
    ASSERT_NO_FATAL_FAILURE(plugin.pumpUntil([&] { return log.contains("Starting importing presence for platform"); }));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityError,
                                       "Starting importing presence for platform 'steam' failed. Error reason: "
                                       "ImportInProgress | Error internal type: 't' | Error internal message: 'busy'"));
    EXPECT_EQ(reports->reports().size(), 1U);
    // No presence was recorded for the failed users.
    clock.advance(10s);
    controller.processData();
    EXPECT_TRUE(lists().empty());
}

TEST_F(PresenceControllerTest, TheSinkBelongsToTheThreadThatFirstPolledIt)
{
    controller.processData();
    std::string refused;
    std::thread other([&] {
        try {
            controller.onPresenceUpdate(ExternalUserId(presenceSteam, "1"), presenceOf(UserState::Online));
        } catch (const error_handling::UndefinedBehaviorError& error) {
            refused = error.what();
        }
    });
    other.join();
    EXPECT_FALSE(refused.empty());
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityCritical,
                                       "Not thread safe call 'PresenceController::onPresenceUpdate'"));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
