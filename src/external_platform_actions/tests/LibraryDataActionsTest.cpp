#include "external_platform_actions/LibraryDataActions.h"

#include "communication/ActionVisitor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;

// Names the visit each library-data action reached, with the data it carried.
class LibraryDataActionVisits : public communication::ActionVisitor {
public:
    using communication::ActionVisitor::visit;
    void visit(const ImportedGameLibrarySettingsAction& a) override
    {
        std::string tags;
        for (const std::string& tag : a.gameLibrarySettings().tags) {
            tags += tag + ",";
        }
        add("settings", a.platform(), a.key().str() + " " + tags + (a.gameLibrarySettings().hidden ? " hidden" : ""));
    }
    void visit(const ImportedUnlockedAchievementsAction& a) override
    {
        add("achievements", a.platform(),
            a.key().str() + " " + std::to_string(a.achievements().size()) + " " +
                (a.pluginId().hasValue() ? fmt::format("{}", *a.pluginId()) : std::string("-")) + " " +
                (a.pluginVersion().hasValue() ? a.pluginVersion()->str(true) : std::string("-")));
    }
    void visit(const PruneLibraryReleasesAction& a) override
    {
        add("prune releases", a.platform(), std::to_string(a.userId()));
    }
    void visit(const PruneAchievementsAction& a) override
    {
        add("prune achievements", a.platform(), std::to_string(a.userId()));
    }
    void visit(const StartPlatformAchievementSyncAction& a) override { add("sync", a.platform(), ""); }

    std::vector<std::string> seen;

private:
    void add(const char* kind, const SupportedPlatform& platform, const std::string& data)
    {
        seen.push_back(std::string(kind) + "/" + platform.str() + "/" + data);
    }
};

TEST(LibraryDataActionsTest, EachActionAndItsCloneReachTheirOwnVisitWithTheirData)
{
    const external_platforms_fundamentals::PluginId plugin(SupportedPlatform("steam"), "p1");
    std::vector<std::unique_ptr<communication::Action>> actions;
    actions.push_back(std::make_unique<ImportedGameLibrarySettingsAction>(
        GameReleaseKey("steam_4"), external_platforms_fundamentals::GameLibrarySettings{{"b", "a"}, true}));
    actions.push_back(std::make_unique<ImportedUnlockedAchievementsAction>(
        GameReleaseKey("steam_4"), std::vector{client_base::Achievement("k1"), client_base::Achievement("k2")}, plugin,
        fundamentals::Version(1, 2, 3, 4)));
    actions.push_back(std::make_unique<ImportedUnlockedAchievementsAction>(
        GameReleaseKey("gog_5"), std::vector<client_base::Achievement>{}, fundamentals::nullOpt,
        fundamentals::nullOpt));
    actions.push_back(std::make_unique<PruneLibraryReleasesAction>(SupportedPlatform("gw"), 31));
    actions.push_back(std::make_unique<PruneAchievementsAction>(SupportedPlatform("steam"), 32));
    actions.push_back(std::make_unique<StartPlatformAchievementSyncAction>(SupportedPlatform("xbox")));

    const std::vector<std::string> expected{
        "settings/steam/steam_4 a,b, hidden", "achievements/steam/steam_4 2 pluginID/steam_p1 1.2.3.4",
        "achievements/gog/gog_5 0 - -",       "prune releases/gw/31",
        "prune achievements/steam/32",        "sync/xbox/",
    };
    LibraryDataActionVisits originals;
    LibraryDataActionVisits clones;
    for (const auto& action : actions) {
        action->execute(originals);
        action->clone()->execute(clones);
    }
    EXPECT_EQ(originals.seen, expected);
    EXPECT_EQ(clones.seen, expected);
}

}  // namespace
}  // namespace tolvan::external_platforms
