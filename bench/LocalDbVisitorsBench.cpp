#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/internals/localdb_visitors/GenericallyCachedVisitor.h"
#include "user_library/internals/localdb_visitors/LocalDbVisitors.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The library page answers every tile from maps read once per batch: 20,000 tag pieces and 20,000
// cached title pieces through their visitors, beside a bare hash lookup of the same keys.
namespace {

using namespace tolvan;
using namespace tolvan::user_library::internals;

constexpr int localDbPieceCount = 20000;
constexpr unsigned long long localDbBenchUser = 31;

template <typename Visitor, typename Piece, typename Map, typename KeyOf>
double localDbVisitorRatio(Visitor& visitor, std::vector<std::unique_ptr<Piece>>& pieces, const Map& bare,
                           const KeyOf& keyOf, double& visitorSeconds, double& bareSeconds)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    for (auto& piece : pieces) {
        visitor.process(*piece);
    }
    visitorSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    std::size_t found = 0;
    for (const auto& piece : pieces) {
        found += bare.find(keyOf(*piece)) != bare.end() ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
    bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    return visitorSeconds / bareSeconds;
}

void localDbVisitorsAgainstBareLookups(benchmark::State& state)
{
    user_library::environment_test::FakePullerEnvironmentServices<> services(localDbBenchUser);
    std::vector<fundamentals::GameReleaseKey> keys;
    for (int index = 0; index < localDbPieceCount; ++index) {
        keys.emplace_back("steam_" + std::to_string(index));
    }
    localdb_visitors::MyTagsVisitor::Map tags;
    localdb_visitors::GenericallyCachedVisitor::Map titles;
    const std::string titleType = TitleGamePiece(keys.front()).identifier();
    for (const auto& key : keys) {
        tags.emplace(user_library::MyTagsVisitorIdType(localDbBenchUser, key),
                     user_library::internals::MyTags(key, localDbBenchUser, {"rpg", "co-op"}));
        titles.emplace(GamePieceFullId{key, titleType, localDbBenchUser},
                       GamePieceStringSerialisation(key, titleType, R"({"title":"A game"})", localDbBenchUser,
                                                    fundamentals::nullOpt));
    }
    const auto bareTags = tags;
    const auto bareTitles = titles;
    localdb_visitors::MyTagsVisitor tagsVisitor(std::move(tags), services.environment);
    localdb_visitors::GenericallyCachedVisitor titlesVisitor(std::move(titles), services.environment);
    std::vector<std::unique_ptr<MyTagsGamePiece>> tagPieces;
    std::vector<std::unique_ptr<TitleGamePiece>> titlePieces;
    for (const auto& key : keys) {
        tagPieces.push_back(std::make_unique<MyTagsGamePiece>(key));
        titlePieces.push_back(std::make_unique<TitleGamePiece>(key));
    }

    double tagsSeconds = 0;
    double bareTagsSeconds = 0;
    double titlesSeconds = 0;
    double bareTitlesSeconds = 0;
    double tagsRatio = 0;
    double titlesRatio = 0;
    for (auto _ : state) {
        tagsRatio = localDbVisitorRatio(
            tagsVisitor, tagPieces, bareTags,
            [](const MyTagsGamePiece& piece) {
                return user_library::MyTagsVisitorIdType(localDbBenchUser, piece.key());
            },
            tagsSeconds, bareTagsSeconds);
        titlesRatio = localDbVisitorRatio(
            titlesVisitor, titlePieces, bareTitles,
            [](const TitleGamePiece& piece) {
                return GamePieceFullId{piece.key(), piece.identifier(), localDbBenchUser};
            },
            titlesSeconds, bareTitlesSeconds);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["tags_per_piece_ns"] = tagsSeconds / iterations / localDbPieceCount * 1e9;
    state.counters["titles_per_piece_ns"] = titlesSeconds / iterations / localDbPieceCount * 1e9;
    state.counters["tags/bare"] = tagsRatio;
    state.counters["titles/bare"] = titlesRatio;
    std::printf("ratio MyTagsVisitor / bare find (%d pieces): %.2f (goal: at most 3)\n", localDbPieceCount, tagsRatio);
    std::printf("ratio GenericallyCachedVisitor / bare find (%d pieces): %.2f (goal: at most 3)\n", localDbPieceCount,
                titlesRatio);
}
BENCHMARK(localDbVisitorsAgainstBareLookups)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
