/*
 * Compares the time to send two kinds of large message with the time Poco needs to build and write
 * a similar one. Each timing function prepares its action first, then hands two callables to a
 * shared timing loop: one has GameMessageSender visit the action with a counting sink behind it,
 * the other builds a Poco object tree and stringifies it. The benchmark functions do this for a
 * count and for its double, and the report turns both results into a ratio and a growth factor,
 * kept as counters and printed.
 */
#include "content_system/BuildPreviewActions.h"
#include "content_system/BuildsList.h"
#include "frontend_communication/GameMessageSender.h"
#include "frontend_communication/MessageSender.h"
#include "games_db/GamesDbGame.h"
#include "games_db/UserLibraryImage.h"
#include "user_library/GamesRequestActions.h"

#include <Poco/JSON/Array.h>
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

// The largest messages of the library's pages: the details of thousands of games by id and a long
// builds list, each beside the JSON library's own build and stringify of an equivalent object, at
// two sizes to show that the time grows linearly.
namespace {

using namespace tolvan;
using GameMessagesClock = std::chrono::steady_clock;

// Takes the place of the page side: it adds up the length of a text and drops the text, so no
// delivery cost enters the timing. The count keeps growing over the rounds, as one sink serves
// them all.
class GameMessagesSink : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& text) override { bytes += text.size(); }
    std::size_t bytes = 0;
};

// The quotes in the title give both writers characters to escape. Index 7 yields id 1000007, and
// as the studios repeat after 50 games, index 57 has the same Studio 7.
games_db::GamesDbGame gameMessagesBenchGame(int index)
{
    games_db::GamesDbGame game;
    game.setBackendId(games_db_data::GameId(std::to_string(1000000 + index)));
    game.setTitle("The game \"number\" " + std::to_string(index));
    game.setFirstTimePublishedDate(games_db::GamesDbObject::TimePoint(std::chrono::seconds(1500000000 + index)));
    game.setDevelopers({"Studio " + std::to_string(index % 50), "Porting house"});
    game.setGenres({"rpg", "strategy"});
    game.setVerticalCover(games_db::UserLibraryImage(
        "https://images.example/v" + std::to_string(index) + "{formatter}.jpg", "vertical_cover"));
    game.setIsVisibleInLibrary(true);
    game.setParentId(games_db::GamesDbGame::ParentId(games_db::GamesDbObject::FieldState::Null, {}));
    return game;
}

// The details object as the pages read it, built with the JSON library.
Poco::JSON::Object::Ptr pocoGame(int index)
{
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object();
    object->set("title", "The game \"number\" " + std::to_string(index));
    object->set("genericReleaseKey", "generic_" + std::to_string(1000000 + index));
    object->set("releaseDate", static_cast<long long>(1500000000 + index));
    object->set("releases", Poco::JSON::Array::Ptr(new Poco::JSON::Array()));
    Poco::JSON::Array::Ptr developers = new Poco::JSON::Array();
    developers->add("Studio " + std::to_string(index % 50));
    developers->add(std::string("Porting house"));
    object->set("developers", developers);
    Poco::JSON::Array::Ptr genres = new Poco::JSON::Array();
    genres->add(std::string("rpg"));
    genres->add(std::string("strategy"));
    object->set("genres", genres);
    object->set("verticalCoverUrlTemplate", "https://images.example/v" + std::to_string(index) + "{formatter}.jpg");
    // An empty Var is written as null, so the key still appears in the text; the sample game is
    // given no square icon either.
    object->set("squareIconUrlTemplate", Poco::Dynamic::Var());
    object->set("isDlc", false);
    object->set("isVisibleInLibrary", true);
    return object;
}

// The stringify step is in here, so a caller that times this call times the writing too. The
// output has no added whitespace.
std::string pocoGameMessage(const std::string& command, const Poco::JSON::Object::Ptr& arguments)
{
    Poco::JSON::Object message;
    message.set("Command", command);
    message.set("Arguments", arguments);
    std::ostringstream stream;
    Poco::JSON::Stringifier::condense(message, stream);
    return stream.str();
}

struct GameMessagesTiming {
    double oursMicroseconds;
    double pocoMicroseconds;
};

// The mean time of our message and of the JSON library's equivalent over the rounds.
template <typename Ours, typename Poco>
GameMessagesTiming timeGameMessageRounds(int rounds, const Ours& ours, const Poco& poco)
{
    // Durations in double microseconds take the clock's integer ticks without a cast and keep
    // fractions. The template parameter Poco hides the namespace of that name in this function.
    std::chrono::duration<double, std::micro> oursTime{};
    std::chrono::duration<double, std::micro> pocoTime{};
    for (int round = 0; round < rounds; ++round) {
        // Both sides take turns within a round, so a slow spell of the machine tends to hit both
        // instead of one.
        auto start = GameMessagesClock::now();
        ours();
        oursTime += GameMessagesClock::now() - start;
        start = GameMessagesClock::now();
        poco();
        pocoTime += GameMessagesClock::now() - start;
    }
    // Needs at least one round: with zero this divides zero by zero.
    return {oursTime.count() / rounds, pocoTime.count() / rounds};
}

