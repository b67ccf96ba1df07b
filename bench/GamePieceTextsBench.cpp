/*
 * Measures writing and reading back piece texts with the library's own code against a parse and
 * stringify of such texts by Poco. The sample pieces are built once and their texts taken before
 * the clock starts. Within an iteration our side serializes a piece and hands the text and that
 * same piece to the deserializer, then Poco works through the prepared texts. Both times are
 * summed over the iterations and end up as counters and one printed ratio.
 */
#include "client_base/Achievement.h"
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/DeserializationVisitor.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Every page message and cache write carries the pieces' texts: writing and reading back the texts
// of 100,000 pieces (titles, metas and achievement lists of 50), beside the JSON library's own
// stringify and parse of the same documents.
namespace {

using namespace tolvan;
using user_library::internals::GamePiece;

// The three kinds take turns by index % 3, which makes 33,334 titles, 33,333 metas and 33,333
// achievement lists; the lists together hold 1,666,650 achievements.
constexpr int pieceTextsCount = 100000;
constexpr int achievementsPerPiece = 50;

std::vector<std::unique_ptr<GamePiece>> pieceTextsSample()
{
    using namespace user_library::internals;
    // Filled once and set on every list piece, so those pieces have equal contents under different
    // keys.
    std::vector<client_base::Achievement> achievements;
    for (int index = 0; index < achievementsPerPiece; ++index) {
        achievements.emplace_back(
            "key_" + std::to_string(index), "Achievement number " + std::to_string(index),
            std::string("Reach the end of chapter ") + std::to_string(index), fundamentals::language::Language("en-US"),
            true, client_base::Achievement::TimePoint(std::chrono::seconds(1700000000 + index)),
            std::string("https://images.example/unlocked.png"), std::string("https://images.example/locked.png"),
            index % 2 == 0, true, 12.5, std::string("rare"), fundamentals::nullOpt);
    }
    std::vector<std::unique_ptr<GamePiece>> pieces;
    pieces.reserve(pieceTextsCount);
    for (int index = 0; index < pieceTextsCount; ++index) {
        const fundamentals::GameReleaseKey key("qov_" + std::to_string(index));
        switch (index % 3) {
        case 0: {
            auto title = std::make_unique<TitleGamePiece>(key, 5);
            title->setValue(std::string("The game number ") + std::to_string(index));
            pieces.push_back(std::move(title));
            break;
        }
        case 1: {
            auto meta = std::make_unique<MetaGamePiece>(key, 5);
            meta->setValue(MetaGamePieceValue(
                81.5f, std::vector<std::string>{"rpg", "strategy"}, std::vector<std::string>{"fantasy"},
                std::vector<std::string>{"Studio"}, std::vector<std::string>{"Publisher"},
                fundamentals::chrono_algorithms::EpochTimePoint(std::chrono::seconds(1500000000))));
            pieces.push_back(std::move(meta));
            break;
        }
        default: {
            auto list = std::make_unique<MyAchievementsGamePiece>(key, 5);
            list->setValue(achievements);
            pieces.push_back(std::move(list));
            break;
        }
        }
    }
    return pieces;
}

void gamePieceTextsAgainstPocoJson(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    // The const covers the vector and its pointers, not the pieces they point to, so the read-back
    // can still write into them.
    const auto pieces = pieceTextsSample();
    std::vector<std::string> texts(pieces.size());
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        // Taken outside the timing, so Poco's share does not include our serializer.
        texts[index] = pieces[index]->value()->serialized();
    }
    std::chrono::duration<double> oursTime{};
    std::chrono::duration<double> pocoTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (const auto& piece : pieces) {
            // The text is a named local, so it stays alive while the visitor works on it.
            const std::string text = piece->value()->serialized();
            user_library::internals::DeserializationVisitor(text).process(*piece);
        }
        oursTime += Clock::now() - start;

        start = Clock::now();
        for (const auto& text : texts) {
            Poco::JSON::Parser parser;
            // The extract needs the root to be a JSON object; any other root would make it throw.
            const auto object = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
            std::ostringstream stream;
            Poco::JSON::Stringifier::condense(object, stream);
            benchmark::DoNotOptimize(stream.str());
        }
        pocoTime += Clock::now() - start;
    }
    // Taken from the sums, as dividing both by the iterations would cancel out; the two time
    // counters below are per iteration.
    const double ratio = oursTime.count() / pocoTime.count();
    state.counters["ours_s"] = oursTime.count() / static_cast<double>(state.iterations());
    state.counters["poco_s"] = pocoTime.count() / static_cast<double>(state.iterations());
    state.counters["ours/poco"] = ratio;
    std::printf("ratio piece texts / Poco JSON (write and read back of %d pieces): %.2f (goal: at most 2)\n",
                pieceTextsCount, ratio);
}
BENCHMARK(gamePieceTextsAgainstPocoJson)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
