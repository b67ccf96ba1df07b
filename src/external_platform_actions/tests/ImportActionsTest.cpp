#include "external_platform_actions/ImportActions.h"

#include "communication/ActionVisitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::ImportedGame;
using external_platforms_fundamentals::LicenseInfo;
using external_platforms_fundamentals::SubscriptionGame;
using external_platforms_fundamentals::SubscriptionName;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;

// Names the visit each action reached, with the platform and the data it carried.
class ImportActionsVisits : public communication::ActionVisitor {
public:
    using communication::ActionVisitor::visit;
    void visit(const OwnedGamesImportedAction& a) override
    {
        add("owned", a.platform(), a.games().front().releaseKey.str());
    }
    void visit(const ExternalGameAddedAction& a) override { add("added", a.platform(), a.game().releaseKey.str()); }
    void visit(const GameOwnershipUpdatedAction& a) override
    {
        add("updated", SupportedPlatform("-"), a.game().releaseKey.str());
    }
    void visit(const GameOwnershipRemovedAction& a) override { add("removed", a.platform(), a.key().str()); }
    void visit(const ImportedSubscriptionGamesAction& a) override
    {
        add("subscription", a.platform(), a.subscriptionName().str() + " " + a.importedReleases().front().key.str());
    }
    void visit(const ImportingSubscriptionsFailedAction& a) override
    {
        add("failed", a.platform(), a.subscriptionName().str());
    }
    void visit(const ImportingSubscriptionsStartedAction& a) override { add("started", a.platform(), ""); }
    void visit(const ImportingSubscriptionsFinishedAction& a) override { add("finished", a.platform(), ""); }
    void visit(const ImportingSubscriptionsNotStartedAction& a) override { add("not started", a.platform(), ""); }
    void visit(const ImportingSubscriptionsNotSupportedAction& a) override { add("not supported", a.platform(), ""); }
    void visit(const SubscriptionLibraryOperationsFinishedAction& a) override { add("applied", a.platform(), ""); }

    std::vector<std::string> seen;

private:
    void add(const char* kind, const SupportedPlatform& platform, const std::string& data)
    {
        seen.push_back(std::string(kind) + "/" + platform.str() + "/" + data);
    }
};

TEST(ImportActionsTest, EachActionAndItsCloneReachTheirOwnVisitWithTheirData)
{
    const ImportedGame game(GameReleaseKey("steam_1"), std::string("One"), fundamentals::nullOpt, LicenseInfo{});
    std::vector<std::unique_ptr<communication::Action>> actions;
    actions.push_back(std::make_unique<OwnedGamesImportedAction>(SupportedPlatform("steam"), std::vector{game}));
    actions.push_back(std::make_unique<ExternalGameAddedAction>(SupportedPlatform("steam"), game));
    actions.push_back(std::make_unique<GameOwnershipUpdatedAction>(game));
    actions.push_back(std::make_unique<GameOwnershipRemovedAction>(GameReleaseKey("gog_2")));
    actions.push_back(std::make_unique<ImportedSubscriptionGamesAction>(
        SupportedPlatform("xbox"), SubscriptionName("GP"), std::vector{SubscriptionGame(GameReleaseKey("xbox_3"))}));
    actions.push_back(
        std::make_unique<ImportingSubscriptionsFailedAction>(SupportedPlatform("xbox"), SubscriptionName("EA")));
    actions.push_back(std::make_unique<ImportingSubscriptionsStartedAction>(SupportedPlatform("xbox")));
    actions.push_back(std::make_unique<ImportingSubscriptionsFinishedAction>(SupportedPlatform("xbox")));
    actions.push_back(std::make_unique<ImportingSubscriptionsNotStartedAction>(SupportedPlatform("xbox")));
    actions.push_back(std::make_unique<ImportingSubscriptionsNotSupportedAction>(SupportedPlatform("xbox")));
    actions.push_back(std::make_unique<SubscriptionLibraryOperationsFinishedAction>(SupportedPlatform("xbox")));

    const std::vector<std::string> expected{
        "owned/steam/steam_1",         "added/steam/steam_1", "updated/-/steam_1", "removed/gog/gog_2",
        "subscription/xbox/GP xbox_3", "failed/xbox/EA",      "started/xbox/",     "finished/xbox/",
        "not started/xbox/",           "not supported/xbox/", "applied/xbox/",
    };
    ImportActionsVisits originals;
    ImportActionsVisits clones;
    for (const auto& action : actions) {
        action->execute(originals);
        action->clone()->execute(clones);
    }
    EXPECT_EQ(originals.seen, expected);
    EXPECT_EQ(clones.seen, expected);
}

}  // namespace
}  // namespace tolvan::external_platforms
