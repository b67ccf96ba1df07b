/*
 * Compares three steps of opening a library with minimal equivalents: the bulk cache read, a few
 * single reads, and building the page message. The cache is filled once on a plain connection;
 * after that the library classes read through the TolvanDb session and the bare queries through a
 * second session on the same file. Requests are collections of empty pieces made by
 * openingRequest, and the message batch is built with its values already set. Times add up over
 * the iterations and become ratios after the loop.
 */
#include "analytics/Analytics.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/DataPiecesSender.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/BatchCachedPiecesRetriever.h"
#include "user_library/pullers/CachedPiecesPuller.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

// The library opens from its cache: on a piece cache of 100,000 rows, the bulk pass over 60,000
// title and summary pieces against one bare SELECT of the cache into a hash map, 50 single reads
// against 50 prepared point SELECTs, and the page message of 60,000 pieces against the same JSON
// built with Poco's objects.
namespace {

using namespace tolvan;
using namespace tolvan::user_library::internals;
using OpeningClock = std::chrono::steady_clock;

// Two rows per key give 100,000 cached rows, of which the bulk request asks for 60,000. The other
// 40,000 are there to be read past or loaded without being wanted.
constexpr int openingCachedKeys = 50000;
constexpr int openingRequestedKeys = 30000;
// The same id stands as a literal 31 in the SQL of fillOpeningCache and of the point SELECT, so
// the three have to change together.
constexpr unsigned long long openingUser = 31;

std::string openingKey(int index)
{
    return "qov_" + std::to_string(1000 + index);
}

// Two rows per release (its title and summary of the user), written on a plain connection.
void fillOpeningCache(const std::string& path)
{
    Poco::Data::Session plain("SQLite", path);
    // OR IGNORE lets this succeed when a type is already present.
    plain << "INSERT OR IGNORE INTO GamePieceTypes (type) VALUES ('title'), ('summary')", Poco::Data::Keywords::now;
    // One transaction spans all 100,000 inserts; without it each insert would commit on its own.
    plain.begin();
    std::string key;
    std::string type;
    std::string value;
    Poco::Data::Statement insert(plain);
    // Poco's use() binds the variables by reference, so they must live as long as the statement,
    // and assigning to them is enough to change the next row. Without "now" nothing is inserted
    // until execute() is called.
    insert << "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value, languageId) VALUES (?, (SELECT id "
              "FROM GamePieceTypes WHERE type = ?), 31, ?, NULL)",
        Poco::Data::Keywords::use(key), Poco::Data::Keywords::use(type), Poco::Data::Keywords::use(value);
    for (int index = 0; index < openingCachedKeys; ++index) {
        key = openingKey(index);
        type = "title";
        // The raw string pieces close around the number: index 7 gives {"title":"Game 7"}.
        value = R"({"title":"Game )" + std::to_string(index) + R"("})";
        insert.execute();
        type = "summary";
        value = R"({"summary":"A summary of game )" + std::to_string(index) + R"("})";
        insert.execute();
    }
    plain.commit();
}

// Makes two empty pieces per key, counted from the first cached key, so 25 keys make a request of
// 50 pieces. Every piece has a row in the cache as long as the number of keys does not exceed
// openingCachedKeys.
GamePiecesCollection openingRequest(GamePieceFactory& factory, int keys)
{
    GamePiecesCollection collection;
    for (int index = 0; index < keys; ++index) {
        const fundamentals::GameReleaseKey key(openingKey(index));
        collection.add(factory.createEmpty("title", key));
        collection.add(factory.createEmpty("summary", key));
    }
    return collection;
}

// Every row of the cache into a map by release, type and user, as bare as it gets.
std::size_t bareOpeningSelect(Poco::Data::Session& session)
{
    Poco::Data::Statement select(session);
    select << "SELECT gp.releaseKey, t.type, gp.value, gp.userId FROM GamePieces gp JOIN GamePieceTypes t ON t.id = "
              "gp.gamePieceTypeId WHERE gp.languageId IS NULL",
        Poco::Data::Keywords::now;
    Poco::Data::RecordSet records(select);
    std::unordered_map<std::string, std::string> rows;
    rows.reserve(records.rowCount());
    for (auto& row : records) {
        // Release, type and user together form the map key, for example "qov_1007|title|31"; the
        // value is column 2, although it is selected before the user in column 3.
        rows.emplace(row[0].convert<std::string>() + "|" + row[1].convert<std::string>() + "|" +
                         row[3].convert<std::string>(),
                     row[2].convert<std::string>());
    }
    return rows.size();
}

// Takes the place of the page: it adds up the message lengths and drops the text, so no delivery
// cost enters the sender's time.
class OpeningCountingSender : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& message) override { bytes += message.size(); }
    std::size_t bytes = 0;
};

