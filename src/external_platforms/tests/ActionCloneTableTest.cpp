#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/GameSettingsActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/InstallationActions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/SendPluginsDetailsAction.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

// Every action the external-platform controllers send or take, built with fields away from their
// defaults: its clone is the same class, compares equal where the class compares, outlives its
// source, and reaches only the visit of its own class.
namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::RoomId;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;

template <typename Visited>
class CloneTableVisitor : public communication::ActionVisitor {
public:
    using communication::ActionVisitor::visit;
    void visit(const Visited&) override { ++visits; }
    int visits = 0;
};

// A visitor of another class, to see that a clone reaches no other visit.
using CloneTableOtherVisitor = CloneTableVisitor<CheckPresenceAction>;

struct CloneTableRow {
    std::string name;
    std::function<void()> check;
};

template <typename A>
CloneTableRow cloneRow(std::string name, std::function<std::unique_ptr<A>()> make)
{
    return {name, [make] {
                std::unique_ptr<A> source = make();
                std::unique_ptr<communication::Action> copy = source->clone();
                ASSERT_NE(copy.get(), source.get());
                ASSERT_EQ(typeid(*copy), typeid(A));
                if constexpr (requires(const A& left, const A& right) { left == right; }) {
                    EXPECT_TRUE(static_cast<const A&>(*copy) == *source);
                    EXPECT_TRUE(static_cast<const A&>(*copy) == *make());
                }
                source.reset();
                // The clone's own copy survives its source: cloned again and visited.
                std::unique_ptr<communication::Action> second = copy->clone();
                ASSERT_EQ(typeid(*second), typeid(A));
                CloneTableVisitor<A> own;
                second->execute(own);
                copy->execute(own);
                EXPECT_EQ(own.visits, 2);
                if constexpr (!std::is_same_v<A, CheckPresenceAction>) {
                    CloneTableOtherVisitor other;
                    copy->execute(other);
                    EXPECT_EQ(other.visits, 0);
                }
            }};
}

#define TOLVAN_CLONE_ROW(Class, ...) cloneRow<Class>(#Class, [=] { return std::make_unique<Class>(__VA_ARGS__); })