GameMessagesTiming timeGamesById(int count, int rounds)
{
    user_library::SendGamesDataByIdAction::GamesById games;
    for (int index = 0; index < count; ++index) {
        games.emplace(games_db_data::GameId(std::to_string(1000000 + index)), gameMessagesBenchGame(index));
    }
    // Built once, ahead of the timing, so filling the games is not charged to our side; games is
    // moved from here and not used again.
    const user_library::SendGamesDataByIdAction action(std::move(games));
    GameMessagesSink sink;
    frontend_communication::GameMessageSender sender(sink);
    return timeGameMessageRounds(
        rounds, [&] { sender.visit(action); },
        [&] {
            // The tree is made anew in every round, so Poco's time covers building as well as
            // writing.
            Poco::JSON::Object::Ptr arguments = new Poco::JSON::Object();
            for (int index = 0; index < count; ++index) {
                arguments->set(std::to_string(1000000 + index), pocoGame(index));
            }
            benchmark::DoNotOptimize(pocoGameMessage("GamesDataById", arguments));
        });
}

std::string benchBuildJson(int index)
{
    return R"({"product_id": "1207", "version_name": "1.0.)" + std::to_string(index) +
           R"(", "generation": 2, "public": true, "build_id": )" + std::to_string(5000 + index) +
           R"(, "branch": "beta", "date_published": "2024-01-01T00:00:00Z", "urls": [{"endpoint_name": "one", )"
           R"("priority": 1, "url_format": "https://one.cdn/m", "parameters": {}, "max_fails": 3, )"
           R"("fallback_only": false, "supports_generation": [2]}]})";
}

GameMessagesTiming timeBuildsList(int count, int rounds)
{
    std::string items;
    for (int index = 0; index < count; ++index) {
        // The comma goes before every item but the first, since JSON allows none after the last; a
        // count of zero leaves an empty array.
        items += (index == 0 ? "" : ",") + benchBuildJson(index);
    }
    const std::string text =
        R"({"total_count": )" + std::to_string(count) + R"(, "has_private_branches": false, "items": [)" + items + "]}";
    const auto parsed = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    // The parsed object is copied into a std::shared_ptr, as Poco's own pointer type cannot share
    // ownership with one.
    const content_system::SendBuildsListPreviewDataAction action(
        fundamentals::nullOpt,
        content_system::BuildsList(fundamentals::ProductId("1207"), std::make_shared<const Poco::JSON::Object>(*parsed),
                                   text, fundamentals::chrono_algorithms::EpochMicroseconds()));
    GameMessagesSink sink;
    frontend_communication::GameMessageSender sender(sink);
    return timeGameMessageRounds(
        rounds, [&] { sender.visit(action); },
        [&] {
            Poco::JSON::Array::Ptr builds = new Poco::JSON::Array();
            for (const auto& build : action.buildsList().allBuilds()) {
                Poco::JSON::Object::Ptr entry = new Poco::JSON::Object();
                entry->set("buildId", std::to_string(build.buildId));
                entry->set("branch",
                           build.branch.hasValue() ? Poco::Dynamic::Var(*build.branch) : Poco::Dynamic::Var());
                // The date is read without a check, which holds because each sample item carries
                // one. The division turns microseconds into whole seconds: 2024-01-01T00:00:00Z,
                // or 1704067200000000, becomes 1704067200.
                entry->set("datePublished",
                           static_cast<unsigned long long>(build.datePublished->time_since_epoch().count() / 1000000));
                entry->set("versionName", build.versionName);
                entry->set("isPublic", build.isPublic);
                builds->add(entry);
            }
            Poco::JSON::Object::Ptr arguments = new Poco::JSON::Object();
            arguments->set("gameReleaseKey", action.key().str());
            arguments->set("branchPassword", Poco::Dynamic::Var());
            arguments->set("hasPrivateBranches", false);
            arguments->set("builds", builds);
            benchmark::DoNotOptimize(pocoGameMessage("BuildsListPreviewData", arguments));
        });
}

void reportGameMessages(benchmark::State& state, const char* name, int count, const GameMessagesTiming& single,
                        const GameMessagesTiming& doubled)
{
    // Above 1 means that our side is slower. Growth assumes that doubled was timed with twice the
    // count: 100 us and then 200 us gives 2, the linear case, while quadratic work would give
    // about 4.
    const double ratio = single.oursMicroseconds / single.pocoMicroseconds;
    const double growth = doubled.oursMicroseconds / single.oursMicroseconds;
    state.counters["ours_us"] = single.oursMicroseconds;
    state.counters["poco_us"] = single.pocoMicroseconds;
    state.counters["ours/poco"] = ratio;
    state.counters["growth_2x"] = growth;
    std::printf("%s for %d: %.0f us per message, Poco %.0f us, ratio %.2f (goal: at most 1.5); twice the size "
                "takes %.2f times as long (goal: at most 2.2)\n",
                name, count, single.oursMicroseconds, single.pocoMicroseconds, ratio, growth);
}

void gamesDataByIdMessage(benchmark::State& state)
{
    // The loop body includes the setup of the samples, so the time the framework reports is not
    // the message time; the counters hold that.
    for (auto _ : state) {
        const GameMessagesTiming single = timeGamesById(5000, 5);
        const GameMessagesTiming doubled = timeGamesById(10000, 5);
        reportGameMessages(state, "GamesDataById", 5000, single, doubled);
    }
}
BENCHMARK(gamesDataByIdMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

void buildsListPreviewDataMessage(benchmark::State& state)
{
    for (auto _ : state) {
        // The second count must stay double the first, and the count passed to the report must
        // match the first, or the growth and the printed line mislead.
        const GameMessagesTiming single = timeBuildsList(2000, 5);
        const GameMessagesTiming doubled = timeBuildsList(4000, 5);
        reportGameMessages(state, "BuildsListPreviewData", 2000, single, doubled);
    }
}
BENCHMARK(buildsListPreviewDataMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