// Tallies the pieces of both outcomes and ignores which puller type reports them.
class OpeningListener : public GamePiecesPullerListener {
public:
    void onPiecesFilled(GamePiecesCollection& collection, const std::type_index&) override
    {
        filled += collection.size();
    }
    void onPiecesNotFilled(GamePiecesCollection& collection, const std::type_index&) override
    {
        unfilled += collection.size();
    }
    std::size_t filled = 0;
    std::size_t unfilled = 0;
};

void libraryOpeningAgainstBareReads(benchmark::State& state)
{
    const test_support::MainDatabaseFolder folder;
    const std::string path = product_storage::tolvan_db::tolvanDatabasePathFileName();
    // The rows are committed before the library's database object and the bare session are
    // created.
    fillOpeningCache(path);
    product_storage::tolvan_db::TolvanDb database("bench");
    user_library::environment_test::FakePullerEnvironmentServices<> services(openingUser);
    Poco::Data::Session bare("SQLite", path);
    fundamentals::AbortSignal abort;
    GamePieceFactory factory;

    double bulkSeconds = 0;
    double bareSeconds = 0;
    double singleSeconds = 0;
    double pointSeconds = 0;
    double senderSeconds = 0;
    double pocoSeconds = 0;
    std::size_t filled = 0;
    // Declared outside the loop, so the samples read at the end can be set against bareSeconds,
    // which is also a sum over all iterations.
    analytics::SampleRecorder loads;
    for (auto _ : state) {
        // Each iteration needs a new request, because it has to start from empty pieces. It is
        // built before the clock starts, whereas constructing the retriever counts towards the
        // bulk time.
        auto request = openingRequest(factory, openingRequestedKeys);
        auto start = OpeningClock::now();
        const BatchCachedPiecesRetriever retriever([&filled](GamePiecesCollection& part) { filled += part.size(); },
                                                   abort, database.session(), services.environment);
        retriever.retrieveBatch(request);
        bulkSeconds += std::chrono::duration<double>(OpeningClock::now() - start).count();

        start = OpeningClock::now();
        benchmark::DoNotOptimize(bareOpeningSelect(bare));
        bareSeconds += std::chrono::duration<double>(OpeningClock::now() - start).count();

        auto small = openingRequest(factory, 25);
        OpeningListener listener;
        start = OpeningClock::now();
        CachedPiecesPuller puller(abort, database.session(), services.environment);
        puller.getDataFor(small, listener);
        singleSeconds += std::chrono::duration<double>(OpeningClock::now() - start).count();

        start = OpeningClock::now();
        {
            std::string key;
            std::string type;
            std::string value;
            // The statement is built once inside the timed part and then executed 50 times, for 25
            // keys with two types each. Only the bound strings change between executions.
            Poco::Data::Statement point(bare);
            point << "SELECT gp.value FROM GamePieces gp JOIN GamePieceTypes t ON t.id = gp.gamePieceTypeId WHERE "
                     "gp.releaseKey = ? AND t.type = ? AND gp.userId = 31",
                Poco::Data::Keywords::use(key), Poco::Data::Keywords::use(type), Poco::Data::Keywords::into(value);
            for (int index = 0; index < 25; ++index) {
                key = openingKey(index);
                for (const char* name : {"title", "summary"}) {
                    type = name;
                    point.execute();
                }
            }
        }
        pointSeconds += std::chrono::duration<double>(OpeningClock::now() - start).count();

        // This batch is put together from scratch between two timed parts and then serves both the
        // sender and the Poco version, so they serialise the same 60,000 pieces.
        GamePiecesCollection batch;
        for (int index = 0; index < openingRequestedKeys; ++index) {
            const fundamentals::GameReleaseKey key(openingKey(index));
            auto title = std::make_unique<TitleGamePiece>(key, openingUser);
            title->setValue(fundamentals::Optional<std::string>("Game " + std::to_string(index)));
            auto summary = std::make_unique<SummaryGamePiece>(key, openingUser);
            summary->setValue(fundamentals::Optional<std::string>("A summary of game " + std::to_string(index)));
            batch.add(std::move(title));
            batch.add(std::move(summary));
        }
        OpeningCountingSender page;
        {
            user_library::DataPiecesSender sender(page);
            // The clock starts after the sender is constructed and is read before it is destroyed,
            // which leaves only the send call in the time.
            start = OpeningClock::now();
            sender.sendGamePiecesToFrontend(batch);
            senderSeconds += std::chrono::duration<double>(OpeningClock::now() - start).count();
        }
        start = OpeningClock::now();
        {
            Poco::JSON::Object::Ptr arguments = new Poco::JSON::Object;
            batch.foreachPiece(
                fundamentals::AbortSignal::nonAbortable_, [&arguments](const std::unique_ptr<GamePiece>& piece) {
                    // getObject gives a null pointer for a release not met yet. The title of
                    // qov_1000 therefore creates its object, and the summary finds that object and
                    // joins it. The pointers are shared, so fields set after the object was stored
                    // still appear in the message.
                    Poco::JSON::Object::Ptr release = arguments->getObject(piece->key().str());
                    if (release.isNull()) {
                        release = new Poco::JSON::Object;
                        arguments->set(piece->key().str(), release);
                    }
                    // The serialized text is parsed back, so it is nested as JSON; set as a
                    // string, it would come out quoted and escaped.
                    release->set(piece->identifier(), Poco::JSON::Parser().parse(piece->value()->serialized()));
                });
            Poco::JSON::Object message;
            message.set("Command", "GamesPiecesData");
            message.set("Arguments", arguments);
            std::ostringstream text;
            message.stringify(text);
            benchmark::DoNotOptimize(text.str().size());
        }
        pocoSeconds += std::chrono::duration<double>(OpeningClock::now() - start).count();
    }
    // Both sides of each ratio are summed over the same iterations, so the iteration count cancels
    // out.
    state.counters["bulk/bare"] = bulkSeconds / bareSeconds;
    state.counters["single/point"] = singleSeconds / pointSeconds;
    state.counters["sender/poco"] = senderSeconds / pocoSeconds;
    std::printf("ratio bulk pass / bare SELECT into a map (%d pieces, %d rows): %.2f (goal: at most 2)\n",
                2 * openingRequestedKeys, 2 * openingCachedKeys, bulkSeconds / bareSeconds);
    long long loadMilliseconds = 0;
    // The samples are treated as milliseconds: 400 and 200 add up to 600, which is 0.6 s, and
    // against 0.5 s of bare SELECT that prints 1.20.
    for (const auto& sample : loads.samples("allCachedRetrievalTime")) {
        loadMilliseconds += sample.value;
    }
    std::printf("  of which the cache's load alone / bare SELECT: %.2f\n",
                static_cast<double>(loadMilliseconds) / 1000.0 / bareSeconds);
    std::printf("ratio 50 single reads / 50 prepared point SELECTs: %.2f\n", singleSeconds / pointSeconds);
    std::printf("ratio sender message / Poco JSON objects (%d pieces): %.2f\n", 2 * openingRequestedKeys,
                senderSeconds / pocoSeconds);
    // Using the count here keeps the result of the retriever's callback observable to the
    // compiler.
    benchmark::DoNotOptimize(filled);
}
BENCHMARK(libraryOpeningAgainstBareReads)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
