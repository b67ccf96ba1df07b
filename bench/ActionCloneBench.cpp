#include "communication/ActionVisitor.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "fundamentals/GameReleaseKey.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

// An owned-games import crosses from the platforms thread to the main bus as a clone and is
// visited by every feature controller: the clone of 10,000 games and 15 visits, beside one copy of
// the same games, the least any hand-over costs (goal: at most 1.5 times the copy).
namespace {

using namespace tolvan;

constexpr int actionCloneBenchGames = 10000;
constexpr int actionCloneBenchVisitors = 15;

std::vector<external_platforms_fundamentals::ImportedGame> actionCloneBenchGameList()
{
    std::vector<external_platforms_fundamentals::ImportedGame> games;
    games.reserve(actionCloneBenchGames);
    const fundamentals::SupportedPlatform steam("steam");
    for (int game = 0; game < actionCloneBenchGames; ++game) {
        games.emplace_back(fundamentals::GameReleaseKey(steam, std::to_string(100000 + game)),
                           std::string("Game number ") + std::to_string(game), fundamentals::nullOpt,
                           external_platforms_fundamentals::LicenseInfo{});
    }
    return games;
}

class ActionCloneBenchVisitor : public communication::ActionVisitor {
public:
    using communication::ActionVisitor::visit;
    void visit(const external_platforms::OwnedGamesImportedAction& action) override { seen += action.games().size(); }
    std::size_t seen = 0;
};

void BM_OwnedGamesImportedCloneAndVisits(benchmark::State& state)
{
    const external_platforms::OwnedGamesImportedAction action(fundamentals::SupportedPlatform("steam"),
                                                              actionCloneBenchGameList());
    std::vector<ActionCloneBenchVisitor> visitors(actionCloneBenchVisitors);
    for (auto _ : state) {
        const auto copy = action.clone();
        for (auto& visitor : visitors) {
            copy->execute(visitor);
        }
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(state.iterations() * actionCloneBenchGames);
}
BENCHMARK(BM_OwnedGamesImportedCloneAndVisits)->Unit(benchmark::kMicrosecond);

void BM_ImportedGamesCopy(benchmark::State& state)
{
    const auto games = actionCloneBenchGameList();
    for (auto _ : state) {
        auto copy = games;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * actionCloneBenchGames);
}
BENCHMARK(BM_ImportedGamesCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
