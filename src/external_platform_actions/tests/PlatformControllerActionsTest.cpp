#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/InstallationActions.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PluginId;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;

// Counts the visits of one class and every other visit of the classes under test.
template <typename Visited>
class OneKindVisitor : public communication::ActionVisitor {
public:
    using communication::ActionVisitor::visit;
    void visit(const Visited&) override { ++visits; }
    int visits = 0;
};

// A clone is the same class, holds what the source held after the source is gone, and reaches
// only its own visit.
template <typename A, typename Check>
void expectDeepClone(std::unique_ptr<A> source, Check check)
{
    std::unique_ptr<communication::Action> copy = source->clone();
    check(*source);
    source.reset();
    ASSERT_EQ(typeid(*copy), typeid(A));
    check(static_cast<const A&>(*copy));
    OneKindVisitor<A> own;
    copy->execute(own);
    EXPECT_EQ(own.visits, 1);
    OneKindVisitor<StartPluginAction> other;
    if constexpr (!std::is_same_v<A, StartPluginAction>) {
        copy->execute(other);
        EXPECT_EQ(other.visits, 0);
    }
}

TEST(PlatformControllerActionsTest, ClonesAreDeepAndVisitTheirOwnClass)
{
    const SupportedPlatform steam("steam");
    expectDeepClone(std::make_unique<StopPluginAction>(PluginId(steam, "g"), true), [](const StopPluginAction& action) {
        EXPECT_EQ(fmt::format("{}", action.pluginId()), "pluginID/steam_g");
        EXPECT_TRUE(action.remove());
    });
    expectDeepClone(std::make_unique<StartPluginAction>(PluginId(steam, "g")),
                    [](const StartPluginAction& action) { EXPECT_EQ(action.pluginId().id(), "g"); });
    expectDeepClone(
        std::make_unique<PlatformLoginCredentialsAction>(steam, "step", std::map<std::string, std::string>{{"a", "1"}},
                                                         std::vector<http::Cookie>{http::Cookie{"n", "v", {}, {}}}),
        [](const PlatformLoginCredentialsAction& action) {
            EXPECT_EQ(action.platform(), SupportedPlatform("steam"));
            EXPECT_EQ(action.step(), "step");
            EXPECT_EQ(action.credentials().at("a"), "1");
            ASSERT_EQ(action.cookies().size(), 1u);
            EXPECT_EQ(action.cookies()[0].value, "v");
        });
    expectDeepClone(
        std::make_unique<ExternalPlatformUserDataRetrievedAction>(steam, fundamentals::nullOpt, fundamentals::nullOpt),
        [](const ExternalPlatformUserDataRetrievedAction& action) {
            EXPECT_FALSE(action.userId().hasValue());
            EXPECT_FALSE(action.userName().hasValue());
        });
    const auto sent = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>(
        std::chrono::microseconds(1600000000123456));
    expectDeepClone(std::make_unique<NewChatMessageAction>(ExternalUserId(steam, "me"),
                                                           external_platforms_fundamentals::RoomId(steam, "r"),
                                                           ExternalUserId(steam, "you"), sent, "hello"),
                    [sent](const NewChatMessageAction& action) {
                        EXPECT_EQ(action.userId().id(), "me");
                        EXPECT_EQ(action.roomId().id(), "r");
                        EXPECT_EQ(action.senderId().id(), "you");
                        EXPECT_EQ(action.sentTime(), sent);
                        EXPECT_EQ(action.text(), "hello");
                    });
    expectDeepClone(std::make_unique<StartPlatformImportAction>(steam, true),
                    [](const StartPlatformImportAction& action) { EXPECT_TRUE(action.silent()); });
}

TEST(PlatformControllerActionsTest, GameTimeKeysAreSorted)
{
    const SupportedPlatform steam("steam");
    const UpdateExternalPlatformGameTimeAction action(
        steam, {GameReleaseKey(steam, "3"), GameReleaseKey(steam, "1"), GameReleaseKey(steam, "3")});
    EXPECT_EQ(action.games(), (std::vector<GameReleaseKey>{GameReleaseKey(steam, "1"), GameReleaseKey(steam, "3"),
                                                           GameReleaseKey(steam, "3")}));
}

TEST(PlatformControllerActionsTest, PostponedClassesCompareByPlatformOnly)
{
    external_platforms_fundamentals::Subscription pass;
    pass.name = external_platforms_fundamentals::SubscriptionName("Pass");
    EXPECT_TRUE(SubscriptionsImportedAction(SupportedPlatform("steam"), {pass}) ==
                SubscriptionsImportedAction(SupportedPlatform("steam"), {}));
    EXPECT_FALSE(SubscriptionsImportedAction(SupportedPlatform("steam"), {}) ==
                 SubscriptionsImportedAction(SupportedPlatform("epic"), {}));
    EXPECT_TRUE(
        ImportAchievementsAction(SupportedPlatform("steam"), {GameReleaseKey(SupportedPlatform("steam"), "1")}) ==
        ImportAchievementsAction(SupportedPlatform("steam"), {}));
}

}  // namespace
}  // namespace tolvan::external_platforms

namespace tolvan::external_platforms {
namespace {

TEST(PlatformControllerActionsTest, HeldBackKindsOfEarlierMessagesCompareByPlatformToo)
{
    const fundamentals::SupportedPlatform steam("steam");
    EXPECT_TRUE(ExternalStartInstallationFlowAction(fundamentals::GameReleaseKey(steam, "1")) ==
                ExternalStartInstallationFlowAction(fundamentals::GameReleaseKey(steam, "2")));
    EXPECT_FALSE(
        ExternalUninstallGameAction(fundamentals::GameReleaseKey(steam, "1")) ==
        ExternalUninstallGameAction(fundamentals::GameReleaseKey(fundamentals::SupportedPlatform("epic"), "1")));
    EXPECT_TRUE(OwnedGamesImportedAction(steam, {}) == OwnedGamesImportedAction(steam, {}));
    EXPECT_TRUE(ImportingSubscriptionsStartedAction(steam) == ImportingSubscriptionsStartedAction(steam));
    const ExternalAccountConnectedAction connected(
        external_platforms_fundamentals::ExternalUserId(fundamentals::SupportedPlatform("epic"), "7"));
    EXPECT_EQ(connected.platform(), fundamentals::SupportedPlatform("epic"));
    EXPECT_TRUE(connected == ExternalAccountConnectedAction(external_platforms_fundamentals::ExternalUserId(
                                 fundamentals::SupportedPlatform("epic"), "8")));
}

}  // namespace
}  // namespace tolvan::external_platforms