TEST(ActionCloneTableTest, EveryActionClonesDeepAndVisitsItsOwnClass)
{
    const SupportedPlatform steam("steam");
    const GameReleaseKey key(steam, "7");
    const PluginId plugin(steam, "g");
    const ExternalUserId user(SupportedPlatform("epic"), "7");
    const RoomId room(steam, "r");
    const std::vector<GameReleaseKey> keys{GameReleaseKey(steam, "3"), GameReleaseKey(steam, "1")};
    const std::map<std::string, std::string> strings{{"a", "1"}, {"b", "2"}};
    const std::vector<http::Cookie> cookies{http::Cookie{"n", "v", {}, {}}};
    const auto sent = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>(
        std::chrono::microseconds(1600000000123456));
    const external_platforms_fundamentals::ImportedGame game(
        key, std::string("A game"),
        std::vector<external_platforms_fundamentals::ImportedDlc>{
            external_platforms_fundamentals::ImportedDlc(GameReleaseKey(steam, "7-d"), std::string("Its content"), {})},
        {});
    const external_platforms_fundamentals::FriendInfo friendInfo{
        ExternalUserId(steam, "f"), "friend", std::string("https://example.invalid/a"), {}};
    const std::vector<CloneTableRow> rows{
        TOLVAN_CLONE_ROW(InitAuthenticationAction, steam, true),
        TOLVAN_CLONE_ROW(PlatformLoginAbortAction, steam),
        TOLVAN_CLONE_ROW(ShowLoginSuccessAction, steam),
        TOLVAN_CLONE_ROW(DisconnectPlatformRequestSucceededAction, steam),
        TOLVAN_CLONE_ROW(ExternalAccountConflictAction, steam, std::string("tried"), std::string("linked")),
        TOLVAN_CLONE_ROW(external_platforms_fundamentals::ExternalChatMessageRequestAction, room, "content"),
        TOLVAN_CLONE_ROW(MarkBackendChatRoomAsReadAction, "backend room"),
        TOLVAN_CLONE_ROW(ExternalAccountConnectedAction, user),
        TOLVAN_CLONE_ROW(ExternalAccountDisconnectedAction, steam),
        TOLVAN_CLONE_ROW(ExternalLaunchGameAction, key),
        TOLVAN_CLONE_ROW(ExternalApplyGameSettingsAction, key, 42ULL, true,
                         ExternalApplyGameSettingsAction::PlayTasks{}),
        TOLVAN_CLONE_ROW(OwnedGamesImportedAction, steam,
                         std::vector<external_platforms_fundamentals::ImportedGame>{game, game}),
        TOLVAN_CLONE_ROW(ExternalGameAddedAction, steam, game),
        TOLVAN_CLONE_ROW(GameOwnershipUpdatedAction, game),
        TOLVAN_CLONE_ROW(GameOwnershipRemovedAction, key),
        TOLVAN_CLONE_ROW(ImportedSubscriptionGamesAction, steam,
                         external_platforms_fundamentals::SubscriptionName("Pass"),
                         std::vector<external_platforms_fundamentals::SubscriptionGame>{}),
        TOLVAN_CLONE_ROW(ImportingSubscriptionsFailedAction, steam,
                         external_platforms_fundamentals::SubscriptionName("Pass")),
        TOLVAN_CLONE_ROW(ExternalUninstallGameAction, key),
        TOLVAN_CLONE_ROW(ExternalStartInstallationFlowAction, key),
        TOLVAN_CLONE_ROW(ImportedGameLibrarySettingsAction, key,
                         external_platforms_fundamentals::GameLibrarySettings{}),
        TOLVAN_CLONE_ROW(ImportedUnlockedAchievementsAction, key, std::vector<client_base::Achievement>{}, plugin,
                         fundamentals::Version("1.2.3")),
        TOLVAN_CLONE_ROW(PruneLibraryReleasesAction, steam, 42ULL),
        TOLVAN_CLONE_ROW(PruneAchievementsAction, steam, 42ULL),
        TOLVAN_CLONE_ROW(StartPlatformAchievementSyncAction, steam),
        TOLVAN_CLONE_ROW(StartPluginAction, plugin),
        TOLVAN_CLONE_ROW(StopPluginAction, plugin, true),
        TOLVAN_CLONE_ROW(RemoveLocallyImportedAction, steam),
        TOLVAN_CLONE_ROW(PluginConnectedMetricsAction, plugin),
        TOLVAN_CLONE_ROW(PlatformLoginCredentialsAction, steam, "step", strings, cookies),
        TOLVAN_CLONE_ROW(PlatformLoginErrorRedirectAction, steam, "https://example.invalid/error"),
        TOLVAN_CLONE_ROW(ExternalPlatformUserDataRetrievedAction, steam, user, std::string("ann")),
        TOLVAN_CLONE_ROW(ExternalUsernameChangedAction, steam, "ann"),
        TOLVAN_CLONE_ROW(LinkAccountSuccessAction, steam),
        TOLVAN_CLONE_ROW(DisconnectPlatformAction, steam),
        TOLVAN_CLONE_ROW(DisconnectPlatformRequestFailedAction, steam),
        TOLVAN_CLONE_ROW(DisconnectPlatformAwaitAction, steam),
        TOLVAN_CLONE_ROW(FallbackDisconnectPlatformAction, steam),
        TOLVAN_CLONE_ROW(StartPlatformImportAction, steam, true),
        TOLVAN_CLONE_ROW(StartPlatformSyncAction, steam),
        TOLVAN_CLONE_ROW(ImportAchievementsAction, steam, keys),
        TOLVAN_CLONE_ROW(UpdateExternalPlatformGameTimeAction, steam, keys),
        TOLVAN_CLONE_ROW(ImportExternalGameLocalSizesAction, steam, keys),
        TOLVAN_CLONE_ROW(ImportExternalGameCompatibilitiesAction, steam, keys),
        TOLVAN_CLONE_ROW(PlatformImportLibrarySettingsAction, steam),
        TOLVAN_CLONE_ROW(ImportSubscriptionsAction, steam),
        TOLVAN_CLONE_ROW(SubscriptionsImportedAction, steam,
                         std::vector<external_platforms_fundamentals::Subscription>{}),
        TOLVAN_CLONE_ROW(CheckPresenceAction, steam),
        TOLVAN_CLONE_ROW(StartPlatformFriendsSyncAction, steam),
        TOLVAN_CLONE_ROW(ExternalFriendsRetrievedAction, steam,
                         std::vector<external_platforms_fundamentals::FriendInfo>{}),
        TOLVAN_CLONE_ROW(ExternalFriendAdditionRetrievedAction, steam, friendInfo),
        TOLVAN_CLONE_ROW(ExternalUserRemovedAction, steam, ExternalUserId(steam, "gone")),
        TOLVAN_CLONE_ROW(ExternalFriendsAndPresenceRetrievedAction, steam,
                         std::vector<external_platforms_fundamentals::UserInfo>{}),
        TOLVAN_CLONE_ROW(ExternalUsersDetailsRetrievedAction, steam,
                         std::vector<external_platforms_fundamentals::UserInfo>{}),
        TOLVAN_CLONE_ROW(NewChatMessageAction, ExternalUserId(steam, "me"), room, ExternalUserId(steam, "you"), sent,
                         "hello"),
        TOLVAN_CLONE_ROW(MarkExternalChatRoomAsReadAction, room),
        TOLVAN_CLONE_ROW(ExternalAccountsUpdatedAction, std::vector<ExternalAccount>{}),
        TOLVAN_CLONE_ROW(ShowLoginStepAction, steam, strings, cookies,
                         std::unordered_multimap<std::string, std::string>{{"page", "script"}}, true),
        TOLVAN_CLONE_ROW(PlatformStoppedAction, steam),
        TOLVAN_CLONE_ROW(SendPluginsDetailsAction, std::vector<PluginDetails>{}),
    };
    for (const CloneTableRow& row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}

#undef TOLVAN_CLONE_ROW

}  // namespace
}  // namespace tolvan::external_platforms
